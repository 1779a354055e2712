// reptool build: a list template over a measurement table built into a
// prepared report, printed into a PDF and read back with pdftotext and pdfinfo;
// the rows, the page footers and the errors a user meets.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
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
  // at once, rather than adding empty pages without end.
  {
    class_test::TestWork work;
    frGlobals();
    RegisterStandardViews();
    TfrTemplate t;
    t.LoadFromFile(dir + "/list.frf", [](const AnsiString&) { return false; });
    for (const auto& view : t.Pages.Pages(0)->Objects) {
      // The rows stretch with the note, whose lines are each taller than a page.
      if (view->TypeCode == gtBand && view->FrameTyp == btMasterData) view->Flags |= flStretched;
      auto* memo = dynamic_cast<TfrMemoView*>(view.get());
      if (memo == nullptr || memo->Memo.Text().find("COMMENT") == AnsiString::npos) continue;
      memo->Flags |= flStretched;
      memo->LineSpacing = 5000;
    }
    t.SaveToFile(dir + "/tall.frf");
  }
  const Outcome tall = Shell("timeout 20 " + Tool("reptool") + " build '" + dir + "/tall.frf' --table '" + dir +
                                 "/m.dbf'" + out,
                             true);
  EXPECT_EQ(tall.status, 1) << tall.out;
  EXPECT_NE(tall.out.find("не помещается на странице"), std::string::npos) << tall.out;
  EXPECT_EQ(tall.out.find("pages="), std::string::npos) << tall.out;

  // A field the table lacks is the engine's error, shown with the object.
  ASSERT_EQ(Shell(Tool("reptool") + " template new '" + dir + "/bad.frf' --title T --heads X --fields NOSUCH").status,
            0);
  const Outcome run = Shell(Tool("reptool") + " build '" + dir + "/bad.frf' --table '" + dir + "/m.dbf'" + out, true);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_NE(run.out.find("Ошибка: Возникла ошибка при обработке выражения"), std::string::npos) << run.out;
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
    EXPECT_FALSE(std::filesystem::exists(dir + "/p.pdf"));
    std::filesystem::remove(dir + "/p.pdf");
  }
}

}  // namespace report_reptool_test
