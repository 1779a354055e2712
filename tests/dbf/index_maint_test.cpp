// Key maintenance as the table's record operations drive it: appends,
// updates, deletion marks, primary and unique tags, all tags of a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbf/dbf_idxfile.h"
#include "index_support.h"

namespace index_maint_test {

using namespace index_support;
using testsupport::ReadCalls;
using testsupport::TempDir;

namespace {

std::vector<uint8_t> Image(Indexed& t, int64_t n) {
  std::vector<uint8_t> record(size_t(t.table->RecordSize()));
  t.table->LockRecordForEdit(n, record.data());
  return record;
}

void SetText(Indexed& t, std::vector<uint8_t>& record, const char* field, const char* value) {
  t.table->EncodeField(*t.table->FindField(field), ftString, record.data(), value);
}

TEST(IndexMaint, PrimaryTagRefusesADuplicateAppendAndKeepsOtherTagsClean) {
  const std::string dir = TempDir("index_maint_primary");
  Indexed t(MakeTable(dir, {{"ID", 'C', 4, 0}, {"NAME", 'C', 8, 0}}, true), "t.mdx");
  t.index->CreateTag("NAME", "byname", {});
  t.index->CreateTag("ID", "byid", {ixPrimary});
  t.index->SetUpdateMode(true);
  t.Append({{"ID", "1"}, {"NAME", "x"}});
  t.Append({{"ID", "2"}, {"NAME", "y"}});
  try {
    t.Append({{"ID", "1"}, {"NAME", "z"}});
    FAIL() << "duplicate accepted";
  } catch (const EDbfError& e) {
    EXPECT_EQ(std::string(e.what()), "Key violation. (Key already present in file).\r\nIndex: BYID\r\nRecord=1 Key='1'.");
  }
  EXPECT_EQ(t.table->RecordCount(), 2);
  t.index->SelectTag("byname");
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{1, 2}));
}

TEST(IndexMaint, UniqueTagKeepsTheFirstHolderOnly) {
  const std::string dir = TempDir("index_maint_unique");
  Indexed t(MakeTable(dir, {{"K", 'C', 4, 0}}, true), "t.mdx");
  t.index->CreateTag("K", "k", {ixUnique});
  for (const char* k : {"b", "a", "b", "c"}) t.Append({{"K", k}});
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{2, 1, 4}));
  // Record 3 holds no entry; removing its key must not take record 1's.
  std::vector<uint8_t> record(size_t(t.table->RecordSize()));
  t.table->ReadRecordAt(3, record.data());
  t.index->DeleteRecordKey(3, record.data());
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{2, 1, 4}));
}

TEST(IndexMaint, UpdateMovesTheKeyOnlyWhenItChanges) {
  const std::string dir = TempDir("index_maint_update");
  Indexed t(MakeTable(dir, {{"K", 'C', 4, 0}, {"O", 'C', 4, 0}}, true), "t.mdx");
  t.index->CreateTag("K", "k", {});
  for (const char* k : {"a", "b", "c"}) t.Append({{"K", k}});
  std::vector<uint8_t> record = Image(t, 1);
  SetText(t, record, "K", "z");
  t.table->UpdateRecord(1, record.data());
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{2, 3, 1}));
  record = Image(t, 2);
  SetText(t, record, "O", "other");
  t.table->UpdateRecord(2, record.data());
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{2, 3, 1}));
}

TEST(IndexMaint, UpdateToAKeyAnotherRecordHoldsInAPrimaryTagChangesNothing) {
  const std::string dir = TempDir("index_maint_update_primary");
  Indexed t(MakeTable(dir, {{"K", 'C', 4, 0}}, true), "t.mdx");
  t.index->CreateTag("K", "k", {ixPrimary});
  for (const char* k : {"a", "b"}) t.Append({{"K", k}});
  std::vector<uint8_t> record = Image(t, 2);
  SetText(t, record, "K", "a");
  EXPECT_THROW(t.table->UpdateRecord(2, record.data()), EDbfError);
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{1, 2}));
  ASSERT_TRUE(t.index->GotoRecord(2));
}

TEST(IndexMaint, DeletionMarksDropKeysFromPrimaryTagsOnly) {
  const std::string dir = TempDir("index_maint_deleted");
  Indexed t(MakeTable(dir, {{"K", 'C', 4, 0}}, true), "t.mdx");
  t.index->CreateTag("K", "plain", {});
  t.index->CreateTag("K", "prim", {ixPrimary});
  t.index->SetUpdateMode(true);
  for (const char* k : {"a", "b"}) t.Append({{"K", k}});
  std::vector<uint8_t> record(size_t(t.table->RecordSize()));
  t.table->ReadRecordAt(1, record.data());
  t.table->RemoveRecordKeys(1, record.data());
  t.index->SelectTag("plain");
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{1, 2}));
  t.index->SelectTag("prim");
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{2}));
  t.Append({{"K", "a"}});  // the key is free again
  EXPECT_EQ(t.Order(), (std::vector<int64_t>{3, 2}));
}

TEST(IndexMaint, CurrentTagOnlyOrAllTags) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all ? "all tags" : "current tag");
    const std::string dir = TempDir("index_maint_mode");
    Indexed t(MakeTable(dir, {{"K", 'C', 4, 0}}, true), "t.mdx");
    t.index->CreateTag("K", "one", {});
    t.index->CreateTag("K", "two", {});
    t.index->SetUpdateMode(all);
    t.index->SelectTag("one");
    t.Append({{"K", "a"}});
    t.index->SelectTag("two");
    EXPECT_EQ(t.Order().size(), all ? 1u : 0u);
  }
}

TEST(IndexMaint, NewTagIsFilledFromTheTableAndSurvivesReopening) {
  const std::string dir = TempDir("index_maint_fill");
  const std::string table = MakeTable(dir, {{"K", 'C', 6, 0}}, true);
  {
    Indexed t(table, "t.mdx");
    for (int i = 0; i < 400; ++i) t.Append({{"K", std::to_string((i * 37) % 400)}});
    t.index->CreateTag("K", "late", {});
    t.index->SetUpdateMode(false);
    t.index->AddRecordsFromTable();
    t.Close();
  }
  Indexed t(table, "t.mdx", pmExclusiveOpen);
  const std::vector<int64_t> order = t.Order();
  ASSERT_EQ(order.size(), 400u);
  std::vector<uint8_t> record(size_t(t.table->RecordSize()));
  std::string previous;
  for (int64_t n : order) {
    t.table->ReadRecordAt(n, record.data());
    const std::string text = records_support::Text(*t.table, record, "K");
    EXPECT_LE(previous, text);
    previous = text;
  }
}

// Batches appended to a shared table with two tags: each file takes the
// keys of a batch in one change, its pages kept between keys, so the
// append reads far fewer pages than it inserts keys (one by one, every key
// reads its path down the tree again). The tags then hold every record in
// key order, and the file reopened reads the same.
TEST(IndexMaint, BatchesAppendedToASharedTableKeepTheirPagesBetweenKeys) {
  const std::string dir = TempDir("index_maint_batch");
  const std::string table = MakeTable(dir, {{"K", 'C', 8, 0}, {"N", 'N', 8, 0}}, true);
  {
    Indexed t(table, "t.mdx");
    t.index->CreateTag("K", "bytext", {});
    t.index->CreateTag("N", "bynumber", {ixDescending});
    t.Close();
  }
  constexpr int kRows = 3000, kBatch = 500;
  const auto text_of = [](int i) { return std::to_string((i * 7919) % 5003); };
  {
    // Shared as `dbftool append` opens it: the table and its index file.
    TDbfFile shared;
    shared.SetFileName(table);
    shared.SetMode(pmSharedOpen);
    shared.OpenAndReadHeader();
    auto file = std::make_unique<TIndexFile>(&shared);
    file->SetFileName(Indexed::ChangeFileExtOf(table, "t.mdx"));
    file->SetMode(pmSharedOpen);
    file->OpenIndexFile();
    TIndexFile* index = file.get();
    shared.AddIndexFile(std::move(file));
    ASSERT_TRUE(shared.NeedLocks() && index->NeedLocks());
    const size_t size = size_t(shared.RecordSize());
    std::vector<uint8_t> batch(size * kBatch);
    const long before = ReadCalls();
    ASSERT_GE(before, 0);
    for (int first = 0; first < kRows; first += kBatch) {
      for (int i = 0; i < kBatch; ++i) {
        uint8_t* record = batch.data() + size_t(i) * size;
        shared.InitRecord(record);
        const std::string text = text_of(first + i);
        shared.EncodeField(*shared.FindField("K"), ftString, record, text.c_str());
        const double n = first + i;
        shared.EncodeField(*shared.FindField("N"), ftFloat, record, &n);
      }
      size_t appended = 0;
      shared.AppendRecords(batch.data(), kBatch, &appended);
      ASSERT_EQ(appended, size_t(kBatch));
    }
    EXPECT_LT(ReadCalls() - before, kRows / 4) << "read calls for " << kRows << " rows with two tags";
    index->FlushPages();
    records_support::CloseTable(shared);
  }
  Indexed t(table, "t.mdx", pmExclusiveOpen);
  std::vector<uint8_t> record(size_t(t.table->RecordSize()));
  ASSERT_TRUE(t.index->SelectTag("bytext"));
  std::vector<int64_t> order = t.Order();
  ASSERT_EQ(order.size(), size_t(kRows));
  std::string previous;
  for (int64_t n : order) {
    t.table->ReadRecordAt(n, record.data());
    const std::string text = records_support::Text(*t.table, record, "K");
    EXPECT_EQ(text, text_of(int(n - 1)));
    EXPECT_LE(previous, text);
    previous = text;
  }
  ASSERT_TRUE(t.index->SelectTag("bynumber"));
  order = t.Order();
  ASSERT_EQ(order.size(), size_t(kRows));
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], int64_t(kRows - i)) << i;
  std::vector<std::string> faults, notes;
  t.table->CheckIntegrity(faults, notes);
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_TRUE(notes.empty()) << notes.front();
}

#ifndef NDEBUG
// A node that takes a child as its own without being the child's parent:
// the one way a test can hang a node below another that it does not name.
class AdoptingPage : public TMdxPage {
 public:
  using TMdxPage::TMdxPage;
  void TakeAsChild(std::unique_ptr<TIndexPage> child) { child_ = std::move(child); }
};

// The chain from a root to its leaf is the engine's own: a node below a node
// that does not hold it (split) or a child whose parent is another node
// (released) is caught where the chain is used.
TEST(IndexMaint, ABrokenNodeChainIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TIndexFile file(nullptr);
  EXPECT_DEATH(
      {
        TMdxPage root(&file, nullptr);
        TMdxPage stray(&file, &root);
        stray.Split();
      },
      "an index node hangs below a node that does not hold it");
  EXPECT_DEATH(
      {
        AdoptingPage root(&file, nullptr);
        root.TakeAsChild(std::make_unique<TMdxPage>(&file, nullptr));
      },
      "an index node's child hangs below another node");
}

// A node is written only to a page the file holds, ends at or has handed
// out: one inside the header or far past the end is an engine fault.
TEST(IndexMaint, ANodeWrittenOutsideTheFileIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = TempDir("index_maint_outside");
  const std::string table = MakeTable(dir, {{"K", 'C', 6, 0}}, true);
  for (const int64_t page : {int64_t(2), int64_t(1000)}) {
    SCOPED_TRACE(page);
    EXPECT_DEATH(
        {
          Indexed t(table, "t.mdx");
          t.index->CreateTag("K", "bykey", {});
          const std::vector<uint8_t> node(size_t(t.index->NodeSize()), 0);
          t.index->WriteNode(page, node.data());
        },
        "an index node written outside the file");
  }
}
#endif

}  // namespace

}  // namespace index_maint_test
