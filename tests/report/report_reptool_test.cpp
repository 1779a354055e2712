// reptool build: a list template over a measurement table built into a
// prepared report, printed into a PDF and read back with pdftotext and pdfinfo;
// the rows, the page footers and the errors a user meets.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/fr_globals.h"
#include "report/fr_memo.h"
#include "report/fr_page.h"
#include "report/fr_tmpl.h"
#include "report/fr_views.h"
#include "tests/report/class_support.h"
#include "tests/support/small_disk.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/filereplace.h"

namespace report_reptool_test {

std::string Tool(const char* name) {
  return std::string(KIV7_BINARY_DIR) + "/tools/" + name + "/" + name;
}

struct Outcome {
  int status = 0;
  std::string out;
};

// What the command printed, with its error output when `errors`.
Outcome Shell(const std::string& command, bool errors = false) {
  Outcome run;
  run.status = testsupport::RunCommand(command + (errors ? " 2>&1" : " 2>/dev/null"), &run.out);
  return run;
}

// A measurement table of `rows` rows (N = i, SERIAL = 1000 + i, P = 1.5 i,
// COMMENT "образец i") and a list template of N, SERIAL, P and COMMENT, in a
// folder of their own. Returns the folder.
std::string MakeTableAndTemplate(const std::string& name, int rows) {
  const std::string dir = testsupport::TempDir(name);
  std::string csv = "N,DATE,TIME,SERIAL,P,COMMENT\n";
  for (int i = 1; i <= rows; ++i)
    csv += std::to_string(i) + ",05.03.2024,10:00:00," + std::to_string(1000 + i) + "," +
           std::to_string(i * 3 / 2) + (i % 2 != 0 ? ".5" : "") + ",образец " + std::to_string(i) + "\n";
  testsupport::WriteFile(dir + "/rows.csv", csv);
  EXPECT_EQ(Shell(Tool("dbftool") + " create-measurement '" + dir + "/m.dbf'").status, 0);
  EXPECT_EQ(Shell(Tool("dbftool") + " append '" + dir + "/m.dbf' < '" + dir + "/rows.csv'").status, 0);
  const Outcome made = Shell(Tool("reptool") + " template new '" + dir +
                           "/list.frf' --title 'Протокол испытаний' --heads 'N;Серийный;P;Примечание' "
                           "--fields 'N;SERIAL;P;COMMENT'");
  EXPECT_EQ(made.status, 0) << made.out;
  return dir;
}

// The text of each page of a PDF.
std::vector<std::string> PdfPages(const std::string& pdf) {
  std::string text;
  EXPECT_EQ(testsupport::RunCommand("pdftotext -layout '" + pdf + "' - 2>/dev/null", &text), 0);
  std::vector<std::string> pages;
  std::istringstream in(text);
  for (std::string page; std::getline(in, page, '\f');) pages.push_back(page);
  if (!pages.empty() && pages.back().find_first_not_of(" \n") == std::string::npos) pages.pop_back();
  return pages;
}

int PdfPageCount(const std::string& pdf) {
  std::string info;
  EXPECT_EQ(testsupport::RunCommand("pdfinfo '" + pdf + "' 2>/dev/null", &info), 0);
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// The data rows of a page: lines whose words are N, 1000 + N, P and "образец N".
std::vector<int> RowsOf(const std::string& page) {
  std::vector<int> rows;
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string n, serial, p, comment, number;
    if (!(words >> n >> serial >> p >> comment >> number)) continue;
    if (n.find_first_not_of("0123456789") != std::string::npos) continue;
    const int i = std::stoi(n);
    const std::string expected_p = std::to_string(i * 3 / 2) + (i % 2 != 0 ? ",5" : "");
    EXPECT_EQ(serial, std::to_string(1000 + i)) << line;
    EXPECT_EQ(p, expected_p) << line;
    EXPECT_EQ(comment + " " + number, "образец " + std::to_string(i)) << line;
    rows.push_back(i);
  }
  return rows;
}

// The calls of a build of the folder's list template over its table, as
// strace writes them (calls: strace's trace= list).
std::string TracedBuild(const std::string& dir, const std::string& calls, const std::string& options = "") {
  const std::string trace = dir + "/trace.txt";
  EXPECT_EQ(Shell("strace -V").status, 0) << "strace is needed (scripts/install-deps.sh)";
  // The leak checker cannot work under strace: the traced build runs without it.
  const Outcome built = Shell(std::string(testsupport::kNoLeakCheck) + "strace -f -qq -e trace=" + calls + " -o '" +
                              trace + "' " + Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir +
                              "/m.dbf'" + options + " --out '" + dir + "/p.frp'");
  EXPECT_EQ(built.status, 0) << built.out;
  return testsupport::ReadFile(trace);
}

TEST(ReptoolBuild, TwoPassListOverAMeasurementTablePrintsEveryRowAndTheTotalPages) {
  const std::string dir = MakeTableAndTemplate("reptool_build_list", 300);
  const Outcome built = Shell(Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir +
                            "/m.dbf' --two-pass --out '" + dir + "/list.frp'");
  ASSERT_EQ(built.status, 0) << built.out;
  ASSERT_EQ(built.out.rfind("pages=", 0), 0u) << built.out;
  const int pages = std::stoi(built.out.substr(6));
  EXPECT_GT(pages, 2);

  const Outcome printed =
      Shell(Tool("reptool") + " print '" + dir + "/list.frp' --pdf '" + dir + "/list.pdf'");
  ASSERT_EQ(printed.status, 0) << printed.out;
  const int count = PdfPageCount(dir + "/list.pdf");
  EXPECT_EQ(count, pages);
  const std::vector<std::string> texts = PdfPages(dir + "/list.pdf");
  ASSERT_EQ(static_cast<int>(texts.size()), count);
  std::vector<int> all;
  for (int k = 1; k <= count; ++k) {
    const std::string& page = texts[static_cast<size_t>(k - 1)];
    EXPECT_NE(page.find("Стр. " + std::to_string(k) + " из " + std::to_string(count)), std::string::npos)
        << "page " << k << ":\n" << page;
    // The column heads repeat on every page; the title only on the first.
    EXPECT_NE(page.find("Серийный"), std::string::npos) << "page " << k;
    EXPECT_EQ(page.find("Протокол испытаний") != std::string::npos, k == 1) << "page " << k;
    const std::vector<int> rows = RowsOf(page);
    EXPECT_FALSE(rows.empty()) << "page " << k;
    all.insert(all.end(), rows.begin(), rows.end());
  }
  std::vector<int> expected;
  for (int i = 1; i <= 300; ++i) expected.push_back(i);
  EXPECT_EQ(all, expected);

  // The prepared report finds a row's comment on the page that prints it,
  // and the preview paints that page.
  int page_of_150 = 0;
  for (int k = 1; k <= count && page_of_150 == 0; ++k)
    for (int row : RowsOf(texts[static_cast<size_t>(k - 1)]))
      if (row == 150) page_of_150 = k;
  ASSERT_GT(page_of_150, 1);
  const Outcome found = Shell(Tool("reptool") + " find '" + dir + "/list.frp' 'образец 150'");
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.out, std::to_string(page_of_150) + "\n");
  for (int k : {1, page_of_150}) {
    const std::string png = dir + "/p" + std::to_string(k) + ".png";
    ASSERT_EQ(Shell(Tool("reptool") + " preview '" + dir + "/list.frp' --png '" + png + "' --page " + std::to_string(k))
                  .status,
              0);
  }
  const QImage first(QString::fromStdString(dir + "/p1.png"));
  const QImage middle(QString::fromStdString(dir + "/p" + std::to_string(page_of_150) + ".png"));
  ASSERT_FALSE(first.isNull());
  ASSERT_FALSE(middle.isNull());
  EXPECT_EQ(first.size(), middle.size());
  EXPECT_NE(first, middle);

  const Outcome part = Shell(Tool("reptool") + " print '" + dir + "/list.frp' --pdf '" + dir +
                           "/part.pdf' --pages 2-3");
  ASSERT_EQ(part.status, 0) << part.out;
  EXPECT_EQ(PdfPageCount(dir + "/part.pdf"), 2);
}

// A protocol of a real size and a longer one, built in two passes and
// printed, read back by pdftotext -layout: every character where it was when
// these files were taken, so a faster way of writing the PDF keeps the text,
// its placing and the page count.
TEST(ReptoolBuild, TheProtocolsTextAndLayoutStayAsTheyWere) {
  for (const int rows : {100, 250}) {
    const std::string name = "protocol_" + std::to_string(rows);
    const std::string dir = MakeTableAndTemplate("reptool_build_" + name, rows);
    const Outcome built = Shell(Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir +
                                "/m.dbf' --two-pass --out '" + dir + "/p.frp'");
    ASSERT_EQ(built.status, 0) << built.out;
    ASSERT_EQ(Shell(Tool("reptool") + " print '" + dir + "/p.frp' --pdf '" + dir + "/p.pdf'").status, 0);
    std::string text;
    ASSERT_EQ(testsupport::RunCommand("pdftotext -layout '" + dir + "/p.pdf' - 2>/dev/null", &text), 0);
    const std::string fixture = std::string(KIV7_SOURCE_DIR) + "/tests/report/" + name + ".layout.txt";
    const std::string expected = testsupport::ReadFile(fixture);
    ASSERT_FALSE(expected.empty()) << fixture;
    EXPECT_EQ(text, expected) << rows << " rows";
    const size_t pages = static_cast<size_t>(std::count(expected.begin(), expected.end(), '\f'));
    EXPECT_EQ(built.out, "pages=" + std::to_string(pages) + "\n");
    EXPECT_EQ(PdfPageCount(dir + "/p.pdf"), static_cast<int>(pages));
  }
}

// The build walks the table twice (two passes) a block of rows a read, not a
// read a row: 1,000 rows of a table no one else holds take a handful of reads.
TEST(ReptoolBuild, TheTableIsReadInBlocksOfRows) {
  const std::string reads = TracedBuild(MakeTableAndTemplate("reptool_build_blocks", 1000), "pread64", " --two-pass");
  // Every positioned read of the run counts; a read a row would be 2,000.
  const auto count = std::count(reads.begin(), reads.end(), '\n');
  EXPECT_GT(count, 0) << reads;
  EXPECT_LT(count, 100) << reads.substr(0, 2000);
}

// A template made on a machine without printers names the virtual printer,
// which lays its pages out alike whatever printers there are: the build does
// not ask the system for its printers, so the CUPS client is never loaded.
TEST(ReptoolBuild, ATemplateForTheVirtualPrinterLoadsNoPrinterClient) {
  const std::string opened = TracedBuild(MakeTableAndTemplate("reptool_build_no_cups", 5), "openat");
  EXPECT_NE(opened.find("m.dbf"), std::string::npos);
  EXPECT_EQ(opened.find("printsupport/"), std::string::npos);
  EXPECT_EQ(opened.find("libcups"), std::string::npos);
}

TEST(ReptoolBuild, AFilterKeepsItsRowsAndOnePassKnowsNoTotal) {
  const std::string dir = MakeTableAndTemplate("reptool_build_filter", 60);
  const Outcome built = Shell(Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir +
                            "/m.dbf' --filter 'N > 55' --source frDBDataSet1 --out '" + dir + "/f.frp'");
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_EQ(built.out, "pages=1\n");
  ASSERT_EQ(Shell(Tool("reptool") + " print '" + dir + "/f.frp' --pdf '" + dir + "/f.pdf'").status, 0);
  const std::vector<std::string> texts = PdfPages(dir + "/f.pdf");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(RowsOf(texts[0]), (std::vector<int>{56, 57, 58, 59, 60}));
  EXPECT_NE(texts[0].find("Стр. 1 из 0"), std::string::npos) << texts[0];

  // Names relative to the folder the command runs in.
  const Outcome relative = Shell("cd '" + dir + "' && " + Tool("reptool") +
                                 " build list.frf --table m.dbf --filter 'N > 58' --out r.frp");
  ASSERT_EQ(relative.status, 0) << relative.out;
  EXPECT_EQ(relative.out, "pages=1\n");
  ASSERT_EQ(Shell(Tool("reptool") + " print '" + dir + "/r.frp' --pdf '" + dir + "/r.pdf'").status, 0);
  EXPECT_EQ(RowsOf(PdfPages(dir + "/r.pdf").at(0)), (std::vector<int>{59, 60}));
}

// On a machine whose printer is the PDF printer (KIV7_PRINT_TO_PDF) the
// build lays the rows out on that printer's paper as on a system printer.
TEST(ReptoolBuild, BuildsOnThePdfPrinter) {
  const std::string dir = MakeTableAndTemplate("reptool_build_pdf_printer", 40);
  const std::string env = "KIV7_PRINT_TO_PDF='" + dir + "/jobs' ";
  const Outcome built = Shell(env + Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir +
                                  "/m.dbf' --two-pass --out '" + dir + "/p.frp'");
  ASSERT_EQ(built.status, 0) << built.out;
  EXPECT_EQ(built.out, "pages=1\n");
  ASSERT_EQ(Shell(env + Tool("reptool") + " print '" + dir + "/p.frp' --pdf '" + dir + "/p.pdf'").status, 0);
  const std::vector<std::string> texts = PdfPages(dir + "/p.pdf");
  ASSERT_EQ(texts.size(), 1u);
  std::vector<int> expected;
  for (int i = 1; i <= 40; ++i) expected.push_back(i);
  EXPECT_EQ(RowsOf(texts[0]), expected);
  EXPECT_NE(texts[0].find("Стр. 1 из 1"), std::string::npos) << texts[0];
}

// No command shows a window: each works where there is no display at all.
TEST(ReptoolBuild, EveryCommandWorksWithoutADisplay) {
  const std::string dir = MakeTableAndTemplate("reptool_no_display", 3);
  const std::string bare = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + Tool("reptool");
  const std::string commands[] = {
      " template new '" + dir + "/new.frf' --title T --heads N --fields N",
      " template dump '" + dir + "/list.frf'",
      " build '" + dir + "/list.frf' --table '" + dir + "/m.dbf' --out '" + dir + "/p.frp'",
      " print '" + dir + "/p.frp' --pdf '" + dir + "/p.pdf'",
      " preview '" + dir + "/p.frp' --png '" + dir + "/p.png'",
      " find '" + dir + "/p.frp' '1001'",
  };
  for (const std::string& command : commands) {
    const Outcome run = Shell(bare + command, true);
    EXPECT_EQ(run.status, 0) << command << "\n" << run.out;
    EXPECT_EQ(run.out.find("could not connect"), std::string::npos) << command << "\n" << run.out;
  }
}

// A template of the program's, whose data band reads its record source
// frDBDataSet1, builds over the table without --source, also when a data
// band on another source comes first.
TEST(ReptoolBuild, TheProgramsRecordSourceIsTheDefault) {
  const std::string dir = MakeTableAndTemplate("reptool_build_default_source", 5);
  {
    class_test::TestWork work;
    frGlobals();
    RegisterStandardViews();
    TfrTemplate t;
    t.LoadFromFile(dir + "/list.frf", [](const AnsiString&) { return false; });
    std::unique_ptr<TfrView> band = CreateViewByType(gtBand, "");
    ASSERT_NE(band, nullptr);
    band->FrameTyp = btMasterData;
    band->FormatText = "Other";
    band->SetBounds(0, 400, 600, 20);
    band->CreateUniqueName();
    auto& objects = t.Pages.Pages(0)->Objects;
    objects.insert(objects.begin(), std::move(band));
    t.SaveToFile(dir + "/two.frf");
  }
  const Outcome built = Shell(Tool("reptool") + " build '" + dir + "/two.frf' --table '" + dir + "/m.dbf' --out '" +
                              dir + "/two.frp'", true);
  ASSERT_EQ(built.status, 0) << built.out;
  ASSERT_EQ(Shell(Tool("reptool") + " print '" + dir + "/two.frp' --pdf '" + dir + "/two.pdf'").status, 0);
  const std::vector<std::string> texts = PdfPages(dir + "/two.pdf");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(RowsOf(texts[0]), (std::vector<int>{1, 2, 3, 4, 5})) << texts[0];
}

TEST(ReptoolBuild, WhatCannotBeBuiltIsRefusedWithAMessage) {
  const std::string dir = MakeTableAndTemplate("reptool_build_errors", 3);
  const std::string frf = " '" + dir + "/list.frf'";
  const std::string out = " --out '" + dir + "/x.frp'";
  const struct {
    std::string arguments;
    int status;
    const char* says;
  } cases[] = {
      {frf + " --table '" + dir + "/none.dbf'" + out, 1, "reptool: "},
      {frf + " --table '" + dir + "/m.dbf' --source Other" + out, 2, "no band over the record source Other"},
      {" '" + dir + "/none.frf' --table '" + dir + "/m.dbf'" + out, 1, "reptool: "},
      {frf + " --table '" + dir + "/m.dbf'", 2, "usage: reptool build"},
      {frf + " --table '" + dir + "/m.dbf' --source 'not a name'" + out, 2, "cannot name a record source"},
  };
  for (const auto& c : cases) {
    const Outcome run = Shell(Tool("reptool") + " build" + c.arguments, true);
    EXPECT_EQ(run.status, c.status) << c.arguments << "\n" << run.out;
    EXPECT_NE(run.out.find(c.says), std::string::npos) << c.arguments << "\n" << run.out;
    EXPECT_EQ(run.out.find("pages="), std::string::npos) << c.arguments;
  }
  // A text line taller than any page ends the build with the engine's error
  // at once, rather than adding empty pages without end; so do gaps and line
  // spacings of a damaged template in rows that may split across pages.
  const struct {
    const char* name;
    uint16_t band_flags;
    int line_spacing, gap_y;
  } tall_cases[] = {
      {"tall", flStretched, 5000, 1},
      {"gap", flStretched | flBandBreaked, 2, std::numeric_limits<int>::max()},
      {"spacing", flStretched | flBandBreaked, std::numeric_limits<int>::max(), 1},
  };
  for (const auto& c : tall_cases) {
    SCOPED_TRACE(c.name);
    const std::string tall_frf = dir + "/" + c.name + ".frf";
    {
      class_test::TestWork work;
      frGlobals();
      RegisterStandardViews();
      TfrTemplate t;
      t.LoadFromFile(dir + "/list.frf", [](const AnsiString&) { return false; });
      for (const auto& view : t.Pages.Pages(0)->Objects) {
        // The rows stretch with the note, whose lines are each taller than a page.
        if (view->TypeCode == gtBand && view->FrameTyp == btMasterData) view->Flags |= c.band_flags;
        auto* memo = dynamic_cast<TfrMemoView*>(view.get());
        if (memo == nullptr || memo->Memo.Text().find("COMMENT") == AnsiString::npos) continue;
        memo->Flags |= flStretched;
        memo->LineSpacing = c.line_spacing;
        memo->GapY = c.gap_y;
      }
      t.SaveToFile(tall_frf);
    }
    const Outcome tall =
        Shell("timeout 20 " + Tool("reptool") + " build '" + tall_frf + "' --table '" + dir + "/m.dbf'" + out, true);
    EXPECT_EQ(tall.status, 1) << tall.out;
    EXPECT_NE(tall.out.find("не помещается на странице"), std::string::npos) << tall.out;
    EXPECT_EQ(tall.out.find("pages="), std::string::npos) << tall.out;
  }

  // A field the table lacks is the engine's error, shown with the object.
  ASSERT_EQ(Shell(Tool("reptool") + " template new '" + dir + "/bad.frf' --title T --heads X --fields NOSUCH").status,
            0);
  const Outcome run = Shell(Tool("reptool") + " build '" + dir + "/bad.frf' --table '" + dir + "/m.dbf'" + out, true);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("Ошибка: Возникла ошибка при обработке выражения"), std::string::npos) << run.out;
}

// A list of several pages whose page header is kept off the first page and
// that closes each page's column with a footer, built in one pass and in
// two, printed and read back: the heads stand on every page but the first,
// and every page ends its rows with the column footer above the page footer.
TEST(ReptoolBuild, EveryPageClosesItsColumnAndOnlyTheFirstGoesWithoutTheHeads) {
  const std::string dir = MakeTableAndTemplate("reptool_build_page_breaks", 100);
  {
    class_test::TestWork work;
    frGlobals();
    RegisterStandardViews();
    TfrTemplate t;
    t.LoadFromFile(dir + "/list.frf", [](const AnsiString&) { return false; });
    TfrPage& page = *t.Pages.Pages(0);
    int width = 0;
    for (const auto& view : page.Objects) {
      if (view->TypeCode != gtBand) continue;
      width = view->Width;
      if (view->FrameTyp == btPageHeader) view->Flags &= static_cast<uint16_t>(~flBandOnFirstPage);
    }
    auto footer = std::make_unique<TfrBandView>();
    footer->FrameTyp = btColumnFooter;
    footer->Name = "ColumnEnd";
    footer->SetBounds(0, 200, width, 24);
    page.Objects.push_back(std::move(footer));
    auto text = std::make_unique<TfrMemoView>();
    text->Name = "ColumnEndText";
    text->SetBounds(20, 202, 300, 20);
    text->Memo.Add(Utf8ToAnsi("Конец колонки"));
    page.Objects.push_back(std::move(text));
    t.SaveToFile(dir + "/breaks.frf");
  }
  for (const char* passes : {"", " --two-pass"}) {
    SCOPED_TRACE(*passes ? "two passes" : "one pass");
    const Outcome built = Shell(Tool("reptool") + " build '" + dir + "/breaks.frf' --table '" + dir + "/m.dbf'" +
                                passes + " --out '" + dir + "/b.frp'");
    ASSERT_EQ(built.status, 0) << built.out;
    ASSERT_EQ(Shell(Tool("reptool") + " print '" + dir + "/b.frp' --pdf '" + dir + "/b.pdf'").status, 0);
    const std::vector<std::string> texts = PdfPages(dir + "/b.pdf");
    ASSERT_GE(texts.size(), 2u);
    std::vector<int> all;
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string& page = texts[k];
      SCOPED_TRACE("page " + std::to_string(k + 1) + ":\n" + page);
      EXPECT_EQ(page.find("Серийный") != std::string::npos, k > 0);
      const std::vector<int> rows = RowsOf(page);
      ASSERT_FALSE(rows.empty());
      all.insert(all.end(), rows.begin(), rows.end());
      const size_t last_row = page.rfind("образец " + std::to_string(rows.back()));
      const size_t column_end = page.find("Конец колонки");
      const size_t page_end = page.find("Стр. " + std::to_string(k + 1));
      ASSERT_NE(column_end, std::string::npos);
      EXPECT_EQ(page.find("Конец колонки", column_end + 1), std::string::npos);
      EXPECT_LT(last_row, column_end);
      ASSERT_NE(page_end, std::string::npos);
      EXPECT_LT(column_end, page_end);
    }
    std::vector<int> expected(100);
    for (int i = 0; i < 100; ++i) expected[static_cast<size_t>(i)] = i + 1;
    EXPECT_EQ(all, expected);
  }
}

// A report, a template and a PDF written over files on a disk that has no
// room for them: the error names the file and the cause, the old file stays
// as it was, and nothing half-written is left beside it.
TEST(ReptoolWrites, AFullDiskLeavesTheOldFileWholeAndNoPartialOne) {
  testsupport::SmallDisk disk("reptool_full_disk", 512 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk takes root";
  const std::string dir = MakeTableAndTemplate("reptool_full_disk_files", 60);
  const std::string frp = disk.Path() + "/list.frp", frf = disk.Path() + "/list.frf", pdf = disk.Path() + "/list.pdf";
  const struct {
    const char* what;
    std::string command;
    std::string file;
  } writes[] = {
      {"report", Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir + "/m.dbf' --out '" + frp + "'", frp},
      {"template", Tool("reptool") + " template copy '" + dir + "/list.frf' '" + frf + "'", frf},
      {"PDF", Tool("reptool") + " print '" + frp + "' --pdf '" + pdf + "'", pdf},
  };
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    const Outcome run = Shell(w.command, true);
    ASSERT_EQ(run.status, 0) << run.out;
  }
  EXPECT_EQ(disk.Names(), "list.frf list.frp list.pdf");
  disk.Fill();
  for (const auto& w : writes) {
    SCOPED_TRACE(w.what);
    const std::string old_bytes = testsupport::ReadFile(w.file);
    ASSERT_FALSE(old_bytes.empty());
    const Outcome run = Shell(w.command, true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("reptool: Cannot write file \"" + w.file + "\". No space left on device."),
              std::string::npos)
        << run.out;
    EXPECT_EQ(testsupport::ReadFile(w.file), old_bytes);
    EXPECT_EQ(disk.Names(), "list.frf list.frp list.pdf");
  }
}

// Printing onto a disk that refuses a write, at every write of the PDF
// (the copy to the output is the full-disk test's): the command fails,
// saying so, and leaves no file named as its output. The PDF is written
// with positioned writes, which the sanitizers' own checks do not make.
TEST(ReptoolWrites, APrintWhoseWriteFailsReportsItAndLeavesNoPartialPdf) {
  // Enough rows for the file to be written in more than one block: a write
  // between pages fails as well as the last.
  const std::string dir = MakeTableAndTemplate("reptool_print_write_fault", 5000);
  ASSERT_EQ(Shell(Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir + "/m.dbf' --out '" + dir +
                  "/p.frp'")
                .status,
            0);
  const std::string print = Tool("reptool") + " print '" + dir + "/p.frp' --pdf '" + dir + "/p.pdf'";
  ASSERT_EQ(Shell(print).status, 0);
  const std::vector<std::string> whole = PdfPages(dir + "/p.pdf");
  ASSERT_GT(whole.size(), 1u);
  std::filesystem::remove(dir + "/p.pdf");
  const std::string strace = std::string(testsupport::kNoLeakCheck) + "strace -f -e trace=pwrite64 ";
  const Outcome traced = Shell(strace + "-o '" + dir + "/writes' " + print);
  ASSERT_EQ(traced.status, 0);
  std::filesystem::remove(dir + "/p.pdf");
  const std::string writes = testsupport::ReadFile(dir + "/writes");
  long count = 0;
  for (size_t at = writes.find("pwrite64("); at != std::string::npos; at = writes.find("pwrite64(", at + 1)) ++count;
  ASSERT_GE(count, 2) << writes;
  for (long when = 1; when <= count; ++when) {
    SCOPED_TRACE("write " + std::to_string(when));
    const Outcome run =
        Shell(strace + "-o /dev/null -e inject=pwrite64:error=ENOSPC:when=" + std::to_string(when) + " " + print, true);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("No space left on device"), std::string::npos) << run.out;
    // The file named is the one asked for, not the job's file it was made in.
    EXPECT_NE(run.out.find("\"" + dir + "/p.pdf\""), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("kiv7-pdf-"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir + "/p.pdf"));
    std::filesystem::remove(dir + "/p.pdf");
  }
}


// The job folders ("kiv7-pdf-...") in a folder, sorted.
std::vector<std::string> JobFolders(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("kiv7-pdf-", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A print killed half way (SIGTERM or SIGHUP at the first write of its job,
// when its job folder holds the start of a PDF) leaves its job folder; the
// next print removes it. Only such folders go: not one of a process that
// lives, nor of another machine, nor another user's, nor a link named so.
TEST(ReptoolWrites, AKilledPrintsJobFolderGoesWithTheNextPrint) {
  const std::string dir = MakeTableAndTemplate("reptool_print_killed", 60);
  ASSERT_EQ(Shell(Tool("reptool") + " build '" + dir + "/list.frf' --table '" + dir + "/m.dbf' --out '" + dir +
                  "/p.frp'")
                .status,
            0);
  const std::string temp = dir + "/tmp";
  std::filesystem::create_directories(temp);
  std::filesystem::create_directories(dir + "/kept");
  testsupport::WriteFile(dir + "/kept/file", "kept");
  // A process id that no longer runs.
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ASSERT_GT(gone, 0);
  ::waitpid(gone, nullptr, 0);
  // "kiv7-pdf-HOST-PID-" of this (living) process, and of the gone one.
  const std::string living = ProcessOwnName("kiv7-pdf-");
  const std::string dead =
      living.substr(0, living.size() - std::to_string(::getpid()).size() - 1) + std::to_string(gone) + "-";
  std::vector<std::string> planted = {living + "living", "kiv7-pdf-other.host-" + std::to_string(gone) + "-abcdef",
                                      dead + "linked"};
  for (size_t i = 0; i < 2; ++i) std::filesystem::create_directory(temp + "/" + planted[i]);
  std::filesystem::create_directory_symlink(dir + "/kept", temp + "/" + planted[2]);
  if (::geteuid() == 0) {
    planted.push_back(dead + "theirs");
    std::filesystem::create_directory(temp + "/" + planted.back());
    ASSERT_EQ(::chown((temp + "/" + planted.back()).c_str(), 65534, 65534), 0);
  }
  std::sort(planted.begin(), planted.end());
  ASSERT_EQ(JobFolders(temp), planted);
  const std::string in_temp = "TMPDIR='" + temp + "' ";
  const std::string print = Tool("reptool") + " print '" + dir + "/p.frp' --pdf '" + dir + "/p.pdf'";
  // Each killed print leaves its folder alone; the print after it (the
  // next one killed, at last one that ends) removes it.
  for (const char* signal : {"SIGTERM", "SIGHUP"}) {
    SCOPED_TRACE(signal);
    const Outcome killed = Shell(in_temp + testsupport::kNoLeakCheck +
                                 "strace -f -o /dev/null -e trace=pwrite64 -e inject=pwrite64:signal=" + signal +
                                 ":when=1 " + print);
    EXPECT_NE(killed.status, 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/p.pdf"));
    const std::vector<std::string> now = JobFolders(temp);
    std::vector<std::string> added;
    std::set_difference(now.begin(), now.end(), planted.begin(), planted.end(), std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(now.size(), planted.size() + 1);
    EXPECT_GT(std::filesystem::file_size(temp + "/" + added[0] + "/job1.pdf"), 0u);
  }
  const Outcome next = Shell(in_temp + print, true);
  ASSERT_EQ(next.status, 0) << next.out;
  EXPECT_FALSE(PdfPages(dir + "/p.pdf").empty());
  EXPECT_EQ(JobFolders(temp), planted);
  EXPECT_EQ(testsupport::ReadFile(dir + "/kept/file"), "kept");
}

}  // namespace report_reptool_test
