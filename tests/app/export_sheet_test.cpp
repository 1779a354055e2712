// The export's sheets built from rows of the measurement table, written and
// read back with python3-xlrd, an independent reader: titles, merged ranges,
// the numbers' texts and the rows in the table's order.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/export.h"
#include "app/measure.h"
#include "tests/support/testsupport.h"
#include "tests/support/xls_sheet.h"
#include "toolkit/core/text.h"
#include "xls/vteWriters.h"

namespace export_sheet_test {

struct Row {
  int n;
  const char* date;
  const char* time;
  double p, r, h, k;
  std::array<double, 3> a, d;
  const char* type;     // UTF-8
  const char* comment;  // UTF-8
};

const Row kRows[] = {
    {7, "12.05.2006", "09:05:07", 1234.5, 12.5, 0.25, 41, {7, 61.25, -3.5}, {5, -0.04, 100}, "HxLxB=100x40x40",
     "пресс"},
    {3, "13.05.2006", "10:00:00", -3.25, 0.5, 12, 0.4, {0, 1, 2}, {3, 4, 5}, "", ""},
};

using testsupport::Sheet;

Sheet Export(const TExportSheet& kind, const std::string& dir) {
  TMeasurementMemTable table(nullptr);
  table.Activate();
  for (const Row& row : kRows) {
    table.StartAppend();
    table.FieldNamed("N")->SetIntegerValue(row.n);
    table.FieldNamed("DATE")->SetStringValue(row.date);
    table.FieldNamed("TIME")->SetStringValue(row.time);
    table.FieldNamed("P")->SetFloatValue(row.p);
    table.FieldNamed("R")->SetFloatValue(row.r);
    table.FieldNamed("H")->SetFloatValue(row.h);
    table.FieldNamed("K")->SetFloatValue(row.k);
    for (int i = 0; i < 3; ++i) {
      table.FieldNamed(AnsiString("A") + char('1' + i))->SetFloatValue(row.a[i]);
      table.FieldNamed(AnsiString("D") + char('1' + i))->SetFloatValue(row.d[i]);
    }
    table.FieldNamed("TYPE")->SetStringValue(Utf8ToAnsi(row.type));
    table.FieldNamed("COMMENT")->SetStringValue(Utf8ToAnsi(row.comment));
    table.CommitRecord();
  }
  table.GoFirst();
  TvteXLSWorkbook book;
  ExportRows(book, kind, table, static_cast<int>(std::size(kRows)));
  const std::string file = dir + "/out.xls";
  TvteExcelWriter().Save(book, file);

  // The formats of the first row only: xlrd reports the merged ranges when it
  // reads formats.
  return testsupport::ReadWorkbook(dir, file, 1);
}

TEST(ExportSheet, PressRowsTakeOneSheetRowEachUnderTheirTitles) {
  const Sheet sheet = Export(kPressExport, testsupport::TempDir("export_press"));
  EXPECT_EQ(sheet.sheets, 1);
  EXPECT_EQ(sheet.name, "ТЕФ-КС7");
  EXPECT_EQ(sheet.rows, 3);
  EXPECT_TRUE(sheet.merges.empty());
  const std::map<std::pair<int, int>, std::string> expected = {
      {{0, 0}, "t:N"},
      {{0, 1}, "t:Дата"},
      {{0, 2}, "t:Время"},
      {{0, 3}, "t:P, кН"},
      {{0, 4}, "t:R, МПа"},
      {{0, 5}, "t:Тип и размер образца, мм"},
      {{0, 6}, "t:Перемещение, мм"},
      {{0, 7}, "t:Примечание"},
      {{1, 0}, "n:7"},
      {{1, 1}, "t:12.05.2006"},
      {{1, 2}, "t:09:05:07"},
      {{1, 3}, "n:1234.5"},
      {{1, 4}, "n:12.5"},
      {{1, 5}, "t:HxLxB=100x40x40"},
      {{1, 6}, "n:0.25"},
      {{1, 7}, "t:пресс"},
      {{2, 0}, "n:3"},
      {{2, 1}, "t:13.05.2006"},
      {{2, 2}, "t:10:00:00"},
      {{2, 3}, "n:-3.25"},
      {{2, 4}, "n:0.5"},
      {{2, 6}, "n:12"},
  };
  // Empty texts are written as empty text cells or left blank: either reads
  // back as nothing.
  std::map<std::pair<int, int>, std::string> cells = sheet.cells;
  std::erase_if(cells, [](const auto& cell) { return cell.second == "t:"; });
  EXPECT_EQ(cells, expected);
}

TEST(ExportSheet, AcousticRowsTakeThreeSheetRowsWithTheLevelsOnePerRow) {
  const Sheet sheet = Export(kAcousticExport, testsupport::TempDir("export_acoustic"));
  EXPECT_EQ(sheet.sheets, 1);
  EXPECT_EQ(sheet.name, "ЛИВТ-КС7");
  EXPECT_EQ(sheet.rows, 9);
  std::set<std::array<int, 4>> merges;
  for (int top : {0, 3, 6})
    for (int column : {0, 1, 2, 3, 6, 7, 8, 9}) merges.insert({top, top + 2, column, column});
  EXPECT_EQ(sheet.merges, merges);
  auto at = [&](int row, int column) {
    const auto it = sheet.cells.find({row, column});
    return it == sheet.cells.end() ? std::string("-") : it->second;
  };
  const char* const titles[] = {"N", "Дата", "Время", "Ао, дБ", "", "", "dH, мм", "Ку, дБ", "Ку асв, дБ", "Примечание"};
  for (int column = 0; column < 10; ++column) {
    if (*titles[column]) {
      EXPECT_EQ(at(0, column), std::string("t:") + titles[column]) << column;
    }
  }
  const char* const stacked[2][3] = {{"Асв1, дБ", "Асв2, дБ", "Асв3, дБ"},
                                     {"Ао-Асв1, дБ", "Ао-Асв2, дБ", "Ао-Асв3, дБ"}};
  for (int column : {4, 5})
    for (int row = 0; row < 3; ++row) EXPECT_EQ(at(row, column), std::string("t:") + stacked[column - 4][row]);

  // The levels as "%4.1f", P and K as "%4.0f" with the decimal comma, halves
  // rounded away from zero; H as a number.
  struct Expected {
    int top;
    std::vector<std::pair<int, std::string>> merged;
    std::array<const char*, 3> levels, differences;
  };
  const Expected rows[] = {
      {3,
       {{0, "n:7"}, {1, "t:12.05.2006"}, {2, "t:09:05:07"}, {3, "t:12,5"}, {6, "n:0.25"}, {7, "t:1235"},
        {8, "t:  41"}, {9, "t:пресс"}},
       {"t: 7,0", "t:61,3", "t:-3,5"},
       {"t: 5,0", "t: 0,0", "t:100,0"}},
      {6,
       {{0, "n:3"}, {1, "t:13.05.2006"}, {2, "t:10:00:00"}, {3, "t: 0,5"}, {6, "n:12"}, {7, "t:  -3"},
        {8, "t:   0"}},
       {"t: 0,0", "t: 1,0", "t: 2,0"},
       {"t: 3,0", "t: 4,0", "t: 5,0"}},
  };
  for (const Expected& row : rows) {
    for (const auto& [column, text] : row.merged) EXPECT_EQ(at(row.top, column), text) << row.top << "," << column;
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(at(row.top + k, 4), row.levels[k]) << row.top << "+" << k;
      EXPECT_EQ(at(row.top + k, 5), row.differences[k]) << row.top << "+" << k;
    }
  }
}

TEST(ExportSheet, TheRowsThatFitLeaveRoomForTheTitles) {
  // A sheet holds 65536 rows: the press sheet's title takes one, the
  // acoustic sheet's three, and an acoustic row three sheet rows.
  EXPECT_EQ(ExportRowsThatFit(kPressExport.HeaderRows, kPressExport.SheetRowsPerRow), 65535);
  EXPECT_EQ(ExportRowsThatFit(kAcousticExport.HeaderRows, kAcousticExport.SheetRowsPerRow), 21844);
}

}  // namespace export_sheet_test
