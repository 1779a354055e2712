// The report engine's components that hold others they do not own: when the
// held one goes, by whichever way, the holder reads nullptr, lets go of what
// it had from it and keeps working with a new one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <functional>
#include <string>

#include "report/fr_dbset.h"
#include "report/fr_globals.h"
#include "report/fr_preview.h"
#include "report/fr_report.h"
#include "tests/report/preview_support.h"
#include "tests/support/held.h"
#include "toolkit/db/memdataset.h"

namespace {

using testsupport::Held;
using testsupport::THeldEnd;

// An open one-column table with rows 1..count.
TMemDataSet* Numbers(TComponent* owner, int count) {
  auto* ds = new TMemDataSet(owner);
  ds->FieldDefs().AppendNamedDef("N", ftInteger);
  // The table's one column N is defined before activation, and each loop turn appends one
  // committed record, so a count of 3 gives rows N = 1, 2, 3.
  ds->Activate();
  for (int i = 1; i <= count; ++i) {
    ds->StartAppend();
    ds->FieldNamed("N")->SetIntegerValue(i);
    ds->CommitRecord();
  }
  return ds;
}

// The N of every record the report data set walks.
std::vector<int> Walk(TfrDBDataSet& source) {
  std::vector<int> seen;
  // Walk opens and closes the report data set itself, so each call reads again from the first
  // record; the cases expect Open to throw EDSError when no data set is held.
  source.Open();
  for (source.First(); !source.Eof(); source.Next()) seen.push_back(source.GetDataSet()->FieldNamed("N")->GetIntegerValue());
  source.Close();
  return seen;
}


// Each case gets a THeldEnd that tells Held how its component goes, so one body serves every way
// of ending it.
const testsupport::THolderCase kHolders[] = {
    {"a report data set's data set",
     [](THeldEnd end) {
       TfrDBDataSet source(nullptr);
       source.SetName("frDBDataSet1");
       // The owner passed to the factory comes from Held, which then ends the data set in the
       // chosen way at ds.End().
       Held<TMemDataSet> ds(end, [](TComponent* owner) { return Numbers(owner, 3); });
       source.SetDataSet(ds.get());
       ASSERT_EQ(Walk(source), (std::vector<int>{1, 2, 3}));
       // After End the holder must read nullptr, and a fresh two-row table set afterwards walks
       // only its own rows.
       ds.End();
       EXPECT_EQ(source.DataSet(), nullptr);
       EXPECT_THROW(source.Open(), EDSError);
       std::unique_ptr<TMemDataSet> next(Numbers(nullptr, 2));
       source.SetDataSet(next.get());
       EXPECT_EQ(Walk(source), (std::vector<int>{1, 2}));
     }},
    {"a report data set's data source",
     [](THeldEnd end) {
       // The table outlives the case and is not held; only the data source between it and the
       // report data set goes.
       std::unique_ptr<TMemDataSet> table(Numbers(nullptr, 3));
       TfrDBDataSet source(nullptr);
       source.SetName("frDBDataSet1");
       Held<TDataSource> ds(end, [&](TComponent* owner) {
         auto* s = new TDataSource(owner);
         s->SetDataSet(table.get());
         return s;
       });
       source.SetDataSource(ds.get());
       ASSERT_EQ(Walk(source), (std::vector<int>{1, 2, 3}));
       ds.End();
       EXPECT_EQ(source.DataSource(), nullptr);
       EXPECT_THROW(source.Open(), EDSError);
       // The replacement source points at the same table, so walking again gives the same three
       // rows.
       TDataSource next(nullptr);
       next.SetDataSet(table.get());
       source.SetDataSource(&next);
       EXPECT_EQ(Walk(source), (std::vector<int>{1, 2, 3}));
     }},
    {"a report's data set",
     [](THeldEnd end) {
       TfrReport report(nullptr);
       report.ShowProgress = false;
       // The helper is given the getter, the setter and a factory for the held kind, and the
       // report must then still work with what replaced it.
       testsupport::ExpectForgottenAndReplaced<TfrReport, TfrDataset>(
           end, report, &TfrReport::Dataset, &TfrReport::SetDataset,
           [](TComponent* owner) { return new TfrDBDataSet(owner); });
       // After the data set is replaced, one added page must still build into exactly one prepared
       // page.
       report.Pages().Add();
       EXPECT_TRUE(report.BuildReport());
       EXPECT_EQ(report.EMFPages()->Count(), 1);
     }},
    {"a report's preview panel",
     [](THeldEnd end) {
       TfrReport report(nullptr);
       testsupport::ExpectForgottenAndReplaced<TfrReport, TfrPreview>(
           end, report, &TfrReport::Preview, &TfrReport::SetPreview,
           [](TComponent* owner) { return new TfrPreview(owner); });
     }},
    {"a preview window's report",
     [](THeldEnd end) {
       preview_test::ScopedSettings settings("held_preview");
       frGlobals();
       TfrPreviewForm form(nullptr);
       form.SetWindowState(wsNormal);
       form.SetBounds(0, 0, 900, 700);
       Held<TfrReport> report(end, [](TComponent* owner) {
         auto* r = new TfrReport(owner);
         r->ModalPreview = false;
         preview_test::AddNumberedPages(*r->EMFPages(), 3);
         return r;
       });
       // ShowPages hands the report's three built pages to the window; processEvents runs pending
       // events before the count is checked.
       form.ShowPages(report.get());
       QApplication::processEvents();
       ASSERT_EQ(form.PageCount(), 3);
       report.End();
       // The lent pages named the report: they went with it, and the window
       // paints without them.
       EXPECT_EQ(form.EMFPages(), nullptr);
       EXPECT_EQ(form.PageCount(), 0);
       // grab paints the page box, so drawing is exercised while the window holds no pages.
       form.PBox->Widget()->grab();
       TfrReport next(nullptr);
       next.ModalPreview = false;
       preview_test::AddNumberedPages(*next.EMFPages(), 2);
       // A second report's two pages show in the same window, so the form keeps working after
       // losing the first.
       form.ShowPages(&next);
       QApplication::processEvents();
       EXPECT_EQ(form.PageCount(), 2);
       form.PBox->Widget()->grab();
     }},
};

// RunForEveryEnd runs each holder case once for each way a held component can end.
TEST(HeldComponents, TheReportsHoldersForgetWhatGoesAndKeepWorking) {
  testsupport::RunForEveryEnd(kHolders);
}

}  // namespace
