// The grid's edit session: showing, ending and hiding the in-place editor,
// and posting or cancelling the record it edits.
#include "grid/rs_grid_edit_session.h"

#include "grid/rs.h"
#include "grid/rs_edit.h"
#include "grid/rs_std.h"
#include "toolkit/db/db.h"

bool TgpEditSession::Focused() const { return editor_ != nullptr && editor_->Focused(); }

bool TgpEditSession::AlwaysShown() const {
  return grid_.OptionsEdit().Contains(geoAlwaysShowEditor) && grid_.CursorType() == gctSensitive && grid_.HasRows();
}

bool TgpEditSession::Show(TgpColumn* Column) {
  if (!grid_.LinkActive() || Column == nullptr) return false;
  TgpFieldList& fields = *Column->FieldList();
  if (!fields.CanEdit() || !Column->EffectiveVision()->DoBeforeEdit(fields) || !grid_.DoBeforeFieldEdit(Column))
    return false;
  if (editor_ == nullptr) editor_ = new TgpInplaceEdit(&grid_);
  TgpInplaceEdit& editor = *editor_;
  editor.SetWantTabs(grid_.WantTabs() && !grid_.RowSelect());
  editor.Attach(Column);
  column_ = Column;
  editor.UpdateBounds();
  if (grid_.OnInitEdit) grid_.OnInitEdit(&grid_);
  shown_ = true;
  editor.SetVisible(true);
  editor.SetFocus();
  // A grid without a window gives no focus event: the editor edits anyway.
  editor.SetEditing(true);
  editor.SelectAll();
  return true;
}

void TgpEditSession::Hide() {
  if (editor_ != nullptr) {
    TScopedValue<bool> hiding(hiding_, true, false);
    const bool had_focus = editor_->Focused();
    editor_->HideEdit();
    if (had_focus) grid_.SetFocus();
    editor_->SetDataSource(nullptr);
  }
  column_ = nullptr;
  shown_ = false;
}

void TgpEditSession::End(TgpFieldEditAction Action, bool Keep) {
  if (!shown_ || Action == feaNone || editor_ == nullptr) return;
  const bool keep = Keep && AlwaysShown();
  TgpInplaceEdit& editor = *editor_;
  if (Action == feaCancel) {
    if (keep) {
      editor.ReloadText();
      editor.SelectAll();
    } else {
      Hide();
    }
    return;
  }
  TgpFieldList& fields = editor.Fields();
  fields.BeginValueChange();
  bool posted = false;
  {
    TScopeFail unposted([&] {
      editor.SelectAll();
      fields.EndValueChange(false);
    });
    posted = editor.PostValue();
  }
  if (!keep) Hide();
  editor.SetPendingAction(Action == feaPost ? feaNone : Action);
  // Only a value really written tells AfterFieldPost (through the editor).
  fields.EndValueChange(posted);
  const TgpFieldEditAction action = editor.PendingAction();
  if (action >= feaMoveLeft && action <= feaNextTab) grid_.MoveFocus(action, editor.ExtendOnMove());
  if (keep) Reshow();
}

void TgpEditSession::ColumnGoing(TgpColumn* Column) {
  if (column_ == Column) Hide();
  if (editor_ != nullptr) editor_->ColumnGoing(Column);
}

void TgpEditSession::Reshow() {
  if (!shown_ || editor_ == nullptr) return;
  // The data set entering edit mode for a key typed into the editor: the
  // key is still to land where the caret stands.
  if (editor_->Fields().InStartEdit()) return;
  if (column_ != nullptr && column_->Visible() && grid_.IsColumnShown(column_->Index())) {
    editor_->UpdateBounds();
    editor_->ReloadText();
    editor_->SelectAll();
  } else {
    End(feaCancel, false);
  }
}

void TgpEditSession::Commit() {
  {
    TScopedValue<bool> posting(posting_, true, false);
    TDataSet* data_set = grid_.DataSet();
    if (grid_.DataLinkEx()->Editing()) {
      // An inserted record is settled by a move of no records: posted when
      // something was typed into it, dropped when not.
      if (data_set->CurrentMode() == dsInsert)
        data_set->Skip(0);
      else
        data_set->CommitRecord();
    } else {
      End(feaCancel, true);
    }
  }
}

void TgpEditSession::Cancel() {
  if (grid_.DataLinkEx()->Editing())
    grid_.DataSet()->DiscardChanges();
  else
    End(feaCancel, true);
}

bool TgpEditSession::PassKeyToSwitch(uint16_t& key, TShiftState shift) {
  TgpColumn* current = grid_.CurrentColumn();
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || shown_ || current == nullptr ||
      grid_.CurrentRow() != grid_.ActiveRow() || !current->EffectiveVision()->SwitchCell())
    return false;
  if (!current->StartCellEdit() || !shown_ || editor_ == nullptr) return false;
  editor_->KeyDown(key, shift);
  return true;
}

bool TgpEditSession::PassPressToSwitch(TShiftState shift, int x, int y) {
  TgpColumn* current = grid_.CurrentColumn();
  if (current == nullptr || !current->EffectiveVision()->SwitchCell()) return false;
  if (!shown_ && !current->StartCellEdit()) return false;
  if (!shown_ || editor_ == nullptr || column_ != grid_.CurrentColumn()) return false;
  TgpInplaceEdit& editor = *editor_;
  editor.MouseDown(mbLeft, shift, x - editor.Left(), y - editor.Top());
  return true;
}

bool TgpEditSession::PassMouseToSwitch(bool release, TMouseButton button, TShiftState shift, int x, int y) {
  if (!shown_ || editor_ == nullptr || !editor_->CellSwitcher().Active() || editor_->CellSwitcher().Key() != 0)
    return false;
  TgpInplaceEdit& editor = *editor_;
  if (release)
    editor.MouseUp(button, shift, x - editor.Left(), y - editor.Top());
  else
    editor.MouseMove(shift, x - editor.Left(), y - editor.Top());
  return true;
}

bool TgpEditSession::PassKeyUpToSwitch(uint16_t& key, TShiftState shift) {
  if (!shown_ || editor_ == nullptr || !editor_->CellSwitcher().Active() || editor_->CellSwitcher().Key() != key)
    return false;
  editor_->KeyUp(key, shift);
  return true;
}
