// The grid's selection of records: the records the user selected, kept in
// bookmark order, and the grid's current record.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "grid/rs_snap.h"
#include "toolkit/core/classes.h"

// The records the user selected, and the current record. Created and owned
// by the grid. A selected record is kept as a compact row; the snapshot
// Items gives for it is made when first asked for and lives as long as the
// record stays selected.
class TgpSelection : public TPersistent {
 public:
  explicit TgpSelection(TgpSelectionSite* grid);
  ~TgpSelection() override;

  TgpSelectionSite* Grid() const { return grid_; }
  TgpCurrentRecShot* Current() const { return current_.get(); }

  // No record is selected explicitly.
  bool Empty() const { return empty_; }
  // With nothing selected: 1 for a valid current record, else 0; otherwise
  // the selected records.
  int Count() const;
  int GetCount() const { return Count(); }
  // The current snapshot for item 0 with nothing selected; otherwise the
  // selected snapshots in bookmark order (EListError outside them).
  TgpRecShot* Items(int index) const;
  TgpRecShot* GetItem(int index) const { return Items(index); }
  // Items(index)->BookmarkValues without making the snapshot: for reading
  // every selected record's values once.
  Variant BookmarkValuesOf(int index) const;
  // Items(index)->Bookmark, likewise without the snapshot.
  TBookmark BookmarkOf(int index) const;
  int ExplicitCount() const { return static_cast<int>(rows_.size()); }

  // Where bookmark is in the sorted list, or would be inserted; True when found.
  bool Find(const TBookmark& bookmark, int& Pos) const;
  // The position of bookmark; -1 when not selected.
  int IndexOf(const TBookmark& bookmark) const;
  bool IsCurrentSelected() const;
  // Selects the data set's current record, which is bookmark's, at Pos.
  void Insert(int Pos, const TBookmark& bookmark);
  // Drops the snapshot at index; True when none is left.
  bool Delete(int index);
  // Selects or deselects the data set's current record; False when its
  // state was already so.
  bool SelectCurrent(bool Select, bool Repaint);
  // Repaints Row (all rows for -1) when asked and reports the change.
  void Notify(int Row, bool Repaint, bool CurrentChanged);
  // The record a range selection starts from.
  TBookmark Anchor() const;
  // Selects every record from the data set's current one to Target.
  void SelectRange(const TBookmark& Target);
  // Deselects everything; with AlsoCurrent the current record is forgotten too.
  void Clear(bool Repaint, bool AlsoCurrent);
  // Deletes the selected records from the data set, last first; with
  // Reposition the record that followed the first one becomes current.
  void DeleteSelected(bool Reposition, bool Repaint);

  const AnsiString& AnchorText() const { return anchor_text_; }
  void SetAnchorText(const AnsiString& value) { anchor_text_ = value; }
  bool ClearOnMouseUp() const { return clear_on_mouse_up_; }
  void SetClearOnMouseUp(bool value) { clear_on_mouse_up_ = value; }

 private:
  // A selected record is kept as where store_ holds what its snapshot
  // captured; records kept later are held further on.
  using Kept = uint32_t;
  class Taker;

  TDataSet* DataSet() const;
  Kept RowAt(int index) const;
  TBookmark BookmarkAt(int index) const { return store_.Bookmark(RowAt(index)); }
  // Selects the rows a range walk took (none of them selected before), in
  // one pass, and reports each as SelectCurrent would have; walked is left
  // empty.
  void Join(std::vector<Kept>& walked);
  // Forgets the rows and their snapshots.
  void DropAll();
  // Rows from .. to-1 stand in strictly ascending bookmark order, as Find's
  // search needs them (a check of the debug build).
  bool InOrder(size_t from, size_t to) const;

  TgpSelectionSite* grid_;
  std::unique_ptr<TgpCurrentRecShot> current_;
  // The selected records in ascending bookmark order.
  std::vector<Kept> rows_;
  TgpShotStore store_;
  // The snapshots Items made, by where their record is kept.
  mutable std::unordered_map<Kept, std::unique_ptr<TgpRecShot>> shots_;
  bool empty_ = true;
  AnsiString anchor_text_;
  bool clear_on_mouse_up_ = false;
};
