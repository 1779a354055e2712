// The edit session of a grid: the in-place editor shown over a cell, the
// column it edits, and the ending of an edit by posting or cancelling the
// value and the record. The editor is made on first use with the grid as
// its owner; the session only points at it.
#pragma once

#include <cstdint>

#include "grid/rs_snap.h"
#include "toolkit/ui/customctrl.h"

class TDataSet;
class TgpColumn;
class TgpFieldList;

// The in-place editor's fate when editing ends.
enum TgpFieldEditAction {
  feaPost,
  feaCancel,
  feaMoveLeft,
  feaMoveRight,
  feaMoveUp,
  feaMoveDown,
  feaPrevTab,
  feaNextTab,
  feaNone
};

// The in-place editor as the session drives it; TgpInplaceEdit is one.
class IgpSessionEditor {
 public:
  virtual bool EditorFocused() const = 0;
  // Binds the editor to Column (taking tabs or not); UpdateBounds then
  // places it over the column's cell of the current row.
  virtual void AttachTo(TgpColumn* Column, bool WantTabs) = 0;
  virtual void UpdateBounds() = 0;
  // Shows the editor with the focus, editing, its text selected.
  virtual void OpenEdit() = 0;
  // Ends editing and hides the editor; ReleaseData lets its data go after.
  virtual void HideEdit() = 0;
  virtual void ReleaseData() = 0;
  // Loads the value's text again; selects the whole text.
  virtual void ReloadEditText() = 0;
  virtual void SelectText() = 0;
  virtual TgpFieldList& EditFields() = 0;
  // Writes the text as the field's value; True when a value was written.
  virtual bool PostEdit() = 0;
  // The move that is to follow the edit's end (the value's post may change it),
  // and whether it extends the selection.
  virtual void SetPendingAction(TgpFieldEditAction Action) = 0;
  virtual TgpFieldEditAction PendingAction() const = 0;
  virtual bool ExtendOnMove() const = 0;
  // Column goes: the editor no longer refers to it.
  virtual void ColumnGoing(TgpColumn* Column) = 0;
  // The in-cell switch: whether it holds a press (by Key; 0 the mouse), and
  // the keys and pointer the grid passes on to it, in the grid's coordinates.
  virtual bool SwitchHeldBy(uint16_t Key) = 0;
  virtual void SwitchKeyDown(uint16_t& Key, TShiftState Shift) = 0;
  virtual void SwitchKeyUp(uint16_t& Key, TShiftState Shift) = 0;
  virtual void SwitchPress(TShiftState Shift, int X, int Y) = 0;
  virtual void SwitchMove(TShiftState Shift, int X, int Y) = 0;
  virtual void SwitchRelease(TMouseButton Button, TShiftState Shift, int X, int Y) = 0;

 protected:
  ~IgpSessionEditor() = default;
};

// What the edit session needs of its grid; TDBGridPro implements it.
class IgpEditSessionHost {
 public:
  virtual bool LinkActive() const = 0;
  virtual TDataSet* DataSet() const = 0;
  // The data set is editing or inserting a record.
  virtual bool DataSetEditing() const = 0;
  // The grid's BeforeFieldEdit; False refuses the edit.
  virtual bool DoBeforeFieldEdit(TgpColumn* Column) = 0;
  // Makes the editor, owned by the grid (asked once).
  virtual IgpSessionEditor* MakeEditor() = 0;
  // The editor takes Tab (the grid wants tabs and selects cells, not rows).
  virtual bool EditorWantsTabs() const = 0;
  // The grid's OnInitEdit.
  virtual void InitEdit() = 0;
  // Gives the grid the focus back.
  virtual void FocusGrid() = 0;
  // The options ask for an editor always shown, the cursor follows the
  // data set, and there are rows.
  virtual bool AlwaysShowOption() const = 0;
  virtual TgpCursorType CursorType() const = 0;
  virtual bool HasRows() const = 0;
  // Moves the current cell as an edit ending with Action asks.
  virtual void MoveFocus(TgpFieldEditAction Action, bool Extend) = 0;
  virtual bool IsColumnShown(int Index) const = 0;
  virtual TgpColumn* CurrentColumn() const = 0;
  virtual int CurrentRow() const = 0;
  virtual int ActiveRow() const = 0;

 protected:
  ~IgpEditSessionHost() = default;
};

class TgpEditSession {
 public:
  explicit TgpEditSession(IgpEditSessionHost& host) : host_(host) {}
  TgpEditSession(const TgpEditSession&) = delete;
  TgpEditSession& operator=(const TgpEditSession&) = delete;

  // The editor stands over a cell.
  bool Shown() const { return shown_; }
  // The column the editor was shown or last attached to.
  TgpColumn* Column() const { return column_; }
  // The editor (nullptr until first shown).
  IgpSessionEditor* Editor() const { return editor_; }
  // The record is being posted by Commit.
  bool Posting() const { return posting_; }
  // The editor is being hidden: the focus passing back is no enter or exit.
  bool Hiding() const { return hiding_; }
  // Whether the editor has the focus.
  bool Focused() const;
  // The options ask for an editor over the current cell whenever there is one.
  bool AlwaysShown() const;

  // Shows the editor over Column's cell of the current record; False when
  // the field, the vision or BeforeFieldEdit refuse.
  bool Show(TgpColumn* Column);
  void Hide();
  // Ends the edit with Action: feaCancel drops the text, the others post it
  // and then move as they say. Keep leaves an always-shown editor in place.
  void End(TgpFieldEditAction Action, bool Keep);
  // Moves the editor with its cell and reloads its text, or ends the edit
  // when the column is no longer shown.
  void Reshow();
  // Posts the data set's record (an insert nothing was typed into is
  // dropped), or ends the edit when the data set is not editing.
  void Commit();
  // Cancels the data set's record, or the edit when the data set is not editing.
  void Cancel();
  // Column goes: an editor there is hidden, its text unposted, and nothing
  // keeps the pointer.
  void ColumnGoing(TgpColumn* Column);

  // A cell whose vision has an in-cell switch works it without F2: the key
  // or the press opens the editor over the current cell and goes on to it.
  bool PassKeyToSwitch(uint16_t& key, TShiftState shift);
  bool PassPressToSwitch(TShiftState shift, int x, int y);
  // The pointer's moves and release while the editor's switch holds a press
  // the grid passed on.
  bool PassMouseToSwitch(bool release, TMouseButton button, TShiftState shift, int x, int y);
  // The release of a key the grid passed on to the switch ends its press.
  bool PassKeyUpToSwitch(uint16_t& key, TShiftState shift);

 private:
  IgpEditSessionHost& host_;
  bool shown_ = false;
  TgpColumn* column_ = nullptr;
  IgpSessionEditor* editor_ = nullptr;
  bool posting_ = false;
  bool hiding_ = false;
};
