// The table component: writing fields, posting edited and new records,
// cancelling, deleting, and the record lock between two openers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dbf/dbf.h"
#include "dbf/dbf_str.h"
#include "tests/dbf/dbftool_support.h"
#include "tests/dbf/table_support.h"
#include "tests/support/small_disk.h"
#include "toolkit/core/binary.h"

namespace table_edit_test {

using namespace table_support;
using namespace testsupport;

// The header size counts a 32-byte file header, one 32-byte descriptor for each of the three
// fields and one terminator byte; data records start right after it.
constexpr size_t kHeader = 32 + 3 * 32 + 1;
// A record is one deletion-flag byte plus the field widths: N takes 4, NAME 8 and KIND 2, so 1 + 4
// + 8 + 2 = 15, the same layout the translation test builds by hand.
constexpr size_t kRecord = 15;

// Record n (1-based) of a table file of table_support::kFields.
std::string RecordBytes(const std::string& bytes, int n) { return bytes.substr(kHeader + kRecord * size_t(n - 1), kRecord); }

// Editing the second row must overwrite its 15 bytes where they stand; cancelling a later edit
// must leave both the buffer and the file as the last post wrote them.
TEST(TableEdit, PostWritesTheRecordInPlaceAndCancelRestoresIt) {
  const std::string dir = TempDir("edit");
  const std::string file = WriteTable(dir, {Rec(1, "a", 0), Rec(2, "b", 0), Rec(3, "c", 0)});
  auto t = Table(file);
  t->Activate();
  t->GoNext();
  t->StartEdit();
  t->FieldNamed("NAME")->SetStringValue("bee");
  t->FieldNamed("KIND")->SetIntegerValue(7);
  t->CommitRecord();
  EXPECT_EQ(t->FieldNamed("NAME")->GetStringValue(), "bee");
  // The record number stays 2 after the post, so the post rewrote the record in place and did not
  // move the cursor to a new one.
  EXPECT_EQ(t->GetSequenceNo(), 2);
  EXPECT_EQ(RecordBytes(ReadFile(file), 2), Rec(2, "bee", 7));

  t->StartEdit();
  t->FieldNamed("NAME")->SetStringValue("gone");
  t->DiscardChanges();
  EXPECT_EQ(t->FieldNamed("NAME")->GetStringValue(), "bee");
  EXPECT_EQ(RecordBytes(ReadFile(file), 2), Rec(2, "bee", 7));
  t->Deactivate();
  // After the edit and the cancel the file still holds three records and the end-of-file byte, so
  // nothing was appended.
  EXPECT_EQ(ReadFile(file).size(), kHeader + 3 * kRecord + 1);
}

// With the filter KIND=0 in force, three new rows are posted: appended, inserted, appended. Each
// is checked to land at the file's end in the order posted.
TEST(TableEdit, NewRecordsGoToTheEndWhetherInsertedOrAppended) {
  const std::string dir = TempDir("append");
  const std::string file = WriteTable(dir, {Rec(1, "a", 0), Rec(2, "b", 1)});
  auto t = Table(file);
  t->SetFilter("KIND=0");
  t->SetFiltered(true);
  t->Activate();
  const struct {
    bool insert;
    int n, kind;
    const char* name;
  } rows[] = {{false, 3, 0, "c"}, {true, 4, 0, "d"}, {false, 5, 1, "e"}};
  for (const auto& r : rows) {
    if (r.insert)
      t->StartInsert();
    else
      t->StartAppend();
    t->FieldNamed("N")->SetIntegerValue(r.n);
    t->FieldNamed("NAME")->SetStringValue(r.name);
    t->FieldNamed("KIND")->SetIntegerValue(r.kind);
    t->CommitRecord();
    // Each post returns the set to browse mode, whether the row began as an insert or as an
    // append.
    EXPECT_EQ(t->CurrentMode(), dsBrowse);
  }
  // The row of kind 1 is stored but not shown.
  EXPECT_EQ(t->FieldNamed("NAME")->GetStringValue(), "d");
  // Row "e" has KIND 1, so the filter hides it, and the set stays on "d", the last row posted that
  // passes.
  EXPECT_EQ(Column(*t), (Names{"a", "c", "d"}));
  t->Deactivate();
  const std::string bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), kHeader + 5 * kRecord + 1);
  // The header's little-endian record count at offset 4 must follow the two appends and one
  // insert: 2 + 3 = 5.
  EXPECT_EQ(GetLE32(bytes.data() + 4), 5u);
  EXPECT_EQ(RecordBytes(bytes, 3), Rec(3, "c", 0));
  EXPECT_EQ(RecordBytes(bytes, 4), Rec(4, "d", 0));
  EXPECT_EQ(RecordBytes(bytes, 5), Rec(5, "e", 1));
  // The file ends with the 0x1A end-of-file marker, after the last record.
  EXPECT_EQ(bytes.back(), '\x1A');
}

// N is 4 characters wide with no decimals, so 12345 needs five digits and the setter must throw
// before anything reaches the buffer or the file.
TEST(TableEdit, AValueThatDoesNotFitIsRefusedAndNothingIsStored) {
  const std::string dir = TempDir("overflow");
  const std::string file = WriteTable(dir, {Rec(1, "a", 0)});
  auto t = Table(file);
  t->Activate();
  t->StartAppend();
  t->FieldNamed("NAME")->SetStringValue("ok");
  try {
    t->FieldNamed("N")->SetIntegerValue(12345);
    // Reaching this line means the setter took the value without throwing.
    ADD_FAILURE() << "a five-digit number went into N 4.0";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Value does not fit field \"N\" of 4 characters.");
  }
  t->DiscardChanges();
  // Discarding the pending append leaves only the original row, and the file size check below
  // shows nothing was written.
  EXPECT_EQ(Column(*t), (Names{"a"}));
  t->Deactivate();
  EXPECT_EQ(ReadFile(file).size(), kHeader + kRecord + 1);
}

// A currency typed as text is stored digit for digit, the ends of the range
// included, and reads back as typed.
TEST(TableEdit, CurrencyTextReachesTheEndsOfTheRange) {
  // The Russian settings use a comma as the decimal separator, which is why every typed and shown
  // value uses "," and not ".".
  ScopedFormatSettings russian(TFormatSettings::Russian());
  const std::string dir = TempDir("currency");
  const std::string file = dir + "/c.dbf";
  // A table with one 8-byte currency field V, so each record is 1 flag byte plus 8 value bytes.
  WriteFile(file, dbf_fixtures::RawTable(0x30, 0xC9, {{"V", 'Y', 8, 4}}));
  const struct {
    const char* typed;
    int64_t stored;
    const char* shown;
  } cases[] = {
      {"922337203685477,5807", INT64_MAX, "922337203685477,5807"},
      {"-922337203685477,5808", INT64_MIN, "-922337203685477,5808"},
      {"922337203685477,5806", INT64_MAX - 1, "922337203685477,5806"},
      {"-922337203685477,5807", INT64_MIN + 1, "-922337203685477,5807"},
      {"0,00015", 2, "0,0002"},
      {"-0", 0, "0"},
  };
  auto t = Table(file);
  t->Activate();
  for (const auto& c : cases) {
    t->StartAppend();
    t->FieldNamed("V")->SetStringValue(c.typed);
    t->CommitRecord();
  }
  // One unit past either end of the signed 64-bit range must be refused, and the discarded append
  // must leave no record behind.
  for (const char* past : {"922337203685477,5808", "-922337203685477,5809"}) {
    SCOPED_TRACE(past);
    t->StartAppend();
    EXPECT_THROW(t->FieldNamed("V")->SetStringValue(past), Exception);
    t->DiscardChanges();
  }
  std::vector<std::string> shown;
  // The values shown are collected before the table closes, to be checked against the bytes on
  // disk.
  for (t->GoFirst(); !t->Eof(); t->GoNext()) shown.push_back(t->FieldNamed("V")->GetStringValue());
  t->Deactivate();
  const std::string bytes = ReadFile(file);
  // The little-endian header length at offset 8 is read from the file, so the test does not need
  // the raw table's field layout.
  const size_t header = GetLE16(bytes.data() + 8);
  ASSERT_EQ(shown.size(), std::size(cases));
  ASSERT_EQ(bytes.size(), header + 9 * std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].typed);
    // The value is read 1 byte past the record start, after the deletion flag, as a little-endian
    // 64-bit integer in ten-thousandths. For example "0,00015" is 1.5 ten-thousandths and is
    // stored as 2, which shows as "0,0002".
    EXPECT_EQ(int64_t(GetLE64(bytes.data() + header + 9 * i + 1)), cases[i].stored);
    EXPECT_EQ(shown[i], cases[i].shown);
  }
}

// Deleting the second row sets its deletion flag in the file, fires AfterDelete once, hides the
// row, and leaves the set on the row after it.
TEST(TableEdit, DeleteMarksTheRecordAndHidesIt) {
  const std::string dir = TempDir("delete");
  const std::string file = WriteTable(dir, {Rec(1, "a", 0), Rec(2, "b", 0), Rec(3, "c", 0)});
  auto t = Table(file);
  t->Activate();
  t->GoNext();
  int after_delete = 0;
  t->AfterDelete = [&](TDataSet*) { ++after_delete; };
  t->DeleteCurrent();
  EXPECT_EQ(after_delete, 1);
  EXPECT_EQ(t->CurrentMode(), dsBrowse);
  EXPECT_EQ(t->FieldNamed("NAME")->GetStringValue(), "c") << "the next row takes its place";
  EXPECT_EQ(Column(*t), (Names{"a", "c"}));
  // The record keeps its bytes on disk; only its flag byte changes.
  EXPECT_EQ(RecordBytes(ReadFile(file), 2), Rec(2, "b", 0, true));
  t->SetShowDeleted(true);
  EXPECT_EQ(Column(*t), (Names{"a", "b", "c"}));
  // The count covers every physical record, deleted ones included.
  EXPECT_EQ(t->CursorRecordCount(), 3);
}

// With a window of buffers (a grid's link) the delete's own post refills the
// window; the set must still stand on the row after the deleted one, or on
// the new last row, not on whichever row the refill read last.
TEST(TableEdit, DeleteInAWindowStandsOnTheFollowingRow) {
  const std::string dir = TempDir("delete_window");
  std::vector<std::string> records;
  // Ten rows, so that a window of 4 buffers at the end holds rows 7 to 10.
  for (int n = 1; n <= 10; ++n) records.push_back(Rec(n, "r" + std::to_string(n), 0));
  const std::string file = WriteTable(dir, records);
  struct Case {
    const char* name;
    int back;  // rows up from the last one
    int after;  // N the set stands on after the delete
  };
  // Deleting the last row (10) leaves the set on the new last row, 9. Deleting row 8 leaves it on
  // 9. Deleting row 7, the top of the window, leaves it on 8.
  const Case cases[] = {{"the last row", 0, 9}, {"a row above it", 2, 9}, {"the window's top row", 3, 8}};
  for (const Case& c : cases) {
    // Each case rewrites the file so that it again starts from all ten rows.
    WriteTable(dir, records);
    auto t = Table(file);
    t->Activate();
    TDataSource source(nullptr);
    source.SetDataSet(t.get());
    TDataLink link;
    link.ChangeDataSource(&source);
    link.ChangeWindowSize(4);
    t->GoLast();
    // A skip of 0, 2 or 3 rows up from the last row picks rows 10, 8 or 7.
    t->Skip(-c.back);
    const int deleted = t->FieldNamed("N")->GetIntegerValue();
    t->DeleteCurrent();
    EXPECT_EQ(t->FieldNamed("N")->GetIntegerValue(), c.after) << c.name;
    std::vector<int> left;
    for (t->GoFirst(); !t->Eof(); t->GoNext()) left.push_back(t->FieldNamed("N")->GetIntegerValue());
    EXPECT_EQ(left.size(), 9u) << c.name;
    EXPECT_EQ(std::count(left.begin(), left.end(), deleted), 0) << c.name;
    // The link is detached before the table closes, so the link no longer points at the set when
    // it closes.
    link.ChangeDataSource(nullptr);
    t->Deactivate();
  }
}

// Two table objects open the same file. While one edits record 1, the other may not edit that
// record, but it may edit record 2.
TEST(TableEdit, ARecordBeingEditedIsLockedForOtherOpeners) {
  const std::string dir = TempDir("lock");
  const std::string file = WriteTable(dir, {Rec(1, "a", 0), Rec(2, "b", 0)});
  auto one = Table(file);
  auto two = Table(file);
  one->Activate();
  two->Activate();
  one->StartEdit();
  try {
    two->StartEdit();
    ADD_FAILURE() << "both editing record 1";
  } catch (const EDbfError& e) {
    EXPECT_STREQ(e.what(), "Record locked.");
  }
  // A refused edit leaves the second opener in browse mode, not half in edit mode.
  EXPECT_EQ(two->CurrentMode(), dsBrowse);
  two->GoNext();
  two->StartEdit();  // another record is free
  two->DiscardChanges();
  one->FieldNamed("NAME")->SetStringValue("one");
  one->CommitRecord();
  two->GoFirst();
  // With the lock gone after the post, the second opener may edit record 1 and sees the value the
  // first opener posted.
  two->StartEdit();
  EXPECT_EQ(two->FieldNamed("NAME")->GetStringValue(), "one") << "editing rereads the record";
  two->DiscardChanges();
  one->StartEdit();
  one->DiscardChanges();  // cancelling releases the lock too
  // This succeeds only if the first opener's cancel released its lock on record 1.
  two->StartEdit();
  two->CommitRecord();
}

// Two openers append to one file in turn. Each new record takes the next physical number after all
// records from either opener, 2, 3 and 4, and the set that posted it stands on it.
TEST(TableEdit, EachOpenerStandsOnTheRecordItAppended) {
  const std::string dir = TempDir("shared");
  const std::string file = WriteTable(dir, {Rec(1, "a", 0)});
  auto one = Table(file);
  auto two = Table(file);
  one->Activate();
  two->Activate();
  const struct {
    TDbf* table;
    const char* name;
    int recno;
  } appends[] = {{one.get(), "one", 2}, {two.get(), "two", 3}, {one.get(), "three", 4}};
  for (const auto& a : appends) {
    a.table->StartAppend();
    a.table->FieldNamed("NAME")->SetStringValue(a.name);
    a.table->CommitRecord();
    EXPECT_EQ(a.table->GetSequenceNo(), a.recno) << a.name;
    EXPECT_EQ(a.table->FieldNamed("NAME")->GetStringValue(), a.name);
  }
  // The second opener sees the rows that the first opener appended, as well as its own.
  EXPECT_EQ(Column(*two), (Names{"a", "one", "two", "three"}));
}

// A new record with a 20 KB memo value posted on a full disk: with room for
// part of the value, or for the value but not the record (of 4 KB, so that
// it needs a page of its own). The post fails, the memo file is as before
// byte for byte, and a second post once there is room writes the record
// and its value whole, as python3-dbfread reads them.
TEST(TableEdit, APostTheDiskRefusedGivesBackItsMemoBlocks) {
  // A 512 KB file system, so that the filler can leave an exact amount of free space.
  SmallDisk disk("post_full_disk", 512 * 1024);
  // The test is skipped when the small disk cannot be mounted.
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk takes the right to mount (root)";
  // The two amounts of room: 4096 bytes holds part of the 20000-byte memo, and 20480 bytes holds
  // the memo but not the record after it.
  for (const size_t room : {size_t(4096), size_t(20480)}) {
    SCOPED_TRACE(room);
    const std::string file = disk.Path() + "/t.dbf", memo = disk.Path() + "/t.dbt";
    // Files left from the previous room size are removed, so that each pass starts with a freshly
    // created table.
    std::remove(file.c_str());
    std::remove(memo.c_str());
    std::string fields = "M:M", out;
    // Sixteen 254-character fields make a record of about 4 KB.
    for (int i = 0; i < 16; ++i) fields += ",C" + std::to_string(i) + ":C:254";
    ASSERT_EQ(dbftool_support::RunTool("create " + file + " --level 4 --fields " + fields, &out), 0) << out;
    WriteFile(disk.Path() + "/rows.csv", "C0,M\nfirst,first memo\n");
    ASSERT_EQ(dbftool_support::RunTool("append " + file + " < " + disk.Path() + "/rows.csv", &out), 0) << out;
    std::remove((disk.Path() + "/rows.csv").c_str());
    const std::string memo_before = ReadFile(memo);
    auto t = Table(file);
    t->Activate();
    // The filler is written only after the table opens and the first memo is on disk, so only the
    // new post meets the full disk.
    disk.Fill(room);
    t->StartAppend();
    t->FieldNamed("C0")->SetStringValue("second");
    t->FieldNamed("M")->SetStringValue(std::string(20000, 'm'));
    EXPECT_THROW(t->CommitRecord(), EDbfWriteError);
    // The failed post must leave the memo file exactly as it was, with no half-written blocks left
    // from the failed post.
    EXPECT_EQ(ReadFile(memo), memo_before);
    std::remove((disk.Path() + "/.filler").c_str());
    // The set is still in insert mode after the failed post, so the same values are posted again
    // once the filler is removed.
    t->CommitRecord();
    t->Deactivate();
    ASSERT_EQ(RunCommand(std::string(Python()) +
                             " -c \"import dbfread,sys\nfor r in dbfread.DBF(sys.argv[1]): "
                             "print(r['C0'], len(r['M'].rstrip()), r['M'][:5])\" " +
                             file + " 2>&1",
                         &out),
              0)
        << out;
    // "first memo" is 10 characters long, and the second memo reads back as all 20000 characters
    // after trailing padding is stripped.
    EXPECT_EQ(out, "first 10 first\nsecond 20000 mmmmm\n");
  }
}

}  // namespace table_edit_test
