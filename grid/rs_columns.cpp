// The column collection and its layout engine: groups side by side, lines
// stacked inside a group, widths kept proportional through TScaleableItems,
// fixed groups on the left, fitting to the client width and the window of
// scrollable groups.
//
// Layout rules on the columns, in collection order: a column with
// LayoutLevel 0 and LayoutIndex 0 starts a new group; inside a group a
// visible column whose LayoutLevel equals the previous visible column's
// continues that line, any other level starts the next line. Operations that
// move columns renumber the groups they touch so that levels and indexes stay
// consecutive from 0.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "grid/rs.h"
#include "grid/rs_str.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"

namespace {

// The upper limit of every scaled size.
constexpr int kMaxItemSize = 0x0FFFFFFF;
// The narrowest a column may become.
constexpr int kMinColumnWidth = 2;

}  // namespace

// ---- TgpColumns -------------------------------------------------------------------------

const TClassInfo& TgpColumns::StaticClassInfo() {
  // Built once, on the first call, and chained to TCollection's class info as its parent.
  static const TClassInfo info(kClassOf<TgpColumns>, "TgpColumns", &TCollection::StaticClassInfo());
  return info;
}

// Every item the collection creates through this factory is a TgpColumn bound to it. host_ may be
// null; each use of host_ in this file tests it first.
TgpColumns::TgpColumns(IgpColumnsHost* Host)
    : TCollection([](TCollection* c) { return new TgpColumn(c); }), host_(Host) {}

TgpColumns::~TgpColumns() {
  // The columns go while the collection is still whole, as in a free-standing one.
  host_ = nullptr;
  // By now host_ is null, so any ItemChanged, BeginChanges or EndChanges that clearing leads to
  // skips the grid and cannot lay it out while the columns are going.
  Clear();
}

// Null when the collection has no host.
TDBGridPro* TgpColumns::Grid() const { return host_ != nullptr ? host_->HostGrid() : nullptr; }

// Names compare case-insensitively and the first match wins; a field shown in several columns
// yields its lowest-indexed column. Null when none matches.
TgpColumn* TgpColumns::ColumnByFieldName(const AnsiString& Name) const {
  for (int i = 0; i < Count(); ++i) {
    if (AnsiSameText(Items(i)->FieldName(), Name)) return Items(i);
  }
  return nullptr;
}

// Looks the column up by pointer, so a column of another collection gives -1.
int TgpColumns::IndexOf(const TgpColumn* Column) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i) == Column) return i;
  }
  return -1;
}

// A source that is not a column collection goes to the base class.
void TgpColumns::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TgpColumns*>(source);
  if (other == nullptr) {
    TCollection::Assign(source);
    return;
  }
  // Copying from itself would clear the very columns it is about to copy, so it is skipped.
  if (other == this) return;
  TChangesScope update(*this);
  Clear();
  // With no columns left the group records shrink to none before the copies come in, so no record
  // points at a column that has gone.
  RecomputeGroups();
  for (int i = 0; i < other->Count(); ++i) Add()->Assign(other->Items(i));
}

// Null or self does nothing. By position the columns are replaced one for one, copying only the
// parts in Mask. By name the existing columns stay: a source column with no same-named destination
// column is dropped, and a destination column with no match keeps its settings.
void TgpColumns::AssignColumns(const TgpColumns* Source, bool ByPosition, unsigned Mask) {
  if (Source == nullptr || Source == this) return;
  {
    TChangesScope update(*this);
    if (ByPosition) {
      Clear();
      for (int i = 0; i < Source->Count(); ++i) Add()->AssignMasked(Source->Items(i), Mask);
    } else {
      // A grid may hold one field in several columns (hidden and shown): the
      // n-th source column of a name goes to the n-th destination column of
      // that name, so each keeps its own stored settings.
      for (int i = 0; i < Source->Count(); ++i) {
        const TgpColumn* from = Source->Items(i);
        // Example: source "Price" at 0 and 3, destination "Price" at 1 and 5; source 3 has
        // occurrence 1, so it skips column 1 and lands on column 5.
        int occurrence = 0;
        for (int k = 0; k < i; ++k) {
          if (AnsiSameText(Source->Items(k)->FieldName(), from->FieldName())) ++occurrence;
        }
        for (int j = 0; j < Count(); ++j) {
          if (!AnsiSameText(Items(j)->FieldName(), from->FieldName())) continue;
          // The post-decrement counts the matches down; the match found while the count is 0 is
          // the wanted one.
          if (occurrence-- == 0) {
            Items(j)->AssignMasked(from, Mask);
            break;
          }
        }
      }
    }
  }
}

// updating_ is set here and cleared by the next ItemChanged. The grid is frozen after the base
// class starts its update, and EndChanges undoes the two in the reverse order.
void TgpColumns::BeginChanges() {
  updating_ = true;
  TCollection::BeginChanges();
  if (host_ != nullptr) host_->FreezeGrid();
}

void TgpColumns::EndChanges() {
  if (host_ != nullptr) host_->UnfreezeGrid(false);
  TCollection::EndChanges();
}

// While a layout operation runs (operation_code_ nonzero) the grid is not laid out for each step;
// the report sent when the outermost operation ends does it once.
void TgpColumns::ItemChanged(TCollectionItem*) {
  updating_ = false;
  if (operation_code_ != 0) return;
  if (host_ != nullptr) host_->LayoutChanged();
}

// Runs one layout operation under its code; at the end (also after an
// exception) the code goes back and the column reports its change, which
// relays the grid out once the outermost operation ends.
class TgpColumns::Operation {
 public:
  template <class F>
  static void Run(TgpColumns& columns, int code, TgpColumn* column, F&& body) {
    // Declared first, so it is destroyed last: the code is back to its outer value before the
    // change is reported. Reversed, every report would still see this operation's nonzero code and
    // no layout would follow.
    TScopeExit reported([&] { Report(columns, column); });
    TScopedValue<int> operation(columns.operation_code_, code);
    body();
  }

 private:
  // The column reports itself only while it still belongs to this collection; a null column or one
  // that has left makes the whole collection report.
  static void Report(TgpColumns& columns, TgpColumn* column) {
    if (column != nullptr && column->Collection() == &columns) {
      column->Changed(false);
    } else {
      columns.Changed();
    }
  }
};

// ---- Sorted and selectable columns ------------------------------------------------------------

namespace {

// Only visible columns with a sort state, in SortOrder; the stable sort keeps collection order for
// equal SortOrder. The list is built afresh on each call, so SortedCount and SortedColumns each
// rebuild it.
std::vector<TgpColumn*> SortedList(const TgpColumns& columns) {
  std::vector<TgpColumn*> sorted;
  for (int i = 0; i < columns.Count(); ++i) {
    TgpColumn* c = columns.Items(i);
    if (c->Visible() && c->TitleState() != tsSortedNone) sorted.push_back(c);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const TgpColumn* a, const TgpColumn* b) { return a->SortOrder() < b->SortOrder(); });
  return sorted;
}

}  // namespace

int TgpColumns::SortedCount() const { return static_cast<int>(SortedList(*this).size()); }

TgpColumn* TgpColumns::SortedColumns(int index) const {
  std::vector<TgpColumn*> sorted = SortedList(*this);
  ::CheckIndex(index, static_cast<int>(sorted.size()));
  return sorted[static_cast<size_t>(index)];
}

// A snapshot in collection order; it does not follow later changes until it is rebuilt.
void TgpColumns::RebuildSelectable() {
  selectable_.clear();
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->IsSelectable()) selectable_.push_back(Items(i));
  }
}

// The first selectable column at or after the current one, else the last before it, else -1.
// Example: selectable 1 and 4; current 3 gives 4, current 6 gives 4. With no host the current
// index is -1, so the first selectable column is returned.
int TgpColumns::NearestSelectable() const {
  int current = host_ != nullptr ? host_->CurrentColumnIndex() : -1;
  int before = -1;
  for (int i = 0; i < Count(); ++i) {
    if (!Items(i)->IsSelectable()) continue;
    if (i >= current) return i;
    before = i;
  }
  return before;
}

// ---- Groups ---------------------------------------------------------------------------------

bool TgpColumns::GroupStart(int index) const {
  // The first column starts a group whatever its level and index.
  if (index == 0) return true;
  const TgpColumn* c = Items(index);
  return c->LayoutLevel() == 0 && c->LayoutIndex() == 0;
}

// Returns first itself when the next column starts a group or first is the last column.
int TgpColumns::GroupEnd(int first) const {
  int last = first;
  while (last + 1 < Count() && !GroupStart(last + 1)) ++last;
  return last;
}

bool TgpColumns::RecomputeGroups() {
  int n = Count();
  // 1. Lines and positions.
  TgpColumn* prev = nullptr;
  int visible_groups = 0;
  for (int i = 0; i < n; ++i) {
    TgpColumn* c = Items(i);
    if (GroupStart(i)) prev = nullptr;
    if (!c->visible_) {
      c->line_no_ = c->line_pos_ = c->low_level_.LineOffset = -1;
      continue;
    }
    if (prev == nullptr) {
      c->line_no_ = 0;
      c->line_pos_ = 0;
      ++visible_groups;
    } else if (prev->layout_level_ == c->layout_level_) {
      c->line_no_ = prev->line_no_;
      c->line_pos_ = prev->line_pos_ + 1;
    } else {
      c->line_no_ = prev->line_no_ + 1;
      c->line_pos_ = 0;
    }
    prev = c;
  }
  // 2. One record per group that shows a column; surplus ones go from the front.
  while (static_cast<int>(groups_.size()) > visible_groups) groups_.erase(groups_.begin());
  while (static_cast<int>(groups_.size()) < visible_groups) groups_.push_back(std::make_unique<TgpGroupInfo>());
  // 3. The records, group by group.
  int index = 0;
  // index counts only groups that show a column; absolute counts every group. Example: groups A
  // shown, B all hidden, C shown give A index 0 absolute 0 and C index 1 absolute 2.
  int absolute = 0;
  for (int first = 0; first < n; ++absolute) {
    int last = GroupEnd(first);
    bool shows = false;
    for (int i = first; i <= last; ++i) shows = shows || Items(i)->visible_;
    TgpGroupInfo* g = nullptr;
    if (shows) {
      // The group records are reused in order, so pointers to them survive the call but may now
      // describe another group.
      g = groups_[static_cast<size_t>(index)].get();
      g->Reset();
      g->Index = index++;
      g->AbsoluteIndex = absolute;
      g->FirstColumn = first;
    }
    for (int i = first; i <= last; ++i) {
      TgpColumn* c = Items(i);
      c->group_ = g;
      // Columns of a group with no visible column get no record.
      if (g == nullptr) continue;
      g->LastColumn = i;
      if (!c->visible_) continue;
      if (c->options_behavior_.Contains(cboFixedWidth)) g->FixedWidth = true;
      if (c->options_behavior_.Contains(cboStandalone)) g->Standalone = true;
      if (g->FirstVisible == -1) {
        g->FirstVisible = i;
      } else if (g->SecondVisible == -1) {
        g->SecondVisible = i;
      }
      g->LastVisible = i;
      // A column at position 0 opens a line, so this counts the group's lines.
      if (c->line_pos_ == 0) ++g->LineCount;
    }
    first = last + 1;
  }
  // 4. Neighbourhood.
  TgpColumn* prev_visible = nullptr;
  // Each column, hidden ones too, gets the previous visible column.
  for (int i = 0; i < n; ++i) {
    TgpColumn* c = Items(i);
    c->low_level_.PrevVisible = prev_visible;
    if (!c->visible_) {
      c->low_level_.InLastLine = c->low_level_.LastInLine = false;
      continue;
    }
    // Only visible columns are marked; the last line is the one numbered LineCount - 1.
    c->low_level_.InLastLine = c->group_ != nullptr && c->line_no_ + 1 == c->group_->LineCount;
    c->low_level_.LastInLine = true;
    if (prev_visible != nullptr) {
      prev_visible->low_level_.LastInLine = !(prev_visible->group_ == c->group_ && prev_visible->line_no_ == c->line_no_);
    }
    prev_visible = c;
  }
  TgpColumn* next_visible = nullptr;
  // A backward pass gives each column, hidden ones too, the next visible column.
  for (int i = n - 1; i >= 0; --i) {
    TgpColumn* c = Items(i);
    c->low_level_.NextVisible = next_visible;
    if (c->visible_) next_visible = c;
  }
  // 5. Fixed and scrollable ranges.
  first_scroll_group_ = -1;
  last_scroll_group_ = -1;
  last_fixed_group_ = -1;
  for (auto& g : groups_) {
    g->Single = g->FirstColumn == g->LastColumn;
    // The fixed kind of a group is that of its first column, even when that column is hidden.
    g->Fixed = Items(g->FirstColumn)->fixed_;
    if (g->Fixed == cfNone) {
      if (first_scroll_group_ == -1) first_scroll_group_ = g->Index;
      last_scroll_group_ = g->Index;
    } else {
      last_fixed_group_ = g->Index;
    }
  }
  // With no scrollable group first_scroll_group_ is 0 and last_scroll_group_ stays -1.
  if (first_scroll_group_ == -1) first_scroll_group_ = 0;
  return HasScroll();
}

void TgpColumns::RecomputeWidths() {
  total_width_ = 0;
  // Without a host the line width of the last call stays.
  if (host_ != nullptr) line_width_ = host_->HostMetrics().VLineWidth;
  for (auto& gp : groups_) {
    TgpGroupInfo* g = gp.get();
    g->Width = 0;
    g->MinWidth = 0;
    if (host_ != nullptr) g->LineWidth = line_width_;
    int line_sum = 0;
    int line_columns = 0;
    int line_level = 0;
    auto close_line = [&] {
      if (line_columns == 0) return;
      RaiseTo(g->Width, line_sum);
      RaiseTo(g->MinWidth, kMinColumnWidth * line_columns);
    };
    for (int i = g->FirstColumn; i <= g->LastColumn; ++i) {
      TgpColumn* c = Items(i);
      if (!c->visible_) {
        c->low_level_.LineOffset = -1;
        continue;
      }
      // A line ends where the level of the visible columns changes, the rule RecomputeGroups
      // numbers lines by.
      if (line_columns == 0 || c->layout_level_ != line_level) {
        close_line();
        line_sum = 0;
        line_columns = 0;
        line_level = c->layout_level_;
      }
      c->low_level_.LineOffset = line_sum;
      line_sum += c->width_;
      ++line_columns;
    }
    close_line();
    g->TotalWidth = g->Width + g->LineWidth;
    g->Left = total_width_;
    total_width_ += g->TotalWidth;
  }
  // Measured from x 0, so it covers every group up to and including the last fixed one.
  fixed_width_ = 0;
  if (HasFixed()) {
    const TgpGroupInfo* g = Groups(last_fixed_group_);
    fixed_width_ = g->Left + g->TotalWidth;
  }
}

// The same rule as in RecomputeGroups, for one group without redoing the whole layout.
void TgpColumns::UpdateGroupFlags(TgpGroupInfo* Group) {
  if (Group == nullptr) return;
  Group->FixedWidth = false;
  Group->Standalone = false;
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    const TgpColumn* c = Items(i);
    if (!c->visible_) continue;
    if (c->options_behavior_.Contains(cboFixedWidth)) Group->FixedWidth = true;
    if (c->options_behavior_.Contains(cboStandalone)) Group->Standalone = true;
  }
}

// Hidden columns have line -1, so they are not counted. First and Last stay -1 for a null group or
// an empty line.
int TgpColumns::LineRange(const TgpGroupInfo* Group, int Line, int& First, int& Last) const {
  First = Last = -1;
  int count = 0;
  if (Group == nullptr) return 0;
  for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
    if (Items(i)->line_no_ != Line) continue;
    if (First == -1) First = i;
    Last = i;
    ++count;
  }
  return count;
}

// Goes by level through the first visible column at that level, so a hidden column gets the line
// it would join; -1 when no visible column has its level.
int TgpColumns::LineOf(const TgpColumn* Column) const {
  const TgpGroupInfo* g = Column->group_;
  if (g == nullptr) return -1;
  for (int i = g->FirstColumn; i <= g->LastColumn; ++i) {
    const TgpColumn* c = Items(i);
    if (c->layout_level_ == Column->layout_level_ && c->line_no_ != -1) return c->line_no_;
  }
  return -1;
}

// Compares levels, not line numbers, so a hidden column is also checked against the visible
// columns at its level. A column with no group counts as alone.
bool TgpColumns::IsAloneInLine(const TgpColumn* Column) const {
  const TgpGroupInfo* g = Column->group_;
  if (g == nullptr) return true;
  for (int i = g->FirstColumn; i <= g->LastColumn; ++i) {
    const TgpColumn* c = Items(i);
    if (c != Column && c->visible_ && c->layout_level_ == Column->layout_level_) return false;
  }
  return true;
}

bool TgpColumns::SameGroup(const TgpColumn* A, const TgpColumn* B) const {
  // Two columns with no group are not in the same group.
  return A != nullptr && B != nullptr && A->group_ != nullptr && A->group_ == B->group_;
}

// ---- Widths ---------------------------------------------------------------------------------

double TgpColumns::ExactWidth(const TgpColumn* Column) {
  // The fractional width holds while it is within 1 of the whole width; once the whole width has
  // moved further, the fraction is stale. Example: width 50 and exact 49.6 give 49.6; width 55
  // gives 55.
  return std::abs(Column->exact_width_ - Column->width_) < 1 ? Column->exact_width_ : Column->width_;
}

// Returns the exact sum of the first line whose whole widths add up to the group's width. The loop
// runs one past the last column, with c null, to close the last line. Example: 40+60 with exact
// 39.7+60.4 gives 100.1.
double TgpColumns::ExactGroupWidth(const TgpGroupInfo* Group) const {
  int line_sum = 0;
  double exact_sum = 0;
  int line_level = 0;
  bool in_line = false;
  for (int i = Group->FirstColumn; i <= Group->LastColumn + 1; ++i) {
    const TgpColumn* c = i <= Group->LastColumn ? Items(i) : nullptr;
    if (c != nullptr && !c->visible_) continue;
    if (c == nullptr || (in_line && c->layout_level_ != line_level)) {
      if (in_line && line_sum == Group->Width) return exact_sum;
      line_sum = 0;
      exact_sum = 0;
      if (c == nullptr) break;
    }
    in_line = true;
    line_level = c->layout_level_;
    line_sum += c->width_;
    exact_sum += ExactWidth(c);
  }
  return Group->Width;
}

void TgpColumns::SetGroupWidth(TgpGroupInfo* Group, int W, double Exact) {
  for (int line = 0; line < Group->LineCount; ++line) {
    ResizeLine(Group, line, 0, false, std::max(W, Group->MinWidth), nullptr, W >= Group->MinWidth ? Exact : -1);
  }
}

// With no ItemColumn the whole line is scaled to a new total. Otherwise ItemColumn is sized and
// its neighbours absorb the change. Fixed-width columns enter as fixed items with no fractional
// width set here.
void TgpColumns::ResizeLine(TgpGroupInfo* Group, int Line, int Delta, bool AdjustGroup, int Absolute,
                            TgpColumn* ItemColumn, double AbsoluteExact) {
  int first = 0;
  int last = 0;
  if (LineRange(Group, Line, first, last) == 0) return;
  TScaleableItems items;
  std::vector<TgpColumn*> line;
  int sum = 0;
  double exact_sum = 0;
  int item_index = -1;
  for (int i = first; i <= last; ++i) {
    TgpColumn* c = Items(i);
    if (!c->visible_ || c->line_no_ != Line) continue;
    if (c == ItemColumn) item_index = static_cast<int>(line.size());
    const bool fixed = c->options_behavior_.Contains(cboFixedWidth);
    TScaleableItem* item = items.Add(c->width_, fixed, kMinColumnWidth, kMaxItemSize);
    if (!fixed) item->Exact = ExactWidth(c);
    line.push_back(c);
    sum += c->width_;
    exact_sum += item->Exact;
  }
  // The total the line is meant to have: the new total for the whole line,
  // or the old one when the resized column's neighbours absorb its change.
  int target = sum;
  // Example: lines of 30 and 70 resized to 150 absolute get target 150; no absolute and Delta 10
  // give 110.
  if (item_index < 0) {
    target = (Absolute != 0 ? Absolute : sum) + Delta;
    const double exact = Absolute != 0 ? (AbsoluteExact >= 0 ? AbsoluteExact : Absolute) : exact_sum;
    items.ScaleTo(target, exact + Delta, -1);
  } else {
    int wanted = Delta + (Absolute != 0 ? Absolute : ItemColumn->width_);
    // What the neighbours cannot absorb comes back off the resized column,
    // so the line keeps its total: a column with neighbours never pushes its
    // group wider, however far its border is dragged.
    items.Scale(wanted, item_index);
  }
  // The total may miss the target where fixed widths or the minimum and maximum stop the scaling.
  int total = 0;
  for (size_t k = 0; k < line.size(); ++k) {
    line[k]->width_ = items.Item(static_cast<int>(k))->Size;
    line[k]->exact_width_ = items.Item(static_cast<int>(k))->Exact;
    total += line[k]->width_;
  }
  // Only what the line could not reach moves the group: a column hidden or
  // shown in its line changes the line, not the group.
  if (AdjustGroup && total != target) ResizeGroup(Group, 0, total - target);
}

// W 0 means relative: the current width plus Delta. A left-fixed group is set alone; otherwise
// with automatic fit every scrollable group is scaled together, with this group's item singled out
// by its index, and without it only this group changes.
void TgpColumns::ResizeGroup(TgpGroupInfo* Group, int W, int Delta) {
  if (Group == nullptr) return;
  if (W == 0) W = Group->Width + Delta;
  if (Group->Fixed == cfLeft) {
    SetGroupWidth(Group, W);
    // Done before fitting because FitToWidth reads total_width_ and fixed_width_.
    RecomputeWidths();
    if (auto_column_fit_) FitToWidth(false, true);
  } else if (auto_column_fit_) {
    TScaleableItems items;
    std::vector<TgpGroupInfo*> scrollable;
    int index = -1;
    for (auto& g : groups_) {
      if (g->Fixed != cfNone) continue;
      if (g.get() == Group) index = static_cast<int>(scrollable.size());
      TScaleableItem* item = items.Add(g->Width, g->FixedWidth, g->MinWidth, kMaxItemSize);
      if (!g->FixedWidth) item->Exact = ExactGroupWidth(g.get());
      scrollable.push_back(g.get());
    }
    items.Scale(W, index);
    for (size_t k = 0; k < scrollable.size(); ++k) {
      const TScaleableItem* item = items.Item(static_cast<int>(k));
      SetGroupWidth(scrollable[k], item->Size, item->Exact);
    }
  } else {
    SetGroupWidth(Group, W);
  }
  RecomputeWidths();
}

void TgpColumns::FitToWidth(bool Fixed, bool Scrollable) {
  // A grid with no room yet (never shown, or on a page not shown) has no width
  // to fit to: the widths it holds are the proportions it is to show.
  if (available_width_ <= 0 || (host_ != nullptr && !host_->HostShown())) return;
  // Scales the groups of one kind to target (their widths without lines).
  auto fit = [this](TgpColumnFixed kind, int target) {
    TScaleableItems items;
    std::vector<TgpGroupInfo*> fitted;
    for (auto& g : groups_) {
      if (g->Fixed != kind) continue;
      // Each group's line comes off the target, so the scaling works on widths without lines.
      target -= g->LineWidth;
      TScaleableItem* item = items.Add(g->Width, g->FixedWidth, g->MinWidth, kMaxItemSize);
      if (!g->FixedWidth) item->Exact = ExactGroupWidth(g.get());
      fitted.push_back(g.get());
    }
    // With no group of this kind nothing is scaled or recomputed.
    if (fitted.empty()) return;
    items.Scale(target, -1);
    for (size_t k = 0; k < fitted.size(); ++k) {
      const TScaleableItem* item = items.Item(static_cast<int>(k));
      SetGroupWidth(fitted[k], item->Size, item->Exact);
    }
    RecomputeWidths();
  };
  if (Fixed && HasFixed() && total_width_ > 0) {
    // The fixed groups get their share of the room. Example: room 600, fixed 100 of a total 800
    // give a target of 75. The 64-bit product cannot overflow int.
    int target = std::max(0, static_cast<int>(static_cast<int64_t>(available_width_) * fixed_width_ / total_width_));
    fit(cfLeft, target);
  }
  // Runs after the fixed fit, whose recompute has updated fixed_width_.
  if (Scrollable && HasScroll()) fit(cfNone, std::max(available_width_ - fixed_width_, 0));
}

// Refits only with automatic fit, but always redraws the window with a fresh count.
void TgpColumns::Refit() {
  if (HasGroups() && auto_column_fit_) FitToWidth(true, true);
  UpdateScrollWindow(false, true);
}

// ---- The horizontal window ------------------------------------------------------------------

void TgpColumns::CountScrollPositions() {
  // Counts the first scrollable groups the window may start at, stopping at the first one from
  // which the rest fits the room. Example: room 300, groups at 100, 250 and 400, each 150 wide,
  // end at 550; spans 450 then 300, so 2 positions.
  scroll_positions_ = 0;
  if (!HasScroll()) return;
  int room = std::max(available_width_ - fixed_width_, 0);
  const TgpGroupInfo* last = Groups(last_scroll_group_);
  int end = last->Left + last->TotalWidth;
  for (int i = first_scroll_group_; i <= last_scroll_group_; ++i) {
    if (Groups(i)->Fixed != cfNone) continue;
    ++scroll_positions_;
    if (room >= end - Groups(i)->Left) break;
  }
}

void TgpColumns::UpdateScrollWindow(bool KeepCurrent, bool Recount) {
  if (HasScroll()) {
    if (Recount) CountScrollPositions();
    if (KeepCurrent && host_ != nullptr) {
      int current = host_->CurrentColumnIndex();
      if (current >= 0 && current < Count()) {
        const TgpColumn* c = Items(current);
        // A current column whose group is not fully in view brings that group to the front of the
        // window.
        if (c->group_ != nullptr && !IsGroupFullyVisible(c)) first_visible_group_ = c->group_->Index;
      }
    }
    // The window start is kept within the counted positions, with at least one.
    first_visible_group_ =
        std::clamp(first_visible_group_, first_scroll_group_, first_scroll_group_ + std::max(scroll_positions_, 1) - 1);
    last_visible_group_ = first_visible_group_;
    // Scrollable groups shift left by origin and right past the fixed groups. Example:
    // fixed_width_ 100, origin 250 and Left 400 give ScreenX 250.
    int origin = Groups(first_visible_group_)->Left;
    for (auto& g : groups_) {
      g->InView = true;
      if (g->Index < first_scroll_group_ || g->Index > last_scroll_group_) {
        g->ScreenX = g->Left;
      } else if (g->Index < first_visible_group_) {
        g->ScreenX = 0;
        g->InView = false;
      } else {
        g->ScreenX = fixed_width_ + g->Left - origin;
        // A group whose left edge is inside the room counts as visible even when only partly
        // shown.
        if (g->ScreenX < available_width_) last_visible_group_ = g->Index;
      }
    }
  } else {
    // Without scrolling every group shows at its own Left.
    first_visible_group_ = last_visible_group_ = -1;
    scroll_positions_ = 0;
    for (auto& g : groups_) {
      g->InView = true;
      g->ScreenX = g->Left;
    }
  }
  if (host_ != nullptr) host_->UpdateHScrollBar(false);
}

// The value is clamped against the last counted positions, since this does not recount.
void TgpColumns::SetFirstVisibleGroup(int value) {
  first_visible_group_ = value;
  UpdateScrollWindow(false, false);
}

bool TgpColumns::IsGroupFullyVisible(const TgpColumn* Column) const {
  // Fixed columns and an unscrolled grid always count as fully visible.
  if (Column->fixed_ == cfLeft || scroll_positions_ == 0) return true;
  const TgpGroupInfo* g = Column->group_;
  if (g == nullptr) return true;
  if (g->Index < first_visible_group_) return false;
  // Example: first scrollable group 1 with 3 positions; the last position starts the window at
  // group 3, since 1 + 3 == 3 + 1.
  bool at_last_position = first_scroll_group_ + scroll_positions_ == first_visible_group_ + 1;
  // The last group in view may be cut off, unless the window is at its last position.
  if (g->Index >= last_visible_group_ && !at_last_position) return false;
  return true;
}

// ---- Moving columns and groups --------------------------------------------------------------

int TgpColumns::DestIndex(int Current, int Target, int Count, bool Before) {
  // Turns a target slot into the index SetIndex needs once the item's own removal shifts the
  // others. Example: current 2, before target 5 gives 4; current 5, after target 2 gives 3.
  if (Before && Current < Target && Target > 0) return Target - 1;
  if (!Before && Target < Current && Target < Count - 1) return Target + 1;
  return Target;
}

// The qualified call reaches the base class's SetIndex directly, so no TgpColumn override of it
// runs.
void TgpColumns::MoveItem(TgpColumn* Column, int NewIndex) { Column->TCollectionItem::SetIndex(NewIndex); }

// Sets the field and recomputes at once, without reporting a change, so the group records are
// current for the move that follows.
void TgpColumns::ShowHidden(TgpColumn* Column) {
  Column->visible_ = true;
  RecomputeGroups();
  RecomputeWidths();
}

// Walks the group's columns, hidden ones too, in collection order; a change of old level opens the
// next level and restarts the index. Example: old levels 0, 2, 2, 5 become levels 0, 1, 1, 2 with
// indexes 0, 0, 1, 0. It goes by group_, so it must run before RecomputeGroups reassigns the
// records.
void TgpColumns::RenumberGroup(TgpGroupInfo* Group) {
  if (Group == nullptr) return;
  bool first = true;
  int level = 0;
  int index = 0;
  int previous_old = 0;
  for (int i = 0; i < Count(); ++i) {
    TgpColumn* c = Items(i);
    if (c->group_ != Group) continue;
    int old = c->layout_level_;
    if (first) {
      first = false;
    } else if (old != previous_old) {
      ++level;
      index = 0;
    } else {
      ++index;
    }
    previous_old = old;
    c->layout_level_ = level;
    c->layout_index_ = index;
  }
}

// Index -1 inserts a new line at Level, pushing down every line of the group at that level or
// lower.
void TgpColumns::MoveColumn(TgpColumn* Column, TgpGroupInfo* Group, int Level, int Index) {
  // The position is checked before anything changes, so that a refused move
  // leaves a hidden column hidden.
  if (Level < 0 || Index < -1) {
    throw EDBGridPro(rsFormatStr(SInvalidLayoutPosition, {Level, Index}));
  }
  if (!Column->visible_) {
    TgpColumn* group_first = Group != nullptr ? Items(Group->FirstColumn) : nullptr;
    ShowHidden(Column);
    // Showing the column rebuilt the records, so the group is found again through its first
    // column.
    Group = group_first != nullptr ? group_first->group_ : nullptr;
  }
  if (Group == nullptr) Group = Column->group_;
  if (Group == nullptr) return;
  // A column that is alone in its group has nowhere to go within it.
  if (Group == Column->group_ && Group->Single) return;
  Operation::Run(*this, 1, Column, [&] {
    // The destination keeps its width, and the old group gets its width back through a column left
    // in it.
    int target_width = Group->Width;
    TgpGroupInfo* old_group = Column->group_;
    int old_width = old_group != nullptr ? old_group->Width : 0;
    bool old_single = old_group == nullptr || old_group->Single;
    // A visible column that stays behind in the old group.
    TgpColumn* remaining = nullptr;
    if (old_group != nullptr && old_group != Group) {
      for (int i = old_group->FirstColumn; i <= old_group->LastColumn && remaining == nullptr; ++i) {
        if (Items(i) != Column && Items(i)->visible_) remaining = Items(i);
      }
    }
    if (Index == -1) {
      for (int i = Group->FirstColumn; i <= Group->LastColumn; ++i) {
        if (Items(i)->layout_level_ >= Level) ++Items(i)->layout_level_;
      }
      Index = 0;
    }
    auto at_or_after = [&](const TgpColumn* c) {
      return c->layout_level_ > Level || (c->layout_level_ == Level && c->layout_index_ >= Index);
    };
    // p is the last column of the group that comes before the new position. Example: columns at
    // 0/0, 0/1, 1/0 with Level 1, Index 0 stop at 0/1; before is false, so the column goes after
    // it.
    int p = Group->FirstColumn;
    while (p + 1 <= Group->LastColumn && !at_or_after(Items(p + 1))) ++p;
    const TgpColumn* at = Items(p);
    bool before = Level < at->layout_level_ || (Level == at->layout_level_ && at->layout_index_ >= Index);
    int new_index = DestIndex(Column->Index(), p, Count(), before);
    Column->layout_level_ = Level;
    Column->layout_index_ = Index;
    Column->group_ = Group;
    MoveItem(Column, new_index);
    // A group the column was alone in disappears and needs no renumbering.
    if (!old_single) RenumberGroup(old_group);
    if (Group != old_group) RenumberGroup(Group);
    RecomputeGroups();
    if (Column->visible_) {
      ResizeGroup(Column->group_, target_width);
      if (remaining != nullptr && !old_single && remaining->group_ != nullptr) {
        ResizeGroup(remaining->group_, old_width);
      }
    }
  });
}

// The column becomes a group of its own, before Before's first column, or at the end when Before
// is null; level 0 and index 0 make it start a group.
void TgpColumns::MakeGroup(TgpColumn* Column, TgpGroupInfo* Before) {
  if (!Column->visible_) {
    TgpColumn* before_first = Before != nullptr ? Items(Before->FirstColumn) : nullptr;
    ShowHidden(Column);
    Before = before_first != nullptr ? before_first->group_ : nullptr;
  }
  Operation::Run(*this, 2, Column, [&] {
    TgpGroupInfo* old_group = Column->group_;
    int width = old_group != nullptr ? old_group->Width : 0;
    int new_index = Before != nullptr ? DestIndex(Column->Index(), Before->FirstColumn, Count(), true) : Count() - 1;
    Column->layout_level_ = 0;
    Column->layout_index_ = 0;
    TgpColumn* remaining = nullptr;
    // The old group keeps a column only if it had two visible ones; the one kept is whichever of
    // the first two visible columns is not the moved one.
    if (old_group != nullptr && old_group->SecondVisible != -1) {
      remaining = old_group->SecondVisible == Column->Index() ? Items(old_group->FirstVisible)
                                                              : Items(old_group->SecondVisible);
      if (remaining == Column) remaining = nullptr;
    }
    Column->group_ = nullptr;
    MoveItem(Column, new_index);
    // Runs while the remaining column still points at the old record, before RecomputeGroups.
    if (remaining != nullptr) RenumberGroup(remaining->group_);
    RecomputeGroups();
    if (Column->visible_ && remaining != nullptr) ResizeGroup(remaining->group_, width);
  });
}

// The group's block is taken out and put back before Before's first column, or at the end without
// an anchor, and every column is then set to its final index in turn.
void TgpColumns::MoveGroup(TgpGroupInfo* Group, TgpGroupInfo* Before) {
  if (Group == nullptr) return;
  Operation::Run(*this, 5, nullptr, [&] {
    std::vector<TgpColumn*> moved;
    std::vector<TgpColumn*> order;
    TgpColumn* anchor = Before != nullptr ? Items(Before->FirstColumn) : nullptr;
    for (int i = 0; i < Count(); ++i) {
      if (i >= Group->FirstColumn && i <= Group->LastColumn) {
        moved.push_back(Items(i));
      } else {
        order.push_back(Items(i));
      }
    }
    auto at = anchor != nullptr ? std::find(order.begin(), order.end(), anchor) : order.end();
    order.insert(at, moved.begin(), moved.end());
    for (size_t k = 0; k < order.size(); ++k) MoveItem(order[k], static_cast<int>(k));
  });
}

TgpColumn* TgpColumns::AddColumn(TgpGroupInfo* Group, int Level, TgpColumn* Source, int Index) {
  TgpColumn* group_first = Group != nullptr ? Items(Group->FirstColumn) : nullptr;
  TgpColumn* column = nullptr;
  {
    // Only the adding runs under the operation code, so a change it reports does not lay out the
    // grid.
    TScopedValue<int> operation(operation_code_, 4);
    column = Add();
  }
  RecomputeGroups();
  RecomputeWidths();
  // The records were rebuilt, so the group is found again through its first column.
  TgpGroupInfo* target = group_first != nullptr ? group_first->group_ : nullptr;
  if (Source != nullptr) column->SetFieldName(Source->FieldName());
  // Level -1 makes the column a group of its own; otherwise it joins the group at Level and Index.
  if (Level == -1) {
    MakeGroup(column, target);
  } else {
    MoveColumn(column, target, Level, Index);
  }
  return column;
}

void TgpColumns::ApplyFixed() {
  // Nothing happens while the host is loading.
  if (host_ != nullptr && host_->HostLoading()) return;
  // Inside an update the groups may not match the columns yet.
  if (UpdateCount() != 0 || !HasGroups()) return;
  Operation::Run(*this, 3, nullptr, [&] {
    // The target is the first scrollable group when there are fixed groups, else the first group.
    TgpGroupInfo* target = HasFixed() ? Groups(first_scroll_group_) : Groups(0);
    for (int i = Count() - 1; i >= 0; --i) {
      TgpColumn* c = Items(i);
      // A visible column whose fixed kind differs from its group's is split off into a group of
      // its own.
      if (c->visible_ && c->group_ != nullptr && c->fixed_ != c->group_->Fixed) MakeGroup(c, target);
    }
  });
}

void TgpColumns::ApplyAttrs() {
  if (host_ == nullptr) return;
  // Every column's field list gets the host's attribute string; nothing happens without a host.
  AnsiString attrs = host_->HostAttrs();
  for (int i = 0; i < Count(); ++i) Items(i)->FieldList()->SetAttrs(attrs);
}


// ---- The collection's dealings with columns --------------------------------------------------

void TgpColumns::ComponentRemoved(TComponent* Component) {
  for (int i = 0; i < Count(); ++i) {
    TgpColumn* c = Items(i);
    // Each column still pointing at the removed component loses it.
    if (c->vision_ != nullptr && static_cast<TComponent*>(c->vision_) == Component) c->SetVision(nullptr);
  }
}
