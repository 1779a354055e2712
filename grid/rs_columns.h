// The columns of a grid and the layout engine that turns them into groups
// side by side, each group one or more lines stacked vertically. A
// collection belongs to a grid (through IgpColumnsHost) or to nobody: a
// free-standing collection is a buffer for saving and loading column
// layouts, where every setter only stores its value.
#pragma once

#include <memory>
#include <vector>

#include "grid/rs_column.h"
#include "grid/rs_groupinfo.h"
#include "toolkit/core/alignment.h"
#include "toolkit/core/classes.h"

class TDBGridPro;
class TDataLink;
class TDataSet;
class TgpFieldList;
class TvpFieldVision;

// The designer's line and band values and the grid's band geometry, as the
// column rectangles and the layout read them.
struct TgpColumnMetrics {
  int VLineWidth = 0;
  int HLineWidth = 0;
  int TitleTop = 0;
  int TitleBottom = 0;
  int FooterTop = 0;
  int FooterBottom = 0;
  int TitleBand = 0;
  int FooterBand = 0;
  int RowHeight = 0;
  int DataBottom = 0;
  int FreeSpace = 0;
};

// What a column collection needs of the grid that owns it; TDBGridPro
// implements it and hands itself to its TgpColumns. Every call is made only
// for a collection that has a grid.
class IgpColumnsHost {
 public:
  virtual ~IgpColumnsHost() = default;
  // The grid itself.
  virtual TDBGridPro* HostGrid() = 0;
  // The grid is reading its form description.
  virtual bool HostLoading() const = 0;
  // The grid has been on the screen: before that the size it has is no room
  // to fit the columns to, and their widths are the proportions to show.
  virtual bool HostShown() const = 0;
  virtual TgpColumnMetrics HostMetrics() const = 0;
  // Relayout: groups, widths, selectable columns, current column, refit, metrics, repaint.
  virtual void LayoutChanged() = 0;
  virtual void FreezeGrid() = 0;
  virtual void UnfreezeGrid(bool Repaint) = 0;
  virtual void UpdateHScrollBar(bool Force) = 0;
  virtual void InvalidateColumn(int Index) = 0;
  virtual void InvalidateTitles() = 0;
  virtual void InvalidateAll() = 0;
  // True when the band or row heights changed.
  virtual bool RecalcMetrics() = 0;
  virtual int CurrentColumnIndex() const = 0;
  virtual void SelectColumn(int Index) = 0;
  // The counter that numbers sorted columns in the order they were sorted.
  virtual int SortCounter() const = 0;
  virtual void SetSortCounter(int Value) = 0;
  virtual void DoTitleStateChange(TgpColumn* Column) = 0;
  // Rows of the grid's window (each column keeps cell attributes per row).
  virtual int RowCount() const = 0;
  // Text height of the title font (the grid's font, the designer's title
  // font laid over it, bold and underline added).
  virtual int TitleTextHeight() = 0;
  // Height of the grid's TitleImages; 0 without them.
  virtual int TitleImageHeight() const = 0;
  virtual bool LinkActive() const = 0;
  virtual TDataSet* HostDataSet() const = 0;
  virtual TDataLink* HostDataLink() = 0;
  virtual bool HostReadOnly() const = 0;
  virtual AnsiString HostAttrs() const = 0;
  virtual TLayout HostVertAlignment() const = 0;
  // The grid's BeforeFieldEdit (DoEdit preset True).
  virtual bool DoBeforeFieldEdit(TgpColumn* Column) = 0;
  // A value of Column was posted outside the in-place editor.
  virtual void ColumnValuePosted(TgpColumn* Column) = 0;
  virtual bool CanUseCurrentRecord(bool Strict) = 0;
  virtual bool ShowEditor(TgpColumn* Column) = 0;
  // Column is being destroyed: whatever refers to it lets go.
  virtual void ColumnGoing(TgpColumn* Column) { (void)Column; }
  // The field mapper: whether the grid has one, and its entry for a field list.
  virtual bool HasMapper() const { return false; }
  virtual bool MapperEntry(TgpFieldList* Fields, TvpFieldVision*& Vision, AnsiString& Caption) {
    (void)Fields;
    Vision = nullptr;
    Caption.clear();
    return false;
  }
};

// The columns of a grid, and the layout engine.
class TgpColumns : public TCollection {
  KIV7_PERSISTENT(TgpColumns)

 public:
  // Host may be nullptr: a free-standing collection.
  explicit TgpColumns(IgpColumnsHost* Host);
  ~TgpColumns() override;

  IgpColumnsHost* Host() const { return host_; }
  TDBGridPro* Grid() const;
  TgpColumn* Items(int index) const { return static_cast<TgpColumn*>(TCollection::Items(index)); }
  TgpColumn* GetColumn(int index) const { return Items(index); }
  TgpColumn* Add() { return static_cast<TgpColumn*>(TCollection::Add()); }
  // The first column whose FieldName equals Name without case; nullptr when none.
  TgpColumn* ColumnByFieldName(const AnsiString& Name) const;
  int IndexOf(const TgpColumn* Column) const;

  // From another TgpColumns: clear, then one copy per source column.
  void Assign(const TPersistent* source) override;
  // ByPosition: clear, then one copy per source column under Mask. Otherwise
  // each source column goes to the destination column of its field name: the
  // n-th source column of a name to the n-th destination column of that name.
  void AssignColumns(const TgpColumns* Source, bool ByPosition, unsigned Mask);
  void BeginChanges() override;
  void EndChanges() override;
  bool Updating() const { return updating_; }
  // 0 none, 1 move column, 2 make group, 3 apply fixed, 4 add column, 5 move group.
  int OperationCode() const { return operation_code_; }

  bool AutoColumnFit() const { return auto_column_fit_; }
  void SetAutoColumnFit(bool value) { auto_column_fit_ = value; }
  int AvailableWidth() const { return available_width_; }
  void SetAvailableWidth(int value) { available_width_ = value; }

  // ---- the computed layout
  int GroupCount() const { return static_cast<int>(groups_.size()); }
  TgpGroupInfo* Groups(int index) const { return groups_[static_cast<size_t>(index)].get(); }
  int TotalWidth() const { return total_width_; }
  int FixedWidth() const { return fixed_width_; }
  int LastFixedGroup() const { return last_fixed_group_; }
  int FirstScrollGroup() const { return first_scroll_group_; }
  int LastScrollGroup() const { return last_scroll_group_; }
  bool HasGroups() const { return !groups_.empty(); }
  bool HasFixed() const { return last_fixed_group_ != -1; }
  bool HasScroll() const { return last_scroll_group_ != -1; }
  int FirstVisibleGroup() const { return first_visible_group_; }
  int LastVisibleGroup() const { return last_visible_group_; }
  int ScrollPositions() const { return scroll_positions_; }
  // Shows the scrollable groups from that one on (clamped into the window's range).
  void SetFirstVisibleGroup(int value);

  // Visible columns sorted up or down, in SortOrder order.
  int SortedCount() const;
  TgpColumn* SortedColumns(int index) const;
  void RebuildSelectable();
  int SelectableCount() const { return static_cast<int>(selectable_.size()); }
  TgpColumn* Selectable(int index) const { return selectable_[static_cast<size_t>(index)]; }
  bool HasSelectable() const { return !selectable_.empty(); }
  // The first selectable column at or after the grid's current column, else
  // the last one before it; -1 when none.
  int NearestSelectable() const;

  // ---- layout operations
  // True when a group scrolls.
  bool RecomputeGroups();
  void RecomputeWidths();
  // W 0 means the group's width + Delta.
  void ResizeGroup(TgpGroupInfo* Group, int W, int Delta = 0);
  // Exact: the group's width with the fraction its last scaling gave it
  // (negative: W itself).
  void SetGroupWidth(TgpGroupInfo* Group, int W, double Exact = -1);
  // AbsoluteExact: Absolute with its fraction (negative: Absolute itself).
  void ResizeLine(TgpGroupInfo* Group, int Line, int Delta, bool AdjustGroup, int Absolute, TgpColumn* ItemColumn,
                  double AbsoluteExact = -1);
  // The width a column's pixels stand for: what the last scaling left it,
  // while its width is within a pixel of that (a width set otherwise counts
  // as it is); and a group's, from its widest line.
  static double ExactWidth(const TgpColumn* Column);
  double ExactGroupWidth(const TgpGroupInfo* Group) const;
  // The group's FixedWidth and Standalone from its visible columns.
  void UpdateGroupFlags(TgpGroupInfo* Group);
  void ApplyFixed();
  void FitToWidth(bool Fixed, bool Scrollable);
  void Refit();
  void UpdateScrollWindow(bool KeepCurrent, bool Recount);
  void CountScrollPositions();
  // Raises EDBGridPro "Invalid layout position (%d,%d)" for Level < 0 or Index < -1.
  void MoveColumn(TgpColumn* Column, TgpGroupInfo* Group, int Level, int Index);
  // The column as a group of its own before Before (nullptr: at the end).
  void MakeGroup(TgpColumn* Column, TgpGroupInfo* Before);
  void MoveGroup(TgpGroupInfo* Group, TgpGroupInfo* Before);
  void RenumberGroup(TgpGroupInfo* Group);
  TgpColumn* AddColumn(TgpGroupInfo* Group, int Level, TgpColumn* Source, int Index);
  int LineOf(const TgpColumn* Column) const;
  bool IsAloneInLine(const TgpColumn* Column) const;
  bool IsGroupFullyVisible(const TgpColumn* Column) const;
  bool SameGroup(const TgpColumn* A, const TgpColumn* B) const;
  // First and last column index with that LineNo and their number (0: none).
  int LineRange(const TgpGroupInfo* Group, int Line, int& First, int& Last) const;
  // The grid's Attrs into every column's field list.
  void ApplyAttrs();
  // Columns drop a destroyed popup menu or vision.
  void ComponentRemoved(TComponent* Component);
  // The index to move an item to so that it lands before (Before) or after
  // the item now at Target.
  static int DestIndex(int Current, int Target, int Count, bool Before);

 protected:
  void ItemChanged(TCollectionItem* item) override;

 private:
  friend class TgpColumn;
  class Operation;
  void MoveItem(TgpColumn* Column, int NewIndex);
  // A hidden column made visible with groups and widths recomputed.
  void ShowHidden(TgpColumn* Column);
  // The group that now holds the column that was Group's first; nullptr for none.
  TgpGroupInfo* GroupOfColumn(int ColumnIndex) const;
  bool GroupStart(int index) const;
  int GroupEnd(int first) const;

  IgpColumnsHost* host_;
  bool updating_ = false;
  int operation_code_ = 0;
  bool auto_column_fit_ = false;
  int available_width_ = 0;
  std::vector<std::unique_ptr<TgpGroupInfo>> groups_;
  int total_width_ = 0;
  int fixed_width_ = 0;
  int last_fixed_group_ = -1;
  int first_scroll_group_ = 0;
  int last_scroll_group_ = -1;
  int first_visible_group_ = -1;
  int last_visible_group_ = -1;
  int scroll_positions_ = 0;
  int line_width_ = 0;
  std::vector<TgpColumn*> selectable_;
};
