// The table's change number: it moves with everything that changes which
// records the set delivers, and stays while the cursor only walks, so that
// a count kept beside it is right without being asked for anew on every
// move.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dbf/dbf.h"
#include "tests/dbf/table2_support.h"
#include "tests/support/testsupport.h"

namespace table2_changes_test {

using table2_support::FilledTable;
using table2_support::kSevenRows;
using testsupport::TempDir;

// One scenario, run on a fresh kSevenRows table with the filter NB_TYPE=1 active; moves says
// whether Changes() must differ after op.
struct Case {
  const char* name;
  std::function<void(TDbf&)> op;
  bool moves;
  // The visible records after it (kSevenRows, four of kind 1, the filter
  // NB_TYPE=1 in force before).
  int visible;
};

TEST(TableChanges, TheNumberMovesWithWhatChangesTheVisibleRecords) {
  const Case cases[] = {
      {"walked", [](TDbf& t) { for (t.GoFirst(); !t.Eof(); t.GoNext()) {} t.GoLast(); t.Skip(-2); }, false, 4},
      {"counted", [](TDbf& t) { t.CountVisibleRecords(); }, false, 4},
      {"a bookmark taken and gone back to",
       [](TDbf& t) {
         t.GoLast();
         // The bookmark is taken on the last row and returned to after GoFirst, so only the cursor
         // moves.
         const TBookmark b = t.TakeBookmark();
         t.GoFirst();
         t.ReturnToBookmark(b);
       },
       false, 4},
      {"an edit given up",
       [](TDbf& t) {
         // The edit would hide the first visible row, but DiscardChanges drops it, so the count
         // stays 4 and the number stays.
         t.StartEdit();
         t.FieldNamed("NB_TYPE")->SetIntegerValue(0);
         t.DiscardChanges();
       },
       false, 4},
      {"a row appended",
       [](TDbf& t) {
         t.StartAppend();
         t.FieldNamed("NB_TYPE")->SetIntegerValue(1);
         t.CommitRecord();
       },
       true, 5},
      {"a row's kind edited",
       [](TDbf& t) {
         // The first visible row gets kind 0 and leaves the filter, so 4 visible becomes 3.
         t.StartEdit();
         t.FieldNamed("NB_TYPE")->SetIntegerValue(0);
         t.CommitRecord();
       },
       true, 3},
      {"a row deleted", [](TDbf& t) { t.DeleteCurrent(); }, true, 3},
      {"a deleted row recalled",
       [](TDbf& t) {
         // Deleted rows are shown so that GoFirst reaches the deleted row and RecallRecord brings
         // it back; hiding deleted rows again leaves 4 visible, yet the number has moved.
         t.DeleteCurrent();
         t.SetShowDeleted(true);
         t.GoFirst();
         t.RecallRecord();
         t.SetShowDeleted(false);
       },
       true, 4},
      {"deleted rows shown", [](TDbf& t) { t.DeleteCurrent(), t.SetShowDeleted(true); }, true, 4},
      {"packed", [](TDbf& t) { t.DeleteCurrent(), t.PackRecords(); }, true, 3},
      {"another filter", [](TDbf& t) { t.SetFilter("NB_TYPE=0"); }, true, 3},
      {"the filter lifted", [](TDbf& t) { t.SetFiltered(false); }, true, 7},
      {"the filter's options", [](TDbf& t) { t.SetFilterOptions(TFilterOptions{foCaseInsensitive}); }, true, 4},
      {"a filter event", [](TDbf& t) { t.SetOnFilterRecord([](TDataSet*, bool& accept) { accept = false; }); }, true,
       0},
      {"an index chosen",
       [](TDbf& t) {
         // Creating the tag alone keeps the order; choosing it with SetIndexName reorders the set
         // while the count stays 4.
         t.CreateIndexTag("byp", "P", {});
         t.SetIndexName("byp");
       },
       true, 4},
      {"closed", [](TDbf& t) { t.Deactivate(); }, true, 0},
      {"closed and opened", [](TDbf& t) { t.Deactivate(), t.Activate(); }, true, 4},
  };
  // Gives each case its own temporary folder, so no case sees another's edits, tags or deletions.
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = FilledTable(TempDir("changes" + std::to_string(++number)) + "/t.dbf", kSevenRows);
    t->SetFilter("NB_TYPE=1");
    t->SetFiltered(true);
    t->Activate();
    ASSERT_EQ(t->CountVisibleRecords(), 4);
    // Taken after activation and the first count, so only what op does is measured.
    const uint64_t before = t->Changes();
    c.op(*t);
    EXPECT_EQ(t->Changes() != before, c.moves);
    EXPECT_EQ(t->CountVisibleRecords(), c.visible);
    t->Deactivate();
  }
}

}  // namespace table2_changes_test
