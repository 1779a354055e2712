// The edit session of a grid: the in-place editor shown over a cell, the
// column it edits, and the ending of an edit by posting or cancelling the
// value and the record. The editor is made on first use with the grid as
// its owner; the session only points at it.
#pragma once

#include <cstdint>

#include "toolkit/ui/customctrl.h"

class TDBGridPro;
class TgpColumn;
class TgpInplaceEdit;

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

class TgpEditSession {
 public:
  explicit TgpEditSession(TDBGridPro& grid) : grid_(grid) {}
  TgpEditSession(const TgpEditSession&) = delete;
  TgpEditSession& operator=(const TgpEditSession&) = delete;

  // The editor stands over a cell.
  bool Shown() const { return shown_; }
  // The column the editor was shown or last attached to.
  TgpColumn* Column() const { return column_; }
  // The editor (nullptr until first shown).
  TgpInplaceEdit* Editor() const { return editor_; }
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
  TDBGridPro& grid_;
  bool shown_ = false;
  TgpColumn* column_ = nullptr;
  TgpInplaceEdit* editor_ = nullptr;
  bool posting_ = false;
  bool hiding_ = false;
};
