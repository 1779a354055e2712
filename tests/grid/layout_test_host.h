// A grid stand-in for column and layout tests: it owns a column collection,
// lays it out as the grid does on every change, and records what the
// columns ask of it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "grid/rs.h"

// A column host for tests that holds a TgpColumns wired to itself and answers every host query
// from plain fields a test can set beforehand. It counts or records the calls the columns make,
// such as freezes, invalidations, title state changes and layout passes. Each LayoutChanged call
// reruns the full recompute on the collection. Add builds a column inside one
// BeginChanges/EndChanges pair. Widths, Fields and Positions take per-column snapshots in
// collection order for assertions.
struct LayoutHost : IgpColumnsHost {
  TgpColumns Columns{this};
  TgpColumnMetrics Metrics;
  bool Loading = false;
  bool ReadOnlyGrid = false;
  // SortCounter and SetSortCounter read and write this value, so a test can see what the columns
  // stored; -1 until they set it.
  int Counter = -1;
  // -1 means no current column until SelectColumn stores an index.
  int Current = -1;
  // RowCount answers this; tests may change it.
  int Rows = 3;
  bool Mapper = false;
  TLayout VertAlign = tlCenter;
  // The mapper's entry: a caption (and no vision) for every field.
  AnsiString MapperCaption = "Mapped";
  int Layouts = 0;
  int Freezes = 0;
  int Unfreezes = 0;
  std::vector<int> InvalidatedColumns;
  int TitleInvalidations = 0;
  int FullInvalidations = 0;
  // What RecalcMetrics answers (whether a height changed).
  bool MetricsChange = false;
  std::vector<TgpColumn*> TitleStateChanges;

  LayoutHost() = default;
  // The width is given to the collection before any column exists.
  explicit LayoutHost(int available_width) { Columns.SetAvailableWidth(available_width); }

  TDBGridPro* HostGrid() override { return nullptr; }
  bool HostShown() const override { return true; }
  bool HostLoading() const override { return Loading; }
  TgpColumnMetrics HostMetrics() const override { return Metrics; }
  // Groups are recomputed first, then widths, then the selectable list is rebuilt, and Refit runs
  // last; this repeats on every call.
  void LayoutChanged() override {
    ++Layouts;
    Columns.RecomputeGroups();
    Columns.RecomputeWidths();
    Columns.RebuildSelectable();
    Columns.Refit();
  }
  void FreezeGrid() override { ++Freezes; }
  void UnfreezeGrid(bool) override { ++Unfreezes; }
  void UpdateHScrollBar(bool) override {}
  void InvalidateColumn(int Index) override { InvalidatedColumns.push_back(Index); }
  void InvalidateTitles() override { ++TitleInvalidations; }
  void InvalidateAll() override { ++FullInvalidations; }
  // Answers whatever the test preset, so a test decides whether the columns see a changed height.
  bool RecalcMetrics() override { return MetricsChange; }
  int CurrentColumnIndex() const override { return Current; }
  void SelectColumn(int Index) override { Current = Index; }
  int SortCounter() const override { return Counter; }
  void SetSortCounter(int Value) override { Counter = Value; }
  void DoTitleStateChange(TgpColumn* Column) override { TitleStateChanges.push_back(Column); }
  int RowCount() const override { return Rows; }
  // Title text height is fixed at 16 and image height at 0, so title metrics never depend on
  // images.
  int TitleTextHeight() override { return 16; }
  int TitleImageHeight() const override { return 0; }
  bool LinkActive() const override { return false; }
  TDataSet* HostDataSet() const override { return nullptr; }
  TDataLink* HostDataLink() override { return nullptr; }
  bool HostReadOnly() const override { return ReadOnlyGrid; }
  AnsiString HostAttrs() const override { return ""; }
  TLayout HostVertAlignment() const override { return VertAlign; }
  bool DoBeforeFieldEdit(TgpColumn*) override { return true; }
  void ColumnValuePosted(TgpColumn*) override {}
  bool CanUseCurrentRecord(bool) override { return true; }
  bool ShowEditor(TgpColumn*) override { return false; }
  bool HasMapper() const override { return Mapper; }
  // Every mapper lookup succeeds with a null vision and the preset caption, whatever field list is
  // passed.
  bool MapperEntry(TgpFieldList*, TvpFieldVision*& Vision, AnsiString& Caption) override {
    Vision = nullptr;
    Caption = MapperCaption;
    return true;
  }

  // A column with a field name, layout position and width; hidden unless visible.
  TgpColumn* Add(const AnsiString& field, int level, int index, int width, bool visible = true) {
    // All five setters run inside one change batch on the collection.
    Columns.BeginChanges();
    TgpColumn* c = Columns.Add();
    c->SetFieldName(field);
    c->SetLayoutLevel(level);
    c->SetLayoutIndex(index);
    c->SetWidth(width);
    c->SetVisible(visible);
    Columns.EndChanges();
    return c;
  }
  TgpColumn* Column(int i) const { return Columns.Items(i); }
  std::vector<int> Widths() const {
    std::vector<int> w;
    for (int i = 0; i < Columns.Count(); ++i) w.push_back(Column(i)->Width());
    return w;
  }
  std::vector<std::string> Fields() const {
    std::vector<std::string> names;
    for (int i = 0; i < Columns.Count(); ++i) names.push_back(Column(i)->FieldName());
    return names;
  }
  // (LayoutLevel, LayoutIndex) of every column.
  std::vector<std::pair<int, int>> Positions() const {
    std::vector<std::pair<int, int>> p;
    for (int i = 0; i < Columns.Count(); ++i) p.emplace_back(Column(i)->LayoutLevel(), Column(i)->LayoutIndex());
    return p;
  }
};
