// The grid's keyboard: one dispatch for every key it reacts to, the focus
// moves between cells and records, and the selection a Shift move extends.
#include "grid/rs.h"

#include "grid/rs_edit.h"
#include "grid/rs_std.h"
#include "toolkit/db/db.h"

namespace {

// Key codes compared against the key KeyDown receives.
constexpr uint16_t kAppsKey = 0x5D;
constexpr uint16_t VK_F2 = 0x71;

// The cursor keys, Tab and Insert: the keys KeyDown swallows when CanUseCurrentRecord(true) fails,
// before any of them can move the focus or insert.
bool IsNavigationKey(uint16_t key) {
  switch (key) {
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_HOME:
    case VK_END:
    case VK_TAB:
    case VK_INSERT: return true;
    default: return false;
  }
}

// Index in the full column list of the first selectable column, or -1 when no column is
// selectable; GoToCell then receives -1 as its column.
int FirstSelectableIndex(const TgpColumns& columns) {
  return columns.HasSelectable() ? columns.IndexOf(columns.Selectable(0)) : -1;
}

// As FirstSelectableIndex for the last selectable column: Selectable(SelectableCount() - 1) mapped
// back to its index in the full list.
int LastSelectableIndex(const TgpColumns& columns) {
  return columns.HasSelectable() ? columns.IndexOf(columns.Selectable(columns.SelectableCount() - 1)) : -1;
}

}  // namespace

// Every key the grid acts on is set to 0 and stops the auto search; a key left unhandled falls
// through to the delete handler, then the in-cell switch, then F2, in that order.
void TDBGridPro::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // The base class may already have consumed the key.
  if (key == 0) return;
  // Shortcuts first: the search's own keys win over the grid's.
  if (auto_search_->HandleShortCut(key, shift)) {
    key = 0;
    return;
  }
  // Without an active link or any column group there are no cells, so only the search's shortcuts
  // work.
  if (!link_active_ || !HasGroups()) return;
  const bool ctrl = shift.Contains(ssCtrl), with_shift = shift.Contains(ssShift), alt = shift.Contains(ssAlt);
  if (IsNavigationKey(key) && !CanUseCurrentRecord(true)) {
    key = 0;
    return;
  }
  // 0x200 is or-ed into GoToCell's flags for the Shift forms of PgUp, PgDn and Ctrl+Home/End.
  const int extend = with_shift ? 0x200 : 0;
  // Before a Shift+PgUp/PgDn or Shift+Ctrl+Home/End with no anchor yet, the current record's
  // bookmark becomes the anchor, so the extended range starts where the move starts.
  if (with_shift && ((ctrl && (key == VK_END || key == VK_HOME)) || key == VK_PRIOR || key == VK_NEXT) &&
      selection_->AnchorText().empty() && data_set_ != nullptr)
    selection_->SetAnchorText(data_set_->QueryBookmarkText());
  const int current = current_column_index_;
  bool handled = true;
  switch (key) {
    // Distances are relative to the current record. Ctrl+PgUp goes back ActiveRow records; plain
    // PgUp with 10 rows and current row 3 passes 1 - 10 - 3 = -12.
    case VK_PRIOR:
      if (ctrl)
        GoToCell(0x4, -rows_.ActiveRow(), current);
      else
        GoToCell(extend | 0x4, 1 - rows_.Count() - rows_.CurrentRow(), current);
      break;
    // Ctrl+PgDn moves Count - ActiveRow - 1 records, e.g. 10 - 4 - 1 = 5 with ActiveRow 4; plain
    // PgDn with 10 rows at row 3 passes 2*10 - 3 - 2 = 15.
    case VK_NEXT:
      if (ctrl)
        GoToCell(0x4, rows_.Count() - rows_.ActiveRow() - 1, current);
      else
        GoToCell(extend | 0x4, 2 * rows_.Count() - rows_.CurrentRow() - 2, current);
      break;
    // Ctrl+End keeps the column and leaves the record move to GoToCell's flags with distance 0;
    // plain End stays on the record and goes to the last selectable column.
    case VK_END:
      if (ctrl)
        GoToCell(extend | 0x2, 0, current);
      else
        GoToCell(0, 0, LastSelectableIndex(*columns_));
      break;
    case VK_HOME:
      if (ctrl)
        GoToCell(extend | 0x1, 0, current);
      else
        GoToCell(0, 0, FirstSelectableIndex(*columns_));
      break;
    // Ctrl+Left and Ctrl+Right jump to the first or last selectable column; plain arrows step
    // through MoveFocus, which skips columns that cannot be selected.
    case VK_LEFT:
      if (ctrl)
        GoToCell(0, 0, FirstSelectableIndex(*columns_));
      else
        MoveFocus(feaMoveLeft, false);
      break;
    case VK_RIGHT:
      if (ctrl)
        GoToCell(0, 0, LastSelectableIndex(*columns_));
      else
        MoveFocus(feaMoveRight, false);
      break;
    case VK_UP:
      // Ctrl with Up, Down, Tab, Enter, Esc or the Apps key leaves the key unhandled, so it falls
      // through to the handlers below.
      handled = !ctrl;
      if (handled) MoveFocus(feaMoveUp, with_shift);
      break;
    case VK_DOWN:
      handled = !ctrl;
      if (handled) MoveFocus(feaMoveDown, with_shift);
      break;
    case VK_TAB:
      handled = !ctrl;
      if (handled) MoveFocus(with_shift ? feaPrevTab : feaNextTab, false);
      break;
    case VK_RETURN:
      handled = !ctrl;
      if (handled) {
        // Enter posts while the data link edits or the editor is shown; otherwise it counts as a
        // pickup by key (kind 0).
        if (data_link_->Editing() || edit_.Shown())
          CommitEdit();
        else
          Pickup(0, true);
      }
      break;
    case VK_ESCAPE:
      handled = !ctrl;
      if (handled) CancelEdit();
      break;
    case VK_INSERT:
      // Insert acts only with no modifier held.
      handled = !ctrl && !with_shift && !alt;
      if (handled) InsertRecord(false);
      break;
    case kAppsKey:
      handled = !ctrl;
      // The -1, -1 point makes ShowPopupMenu open the menu at the current cell's corner.
      if (handled) ShowPopupMenu(current_column_, -1, -1);
      break;
    default: handled = false; break;
  }
  if (handled) {
    auto_search_->Stop();
    key = 0;
    return;
  }
  // Deletion, the in-cell switch and F2 all act on the current column's cell.
  if (current_column_ == nullptr) return;
  if (delete_params_->HandleDeleteKey(key, shift)) {
    auto_search_->Stop();
    key = 0;
    return;
  }
  if (PassKeyToSwitch(key, shift)) {
    auto_search_->Stop();
    key = 0;
    return;
  }
  // F2 opens the editor only with no Shift, Ctrl or Alt held.
  if (key == VK_F2 && shift.Empty()) {
    auto_search_->Stop();
    current_column_->StartCellEdit();
    key = 0;
  }
}

void TDBGridPro::KeyPress(char& key) {
  TCustomControl::KeyPress(key);
  const unsigned char ch = static_cast<unsigned char>(key);
  // Nothing is done while the editor is shown: the characters then go to the editor.
  if (ch == 0 || !link_active_ || edit_.Shown() || current_column_ == nullptr) return;
  TgpAutoSearchParams& search = *auto_search_;
  if (search.Active()) {
    // An active search takes every printable character and backspace (8); other control characters
    // go nowhere.
    if (ch >= 32 || ch == 8) {
      search.TypeKey(ch);
      key = 0;
    }
    return;
  }
  if (ch < 32) return;
  // Typing starts a search unless the search has a key of its own.
  if (search.Enabled() && search.ShortCut() == 0) {
    if (search.Start(ch)) {
      key = 0;
      return;
    }
  }
  // A self-drawn vision is not edited by typing.
  if (current_column_->EffectiveVision()->SelfDrawn()) return;
  // The key that opened the editor is its first character, not a lost one.
  if (current_column_->StartCellEdit() && edit_.Shown() && InplaceEditor() != nullptr) {
    InplaceEditor()->PostChar(key);
    key = 0;
  }
}

bool TDBGridPro::WantSpecialKey(uint16_t key) const {
  const bool editing = data_link_ != nullptr && data_link_->Editing();
  // Esc is asked for only while the data link edits; Enter also whenever the grid wants returns.
  if (key == VK_ESCAPE) return editing;
  if (key == VK_RETURN) return want_returns_ || editing;
  return false;
}

// ---- Focus moves --------------------------------------------------------------------------

TgpColumn* TDBGridPro::NextInLine(TgpColumn* Column) const {
  if (Column == nullptr) return nullptr;
  const int line = Column->LineNo();
  for (int i = columns_->IndexOf(Column) + 1; i < columns_->Count(); ++i) {
    TgpColumn* c = columns_->Items(i);
    if (!c->Visible() || c->Group() == nullptr) continue;
    if (c->LineNo() == line) return c;
    if (c->Group() != Column->Group() && c->Group()->LineCount <= line) return c;
  }
  return nullptr;
}

// Mirror of NextInLine, scanning the columns before Column.
TgpColumn* TDBGridPro::PrevInLine(TgpColumn* Column) const {
  if (Column == nullptr) return nullptr;
  const int line = Column->LineNo();
  for (int i = columns_->IndexOf(Column) - 1; i >= 0; --i) {
    TgpColumn* c = columns_->Items(i);
    if (!c->Visible() || c->Group() == nullptr) continue;
    if (c->LineNo() == line) return c;
    if (c->Group() != Column->Group() && c->Group()->LineCount <= line) return c;
  }
  return nullptr;
}

void TDBGridPro::SelectionFlagsForMove(int Distance, int& Column, int& Flags, bool Extend) {
  // Flags always gets 0x4; a Distance of 0 or a missing data set adds nothing more.
  Flags = 0x4;
  // At the top row going up or the bottom row going down (or staying), the target column falls
  // back to the current one.
  if ((Distance <= 0 && rows_.CurrentRow() == 0) || (Distance >= 0 && rows_.CurrentRow() == rows_.Count() - 1))
    Column = current_column_index_;
  if (Distance == 0 || data_set_ == nullptr) return;
  // Without Extend only 0x400 is added.
  if (!Extend) {
    Flags |= 0x400;
    return;
  }
  const TBookmark here = data_set_->QueryBookmarkText();
  const AnsiString& anchor = selection_->AnchorText();
  // With no anchor, or with its record gone from the data set, the current record becomes the new
  // anchor and 0xA0 is added.
  if (anchor.empty() || !data_set_->BookmarkExists(anchor)) {
    Flags |= 0xA0;
    selection_->SetAnchorText(here);
    return;
  }
  Flags |= 0x80;
  // Otherwise 0x80, plus 0x40 or 0x20 chosen by how the current record orders against the anchor:
  // moving up from a record after the anchor gives 0x40, and moving down from one before it gives
  // 0x40 too.
  const int order = data_set_->CompareBookmarkValues(here, anchor);
  // Toward the anchor the record left behind leaves the range; away from it
  // the range grows over it.
  if (Distance < 0)
    Flags |= order > 0 ? 0x40 : 0x20;
  else
    Flags |= order < 0 ? 0x40 : 0x20;
}

// Moves one step as Action says: within the line first, across the lines of a multi-line group
// next, and to another record only from a group's edge or under row select. Flags and distance are
// gathered per case and handed to GoToCell once.
void TDBGridPro::MoveFocus(TgpFieldEditAction Action, bool Extend) {
  if (!link_active_ || !HasGroups()) return;
  TgpColumn* column = current_column_;
  int flags = 0, distance = 0;
  int target = current_column_index_;
  if (column == nullptr) {
    switch (Action) {
      case feaMoveUp:
      case feaPrevTab: GoToCell(0x4, -1, -1); break;
      case feaMoveDown:
      case feaNextTab: GoToCell(0x4, 1, -1); break;
      default: break;
    }
    return;
  }
  TgpGroupInfo* group = column->Group();
  // Index of the last (last true) or first visible column of the group on that line; target is
  // unchanged when the line has none or the column has no group.
  auto column_on_line = [&](int line, bool last) -> int {
    if (group == nullptr) return target;
    if (last) {
      for (int i = group->LastColumn; i >= group->FirstColumn; --i) {
        TgpColumn* c = columns_->Items(i);
        if (c->Visible() && c->LineNo() == line) return i;
      }
    } else {
      for (int i = group->FirstColumn; i <= group->LastColumn; ++i) {
        TgpColumn* c = columns_->Items(i);
        if (c->Visible() && c->LineNo() == line) return i;
      }
    }
    return target;
  };
  switch (Action) {
    case feaMoveLeft:
    case feaMoveRight: {
      TgpColumn* c = column;
      // Steps over columns that cannot be selected; at the row's end target keeps the current
      // column.
      do {
        c = Action == feaMoveLeft ? PrevInLine(c) : NextInLine(c);
      } while (c != nullptr && !c->IsSelectable());
      if (c != nullptr) target = columns_->IndexOf(c);
      break;
    }
    case feaMoveUp: {
      if (!row_select_ && group != nullptr && group->LineCount > 1) {
        const int line = column->LineNo() > 0 ? column->LineNo() - 1 : group->LineCount - 1;
        target = column_on_line(line, true);
      }
      if (column->LineNo() != 0 && !row_select_) break;
      if (data_set_->Bof()) {
        target = current_column_index_;
        break;
      }
      // Editing at Eof passes distance 0, so the record being edited is not left.
      distance = data_link_->Editing() && data_set_->Eof() ? 0 : -1;
      SelectionFlagsForMove(distance, target, flags, Extend);
      break;
    }
    case feaMoveDown: {
      if (!row_select_ && group != nullptr && group->LineCount > 1) {
        const int line = column->InLastLine() ? 0 : column->LineNo() + 1;
        target = column_on_line(line, false);
      }
      if (!column->InLastLine() && !row_select_) break;
      // In an insert, a modified record or one not at Eof gets distance 0; an untouched record at
      // Eof keeps the cell where it is.
      if (data_link_->Editing() && data_set_->CurrentMode() == dsInsert) {
        if (!data_set_->Eof() || data_set_->Modified())
          SelectionFlagsForMove(0, target, flags, Extend);
        else
          target = current_column_index_;
        break;
      }
      distance = 1;
      SelectionFlagsForMove(distance, target, flags, Extend);
      break;
    }
    case feaPrevTab:
    case feaNextTab: {
      TgpColumn* c = column;
      do {
        // Tab goes to the previous or next visible selectable column; past either end it wraps to
        // the last or first selectable column, one record back or on.
        c = Action == feaPrevTab ? c->PrevVisible() : c->NextVisible();
      } while (c != nullptr && !c->IsSelectable());
      if (c != nullptr) {
        target = columns_->IndexOf(c);
        break;
      }
      distance = Action == feaPrevTab ? -1 : 1;
      target = Action == feaPrevTab ? LastSelectableIndex(*columns_) : FirstSelectableIndex(*columns_);
      // Tab on an untouched inserted record at Eof keeps distance 0, which also skips the append
      // below.
      if (Action == feaNextTab && data_set_->Eof() && data_set_->CurrentMode() == dsInsert && !data_set_->Modified())
        distance = 0;
      if (distance != 0) flags = 0x4;
      break;
    }
    default: return;
  }
  if (flags != 0 || target != current_column_index_) {
    // Without multi-select only the low three bits (0x7) of the flags reach GoToCell.
    if (!multi_select_) flags &= 0x7;
    GoToCell(flags, distance, target);
  }
  // A move down or a Tab that leaves the record at Eof appends a record; Tab moves also start a
  // quick edit unless geoNoQuickEditByTabKey is set.
  if (!Extend && (Action == feaMoveDown || Action == feaPrevTab || Action == feaNextTab)) {
    // Moving past the last record appends one where the options allow.
    if (data_set_->Eof() && !data_link_->Editing() && distance != 0) InsertRecord(true);
    if (Action != feaMoveDown) QuickEdit(current_column_, geoNoQuickEditByTabKey);
  }
}
