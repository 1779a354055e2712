// The report component: its template kept in the form's stored description,
// loading with the messages the user sees, building in one and two passes
// (with and without the progress window), the build's events and errors, and
// the pages it leaves.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "report/fr_emf.h"
#include "report/fr_progr.h"
#include "report/fr_tmpl.h"
#include "tests/report/report_support.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/testsupport.h"
#include "report/fr_dbset.h"
#include "report/fr_preview.h"
#include "toolkit/core/filer.h"
#include "toolkit/db/memdataset.h"
#include "toolkit/ui/stdctrls.h"

namespace report_component_test {

using report_test::AddBand;
using report_test::AddObject;

// The texts of the objects of a built page, in their order.
std::vector<std::string> PageTexts(TfrEMFPages& pages, int index) {
  pages.ObjectsToPage(index);
  std::vector<std::string> texts;
  for (const auto& view : pages.Pages(index).Page->Objects) {
    std::string text;
    for (int i = 0; i < view->Memo.Count(); ++i) {
      if (i > 0) text += "\n";
      text += AnsiToUtf8(view->Memo.Strings(i));
    }
    std::erase(text, kLineEndMark);
    texts.push_back(text);
  }
  return texts;
}

std::vector<std::string> AllTexts(TfrEMFPages& pages) {
  std::vector<std::string> all;
  for (int i = 0; i < pages.Count(); ++i)
    for (const std::string& text : PageTexts(pages, i)) all.push_back(text);
  return all;
}

// A filer that keeps what the component declares for "ReportForm".
class CapturingFiler : public TFiler {
 public:
  void DefineProperty(const AnsiString&, TReaderProc, TWriterProc, bool) override {}
  void DefineBinaryProperty(const AnsiString& name, TStreamProc read, TStreamProc write, bool) override {
    if (name != "ReportForm") return;
    read_ = std::move(read);
    write_ = std::move(write);
  }
  std::string Written(TfrReport& report) {
    report.DeclareExtraProperties(*this);
    TMemoryStream bytes;
    write_(bytes);
    return std::string(bytes.Bytes());
  }
  void Read(TfrReport& report, const std::string& data) {
    report.DeclareExtraProperties(*this);
    TMemoryStream bytes;
    bytes.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    bytes.SetPosition(0);
    read_(bytes);
  }

 private:
  TStreamProc read_, write_;
};

// A form's table Dbf1 of `rows` records numbered N from 1 (with a blob field
// IMG holding `pictures`, one a row, when given), read by the record source
// frDBDataSet1 and a report,
// both of the form, the report without a progress window and with one
// master data band over the source.
struct FormWithReport {
  TComponent form{nullptr};
  TMemDataSet* table = nullptr;
  TfrReport* report = nullptr;
  TfrPage* page = nullptr;
  explicit FormWithReport(int rows, const std::vector<std::string>& pictures = {}) {
    table = new TMemDataSet(&form);
    table->SetName("Dbf1");
    table->FieldDefs().AppendNamedDef("N", ftInteger);
    if (!pictures.empty()) table->FieldDefs().AppendNamedDef("IMG", ftBlob);
    table->Activate();
    for (int n = 1; n <= rows; ++n) {
      table->StartAppend();
      table->FieldNamed("N")->SetIntegerValue(n);
      if (static_cast<size_t>(n) <= pictures.size() && !pictures[n - 1].empty())
        table->FieldNamed("IMG")->SetStringValue(pictures[n - 1]);
      table->CommitRecord();
    }
    auto* source = new TfrDBDataSet(&form);
    source->SetName("frDBDataSet1");
    source->SetDataSet(table);
    report = new TfrReport(&form);
    report->ShowProgress = false;
    page = report->Pages().Add();
    AddBand(*page, btMasterData, 60, 100, "Data", "frDBDataSet1");
  }
};

class ReportTest : public ::testing::Test {
 protected:
  ReportTest() {
    frGlobals();
    report.ShowProgress = false;
  }

  // A list: the title, a master data band over `rows` counted records whose
  // row prints LINE#, and a page footer "PAGE#/TOTALPAGES". Each row is 100
  // page pixels high, so a few rows fill a page.
  TfrPage* MakeList(int rows, const char* row_text = "[LINE#]") {
    TfrPage* page = report.Pages().Add();
    AddBand(*page, btReportTitle, 10, 30, "Title");
    AddObject(*page, gtMemo, 20, 10, 300, 30, "TitleMemo", "Заголовок");
    AddBand(*page, btMasterData, 60, 100, "Data", std::to_string(rows).c_str());
    AddObject(*page, gtMemo, 20, 60, 300, 100, "RowMemo", row_text);
    const int footer_top = page->Metrics.PageHeight - 100;
    AddBand(*page, btPageFooter, footer_top, 30, "Footer");
    AddObject(*page, gtMemo, 20, footer_top, 300, 30, "FooterMemo", "[PAGE#]/[TOTALPAGES]");
    return page;
  }

  // The footer texts of every built page.
  std::vector<std::string> Footers() {
    std::vector<std::string> found;
    for (const std::string& text : AllTexts(*report.EMFPages()))
      if (text.find('/') != std::string::npos) found.push_back(text);
    return found;
  }

  std::string TemplateBytes() {
    TMemoryStream bytes;
    report.SaveTemplate(bytes);
    return std::string(bytes.Bytes());
  }

  report_test::ReportWork work;
  TfrReport report{nullptr};
};

TEST_F(ReportTest, TheFormDescriptionHoldsTheTemplateOnlyWhenAsked) {
  MakeList(3);
  CapturingFiler filer;
  // Without StoreInDFM the property is the marker alone, and reading it
  // leaves the template as it is.
  EXPECT_EQ(filer.Written(report), std::string("\x19\0\0\0", 4));
  TfrReport empty(nullptr);
  filer.Read(empty, filer.Written(report));
  empty.FinishLoading();
  EXPECT_EQ(empty.Pages().Count(), 0);

  report.StoreInDFM = true;
  const std::string stored = filer.Written(report);
  ASSERT_GT(stored.size(), 8u);
  const std::string body = TemplateBytes();
  EXPECT_EQ(stored.substr(0, 4), std::string("\x19\0\0\0", 4));
  // The length and the template follow (equal but for the change date).
  EXPECT_EQ(stored.size(), 8 + body.size());

  TfrReport copy(nullptr);
  copy.StoreInDFM = true;
  filer.Read(copy, stored);
  // Parsed only once the form has finished loading.
  EXPECT_EQ(copy.Pages().Count(), 0);
  copy.FinishLoading();
  ASSERT_EQ(copy.Pages().Count(), 1);
  ASSERT_NE(copy.FindObject("rowmemo"), nullptr);
  EXPECT_EQ(copy.FindObject("RowMemo")->Memo.Strings(0), "[LINE#]");
}

TEST_F(ReportTest, AFormDescriptionCutShortIsRefused) {
  report.StoreInDFM = true;
  CapturingFiler filer;
  EXPECT_THROW(filer.Read(report, std::string("\x19\0\0\0\xff\0\0\0abc", 11)), EReadError);
  report.FinishLoading();
  EXPECT_EQ(report.Pages().Count(), 0);
}

TEST_F(ReportTest, TemplatesThatCannotBeReadAreReportedAndChangeNothing) {
  MakeList(3);
  testsupport::RecordingDialogs dialogs;
  const struct {
    std::string bytes;
  } cases[] = {
      {std::string("\x1a", 1)},                   // a version above 25
      {std::string("\x19\0\0\0\0\x05\0abc", 10)}, // cut short inside the printer name
  };
  for (const auto& c : cases) {
    TMemoryStream stream;
    stream.WriteBuffer(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
    stream.SetPosition(0);
    report.LoadTemplate(stream);
  }
  ASSERT_EQ(dialogs.boxes.size(), 2u);
  for (const auto& box : dialogs.boxes) {
    EXPECT_EQ(AnsiToUtf8(box.text), "Неверный FRF формат");
    EXPECT_EQ(AnsiToUtf8(box.caption), "Ошибка");
    EXPECT_EQ(box.flags & MB_ICONERROR, MB_ICONERROR);
  }
  EXPECT_EQ(report.Pages().Count(), 1);
  EXPECT_NE(report.FindObject("RowMemo"), nullptr);
}

// The engine's start brings its standard views: a template read right after
// it keeps every object. An object whose view nobody installed is reported by
// its class, not dropped.
TEST(ReportStart, StandardViewsComeWithTheEngineAndAMissingOneIsReported) {
  const std::string file = testsupport::TempDir("report_start_views") + "/list.frf";
  {
    report_test::ReportWork work;
    TfrReport report(nullptr);
    TfrPage* page = report.Pages().Add();
    AddBand(*page, btReportTitle, 10, 30, "Title");
    AddObject(*page, gtMemo, 20, 10, 300, 30, "TitleMemo", "Заголовок");
    report.SaveToFile(file);
  }
  auto object_names = [](TfrReport& report) {
    std::vector<std::string> names;
    for (int i = 0; i < report.Pages().Count(); ++i)
      for (const auto& view : report.Pages().Pages(i)->Objects) names.push_back(view->Name);
    return names;
  };
  const std::vector<std::string> expected{"Title", "TitleMemo"};
  auto forget_standard_views = [] {
    for (int code = gtMemo; code <= gtLine; ++code) SetBuiltInViewConstructor(code, {});
  };

  forget_standard_views();
  FreeGlobals();
  frGlobals();
  {
    testsupport::RecordingDialogs dialogs;
    TfrReport report(nullptr);
    report.LoadFromFile(file);
    EXPECT_EQ(object_names(report), expected);
    EXPECT_TRUE(dialogs.boxes.empty());
  }

  forget_standard_views();
  {
    testsupport::RecordingDialogs dialogs;
    TfrReport report(nullptr);
    report.LoadFromFile(file);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text,
              "Report contains the following non-plugged components:\rTfrBandView\rTfrMemoView\r"
              "You must include these components into your project.");
    EXPECT_EQ(AnsiToUtf8(dialogs.boxes[0].caption), "Ошибка");
  }
  RegisterStandardViews();
  FreeGlobals();
}

TEST_F(ReportTest, FindObjectSearchesThePagesInOrderIgnoringCase) {
  TfrPage* first = report.Pages().Add();
  TfrPage* second = report.Pages().Add();
  TfrView* a = AddObject(*first, gtMemo, 0, 0, 10, 10, "Alpha");
  TfrView* b = AddObject(*second, gtMemo, 0, 0, 10, 10, "Beta");
  AddObject(*second, gtMemo, 0, 0, 10, 10, "ALPHA");
  EXPECT_EQ(report.FindObject("alpha"), a);
  EXPECT_EQ(report.FindObject("BETA"), b);
  EXPECT_EQ(report.FindObject("Gamma"), nullptr);
}

TEST_F(ReportTest, ABuildLeavesTheTemplateAsItWasAndRepeatsItsPages) {
  MakeList(12);
  SetNowSource([] { return 46000.25; });
  const std::string before = TemplateBytes();
  ASSERT_TRUE(report.BuildReport());
  const int pages = report.EMFPages()->Count();
  ASSERT_GT(pages, 1);
  const std::vector<std::string> first = AllTexts(*report.EMFPages());
  EXPECT_EQ(TemplateBytes(), before);
  ASSERT_TRUE(report.BuildReport());
  EXPECT_EQ(report.EMFPages()->Count(), pages);
  EXPECT_EQ(AllTexts(*report.EMFPages()), first);
  SetNowSource({});
  // Every row once, in order.
  std::vector<std::string> rows;
  for (const std::string& text : first)
    if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos) rows.push_back(text);
  std::vector<std::string> expected;
  for (int i = 1; i <= 12; ++i) expected.push_back(std::to_string(i));
  EXPECT_EQ(rows, expected);
}

TEST_F(ReportTest, TotalPagesCountsTheFirstOfTwoPassesAndIsNeverStale) {
  MakeList(12);
  report.Template.TwoPassBuild = true;
  ASSERT_TRUE(report.BuildReport());
  const int n = report.EMFPages()->Count();
  ASSERT_GT(n, 1);
  std::vector<std::string> expected;
  for (int k = 1; k <= n; ++k) expected.push_back(std::to_string(k) + "/" + std::to_string(n));
  EXPECT_EQ(Footers(), expected);
  EXPECT_TRUE(report.Template.TwoPassBuild);

  // A one-pass build afterwards knows no total.
  report.Template.TwoPassBuild = false;
  ASSERT_TRUE(report.BuildReport());
  expected.clear();
  for (int k = 1; k <= report.EMFPages()->Count(); ++k) expected.push_back(std::to_string(k) + "/0");
  EXPECT_EQ(Footers(), expected);
}

TEST_F(ReportTest, AnErrorIsShownAndLeavesNoPages) {
  MakeList(3, "[NOSUCH]");
  testsupport::RecordingDialogs dialogs;
  EXPECT_FALSE(report.BuildReport());
  EXPECT_EQ(report.EMFPages()->Count(), 0);
  ASSERT_EQ(dialogs.boxes.size(), 1u);
  const std::string text = AnsiToUtf8(dialogs.boxes[0].text);
  EXPECT_EQ(text.rfind("Возникла ошибка при обработке выражения\r[NOSUCH]", 0), 0u) << text;
  EXPECT_NE(text.find("Объект: RowMemo\r"), std::string::npos) << text;
  EXPECT_NE(text.find("Переменная не определена: \"NOSUCH\""), std::string::npos) << text;
  EXPECT_EQ(AnsiToUtf8(dialogs.boxes[0].caption), "Ошибка");
  // The template is whole again and builds once the fault is gone.
  report.FindObject("RowMemo")->Memo.SetText("[LINE#]");
  EXPECT_TRUE(report.BuildReport());
  EXPECT_GT(report.EMFPages()->Count(), 0);
}

// A place program code put beyond what the template reader takes: the
// build refuses the template before changing it, naming the object, and the
// template builds once the place is mended.
TEST_F(ReportTest, ATemplateItsReaderWouldRefuseIsNotBuiltAndStaysAsItWas) {
  const struct {
    const char* what;
    int TfrView::*field;
    int value;
  } cases[] = {
      {"height", &TfrView::Height, kPageCoordinateLimit + 1},
      {"top", &TfrView::Top, kPageCoordinateLimit + 1},
      {"left", &TfrView::Left, -kPageCoordinateLimit - 1},
  };
  MakeList(3);
  SetNowSource([] { return 46000.25; });
  const std::string before = TemplateBytes();
  TfrView* row = report.FindObject("RowMemo");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int kept = row->*c.field;
    row->*c.field = c.value;
    testsupport::RecordingDialogs dialogs;
    EXPECT_FALSE(report.BuildReport());
    EXPECT_EQ(report.EMFPages()->Count(), 0);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_NE(dialogs.boxes[0].text.find("\"RowMemo\""), AnsiString::npos) << dialogs.boxes[0].text;
    // The same objects, as they were: the template was neither built nor read.
    EXPECT_EQ(report.FindObject("RowMemo"), row);
    row->*c.field = kept;
    EXPECT_EQ(TemplateBytes(), before);
  }
  EXPECT_TRUE(report.BuildReport());
  EXPECT_GT(report.EMFPages()->Count(), 0);
  SetNowSource({});
}

namespace {

// A text object whose reading fails while `failing` is set, as a read that
// runs out of memory does.
class FailingReadView : public TfrMemoView {
 public:
  static inline bool failing = false;
  FailingReadView() { TypeCode = gtAddIn; }
  const char* ClassName() const override { return "TfrFailingReadView"; }
  void ReadRecord(TStream& stream, int version) override {
    if (failing) throw std::bad_alloc();
    TfrMemoView::ReadRecord(stream, version);
  }
};

}  // namespace

// The template cannot be read back after its build: it is put back from the
// copy read before the build, and the build's run-time bands are freed with
// the changed template, while the record source they read is still there
// (the form frees the source before the report).
TEST_F(ReportTest, AReloadThatFailsPutsTheTemplateBackAndFreesTheBuildsBands) {
  ASSERT_TRUE(RegisterAddInViewClass("TfrFailingReadView", [] {
    return std::unique_ptr<TfrView>(std::make_unique<FailingReadView>());
  }));
  SetNowSource([] { return 46000.25; });
  {
    FormWithReport form(3);
    TfrReport* owned = form.report;
    TfrPage* page = form.page;
    auto failing = std::make_unique<FailingReadView>();
    failing->Name = "Failing";
    failing->SetBounds(20, 60, 300, 100);
    failing->Memo.Add("row [Dbf1.\"N\"]");
    page->Objects.push_back(std::move(failing));
    TMemoryStream before;
    owned->SaveTemplate(before);
    owned->OnEndDoc = [] { FailingReadView::failing = true; };
    testsupport::RecordingDialogs dialogs;
    const bool built = owned->BuildReport();
    FailingReadView::failing = false;
    EXPECT_TRUE(built);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(AllTexts(*owned->EMFPages()), (std::vector<std::string>{"row 1", "row 2", "row 3"}));
    TMemoryStream after;
    owned->SaveTemplate(after);
    EXPECT_EQ(std::string(after.Bytes()), std::string(before.Bytes()));
    // A second build reads the same rows: nothing of the first stayed bound.
    owned->OnEndDoc = nullptr;
    EXPECT_TRUE(owned->BuildReport());
    EXPECT_EQ(AllTexts(*owned->EMFPages()), (std::vector<std::string>{"row 1", "row 2", "row 3"}));
  }
  SetNowSource({});
  UnregisterAddInViewClass("TfrFailingReadView");
}

TEST_F(ReportTest, EventsOfABuild) {
  MakeList(12);
  std::vector<std::string> heard;
  report.OnBeginDoc = [&] { heard.push_back("begin"); };
  report.OnEndDoc = [&] { heard.push_back("end"); };
  report.OnBeginPage = [&](int n) { heard.push_back("page " + std::to_string(n)); };
  std::vector<int> progress;
  report.OnProgress = [&](int n) { progress.push_back(n); };
  int before_print = 0;
  report.OnBeforePrint = [&](TStrings* memo, TfrView* view) {
    if (view->Name != "TitleMemo") return;
    ++before_print;
    memo->SetText(Utf8ToAnsi("Изменён"));
  };
  ASSERT_TRUE(report.BuildReport());
  const int n = report.EMFPages()->Count();
  ASSERT_GT(n, 1);
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard.front(), "begin");
  EXPECT_EQ(heard.back(), "end");
  EXPECT_EQ(static_cast<int>(heard.size()), n + 2);
  EXPECT_EQ(before_print, 1);
  EXPECT_EQ(PageTexts(*report.EMFPages(), 0).front(), "Изменён");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), n);
}

// A text the handlers before printing leave as it was is expanded; one they
// change is printed as they left it, brackets and all, however they change it.
TEST_F(ReportTest, TheHandlersBeforePrintDecideWhetherTheTitleIsExpanded) {
  struct Case {
    const char* name;
    std::function<void(TStrings*)> handler;
    const char* printed;
  };
  const std::vector<Case> cases = {
      {"left alone", [](TStrings*) {}, "1"},
      {"set to the same text", [](TStrings* memo) { memo->SetText("[PAGE#]"); }, "1"},
      {"read only", [](TStrings* memo) { (void)memo->Text(); }, "1"},
      {"set to another", [](TStrings* memo) { memo->SetText("[LINE#]"); }, "[LINE#]"},
      {"a line added", [](TStrings* memo) { memo->Add("x"); }, "[PAGE#]\nx"},
      {"cleared and the same added", [](TStrings* memo) {
         memo->Clear();
         memo->Add("[PAGE#]");
       }, "1"},
      {"changed under a watch of its own", [](TStrings* memo) {
         static_cast<TStringList*>(memo)->OnChanging = [](TStringList*) {};
         memo->SetText("[LINE#]");
       }, "[LINE#]"},
      {"changed in an update", [](TStrings* memo) {
         memo->BeginUpdate();
         memo->SetStrings(0, "[LINE#]");
         memo->EndUpdate();
       }, "[LINE#]"},
  };
  MakeList(2);
  report.FindObject("TitleMemo")->Memo.SetText("[PAGE#]");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    report.OnBeforePrint = [&](TStrings* memo, TfrView* view) {
      if (view->Name == "TitleMemo") c.handler(memo);
    };
    ASSERT_TRUE(report.BuildReport());
    ASSERT_GT(report.EMFPages()->Count(), 0);
    EXPECT_EQ(PageTexts(*report.EMFPages(), 0).front(), c.printed);
  }
}

// A watch a handler sets on a text's lines stays with them: it hears the
// handlers' changes of every later row, and the printing's own.
TEST_F(ReportTest, AWatchSetOnTheLinesBeforePrintHearsTheLaterRows) {
  MakeList(3);
  int heard = 0, heard_in_handler = 0;
  bool watching = false, in_handler = false;
  report.OnBeforePrint = [&](TStrings* memo, TfrView* view) {
    if (view->Name != "RowMemo") return;
    if (!watching)
      static_cast<TStringList*>(memo)->OnChanging = [&](TStringList*) {
        ++heard;
        if (in_handler) ++heard_in_handler;
      };
    watching = true;
    in_handler = true;
    memo->SetText("x");
    in_handler = false;
  };
  ASSERT_TRUE(report.BuildReport());
  EXPECT_EQ(heard_in_handler, 3);
  EXPECT_GT(heard, heard_in_handler);
}

TEST_F(ReportTest, ASecondBuildWhileOneRunsIsRefused) {
  MakeList(3);
  bool inner = true;
  report.OnBeginDoc = [&] { inner = report.BuildReport(); };
  EXPECT_TRUE(report.BuildReport());
  EXPECT_FALSE(inner);
  EXPECT_GT(report.EMFPages()->Count(), 0);
  EXPECT_FALSE(report.Building());
}

TEST_F(ReportTest, StopReportEndsTheBuildButWithoutProgressWindowItCountsAsBuilt) {
  MakeList(40);
  report.FindObject("Data")->Script.SetText("if [LINE#] = 3 then STOPREPORT");
  EXPECT_TRUE(report.BuildReport());
  EXPECT_TRUE(report.Terminated);
  const int pages = report.EMFPages()->Count();
  // In the progress window a stop counts as cancelled; the pages built so far stay.
  report.ShowProgress = true;
  EXPECT_FALSE(report.BuildReport());
  EXPECT_EQ(report.EMFPages()->Count(), pages);
  report.ShowProgress = false;
  report.FindObject("Data")->Script.Clear();
  EXPECT_TRUE(report.BuildReport());
  EXPECT_LT(pages, report.EMFPages()->Count());
  FreeProgressForm();
}

TEST_F(ReportTest, BuiltPagesGoIntoAFileAndComeBack) {
  MakeList(12);
  ASSERT_TRUE(report.BuildReport());
  EXPECT_TRUE(report.BuiltHere);
  const std::string file = testsupport::TempDir("report_built_pages") + "/list.frp";
  report.SaveBuiltPages(file);
  TfrReport other(nullptr);
  other.BuiltHere = true;
  other.LoadBuiltPages(file);
  EXPECT_FALSE(other.BuiltHere);
  EXPECT_EQ(other.EMFPages()->Count(), report.EMFPages()->Count());
  EXPECT_EQ(AllTexts(*other.EMFPages()), AllTexts(*report.EMFPages()));
  EXPECT_THROW(other.LoadBuiltPages(file + ".missing"), EFOpenError);
  EXPECT_EQ(other.EMFPages()->Count(), report.EMFPages()->Count());
}

TEST_F(ReportTest, AMultipleReportBuildsOncePerRecordOfItsDataset) {
  MakeList(2);
  TfrUserDataset records(nullptr);
  records.SetRangeEnd(reCount);
  records.SetRangeEndCount(3);
  report.SetDataset(&records);
  ASSERT_TRUE(report.BuildReport());
  const int multiple = report.EMFPages()->Count();
  report.ReportType = rtMultiple;
  ASSERT_TRUE(report.BuildReport());
  EXPECT_EQ(report.EMFPages()->Count(), 3 * multiple);
  report.SetDataset(nullptr);
}

TEST_F(ReportTest, APageFlaggedSoContinuesOnThePreviousOne) {
  MakeList(1);
  TfrPage* second = report.Pages().Add();
  AddBand(*second, btReportTitle, 10, 30, "Title2");
  AddObject(*second, gtMemo, 20, 10, 300, 30, "Second", "Вторая");
  ASSERT_TRUE(report.BuildReport());
  EXPECT_EQ(report.EMFPages()->Count(), 2);
  // A build reloads the template: its pages are new objects afterwards.
  report.Pages().Pages(1)->PrintToPrevPage = true;
  ASSERT_TRUE(report.BuildReport());
  ASSERT_EQ(report.EMFPages()->Count(), 1);
  const std::vector<std::string> texts = PageTexts(*report.EMFPages(), 0);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Вторая"), texts.end());
}

TEST_F(ReportTest, TheProgressWindowShowsTheBuild) {
  MakeList(12);
  report.ShowProgress = true;
  report.Title = Utf8ToAnsi("Протокол");
  report.Template.TwoPassBuild = true;
  std::vector<std::string> lines;
  report.OnBeginPage = [&](int) { lines.push_back(AnsiToUtf8(frProgressForm()->Label1->Caption())); };
  ASSERT_TRUE(report.BuildReport());
  const int n = report.EMFPages()->Count();
  ASSERT_GT(n, 1);
  EXPECT_EQ(AnsiToUtf8(frProgressForm()->Caption()), "Подготовка отчета - Протокол");
  EXPECT_FALSE(frProgressForm()->Visible());
  // The second pass counts its pages against the first pass's total.
  ASSERT_EQ(static_cast<int>(lines.size()), 2 * n);
  EXPECT_EQ(lines.front().rfind("Выполняется 1-й проход:  ", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back().rfind("Формируется страница:  ", 0), 0u) << lines.back();
  const std::string total = " из " + std::to_string(n);
  EXPECT_EQ(lines.back().substr(lines.back().size() - total.size()), total) << lines.back();
  FreeProgressForm();
}

TEST_F(ReportTest, APictureBoundToABlobFieldShowsEachRowsPicture) {
  const std::vector<std::string> images = {"BM-first", "", "BM-third"};
  FormWithReport form(3, images);
  TfrReport* owned = form.report;
  TfrPage* page = form.page;
  AddObject(*page, gtPicture, 20, 60, 100, 90, "Picture1", "[Dbf1.\"IMG\"]");
  std::vector<std::string> seen;
  owned->OnBeforePrint = [&](TStrings*, TfrView* view) {
    seen.push_back(static_cast<TfrPictureView*>(view)->PictureData());
  };
  ASSERT_TRUE(owned->BuildReport());
  EXPECT_EQ(seen, images);
  std::vector<std::string> built;
  TfrEMFPages& pages = *owned->EMFPages();
  for (int i = 0; i < pages.Count(); ++i) {
    pages.ObjectsToPage(i);
    for (const auto& view : pages.Pages(i).Page->Objects)
      built.push_back(static_cast<TfrPictureView&>(*view).PictureData());
  }
  EXPECT_EQ(built, images);
}

TEST_F(ReportTest, ADestroyedDatasetOrPreviewIsForgotten) {
  auto* records = new TfrUserDataset(nullptr);
  auto* panel = new TfrPreview(nullptr);
  report.SetDataset(records);
  report.SetPreview(panel);
  EXPECT_EQ(report.Dataset(), records);
  EXPECT_EQ(report.Preview(), panel);
  records->Free();
  panel->Free();
  EXPECT_EQ(report.Dataset(), nullptr);
  EXPECT_EQ(report.Preview(), nullptr);
}

TEST_F(ReportTest, ThePreviewOpensOnlyOnBuiltPagesWithItsCaption) {
  // No pages: no window.
  report.BuildAndPreview();
  EXPECT_EQ(report.ComponentCount(), 0);

  MakeList(3);
  report.ModalPreview = false;
  const struct {
    const char* title;
    const char* caption;
  } cases[] = {{"", "Предварительный просмотр"}, {"Протокол", "Предварительный просмотр - Протокол"}};
  for (const auto& c : cases) {
    report.Title = Utf8ToAnsi(c.title);
    report.BuildAndPreview();
    ASSERT_EQ(report.ComponentCount(), 1) << c.title;
    auto* window = dynamic_cast<TfrPreviewForm*>(report.Components(0));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(AnsiToUtf8(window->Caption()), c.caption);
    EXPECT_TRUE(window->Visible());
    // The window took the pages along.
    EXPECT_EQ(report.EMFPages()->Count(), 0);
    EXPECT_GT(window->PageCount(), 0);
    window->Free();
  }
}

}  // namespace report_component_test
