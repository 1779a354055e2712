// Record snapshots and what they need of their grid.
//
// The grid names a record by a snapshot: the record's bookmark and, as the
// grid is configured, the values of its unique fields, the values of its
// bookmark fields and its record number. One snapshot marks the grid's
// current record; the multi-selection (rs_selection.h) keeps what the
// snapshots of many records captured. Snapshots keep what they captured; a
// change of the data set does not refresh them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/core/classes.h"
#include "toolkit/core/component.h"
#include "toolkit/core/scope.h"
#include "toolkit/core/variant.h"
#include "toolkit/db/db.h"

// How the grid follows the data set's current record: with gctSensitive its
// current record is always the data set's; the insensitive kinds keep their
// own, found again by bookmark or by the unique fields' values.
enum TgpCursorType { gctSensitive, gctInsensitiveBmrk, gctInsensitiveID };

// What the snapshots and the selection need of the grid they belong to.
class TgpSelectionSite {
 public:
  virtual ~TgpSelectionSite() = default;

  // The grid's data link (its data set and active row).
  virtual TDataLink* DataLink() const = 0;
  // ";"-lists of the fields that identify a record and of the fields whose
  // values each snapshot keeps.
  virtual const AnsiString& UniqueFields() const = 0;
  virtual const AnsiString& BookmarkFields() const = 0;
  // Snapshots keep the record number.
  virtual bool EnableRecNo() const = 0;
  virtual TgpCursorType CursorType() const = 0;
  // The row of the current-record snapshot; -1 for none.
  virtual int CurrentRow() const = 0;
  virtual void SetCurrentRow(int row) = 0;
  // The data link's active row as the grid last took it.
  virtual int ActiveRow() const = 0;
  // A move of the current cell is running.
  virtual bool Navigating() const = 0;
  // Repaint requests: one row (nothing for a negative row), all rows.
  virtual void InvalidateRow(int row) = 0;
  virtual void InvalidateRows() = 0;
  virtual void DoSelectionChange(bool CurrentChanged, bool SelectionChanged) = 0;
  virtual void FreezeGrid() = 0;
  virtual void UnfreezeGrid(bool Repaint) = 0;
  // Finds the row of the current-record snapshot after the rows moved by Distance.
  virtual void LocateCurrentRow(int Distance) = 0;
};

// Holds a grid frozen (FreezeGrid ... UnfreezeGrid(repaint)) for the scope;
// Grid is the grid or one of the faces it shows its parts.
template <class Grid>
class TFreezeScope : private TScopeGuardBase {
 public:
  TFreezeScope(Grid& grid, bool repaint) : grid_(grid), repaint_(repaint) { grid_.FreezeGrid(); }
  ~TFreezeScope() noexcept(false) {
    LeaveScope([this] { grid_.UnfreezeGrid(repaint_); });
  }
  TFreezeScope(const TFreezeScope&) = delete;
  TFreezeScope& operator=(const TFreezeScope&) = delete;

 private:
  Grid& grid_;
  bool repaint_;
};

// Whether two bookmarks name the same record. A missing bookmark names none:
// data sets may rank every vanished bookmark equal to another.
bool SameRecord(TDataSet& data_set, const TBookmark& a, const TBookmark& b);

// A record as the grid saw it when the snapshot was captured.
class TgpRecShot {
 public:
  explicit TgpRecShot(TgpSelectionSite* grid) : Grid(grid) {}
  virtual ~TgpRecShot() = default;
  TgpRecShot(const TgpRecShot&) = delete;
  TgpRecShot& operator=(const TgpRecShot&) = delete;

  TgpSelectionSite* const Grid;
  // The data set's bookmark of the record; empty for none.
  TBookmark Bookmark;
  // The values of the grid's UniqueFields (an array for several fields);
  // Unassigned when not taken.
  Variant UniqueValues;
  // The values of the grid's BookmarkFields, likewise.
  Variant BookmarkValues;
  // The record's number when the grid keeps numbers, else -1.
  int RecNo = -1;
  bool Valid = false;

  // Takes the snapshot of the data set's current record, which the caller
  // has made the record of bookmark (empty: no record).
  virtual void Capture(const TBookmark& bookmark);
  // Whether the data set's current record is the one captured.
  bool IsCurrent() const;
  // Makes the captured record the data set's current one; False when it
  // cannot be found.
  bool GoTo();

 protected:
  TDataSet* DataSet() const;
  bool LinkActive() const;
};

// The grid's current record. With an insensitive cursor it may differ from
// the data set's current record.
class TgpCurrentRecShot : public TgpRecShot {
 public:
  using TgpRecShot::TgpRecShot;

  // The snapshot was taken on a record (not set from values alone).
  bool OnRealRecord = false;

  // Also sets the grid's CurrentRow: the link's active row for a record or
  // an inserted one, else -1.
  void Capture(const TBookmark& bookmark) override;
  // Forgets the record (insensitive cursors only).
  void Invalidate(bool Notify);
  // Takes the data set's current record.
  void Recapture(bool CheckChanged);
  // Recapture while the grid follows the data set or a move is running.
  void RecaptureIfTracking(bool CheckChanged);
  // Whether the snapshot can be set by values (Mode 2) or at all (Mode 1);
  // when it can, it is forgotten first.
  bool CanTrack(int Mode);
  // Makes the record holding Values (of UniqueFields) current: found in the
  // data set with Locate, else taken as the values alone.
  void SetCurrentByValue(const Variant& Values, bool Locate, bool Notify);
};

// What the snapshots of many records captured, packed into blocks of bytes
// that never move: a record with two numbers kept costs some 30 bytes, where
// a snapshot with its Variants costs over 350 in many small allocations, and
// a selection of a million records pays for every page it touches. Texts and
// unusual kinds of value are kept as Variants beside the blocks.
class TgpShotStore {
 public:
  // Packs a record's capture; unique and values are the fields whose current
  // values are taken (nullptr: not taken). Returns where it is: records
  // added later are further on.
  uint32_t Add(const TBookmark& bookmark, const std::vector<TField*>* unique, const std::vector<TField*>* values,
               int rec_no);
  // What was added at at, as TgpRecShot::Capture would have taken it.
  TBookmark Bookmark(uint32_t at) const;
  Variant UniqueValues(uint32_t at) const;
  Variant BookmarkValues(uint32_t at) const;
  int RecNo(uint32_t at) const;
  void Clear();

 private:
  class Reader;
  void Pack(const Variant& value);
  const uint8_t* Data(uint32_t at) const;

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  // Bytes used of the last block.
  size_t used_ = 0;
  std::vector<Variant> others_;
  // One record's bytes while they are packed.
  std::vector<uint8_t> scratch_;
};
