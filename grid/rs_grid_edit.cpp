// The grid's side of in-place editing: what it asks of its edit session and
// what the editor asks of the grid.
#include "grid/rs.h"
#include "grid/rs_edit.h"

bool TDBGridPro::EditorFocused() const { return edit_.Focused(); }

bool TDBGridPro::AlwaysShowEditor() const { return edit_.AlwaysShown(); }

bool TDBGridPro::ShowEditor(TgpColumn* Column) { return edit_.Show(Column); }

void TDBGridPro::HideEditor() { edit_.Hide(); }

void TDBGridPro::EndEdit(TgpFieldEditAction Action, bool Keep) { edit_.End(Action, Keep); }

void TDBGridPro::ReshowEditor() { edit_.Reshow(); }

void TDBGridPro::CommitEdit() { edit_.Commit(); }

void TDBGridPro::CancelEdit() { edit_.Cancel(); }

void TDBGridPro::ColumnGoing(TgpColumn* Column) {
  // The editor was shown or last attached there: its text goes with the
  // column, unposted, and neither editor nor grid keeps the pointer.
  edit_.ColumnGoing(Column);
  if (current_column_ == Column) current_column_ = nullptr;
  if (pressed_title_ == Column) pressed_title_ = nullptr;
  if (dragged_column_ == Column) dragged_column_ = nullptr;
  if (menu_column_ == Column) menu_column_ = nullptr;
}

void TDBGridPro::EditorKeyDown(uint16_t& key, TShiftState shift) { KeyDown(key, shift); }

void TDBGridPro::DoEditKeyPress(TgpColumn* Column, char& Key, TgpFieldEditAction& Action, bool& HandleKey) {
  if (OnEditKeyPress) OnEditKeyPress(this, Column, Key, Action, HandleKey);
}

bool TDBGridPro::PassKeyToSwitch(uint16_t& key, TShiftState shift) { return edit_.PassKeyToSwitch(key, shift); }

bool TDBGridPro::PassPressToSwitch(TShiftState shift, int x, int y) { return edit_.PassPressToSwitch(shift, x, y); }

bool TDBGridPro::PassMouseToSwitch(bool release, TMouseButton button, TShiftState shift, int x, int y) {
  return edit_.PassMouseToSwitch(release, button, shift, x, y);
}

void TDBGridPro::KeyUp(uint16_t& key, TShiftState shift) {
  if (edit_.PassKeyUpToSwitch(key, shift)) return;
  TCustomControl::KeyUp(key, shift);
}

void TDBGridPro::EditorMouseWheel(TShiftState shift, int delta, int x, int y) { MouseWheel(shift, delta, x, y); }
