/*
 * Writes records of a data set into a new worksheet in one of two layouts. The acoustic layout
 * uses three header rows and three sheet rows per record, merging most cells over the three; the
 * press layout uses one header row and one row per record. Each fill function writes the titles,
 * then reads the table's current record and advances the table once per row, so the caller
 * positions the table and bounds the count. ExportRowsThatFit gives the largest count the sheet
 * can hold, and ExportRows pairs a TExportSheet description with a fresh sheet.
 */
#include "app/export.h"

#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "xls/BIFF8_Types.h"

// Integer division drops a record that would only partly fit; for the acoustic layout the result
// is (kMaxRows - 3) / 3.
int ExportRowsThatFit(int header_rows, int sheet_rows_per_row) {
  return (biff8::kMaxRows - header_rows) / sheet_rows_per_row;
}

namespace {

// A range centred both ways, with a thin line on its four sides when framed.
void Centre(TvteXLSRange& range, bool framed) {
  range.SetHorizontalAlignment(vtexlHAlignCenter);
  range.SetVerticalAlignment(vtexlVAlignCenter);
  if (!framed) return;
  for (int edge : {vtexlEdgeBottom, vtexlEdgeLeft, vtexlEdgeRight, vtexlEdgeTop})
    range.Borders().GetBorder(edge)->SetLineStyle(vtelsThin);
}

// "%4.1f" and "%4.0f" of a number field, with the locale's decimal separator.
AnsiString Formatted(const TField& field, const char* pattern) {
  return Format(pattern, {field.GetFloatValue()});
}

// These counts feed both the row arithmetic in FillAcoustic and FillPress and, through the
// TExportSheet values below, ExportRowsThatFit.
constexpr int kAcousticHeaderRows = 3, kAcousticRowsPerRow = 3;
constexpr int kPressHeaderRows = 1, kPressRowsPerRow = 1;

// Ranges are given as column, row, column, row.
void FillAcoustic(TvteXLSWorksheet& sheet, TDataSet& table, int rows) {
  // Columns 4 and 5 hold a title a row; the others one title over the three rows.
  const char* const merged[] = {"N",      "Дата",   "Время",     "Ао, дБ",    nullptr,
                                nullptr,  "dH, мм", "Ку, дБ",    "Ку асв, дБ", "Примечание"};
  const char* const stacked[2][3] = {{"Асв1, дБ", "Асв2, дБ", "Асв3, дБ"},
                                     {"Ао-Асв1, дБ", "Ао-Асв2, дБ", "Ао-Асв3, дБ"}};
  // A null title marks columns 4 and 5, which get three stacked titles from stacked[column - 4]
  // instead of one title merged over rows 0 to 2.
  for (int column = 0; column < 10; ++column) {
    if (merged[column]) {
      TvteXLSRange& range = *sheet.GetRange(column, 0, column, 2);
      range.SetValue(Utf8ToAnsi(merged[column]));
      Centre(range, true);
      continue;
    }
    for (int row = 0; row < 3; ++row) {
      TvteXLSRange& range = *sheet.GetRange(column, row, column, row);
      range.SetValue(Utf8ToAnsi(stacked[column - 4][row]));
      Centre(range, true);
    }
  }

  const TField& n = *table.FieldNamed("N");
  const TField& date = *table.FieldNamed("DATE");
  const TField& time = *table.FieldNamed("TIME");
  const TField& r = *table.FieldNamed("R");
  const TField& h = *table.FieldNamed("H");
  const TField& p = *table.FieldNamed("P");
  const TField& k = *table.FieldNamed("K");
  const TField& comment = *table.FieldNamed("COMMENT");
  const TField* const levels[] = {table.FieldNamed("A1"), table.FieldNamed("A2"), table.FieldNamed("A3")};
  const TField* const differences[] = {table.FieldNamed("D1"), table.FieldNamed("D2"), table.FieldNamed("D3")};
  for (int j = 0; j < rows; ++j) {
    // Record j occupies sheet rows 3j + 3 to 3j + 5: the first record takes rows 3 to 5, the
    // second rows 6 to 8.
    const int top = kAcousticRowsPerRow * j + kAcousticHeaderRows, bottom = top + 2;
    auto merged_cell = [&](int column, const Variant& value) {
      TvteXLSRange& range = *sheet.GetRange(column, top, column, bottom);
      range.SetValue(value);
      Centre(range, false);
    };
    auto single_cell = [&](int column, int row, const Variant& value) {
      TvteXLSRange& range = *sheet.GetRange(column, row, column, row);
      range.SetValue(value);
      Centre(range, false);
    };
    merged_cell(0, n.GetIntegerValue());
    merged_cell(1, date.GetStringValue());
    merged_cell(2, time.GetStringValue());
    merged_cell(3, Formatted(r, "%4.1f"));
    // Levels A1 to A3 and differences D1 to D3 each get their own row among the record's three.
    for (int i = 0; i < 3; ++i) {
      single_cell(4, top + i, Formatted(*levels[i], "%4.1f"));
      single_cell(5, top + i, Formatted(*differences[i], "%4.1f"));
    }
    // H is written as a number, while R, P and K go in as formatted text.
    merged_cell(6, h.GetFloatValue());
    merged_cell(7, Formatted(p, "%4.0f"));
    merged_cell(8, Formatted(k, "%4.0f"));
    merged_cell(9, comment.GetStringValue());
    table.GoNext();
  }
}

// Titles go in row 0 and record i in row i, with no alignment or borders.
void FillPress(TvteXLSWorksheet& sheet, TDataSet& table, int rows) {
  const char* const titles[] = {"N",      "Дата",   "Время",           "P, кН",
                                "R, МПа", "Тип и размер образца, мм", "Перемещение, мм", "Примечание"};
  for (int column = 0; column < 8; ++column)
    sheet.GetRange(column, 0, column, 0)->SetValue(Utf8ToAnsi(titles[column]));

  auto field = [&](const char* name) -> const TField& { return *table.FieldNamed(name); };
  const TField &n = field("N"), &date = field("DATE"), &time = field("TIME"), &p = field("P"), &r = field("R");
  const TField &type = field("TYPE"), &h = field("H"), &comment = field("COMMENT");
  for (int i = 1; i <= rows; ++i) {
    auto cell = [&](int column, const Variant& value) { sheet.GetRange(column, i, column, i)->SetValue(value); };
    cell(0, n.GetIntegerValue());
    cell(1, date.GetStringValue());
    cell(2, time.GetStringValue());
    cell(3, p.GetFloatValue());
    cell(4, r.GetFloatValue());
    cell(5, type.GetStringValue());
    cell(6, h.GetFloatValue());
    cell(7, comment.GetStringValue());
    table.GoNext();
  }
}

}  // namespace

const TExportSheet kAcousticExport = {"ЛИВТ-КС7", kAcousticHeaderRows, kAcousticRowsPerRow, FillAcoustic};
const TExportSheet kPressExport = {"ТЕФ-КС7", kPressHeaderRows, kPressRowsPerRow, FillPress};

// Each call adds a sheet, so exporting twice into one workbook gives two sheets.
void ExportRows(TvteXLSWorkbook& book, const TExportSheet& kind, TDataSet& table, int rows) {
  TvteXLSWorksheet& sheet = *book.AddSheet();
  sheet.SetName(Utf8ToAnsi(kind.Name));
  kind.Fill(sheet, table, rows);
}
