// The main window's two grids: their columns and visions, the statistics
// footers, sort marks, colours and widths of their columns, and the column
// layouts kept in the settings between runs.
#include "app/main.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/objtext.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"

namespace {

// One grid column as AddColumns lays it out, filled positionally as {field, title, width, visible,
// stacked, read_only}; by default a column is visible, editable and opens its own group, so {"A2",
// "...", 78, true, true} is a visible column stacked under the one before.
struct ColumnDesign {
  const char* field;  // nullptr: a column without a field
  const char* title;
  int width;
  bool visible = true;
  bool stacked = false;  // on the next layout level of the column before
  bool read_only = false;
};

// A column below the first column of the group its field opened.
void Stack(TgpColumns& columns, TgpColumn* column, int group_first) {
  // Finds the group whose column range holds group_first and moves the column onto a new line (at
  // LineCount, position 0) of that group; when no group holds it, as with group_first still -1,
  // the column stays where Add put it.
  for (int g = 0; g < columns.GroupCount(); ++g) {
    TgpGroupInfo* group = columns.Groups(g);
    if (group->FirstColumn <= group_first && group_first <= group->LastColumn) {
      columns.MoveColumn(column, group, group->LineCount, 0);
      return;
    }
  }
}

// Appends the columns in design order; group_first keeps the index of the last column that opened
// a group, so each stacked entry after it lands in that column's group, as A2 and A3 under A1 in
// the acoustic grid.
void AddColumns(TDBGridPro& grid, std::initializer_list<ColumnDesign> design) {
  TgpColumns& columns = *grid.Columns();
  int group_first = -1;
  for (const ColumnDesign& d : design) {
    TgpColumn* column = columns.Add();
    // A column without a field stays unbound, as the press grid's two blank trailing columns.
    if (d.field) column->SetFieldName(d.field);
    // The design titles are UTF-8 literals, converted to the ANSI text the grid shows.
    column->SetCaption(Utf8ToAnsi(d.title));
    column->SetWidth(d.width);
    column->SetAlignment(talCenter);
    column->SetCaptionAlignment(talCenter);
    column->SetReadOnly(d.read_only);
    if (d.stacked)
      Stack(columns, column, group_first);
    else
      group_first = column->Index();
    // A hidden column still holds its position, so the positions the visions are assigned by count
    // it.
    if (!d.visible) column->SetVisible(false);
  }
}


}  // namespace

// Reads PopupMenu1 and DataSource1, so the menus and the record source must be built before the
// grids; the visions are made before the columns are assigned them.
void TForm1::BuildGrids() {
  LiteDesigner1 = new TLiteDesigner(this);
  LiteDesigner1->SetName("LiteDesigner1");
  LiteDesigner1->TitleFont()->SetName("Arial");
  LiteDesigner1->CellFont()->SetName("Arial");
  LiteDesigner1->FooterFont()->SetName("Symbol");
  LiteDesigner1->SetSelectedRowFill(true);
  LiteDesigner1->SetVertLines(clSilver);
  LiteDesigner1->SetHorizLines(clSilver);

  // Each vision is owned by the window and uses a custom drop-down.
  auto numeric = [this](const char* name, const char* format) {
    auto* vision = new TNumericVision(this);
    vision->SetName(name);
    vision->SetDisplayFormat(format);
    vision->SetDropDownKind(ndkCustom);
    return vision;
  };
  // Three decimals for the press grid's P and R, one for the acoustic levels, none for the
  // acoustic P and K.
  NumericVision_00 = numeric("NumericVision_00", "0.000");
  NumericVision_00->SetAlignment(talCenter);
  NumericVision1 = numeric("NumericVision1", "0.0");
  NumericVision2 = numeric("NumericVision2", "0");
  TextVision1 = new TTextVision(this);
  TextVision1->SetName("TextVision1");
  TextVision1->SetDisplayAs(tbmText);

  // Settings both grids share; both route their edit start to DBGridPro1InitEdit.
  auto make = [this](const char* name, TTabSheet* sheet) {
    auto* grid = new TDBGridPro(this);
    grid->SetName(name);
    grid->SetParent(sheet);
    grid->SetAlign(alClient);
    grid->SetTitleLines(2);
    grid->SetShowEmptyRow(false);
    grid->SetOptionsEdit(
        grid->OptionsEdit().Include(geoNoInserts).Include(geoNoAppends).Include(geoNoQuickEditByTabKey));
    // Sets the behaviour options wholesale, so any later change must Include into them, as the
    // press grid's footer option does.
    grid->SetOptionsBehavior(TgpGridBehaviorOptions{gboNoColumnMoving, gboNoColumnGrouping, gboNoMultiTitleStates,
                                                    gboNoIncomingDragTrack, gboNoInsideDragTrack});
    grid->SetDesigner(LiteDesigner1);
    grid->SetPopupMenu(PopupMenu1);
    grid->OnInitEdit = [this](TComponent* s) { DBGridPro1InitEdit(s); };
    return grid;
  };
  DBGridPro1 = make("DBGridPro1", TabSheet1);
  // Only the press grid gets footers and multiple selection.
  DBGridPro1->SetShowFooters(true);
  DBGridPro1->SetMultiSelect(true);
  // Its footers show the statistics, not an aggregate the user picks.
  DBGridPro1->SetOptionsBehavior(DBGridPro1->OptionsBehavior().Include(gboNoFooterStates));
  // Twelve columns with T and ZAV hidden; P and R are positions 4 and 5 and COMMENT is 9, the
  // positions the visions below rely on.
  AddColumns(*DBGridPro1, {{"N", "N", 69},
                           {"DATE", "Дата", 71},
                           {"TIME", "Время", 69},
                           {"T", "Вид испытаний", 36, false},
                           {"P", "P, кН", 101},
                           {"R", "R, МПа", 69},
                           {"TYPE", "Тип и размер образца", 60},
                           {"H", "Перемещение, мм", 37},
                           {"ZAV", "Расстояние между опорами, мм", 64, false},
                           {"COMMENT", "Примечание", 114},
                           {nullptr, "", 39},
                           {nullptr, "", 42}});
  // Seventeen columns; R and P are read-only, and D1 to D3 appear twice: hidden at positions 7 to
  // 9, shown narrower at 10 to 12.
  DBGridPro2 = make("DBGridPro2", TabSheet2);
  AddColumns(*DBGridPro2, {{"N", "N", 50},
                           {"DATE", "Дата", 52},
                           {"TIME", "Время", 55},
                           {"R", "Ао, дБ", 47, true, false, true},
                           {"A1", "Асв1, дБ", 78},
                           {"A2", "Асв2, дБ", 78, true, true},
                           {"A3", "Асв3, дБ", 78, true, true},
                           {"D1", "Aо-Асв1, дБ", 70, false},
                           {"D2", "Aо-Асв2, дБ", 70, false, true},
                           {"D3", "Aо-Асв3, дБ", 70, false, true},
                           {"D1", "Aо-Асв1, дБ", 53},
                           {"D2", "Aо-Асв2, дБ", 53, true, true},
                           {"D3", "Aо-Асв3, дБ", 53, true, true},
                           {"H", "d,  мм.", 46},
                           {"P", "KU аo, дБ", 65, true, false, true},
                           {"K", "KU асв, дБ", 73},
                           {"COMMENT", "Комментрий", 154}});
  // The visions by column position: the press grid's P and R, and its
  // comments; the acoustic grid's levels and differences (all but the hidden
  // D3), and its P and K.
  auto assign = [](TDBGridPro* grid, std::initializer_list<int> columns, TvpFieldVision* vision) {
    // Columns are addressed by position, so any change to a design's order must be carried into
    // the lists below.
    for (int index : columns) grid->Columns()->Items(index)->SetVision(vision);
  };
  assign(DBGridPro1, {4, 5}, NumericVision_00);
  assign(DBGridPro1, {9}, TextVision1);
  assign(DBGridPro2, {3, 4, 5, 6, 7, 8, 10, 11, 12}, NumericVision1);
  assign(DBGridPro2, {14, 15}, NumericVision2);
  // Both grids read the same record source and so show the same table.
  for (TDBGridPro* grid : {DBGridPro1, DBGridPro2}) {
    grid->SetAutoColumnFit(true);
    grid->SetDataSource(DataSource1);
  }
  // The handlers are bound only once the columns exist.
  DBGridPro1->AfterDelete = [this](TComponent* s) { DBGridPro1AfterDelete(s); };
  DBGridPro2->AfterDelete = [this](TComponent* s) { DBGridPro2AfterDelete(s); };
  DBGridPro1->OnSelectionChange = [this](TComponent* s) { DBGridPro1SelectionChange(s); };
  DBGridPro2->OnSelectionChange = [this](TComponent* s) { DBGridPro2SelectionChange(s); };
  DBGridPro1->OnTitleStateChange = [this](TComponent* s, TgpColumn* c) { DBGridPro1TitleStateChange(s, c); };
  DBGridPro2->OnTitleStateChange = [this](TComponent* s, TgpColumn* c) { DBGridPro2TitleStateChange(s, c); };
}


// Up to 15 significant digits in general format: min 1.5, mean 2.25, max 3 gives "1.5/2.25/3".
AnsiString StatsText(double min, double mean, double max) {
  auto text = [](double v) { return FloatToStrF(v, ffGeneral, 15, 0); };
  return text(min) + "/" + text(mean) + "/" + text(max);
}

// Uses TableStats as they stand, so find_mma must run first, as the delete handlers do; a grid
// without a P, R or N column gets no footer for it, and N shows the visible row count.
void TForm1::ShowStatsFooters(TDBGridPro& grid) {
  TgpColumns& columns = *grid.Columns();
  const TTableStats& s = TableStats;
  if (TgpColumn* c = columns.ColumnByFieldName("P")) c->SetFooterText(StatsText(s.Pmin, s.Pmean, s.Pmax));
  if (TgpColumn* c = columns.ColumnByFieldName("R")) c->SetFooterText(StatsText(s.Rmin, s.Rmean, s.Rmax));
  if (TgpColumn* c = columns.ColumnByFieldName("N")) c->SetFooterText(IntToStr(Session->VisibleRows()));
}

// Each selected bookmark yields its values with P at index 0 and R at index 1; min and max are
// raw, the mean goes through RoundMean.
bool TForm1::ShowSelectionFooters(TDBGridPro& grid) {
  TgpSelection& selection = *grid.Selection();
  const int count = selection.Count();
  // With fewer than two rows selected the caller falls back to the table statistics.
  if (count < 2) return false;
  double pmin = 0, pmax = 0, psum = 0, rmin = 0, rmax = 0, rsum = 0;
  for (int i = 0; i < count; ++i) {
    const Variant values = selection.BookmarkValuesOf(i);
    const double pv = values[0].AsDouble(), rv = values[1].AsDouble();
    // The first row seeds min and max, so the zero start cannot win when all values are above or
    // below zero.
    if (i == 0) {
      pmin = pmax = pv;
      rmin = rmax = rv;
    }
    pmin = std::min(pmin, pv), pmax = std::max(pmax, pv), psum += pv;
    rmin = std::min(rmin, rv), rmax = std::max(rmax, rv), rsum += rv;
  }
  TgpColumns& columns = *grid.Columns();
  if (TgpColumn* c = columns.ColumnByFieldName("P"))
    c->SetFooterText(StatsText(pmin, RoundMean(psum / count), pmax));
  if (TgpColumn* c = columns.ColumnByFieldName("R"))
    c->SetFooterText(StatsText(rmin, RoundMean(rsum / count), rmax));
  // N keeps the visible row count, not the number selected.
  if (TgpColumn* c = columns.ColumnByFieldName("N")) c->SetFooterText(IntToStr(Session->VisibleRows()));
  return true;
}

// The deletion changes the rows, so the statistics are computed anew before the footers show them.
void TForm1::DBGridPro1AfterDelete(TComponent*) {
  find_mma();
  ShowStatsFooters(*DBGridPro1);
}

void TForm1::DBGridPro2AfterDelete(TComponent*) {
  find_mma();
  ShowStatsFooters(*DBGridPro2);
}

// The press grid shows the selection statistics in its footers as the
// acoustic grid does.
void TForm1::DBGridPro1SelectionChange(TComponent*) {
  // Without an open table there is nothing to count.
  if (!Dbf1->QueryActive()) return;
  if (!ShowSelectionFooters(*DBGridPro1)) ShowStatsFooters(*DBGridPro1);
}

void TForm1::DBGridPro2SelectionChange(TComponent*) {
  if (!Dbf1->QueryActive()) return;
  if (!ShowSelectionFooters(*DBGridPro2)) ShowStatsFooters(*DBGridPro2);
}

// The grid's tag is left first; a title reset to unsorted, or a click on a fieldless column, drops
// the sort, otherwise the table is sorted by that column's field, ascending when the mark is up,
// and a failure is told through Guarded with the table's file.
void TForm1::SortChanged(TDBGridPro& grid, TgpColumn* column, const char* tag) {
  if (!Dbf1->QueryActive() || column == nullptr) return;
  Session->LeaveTag(tag);
  if (column->TitleState() == tsSortedNone || column->FieldName().empty()) {
    reset_sort(grid, tag);
    return;
  }
  Guarded("отсортировать строки таблицы", TableFileName(),
          [&] { Session->SortBy(tag, column->FieldName(), column->TitleState() == tsSortedUp); });
}

// Each grid keeps its own sort tag, "tab1" for the press grid and "tab2" for the acoustic one.
void TForm1::DBGridPro1TitleStateChange(TComponent*, TgpColumn* Column) { SortChanged(*DBGridPro1, Column, "tab1"); }

void TForm1::DBGridPro2TitleStateChange(TComponent*, TgpColumn* Column) { SortChanged(*DBGridPro2, Column, "tab2"); }

// Every column's mark is cleared before the tag is dropped, so no mark outlives its index.
void TForm1::reset_sort(TDBGridPro& grid, const char* tag) {
  TgpColumns& columns = *grid.Columns();
  for (int i = 0; i < columns.Count(); ++i) columns.Items(i)->SetTitleState(tsSortedNone);
  Session->DropTag(tag);
}

// Clears the sort of both grids, not only the active one.
void TForm1::N33Click(TComponent*) {
  reset_sort(*DBGridPro2, "tab2");
  reset_sort(*DBGridPro1, "tab1");
}

void TForm1::N17Click(TComponent*) {
  TDBGridPro* grid = ActiveGrid();
  // A cancelled colour dialog changes nothing; only the current column takes the colour.
  if (!grid || !ColorDialog1->Execute()) return;
  if (TgpColumn* column = grid->CurrentColumn()) column->SetColor(ColorDialog1->Color());
}

void TForm1::N18Click(TComponent*) {
  TDBGridPro* grid = ActiveGrid();
  if (!grid) return;
  if (TgpColumn* column = grid->CurrentColumn()) column->SetColor(clNone);
}

void TForm1::N19Click(TComponent*) {
  if (TDBGridPro* grid = ActiveGrid()) clear_colors(*grid);
}

// clNone removes each column's own colour.
void TForm1::clear_colors(TDBGridPro& grid) {
  TgpColumns& columns = *grid.Columns();
  for (int i = 0; i < columns.Count(); ++i) columns.Items(i)->SetColor(clNone);
}

void TForm1::N23Click(TComponent*) {
  if (TDBGridPro* grid = ActiveGrid()) fit_columns(*grid);
}

// Gives every column, hidden ones included, an equal share of the width; 840 pixels over 12
// columns gives 70 each, and the remainder of the division is left over. Auto-fit is off while the
// widths are set and is turned back on after.
void TForm1::fit_columns(TDBGridPro& grid) {
  TgpColumns& columns = *grid.Columns();
  if (columns.Count() == 0) return;
  grid.SetAutoColumnFit(false);
  // The grid of a hidden tab is not laid out; it takes the tab's width.
  const TTabSheet* page = PageControl1->ActivePage();
  // A zero width would make every column zero wide, so the larger of the grid's and the tab's
  // width is used.
  const int width = std::max(grid.Width(), page ? page->ClientWidth() : 0);
  const int w = width / columns.Count();
  for (int i = 0; i < columns.Count(); ++i) columns.Items(i)->SetWidth(w);
  grid.SetAutoColumnFit(true);
  grid.Repaint();
}

// ---- Layouts -----------------------------------------------------------------

namespace {
// Line breaks as a string list writes them: CR LF, with a final one.
AnsiString AsLines(const AnsiString& text) {
  // A round trip through a string list, so stored and read layouts have the same line breaks.
  TStringList list;
  list.SetText(text);
  return list.Text();
}
}  // namespace

// Copies only what cpmLayoutStore stores into a standalone column set and writes its text form; a
// settings file that cannot be written is only warned of.
void TForm1::save_layout(const char* name, TDBGridPro& grid) {
  TgpColumns stored(nullptr);
  stored.AssignColumns(grid.Columns(), true, cpmLayoutStore);
  WriteSetting(name, AsLines(PersistentToString(&stored, "", true)));
}

// A stored, readable layout replaces the columns; a missing or unreadable one, or no settings key,
// gives the design columns fitted to the width, stored so the next run finds a layout.
void TForm1::load_layout(const char* name, TDBGridPro& grid) {
  if (AppRegistry && AppRegistry->ValueExists(name)) {
    TgpColumns stored(nullptr);
    bool read = false;
    try {
      // Line breaks are brought to the string list's form before the text is parsed.
      StringToPersistent(&stored, AsLines(AppRegistry->ReadString(name)), true);
      read = true;
    } catch (const Exception&) {
      // A layout that cannot be read is replaced by the design one below.
    }
    if (read) {
      grid.Columns()->AssignColumns(&stored, false, cpmLayoutStore);
      // The sort tags are gone with the last close: no sort mark may show.
      TgpColumns& columns = *grid.Columns();
      for (int i = 0; i < columns.Count(); ++i) columns.Items(i)->SetTitleState(tsSortedNone);
      return;
    }
  }
  fit_columns(grid);
  save_layout(name, grid);
}
