// Index management through the table component, as the main window sorts
// its grids: temporary tags in the production index, index order under the
// record-kind filter, removal of the last tag, reopen with the tags.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/dbf/table2_support.h"
#include "toolkit/core/binary.h"

namespace table2_index_test {

using namespace table2_support;
using namespace testsupport;

uint8_t ProductionFlag(const std::string& file) { return uint8_t(ReadFile(file)[28]); }

struct SortCase {
  const char* filter;
  const char* field;
  TIndexOptions options;
  std::vector<int> order;  // N in index order
};

TEST(Table2Index, SortsAsTheMainWindowDoes) {
  const SortCase cases[] = {
      {"NB_TYPE=1", "P", {}, {3, 1, 6, 4}},
      {"NB_TYPE=1", "P", {ixDescending}, {4, 1, 6, 3}},
      {"NB_TYPE=0", "P", {}, {5, 2, 7}},
      {"NB_TYPE=0", "COMMENT", {}, {2, 5, 7}},
      {"NB_TYPE=1", "COMMENT", {ixDescending}, {6, 3, 1, 4}},
  };
  for (const SortCase& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " " + c.field);
    const std::string dir = TempDir("t2sort");
    const std::string file = dir + "/job.db", mdx = dir + "/job.mdx";
    auto t = FilledTable(file, kSevenRows);
    t->SetFilter(c.filter);
    t->SetFiltered(true);
    t->Activate();
    const std::vector<int> physical = Ns(*t);

    // Removing a tag that is not there changes nothing.
    t->SetIndexName("");
    t->RemoveIndex("tab1");
    EXPECT_FALSE(Exists(mdx));

    t->CreateIndexTag("tab1", c.field, c.options);
    ASSERT_TRUE(Exists(mdx));
    EXPECT_EQ(t->IndexNames(), std::vector<AnsiString>{"tab1"});
    EXPECT_EQ(Ns(*t), physical) << "creating a tag does not change the order";
    t->SetIndexName("tab1");
    EXPECT_EQ(t->IndexName(), "tab1");
    EXPECT_EQ(t->IndexFieldNames(), UpperCase(c.field));
    EXPECT_EQ(Ns(*t), c.order);
    t->RebuildAllIndexes();
    EXPECT_EQ(Ns(*t), c.order);
    t->Reload();
    EXPECT_EQ(Ns(*t), c.order);
    // A tag name is no index file: releasing it leaves the tag in use.
    t->ReleaseIndexFile("tab1");
    EXPECT_EQ(t->IndexName(), "tab1");
    EXPECT_EQ(Ns(*t), c.order);

    t->SetIndexName("");
    EXPECT_EQ(Ns(*t), physical);
    t->RemoveIndex("tab1");
    EXPECT_FALSE(Exists(mdx)) << "the last tag takes the file with it";
    EXPECT_TRUE(t->IndexNames().empty());
    t->Deactivate();
    EXPECT_EQ(ProductionFlag(file), 0);
  }
}

TEST(Table2Index, TwoTagsLiveSideBySideAndEditsKeepThemInOrder) {
  const std::string dir = TempDir("t2two");
  const std::string file = dir + "/job.db", mdx = dir + "/job.mdx";
  auto t = FilledTable(file, kSevenRows);
  t->SetFilter("NB_TYPE=1");
  t->SetFiltered(true);
  t->Activate();
  t->CreateIndexTag("tab1", "P", {});
  t->CreateIndexTag("tab2", "N", {ixDescending});
  t->SetIndexName("tab1");
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 1, 6, 4}));
  // Adding a tag while the cursor walks another keeps the cursor on its own.
  t->CreateIndexTag("tab3", "R", {});
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 1, 6, 4}));
  t->RemoveIndex("tab3");
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 1, 6, 4}));

  // An appended row and an edited key go to their places in the tag.
  t->StartAppend();
  t->FieldNamed("N")->SetIntegerValue(8);
  t->FieldNamed("NB_TYPE")->SetIntegerValue(1);
  t->FieldNamed("P")->SetFloatValue(0);
  t->CommitRecord();
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 8, 1, 6, 4}));
  t->GoFirst();
  t->StartEdit();
  t->FieldNamed("P")->SetFloatValue(1000);
  t->CommitRecord();
  EXPECT_EQ(Ns(*t), (std::vector<int>{8, 1, 6, 4, 3}));
  t->SetIndexName("tab2");
  EXPECT_EQ(Ns(*t), (std::vector<int>{8, 6, 4, 3, 1}));

  // Removing the tag in use falls back to physical order.
  t->RemoveIndex("tab2");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Ns(*t), (std::vector<int>{1, 3, 4, 6, 8}));
  EXPECT_TRUE(Exists(mdx)) << "tab1 is still in it";
  t->RemoveIndex("tab1");
  EXPECT_FALSE(Exists(mdx));
  t->Deactivate();
}

// A tag whose key is made of several fields moves a row when an edit
// changes any of them, the last as much as the first, and leaves it where
// it is for an edit of another field.
TEST(Table2Index, AnEditMovesItsRowWhenAnyFieldOfTheKeyChanges) {
  const struct {
    const char* edit;
    std::function<void(TDbf&)> change;
    std::vector<int> order;  // N in the tag's order after the edit
  } cases[] = {
      {"the key's last field", [](TDbf& t) { t.FieldNamed("P")->SetFloatValue(40); }, {3, 1, 2}},
      {"the key's first field", [](TDbf& t) { t.FieldNamed("COMMENT")->SetStringValue("y"); }, {3, 1, 2}},
      {"a field outside the key", [](TDbf& t) { t.FieldNamed("R")->SetFloatValue(99); }, {2, 3, 1}},
  };
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.edit);
    const std::string dir = TempDir("t2keys" + std::to_string(++number));
    auto t = FilledTable(dir + "/job.db", {{1, 0, 30, 1, "x"}, {2, 0, 10, 2, "x"}, {3, 0, 20, 3, "x"}});
    t->Activate();
    t->CreateIndexTag("tab1", "SUBSTR(COMMENT,1,5)+STR(P,6,1)", {});
    t->SetIndexName("tab1");
    ASSERT_EQ(Ns(*t), (std::vector<int>{2, 3, 1}));
    t->GoFirst();
    t->StartEdit();
    c.change(*t);
    t->CommitRecord();
    EXPECT_EQ(Ns(*t), c.order);
    t->Deactivate();
  }
}

TEST(Table2Index, ReopenFindsTheTagsAndForgetsAMissingOne) {
  const std::string dir = TempDir("t2reopen");
  const std::string file = dir + "/job.db", mdx = dir + "/job.mdx";
  auto t = FilledTable(file, kSevenRows);
  t->Activate();
  t->CreateIndexTag("tab1", "P", {});
  t->SetIndexName("tab1");
  t->Deactivate();
  EXPECT_EQ(ProductionFlag(file), 1);
  EXPECT_EQ(t->IndexDefs().Count(), 0) << "tags read from the file leave with the close";

  t->Activate();
  ASSERT_EQ(t->IndexDefs().Count(), 1);
  EXPECT_EQ(t->IndexDefs().Items(0)->IndexFile(), "TAB1");
  EXPECT_TRUE(t->IndexDefs().Items(0)->FromFile());
  EXPECT_EQ(t->IndexName(), "tab1");
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 5, 2, 7, 1, 6, 4}));
  // IndexFieldNames chooses the tag by its expression.
  t->SetIndexFieldNames("p");
  EXPECT_EQ(t->IndexName(), "TAB1");
  t->SetIndexFieldNames("R");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Ns(*t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  t->Deactivate();

  // The application deletes the index file after closing; the next open
  // forgets the link and a stored name of a vanished tag gives physical order.
  ASSERT_EQ(::unlink(mdx.c_str()), 0);
  t->SetIndexName("tab1");
  t->Activate();
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_EQ(Ns(*t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  t->Deactivate();
  EXPECT_EQ(ProductionFlag(file), 0);
}

TEST(Table2Index, IndexOperationsNeedAnOpenTable) {
  const std::string dir = TempDir("t2closed");
  auto t = FilledTable(dir + "/job.db", kSevenRows);
  EXPECT_THROW(t->CreateIndexTag("tab1", "P", {}), EDatabaseError);
  EXPECT_THROW(t->RemoveIndex("tab1"), EDatabaseError);
  EXPECT_THROW(t->ReleaseIndexFile("tab1"), EDatabaseError);
  EXPECT_FALSE(Exists(dir + "/job.mdx"));
}

TEST(Table2Index, ABadKeyExpressionLeavesNoTagBehind) {
  const std::string dir = TempDir("t2bad");
  const std::string file = dir + "/job.db", mdx = dir + "/job.mdx";
  auto t = FilledTable(file, kSevenRows);
  t->Activate();
  EXPECT_NO_THROW(t->CreateIndexTag("tab1", "NO_SUCH_FIELD", {}));
  EXPECT_TRUE(t->IndexNames().empty());
  EXPECT_FALSE(Exists(mdx));
  // With another tag present the file stays and keeps that tag.
  t->CreateIndexTag("tab1", "P", {});
  EXPECT_NO_THROW(t->CreateIndexTag("tab2", "P +", {}));
  EXPECT_EQ(t->IndexNames(), std::vector<AnsiString>{"tab1"});
  t->SetIndexName("tab1");
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 5, 2, 7, 1, 6, 4}));
  t->Deactivate();
  EXPECT_TRUE(Exists(mdx));
  EXPECT_EQ(ProductionFlag(file), 1);
}

TEST(Table2Index, SeparateIndexFileIsCreatedReleasedAndDeleted) {
  const std::string dir = TempDir("t2ndx");
  const std::string file = dir + "/job.db", ndx = dir + "/byp.ndx";
  auto t = FilledTable(file, kSevenRows);
  t->Activate();
  t->CreateIndexTag("byp.ndx", "P", {});
  ASSERT_TRUE(Exists(ndx));
  t->SetIndexName("byp.ndx");
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 5, 2, 7, 1, 6, 4}));
  t->ReleaseIndexFile("byp.ndx");
  EXPECT_EQ(t->IndexName(), "");
  EXPECT_TRUE(Exists(ndx)) << "released, not deleted";
  EXPECT_EQ(Ns(*t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // Opened again through the definitions and then removed with its file.
  TDbfIndexDef* def = t->IndexDefs().Add();
  def->SetIndexFile("byp.ndx");
  def->SetSortField("p");
  t->Deactivate();
  t->Activate();
  t->SetIndexName("byp.ndx");
  EXPECT_EQ(Ns(*t), (std::vector<int>{3, 5, 2, 7, 1, 6, 4}));
  t->RemoveIndex("byp.ndx");
  EXPECT_FALSE(Exists(ndx));
  EXPECT_EQ(Ns(*t), (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  t->Deactivate();
  EXPECT_EQ(ProductionFlag(file), 0) << "a separate index file is no production index";
}

// The main window's sort builds the new tag once; its files must come out
// as a creation followed by a rebuild of every index makes them.
TEST(Table2Index, ATagMadeWithTheRebuildLeavesTheFilesOfCreateThenRebuild) {
  std::vector<Row> rows;
  static const char* const kComments[] = {"c", "a", "e", "b", "d"};
  for (int i = 0; i < 700; ++i)
    rows.push_back({i + 1, i % 2, double((i * 7919) % 1000) / 8 - 20, double(i % 13), kComments[i % 5]});
  struct Case {
    const char* name;
    std::function<void(TDbf&)> before;
    const char* tag;
    const char* field;
    TIndexOptions options;
  };
  auto append = [](TDbf& t, int n, double p) {
    t.StartAppend();
    t.FieldNamed("N")->SetIntegerValue(n);
    t.FieldNamed("P")->SetFloatValue(p);
    t.CommitRecord();
  };
  const Case cases[] = {
      {"first tag", [](TDbf&) {}, "tab1", "P", {}},
      {"beside a tag kept up by edits",
       [&](TDbf& t) {
         t.CreateIndexTag("tab2", "N", {ixDescending});
         for (int i = 0; i < 300; ++i) append(t, 1000 + i, i * 0.25);
       },
       "tab1", "P", {ixDescending}},
      {"over a tag of the same name", [](TDbf& t) { t.CreateIndexTag("tab1", "COMMENT", {}); }, "tab1", "P", {}},
      {"with deleted rows and a separate index file",
       [](TDbf& t) {
         t.CreateIndexTag("byr.ndx", "R", {});
         t.GoFirst();
         for (int i = 0; i < 40; ++i) {
           t.RemoveRecord();
           t.GoNext();
         }
       },
       "tab2", "COMMENT", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string files[2][3];
    int current[2] = {0, 0};
    std::vector<int> order[2];
    for (int way = 0; way < 2; ++way) {
      const std::string dir = TempDir("t2once");
      const std::string file = dir + "/job.db";
      auto t = FilledTable(file, rows);
      t->Activate();
      c.before(*t);
      t->GoFirst();
      for (int i = 0; i < 123; ++i) t->GoNext();
      t->SetIndexName("");
      t->RemoveIndex(c.tag);
      if (way == 0) {
        t->CreateIndexTag(c.tag, c.field, c.options);
        t->SetIndexName(c.tag);
        t->RebuildAllIndexes();
      } else {
        t->CreateIndexTagRebuildingAll(c.tag, c.field, c.options);
        t->SetIndexName(c.tag);
      }
      t->Reload();
      current[way] = t->FieldNamed("N")->GetIntegerValue();
      order[way] = Ns(*t);
      t->Deactivate();
      files[way][0] = ReadFile(file);
      files[way][1] = ReadFile(dir + "/job.mdx");
      files[way][2] = Exists(dir + "/byr.ndx") ? ReadFile(dir + "/byr.ndx") : std::string();
    }
    EXPECT_EQ(current[0], current[1]);
    EXPECT_EQ(order[0], order[1]);
    EXPECT_EQ(order[1].size(), rows.size() + (c.name[0] == 'b' ? 300 : 0) - (c.name[0] == 'w' ? 40 : 0));
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(files[0][f] == files[1][f]) << "file " << f << " differs";
    EXPECT_FALSE(files[1][1].empty());
  }
}

// The records the set delivers, taken without the walk: in a tag's order
// the order comes from the tag and the records are read in the file's
// order, and the result is that of the walk whatever hides a record.
struct VisibleCase {
  const char* name;
  bool sorted;  // by P
  const char* filter;
  bool odd_only;  // an OnFilterRecord handler passes odd N only
  std::vector<int> deleted;
  bool show_deleted;
  std::vector<int64_t> expected;
};

TEST(Table2Index, VisibleRecordNumbersAreThoseTheWalkDelivers) {
  const VisibleCase cases[] = {
      {"file order, rows deleted", false, "", false, {2, 6}, false, {1, 3, 4, 5, 7}},
      {"file order, filtered", false, "NB_TYPE=1", false, {}, false, {1, 3, 4, 6}},
      {"sorted", true, "", false, {}, false, {3, 5, 2, 7, 1, 6, 4}},
      {"sorted, filtered", true, "NB_TYPE=1", false, {}, false, {3, 1, 6, 4}},
      {"sorted, filtered, a row passing deleted", true, "NB_TYPE=1", false, {6}, false, {3, 1, 4}},
      {"sorted, rows deleted", true, "", false, {2, 6}, false, {3, 5, 7, 1, 4}},
      {"sorted, rows deleted and shown", true, "", false, {2, 6}, true, {3, 5, 2, 7, 1, 6, 4}},
      {"sorted, a handler filtering", true, "", true, {}, false, {3, 5, 7, 1}},
      {"sorted, a handler and an expression filtering", true, "NB_TYPE=0", true, {}, false, {5, 7}},
  };
  for (const VisibleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = TempDir("t2visible");
    auto t = FilledTable(dir + "/job.db", kSevenRows);
    t->Activate();
    for (int n : c.deleted) {
      t->ReturnToBookmark(TDbf::RecordBookmark(n));
      ASSERT_EQ(t->FieldNamed("N")->GetIntegerValue(), n);
      t->DeleteCurrent();
    }
    if (c.sorted) {
      t->CreateIndexTag("tab1", "P", {});
      t->SetIndexName("tab1");
    }
    t->SetShowDeleted(c.show_deleted);
    if (c.odd_only)
      t->SetOnFilterRecord(
          [&t](TDataSet*, bool& accept) { accept = t->FieldNamed("N")->GetIntegerValue() % 2 == 1; });
    t->SetFilter(c.filter);
    t->SetFiltered(c.odd_only || *c.filter != 0);
    std::vector<int64_t> walked;
    for (t->GoFirst(); !t->Eof(); t->GoNext()) walked.push_back(t->PhysicalRecNo());
    EXPECT_EQ(walked, c.expected);
    // Left on a row in the middle: the position stays.
    t->GoFirst();
    t->GoNext();
    const int64_t on = t->PhysicalRecNo();
    EXPECT_EQ(t->VisibleRecordNumbers(), c.expected);
    EXPECT_EQ(t->CountVisibleRecords(), int(c.expected.size()));
    EXPECT_EQ(t->PhysicalRecNo(), on);
    t->GoNext();
    const std::vector<int64_t> rest(c.expected.begin() + 2, c.expected.end());
    std::vector<int64_t> after;
    for (; !t->Eof(); t->GoNext()) after.push_back(t->PhysicalRecNo());
    EXPECT_EQ(after, rest) << "the walk goes on from where it was";
    t->SetOnFilterRecord(nullptr);
    t->Deactivate();
  }
}

}  // namespace table2_index_test
