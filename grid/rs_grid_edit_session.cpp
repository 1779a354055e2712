// The grid's edit session: showing, ending and hiding the in-place editor,
// and posting or cancelling the record it edits.
#include "grid/rs_grid_edit_session.h"

#include "grid/rs.h"
#include "grid/rs_column.h"
#include "grid/rs_edit.h"
#include "grid/rs_fieldlist.h"
#include "grid/rs_rtm.h"
#include "grid/rs_std.h"
#include "toolkit/db/db.h"

// False when no editor has been made yet.
bool TgpEditSession::Focused() const { return editor_ != nullptr && editor_->EditorFocused(); }

// Requires the always-show option, a sensitive cursor and at least one row.
bool TgpEditSession::AlwaysShown() const {
  return host_.AlwaysShowOption() && host_.CursorType() == gctSensitive && host_.HasRows();
}

// Fails if the link is inactive, the column null, or the fields, the vision's DoBeforeEdit or the
// BeforeFieldEdit handler refuse; the editor is made once and reused, and OnInitEdit fires after
// attaching and sizing but before OpenEdit.
bool TgpEditSession::Show(TgpColumn* Column) {
  if (!host_.LinkActive() || Column == nullptr) return false;
  TgpFieldList& fields = *Column->FieldList();
  if (!fields.CanEdit() || !Column->EffectiveVision()->DoBeforeEdit(fields) || !host_.DoBeforeFieldEdit(Column))
    return false;
  if (editor_ == nullptr) editor_ = host_.MakeEditor();
  IgpSessionEditor& editor = *editor_;
  editor.AttachTo(Column, host_.EditorWantsTabs());
  column_ = Column;
  editor.UpdateBounds();
  host_.InitEdit();
  shown_ = true;
  editor.OpenEdit();
  return true;
}

// hiding_ is true while the editor hides; focus returns to the grid only if the editor held it,
// and the editor lets go of its data after hiding. Column and shown flag are cleared even with no
// editor.
void TgpEditSession::Hide() {
  if (editor_ != nullptr) {
    TScopedValue<bool> hiding(hiding_, true, false);
    const bool had_focus = editor_->EditorFocused();
    editor_->HideEdit();
    if (had_focus) host_.FocusGrid();
    editor_->ReleaseData();
  }
  column_ = nullptr;
  shown_ = false;
}

// Cancel reloads the text and keeps the editor only when Keep is set and the editor is always
// shown, and hides it otherwise; any other action posts first.
void TgpEditSession::End(TgpFieldEditAction Action, bool Keep) {
  if (!shown_ || Action == feaNone || editor_ == nullptr) return;
  const bool keep = Keep && AlwaysShown();
  IgpSessionEditor& editor = *editor_;
  if (Action == feaCancel) {
    if (keep) {
      editor.ReloadEditText();
      editor.SelectText();
    } else {
      Hide();
    }
    return;
  }
  TgpFieldList& fields = editor.EditFields();
  fields.BeginValueChange();
  bool posted = false;
  {
    // If PostEdit throws, the text is reselected and the value change is ended as unposted before
    // the exception leaves.
    TScopeFail unposted([&] {
      editor.SelectText();
      fields.EndValueChange(false);
    });
    posted = editor.PostEdit();
  }
  if (!keep) Hide();
  // A plain post leaves no action pending; the moves are kept for after the value change.
  editor.SetPendingAction(Action == feaPost ? feaNone : Action);
  // Only a value really written tells AfterFieldPost (through the editor).
  fields.EndValueChange(posted);
  // Read after EndValueChange, so what the editor holds then decides the move; only actions from
  // feaMoveLeft to feaNextTab move focus.
  const TgpFieldEditAction action = editor.PendingAction();
  if (action >= feaMoveLeft && action <= feaNextTab) host_.MoveFocus(action, editor.ExtendOnMove());
  if (keep) Reshow();
}

// Hides only if the editor is on the going column, then lets the editor drop its own reference.
void TgpEditSession::ColumnGoing(TgpColumn* Column) {
  if (column_ == Column) Hide();
  if (editor_ != nullptr) editor_->ColumnGoing(Column);
}

void TgpEditSession::Reshow() {
  if (!shown_ || editor_ == nullptr) return;
  // The data set entering edit mode for a key typed into the editor: the
  // key is still to land where the caret stands.
  if (editor_->EditFields().InStartEdit()) return;
  // A column hidden or scrolled out of view cancels the edit and hides the editor.
  if (column_ != nullptr && column_->Visible() && host_.IsColumnShown(column_->Index())) {
    editor_->UpdateBounds();
    editor_->ReloadEditText();
    editor_->SelectText();
  } else {
    End(feaCancel, false);
  }
}

void TgpEditSession::Commit() {
  {
    // posting_ stays true only inside this block.
    TScopedValue<bool> posting(posting_, true, false);
    TDataSet* data_set = host_.DataSet();
    if (host_.DataSetEditing()) {
      // An inserted record is settled by a move of no records: posted when
      // something was typed into it, dropped when not.
      if (data_set->CurrentMode() == dsInsert)
        data_set->Skip(0);
      else
        data_set->CommitRecord();
    } else {
      // Without a data set edit, the editor's text is reloaded, kept when always shown.
      End(feaCancel, true);
    }
  }
}

void TgpEditSession::Cancel() {
  if (host_.DataSetEditing())
    host_.DataSet()->DiscardChanges();
  else
    End(feaCancel, true);
}

bool TgpEditSession::PassKeyToSwitch(uint16_t& key, TShiftState shift) {
  TgpColumn* current = host_.CurrentColumn();
  // Modifier keys alone, an editor already shown, a current row other than the active one, or a
  // vision without a switch cell pass nothing; the key reaches the editor only if StartCellEdit
  // shows it.
  if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || shown_ || current == nullptr ||
      host_.CurrentRow() != host_.ActiveRow() || !current->EffectiveVision()->SwitchCell())
    return false;
  if (!current->StartCellEdit() || !shown_ || editor_ == nullptr) return false;
  editor_->SwitchKeyDown(key, shift);
  return true;
}

bool TgpEditSession::PassPressToSwitch(TShiftState shift, int x, int y) {
  TgpColumn* current = host_.CurrentColumn();
  if (current == nullptr || !current->EffectiveVision()->SwitchCell()) return false;
  // A press starts the edit if needed, and goes to the editor only when it sits on the current
  // column.
  if (!shown_ && !current->StartCellEdit()) return false;
  if (!shown_ || editor_ == nullptr || column_ != host_.CurrentColumn()) return false;
  editor_->SwitchPress(shift, x, y);
  return true;
}

bool TgpEditSession::PassMouseToSwitch(bool release, TMouseButton button, TShiftState shift, int x, int y) {
  // Moves and releases go to the editor only while it reports SwitchHeldBy(0).
  if (!shown_ || editor_ == nullptr || !editor_->SwitchHeldBy(0)) return false;
  if (release)
    editor_->SwitchRelease(button, shift, x, y);
  else
    editor_->SwitchMove(shift, x, y);
  return true;
}

bool TgpEditSession::PassKeyUpToSwitch(uint16_t& key, TShiftState shift) {
  if (!shown_ || editor_ == nullptr || !editor_->SwitchHeldBy(key)) return false;
  editor_->SwitchKeyUp(key, shift);
  return true;
}

// ---- The grid's side of the session --------------------------------------------------------

// The session keeps the editor it had made: an in-place editor.
TgpInplaceEdit* TDBGridPro::InplaceEditor() const { return static_cast<TgpInplaceEdit*>(edit_.Editor()); }

bool TDBGridPro::EditSide::DataSetEditing() const { return grid_.DataLinkEx()->Editing(); }

IgpSessionEditor* TDBGridPro::EditSide::MakeEditor() {
  return new TgpInplaceEdit(&grid_);
}

// Tabs go to the editor only when the grid wants tabs and does not select whole rows.
bool TDBGridPro::EditSide::EditorWantsTabs() const { return grid_.WantTabs() && !grid_.RowSelect(); }

void TDBGridPro::EditSide::InitEdit() {
  if (grid_.OnInitEdit) grid_.OnInitEdit(&grid_);
}

void TDBGridPro::EditSide::FocusGrid() { grid_.SetFocus(); }

bool TDBGridPro::EditSide::AlwaysShowOption() const { return grid_.OptionsEdit().Contains(geoAlwaysShowEditor); }
