// The grid's selection of records.
#include "grid/rs_selection.h"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <utility>

#include "grid/rs_rtm.h"
#include "grid/rs_str.h"

// ---- TgpSelection -----------------------------------------------------------------

// Keeps records as TgpRecShot::Capture takes snapshots, looking the grid's
// fields up once for all the records it keeps.
class TgpSelection::Taker {
 public:
  explicit Taker(TgpSelection& selection) : selection_(selection) {}

  // The data set stands on bookmark's record.
  Kept Take(const TBookmark& bookmark) {
    TgpSelectionSite& grid = *selection_.grid_;
    const std::vector<TField*>* unique = nullptr;
    const std::vector<TField*>* values = nullptr;
    int rec_no = -1;
    if (grid.DataLink() && grid.DataLink()->Active() && !bookmark.empty()) {
      TDataSet& data_set = *selection_.DataSet();
      if (!collected_) {
        if (!grid.UniqueFields().empty()) data_set.CollectFields(grid.UniqueFields(), unique_);
        if (!grid.BookmarkFields().empty()) data_set.CollectFields(grid.BookmarkFields(), values_);
        collected_ = true;
      }
      if (!grid.UniqueFields().empty()) unique = &unique_;
      if (!grid.BookmarkFields().empty()) values = &values_;
      if (grid.EnableRecNo()) rec_no = data_set.GetSequenceNo();
    }
    return selection_.store_.Add(bookmark, unique, values, rec_no);
  }

 private:
  TgpSelection& selection_;
  bool collected_ = false;
  std::vector<TField*> unique_;
  std::vector<TField*> values_;
};

TgpSelection::TgpSelection(TgpSelectionSite* grid)
    : grid_(grid), current_(std::make_unique<TgpCurrentRecShot>(grid)) {}

TgpSelection::~TgpSelection() = default;

TDataSet* TgpSelection::DataSet() const { return grid_->DataLink() ? grid_->DataLink()->QueryDataSet() : nullptr; }

int TgpSelection::Count() const {
  if (empty_) return current_->Valid ? 1 : 0;
  return ExplicitCount();
}

TgpSelection::Kept TgpSelection::RowAt(int index) const {
  if (index < 0 || index >= ExplicitCount()) RaiseListIndexError(index);
  return rows_[static_cast<size_t>(index)];
}

TgpRecShot* TgpSelection::Items(int index) const {
  if (empty_ && current_->Valid && index == 0) return current_.get();
  const Kept row = RowAt(index);
  std::unique_ptr<TgpRecShot>& shot = shots_[row];
  if (!shot) {
    shot = std::make_unique<TgpRecShot>(grid_);
    shot->Bookmark = store_.Bookmark(row);
    shot->UniqueValues = store_.UniqueValues(row);
    shot->BookmarkValues = store_.BookmarkValues(row);
    shot->RecNo = store_.RecNo(row);
    shot->Valid = !shot->Bookmark.empty();
  }
  return shot.get();
}

Variant TgpSelection::BookmarkValuesOf(int index) const {
  if (empty_ && current_->Valid && index == 0) return current_->BookmarkValues;
  return store_.BookmarkValues(RowAt(index));
}

TBookmark TgpSelection::BookmarkOf(int index) const {
  if (empty_ && current_->Valid && index == 0) return current_->Bookmark;
  return BookmarkAt(index);
}

bool TgpSelection::Find(const TBookmark& bookmark, int& Pos) const {
  TDataSet* data_set = DataSet();
  int lo = 0, hi = ExplicitCount() - 1;
  bool found = false;
  while (data_set && hi >= lo) {
    const int mid = (lo + hi) / 2;
    const int order = data_set->CompareBookmarkValues(store_.Bookmark(rows_[static_cast<size_t>(mid)]), bookmark);
    if (order < 0) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
      if (order == 0) {
        lo = mid;
        found = true;
        break;
      }
    }
  }
  Pos = lo;
  return found;
}

int TgpSelection::IndexOf(const TBookmark& bookmark) const {
  int pos = 0;
  return Find(bookmark, pos) ? pos : -1;
}

bool TgpSelection::IsCurrentSelected() const {
  TDataSet* data_set = DataSet();
  int pos = 0;
  return data_set && Find(data_set->QueryBookmarkText(), pos);
}

void TgpSelection::Insert(int Pos, const TBookmark& bookmark) {
  if (Pos < 0 || Pos > ExplicitCount()) RaiseListIndexError(Pos);
  rows_.insert(rows_.begin() + Pos, Taker(*this).Take(bookmark));
  empty_ = false;
  assert(InOrder(Pos == 0 ? 0 : Pos - 1, std::min<size_t>(rows_.size(), size_t(Pos) + 2)) &&
         "a record was selected out of bookmark order");
}

bool TgpSelection::InOrder(size_t from, size_t to) const {
  TDataSet* data_set = DataSet();
  if (data_set == nullptr) return true;
  for (size_t i = from + 1; i < to; ++i)
    if (data_set->CompareBookmarkValues(store_.Bookmark(rows_[i - 1]), store_.Bookmark(rows_[i])) >= 0) return false;
  return true;
}

bool TgpSelection::Delete(int index) {
  const Kept row = RowAt(index);
  rows_.erase(rows_.begin() + index);
  shots_.erase(row);
  empty_ = rows_.empty();
  // The values of rows no longer selected go with the last of them.
  if (empty_) store_.Clear();
  return empty_;
}

bool TgpSelection::SelectCurrent(bool Select, bool Repaint) {
  TDataSet* data_set = DataSet();
  if (!data_set) return false;
  const TBookmark bookmark = data_set->QueryBookmarkText();
  if (bookmark.empty()) return false;
  int pos = 0;
  if (Find(bookmark, pos) == Select) return false;
  bool current_changed = false;
  if (Select) {
    Insert(pos, bookmark);
  } else {
    Delete(pos);
    if (grid_->CursorType() != gctSensitive && SameRecord(*data_set, current_->Bookmark, bookmark)) {
      current_->Invalidate(false);
      current_changed = true;
    }
  }
  Notify(grid_->ActiveRow(), Repaint, current_changed);
  return true;
}

void TgpSelection::Notify(int Row, bool Repaint, bool CurrentChanged) {
  if (Repaint) {
    if (Row == -1)
      grid_->InvalidateRows();
    else
      grid_->InvalidateRow(Row);
  }
  grid_->DoSelectionChange(CurrentChanged, true);
}

TBookmark TgpSelection::Anchor() const {
  if (empty_) return current_->Bookmark;
  return store_.Bookmark(*std::max_element(rows_.begin(), rows_.end()));
}

void TgpSelection::SelectRange(const TBookmark& Target) {
  if (Target.empty()) return;
  TDataSet* data_set = DataSet();
  // A target whose record is gone would never be met: the walk would run to
  // the end of the data set and select records nobody pointed at.
  if (!data_set || !data_set->QueryActive() || !data_set->BookmarkExists(Target)) return;
  const TDataSetPosition position = SaveDataSetPosition(*data_set);
  {
    TFreezeScope frozen(*grid_, false);
    TMuteScope muted(*data_set);
    const TBookmark start = data_set->QueryBookmarkText();
    Taker taker(*this);
    // The rows of the records not yet selected, in the order met; they join
    // the selection in one pass once the range is known, since put into the
    // sorted list one by one each would move the whole list when the walk
    // runs against bookmark order.
    std::vector<Kept> walked;
    // Walks from start by step while beyond (the bookmark's place against the
    // target: 0 at it, > 0 past it) allows; True when the target was met.
    auto walk = [&](int step, auto beyond_of) {
      walked.clear();
      data_set->ReturnToBookmark(start);
      for (;;) {
        const TBookmark bookmark = data_set->QueryBookmarkText();
        if (bookmark.empty()) return false;
        const int beyond = beyond_of(bookmark);
        if (beyond > 0) return false;
        int pos = 0;
        if (!Find(bookmark, pos)) walked.push_back(taker.Take(bookmark));
        if (beyond == 0) return true;
        data_set->Skip(step);
        if (data_set->Bof() || data_set->Eof()) return false;
      }
    };
    // Bookmarks follow the rows only in physical order; in an index's order
    // the target may stand either way whatever its bookmark says. So the walk
    // goes the way the target is met among the rows the data set shows,
    // trying the way the bookmarks point first: right at once in physical order.
    const int hint = data_set->CompareBookmarkValues(start, Target) < 0 ? 1 : -1;
    auto at_target = [&](const TBookmark& bookmark) { return SameRecord(*data_set, bookmark, Target) ? 0 : -1; };
    if (!walk(hint, at_target) && !walk(-hint, at_target)) {
      // Only a target no row shows (a filter hides it) is placed by its
      // bookmark: the range ends where it is passed.
      walk(hint, [&](const TBookmark& bookmark) { return data_set->CompareBookmarkValues(bookmark, Target) * hint; });
    }
    Join(walked);
    RestoreDataSetPosition(*data_set, position);
  }
}

void TgpSelection::Join(std::vector<Kept>& walked) {
  if (walked.empty()) return;
  TDataSet& data_set = *DataSet();
  auto before = [&](Kept a, Kept b) {
    return data_set.CompareBookmarkValues(store_.Bookmark(a), store_.Bookmark(b)) < 0;
  };
  // A walk in physical order meets the records in bookmark order or its
  // reverse; only an index's order needs a sort.
  const bool descending =
      std::is_sorted(walked.rbegin(), walked.rend(), [&](Kept a, Kept b) { return !before(b, a); });
  if (descending)
    std::reverse(walked.begin(), walked.end());
  else if (!std::is_sorted(walked.begin(), walked.end(), before))
    std::stable_sort(walked.begin(), walked.end(), before);
  // One row per record: of records ranked equal the one met first stays.
  size_t kept = 0;
  for (size_t i = 1; i < walked.size(); ++i) {
    if (before(walked[kept], walked[i]) && ++kept != i) walked[kept] = std::move(walked[i]);
  }
  walked.resize(kept + 1);
  const size_t added = walked.size();
  if (rows_.empty()) {
    rows_.swap(walked);
  } else {
    std::vector<Kept> merged;
    merged.reserve(rows_.size() + walked.size());
    std::merge(std::make_move_iterator(rows_.begin()), std::make_move_iterator(rows_.end()),
               std::make_move_iterator(walked.begin()), std::make_move_iterator(walked.end()),
               std::back_inserter(merged), before);
    rows_.swap(merged);
  }
  walked.clear();
  empty_ = false;
  assert(InOrder(0, rows_.size()) && "a range joined the selection out of bookmark order");
  for (size_t i = 0; i < added; ++i) Notify(grid_->ActiveRow(), false, false);
}

void TgpSelection::DropAll() {
  std::vector<Kept>().swap(rows_);
  shots_.clear();
  store_.Clear();
  empty_ = true;
}

void TgpSelection::Clear(bool Repaint, bool AlsoCurrent) {
  if (AlsoCurrent ? Count() == 0 : ExplicitCount() == 0) return;
  anchor_text_.clear();
  DropAll();
  bool current_changed = false;
  if (AlsoCurrent) {
    current_changed = current_->Valid;
    current_->Invalidate(false);
  }
  Notify(-1, Repaint, current_changed);
}

void TgpSelection::DeleteSelected(bool Reposition, bool Repaint) {
  const int count = Count();
  TDataSet* data_set = DataSet();
  if (count == 0 || !data_set) return;
  int n = Reposition ? (empty_ ? current_->RecNo : store_.RecNo(RowAt(0))) : -1;
  {
    TFreezeScope frozen(*grid_, Repaint);
    TMuteScope muted(*data_set);
    // Each record is read alone on the way: a window filled around every one
    // would read past all those already deleted.
    TBulkChangeScope bulk(*data_set);
    // The selection is emptied, and the links hear, however far the deletes got.
    TScopeExit cleared([this] { Clear(false, true); });
    for (int i = count - 1; i >= 0; --i) {
      const TBookmark bookmark = empty_ ? current_->Bookmark : BookmarkAt(i);
      data_set->ChangeBookmarkText(bookmark);
      // A snapshot without a bookmark (a current record known only by its
      // values) or one the data set could not return to would otherwise
      // delete whichever record happens to be current.
      if (!SameRecord(*data_set, data_set->QueryBookmarkText(), bookmark)) rsError(SBookmarkNotFound);
      data_set->DeleteCurrent();
    }
    // The marks a data set held back are written here, where their failure
    // is the deletion's.
    data_set->WriteHeldChanges();
  }
  if (n == -1) return;
  // Every deleted record had a number >= n: the record now numbered n is the
  // one that followed the first deleted, or the new last record.
  if (data_set->CursorRecordCount() < n) --n;
  if (n <= 0) {
    current_->Invalidate(true);
  } else {
    data_set->SetSequenceNo(n);
    current_->Recapture(true);
  }
}
