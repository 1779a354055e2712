/*
 * Tests the core containers, streams and file saving. TList is checked for order under each edit,
 * for bounds errors that leave the list unchanged, and for the notices a descendant hears.
 * TStringList is checked for sorting (Cyrillic through the ANSI form that R gives), duplicates,
 * the line, comma and delimited text forms, name=value pairs, deferred change notices, Assign and
 * files. Memory, string and file streams are checked for seeking, short transfers, sizes out of
 * reach and offsets past 4 GiB. Saves over an existing file are checked for replacing it whole,
 * for who owns the result, for removing stale temporary files and for refusing links another user
 * planted. The tests that need root or a mounted small disk skip themselves; the root ones fork
 * and make the save as user 65534.
 */
#include "toolkit/core/classes.h"
#include "toolkit/core/filereplace.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"
#include "tests/support/small_disk.h"
#include "toolkit/core/text.h"

namespace classes_test {

// String lists hold ANSI text, so each UTF-8 Cyrillic literal is converted before it is added or
// looked up.
AnsiString R(const char* utf8) { return Utf8ToAnsi(utf8); }

// Copies the strings out so that a whole list can be compared in one EXPECT_EQ and printed when it
// differs.
std::vector<std::string> Lines(const TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

// Fails when the action throws nothing and compares the exact message when it throws E. Any other
// exception type is not caught here, so it escapes to gtest and fails the test.
template <typename E>
void ExpectError(const std::function<void()>& action, const std::string& message, const std::string& what) {
  try {
    action();
    ADD_FAILURE() << what << ": no exception";
  } catch (const E& e) {
    EXPECT_EQ(e.Message(), message) << what;
  }
}

// ---- TList -------------------------------------------------------------------

int a = 1, b = 2, c = 3, d = 4;

std::vector<void*> Items(const TList& list) {
  std::vector<void*> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Items(i));
  return out;
}

TEST(List, EditingKeepsOrder) {
  TList list;
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.Add(&c), 1);
  list.Insert(1, &b);
  // Inserting at Count, here 3, is allowed and appends the item.
  list.Insert(3, &d);
  EXPECT_EQ(Items(list), (std::vector<void*>{&a, &b, &c, &d}));
  EXPECT_EQ(list.IndexOf(&c), 2);
  EXPECT_EQ(list.IndexOf(nullptr), -1);
  list.Exchange(0, 3);
  EXPECT_EQ(Items(list), (std::vector<void*>{&d, &b, &c, &a}));
  // Move takes the item out and puts it back at the new index: d leaves index 0, giving b c a, and
  // then goes in at index 2, giving b c d a.
  list.Move(0, 2);
  EXPECT_EQ(Items(list), (std::vector<void*>{&b, &c, &d, &a}));
  list.Move(3, 0);
  EXPECT_EQ(Items(list), (std::vector<void*>{&a, &b, &c, &d}));
  // Remove returns the index the item had, and -1 once the item is no longer there.
  EXPECT_EQ(list.Remove(&b), 1);
  EXPECT_EQ(list.Remove(&b), -1);
  list.Delete(0);
  EXPECT_EQ(Items(list), (std::vector<void*>{&c, &d}));
  list.Add(nullptr);
  list.Add(&a);
  // Pack drops only the nullptr entries and keeps the order of the rest.
  list.Pack();
  EXPECT_EQ(Items(list), (std::vector<void*>{&c, &d, &a}));
  // The comparator returns the difference of the pointed-to ints (1, 3 and 4), which sorts a, c, d
  // ascending.
  list.Sort([](void* x, void* y) { return *static_cast<int*>(x) - *static_cast<int*>(y); });
  EXPECT_EQ(Items(list), (std::vector<void*>{&a, &c, &d}));
  EXPECT_GE(list.Capacity(), list.Count());
  // Growing the count fills the new slots with nullptr.
  list.SetCount(5);
  EXPECT_EQ(list.Items(4), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(List, BadIndexesRaiseListError) {
  TList list;
  list.Add(&a);
  list.Add(&b);
  struct Case {
    const char* what;
    std::function<void()> action;
    const char* message;
  };
  // The list holds two items. Insert accepts index 2 (Count) but not 3, Move checks both of its
  // indexes, and capacity cannot drop below the count of 2. Each message names the offending
  // value.
  const Case cases[] = {
      {"Items(-1)", [&] { list.Items(-1); }, "List index out of bounds (-1)"},
      {"Items(Count)", [&] { list.Items(2); }, "List index out of bounds (2)"},
      {"SetItems", [&] { list.SetItems(5, &c); }, "List index out of bounds (5)"},
      {"Delete(Count)", [&] { list.Delete(2); }, "List index out of bounds (2)"},
      {"Insert past the end", [&] { list.Insert(3, &c); }, "List index out of bounds (3)"},
      {"Exchange", [&] { list.Exchange(0, 7); }, "List index out of bounds (7)"},
      {"Move to", [&] { list.Move(0, 2); }, "List index out of bounds (2)"},
      {"Move from", [&] { list.Move(-1, 0); }, "List index out of bounds (-1)"},
      {"capacity below count", [&] { list.SetCapacity(1); }, "List capacity out of bounds (1)"},
      {"negative count", [&] { list.SetCount(-1); }, "List count out of bounds (-1)"},
  };
  for (const Case& cs : cases) ExpectError<EListError>(cs.action, cs.message, cs.what);
  EXPECT_EQ(Items(list), (std::vector<void*>{&a, &b}));  // nothing changed on the way
}

// A descendant that records what its list tells it.
class RecordingList : public TList {
 public:
  // Clear runs here so that the items still held are reported through this class's Notify. If they
  // were left to the base destructor, virtual calls made there would no longer reach this
  // override.
  ~RecordingList() override { Clear(); }
  std::vector<std::pair<void*, TListNotification>> notices;

 protected:
  void Notify(void* item, TListNotification action) override { notices.emplace_back(item, action); }
};

TEST(List, DescendantsHearOfEveryChange) {
  RecordingList list;
  list.Add(&a);
  list.Insert(0, &b);
  list.Add(nullptr);  // nothing to tell about
  // Deleting the nullptr at index 2 also tells nothing.
  list.Delete(2);
  // Extract reports lnExtracted, not lnDeleted.
  list.Extract(&a);
  // Replacing b with c is heard as b deleted, then c added.
  list.SetItems(0, &c);
  list.Add(&d);
  // Clear reports from the last item back: d, then c.
  list.Clear();
  using N = std::pair<void*, TListNotification>;
  EXPECT_EQ(list.notices, (std::vector<N>{{&a, lnAdded},
                                          {&b, lnAdded},
                                          {&a, lnExtracted},
                                          {&b, lnDeleted},
                                          {&c, lnAdded},
                                          {&d, lnAdded},
                                          {&d, lnDeleted},
                                          {&c, lnDeleted}}));
}

// ---- TStringList ---------------------------------------------------------------

TEST(StringList, SortedFindAndDuplicates) {
  // With "a", "b", "c" sorted, "B" matches "b" because the comparison ignores case. dupIgnore
  // returns the existing index 1 and adds nothing. dupAccept inserts "B" after the existing "b",
  // at 2, making four strings.
  struct Case {
    TDuplicates duplicates;
    int add_result;  // what Add("B") returns with "a", "b", "c" there
    int count_after;
  };
  const Case cases[] = {{dupIgnore, 1, 3}, {dupAccept, 2, 4}};
  for (const Case& cs : cases) {
    TStringList list;
    list.SetSorted(true);
    list.SetDuplicates(cs.duplicates);
    for (const char* s : {"c", "a", "b"}) list.Add(s);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(list.Add("B"), cs.add_result);
    EXPECT_EQ(list.Count(), cs.count_after);
  }
  TStringList list;
  list.SetSorted(true);
  list.SetDuplicates(dupError);
  list.Add("x");
  // dupError raises and leaves the single "x" in place.
  ExpectError<EStringListError>([&] { list.Add("X"); }, "String list does not allow duplicates", "dupError");
  EXPECT_EQ(list.Count(), 1);
}

// Find on a sorted list returns the index of the first match, so "D" finds the first of the two
// d's at 1. On a miss it gives the place where the string would be inserted: "e" gives 3, between
// the d's and "f", and "z" gives 4, the count. IndexOf gives -1 for every miss.
TEST(StringList, FindGivesTheInsertionPlace) {
  TStringList list;
  list.SetSorted(true);
  list.SetDuplicates(dupAccept);
  for (const char* s : {"b", "d", "d", "f"}) list.Add(s);
  struct Case {
    const char* s;
    bool found;
    int index;
  };
  const Case cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 1},
                        {"D", true, 1},  {"e", false, 3}, {"z", false, 4}};
  for (const Case& cs : cases) {
    int index = -1;
    EXPECT_EQ(list.Find(cs.s, &index), cs.found) << cs.s;
    EXPECT_EQ(index, cs.index) << cs.s;
    EXPECT_EQ(list.IndexOf(cs.s), cs.found ? cs.index : -1) << cs.s;
  }
}

TEST(StringList, SortsByRussianCollationAndKeepsObjects) {
  TStringList list;
  // Each word carries the address of its own tag, so the objects can be checked to move with their
  // strings through the sort.
  int tags[6];
  const char* words[] = {"яблоко", "Арбуз", "apple", "Banana", "ёж", "ель"};
  for (int i = 0; i < 6; ++i) list.AddObject(R(words[i]), &tags[i]);
  list.SetSorted(true);
  // Latin first; ё counts as е, so "ёж" comes before "ель".
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"apple", "Banana", R("Арбуз"), R("ёж"), R("ель"), R("яблоко")}));
  // Lookup ignores case for Cyrillic too: "ЁЖ" finds "ёж", whose object is tags[4].
  EXPECT_EQ(list.Objects(list.IndexOf(R("ЁЖ"))), &tags[4]);
  EXPECT_EQ(list.Objects(0), &tags[2]);
  // A sorted list refuses to be told where to put a string.
  ExpectError<EStringListError>([&] { list.Insert(0, "x"); }, "Operation not allowed on sorted list", "Insert");
  ExpectError<EStringListError>([&] { list.SetStrings(0, "x"); }, "Operation not allowed on sorted list",
                                "SetStrings");
  // Add on a sorted list files the string in order: "Дыня" goes after "Арбуз", at index 3.
  list.Add(R("Дыня"));
  EXPECT_EQ(list.IndexOf(R("дыня")), 3);
}

// Case is ignored by default, for Cyrillic and Latin alike.
TEST(StringList, CaseSensitivity) {
  TStringList list;
  list.Add(R("Ёлка"));
  list.Add("Tree");
  EXPECT_EQ(list.IndexOf(R("ёЛКА")), 0);
  EXPECT_EQ(list.IndexOf("TREE"), 1);
  list.SetCaseSensitive(true);
  EXPECT_EQ(list.IndexOf(R("ёЛКА")), -1);
  EXPECT_EQ(list.IndexOf("Tree"), 1);
  list.SetSorted(true);
  list.SetDuplicates(dupError);
  // With case sensitivity on, "tree" differs from "Tree", so dupError lets it in.
  EXPECT_NO_THROW(list.Add("tree"));
  EXPECT_EQ(list.Count(), 3);
}

TEST(StringList, TextJoinsWithCrLfAndSplitsEveryBreak) {
  TStringList list;
  list.Add("a");
  list.Add("");
  list.Add(R("б"));
  // Every line is followed by CRLF, the last one too, and an empty line still gets its break.
  EXPECT_EQ(list.Text(), "a\r\n\r\n" + R("б") + "\r\n");
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // CRLF, LF and a lone CR each end one line. "\n\r" is two breaks, so it makes an empty line
  // between them. A final break adds no empty line, and empty text gives no lines at all.
  const Case cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\rb", {"a", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"", {}},
      {"\r\n", {""}},
      {"x\r\n\r\n", {"x", ""}},
  };
  for (const Case& cs : cases) {
    list.SetText(cs.text);
    EXPECT_EQ(Lines(list), cs.lines) << testing::PrintToString(cs.text);
  }
}

TEST(StringList, CommaAndDelimitedText) {
  struct Out {
    std::vector<std::string> lines;
    std::string text;
  };
  // In these cases a string is quoted when it holds a space, a comma, a quote (which is doubled)
  // or a tab. An empty string is quoted only when it is the sole line, since an empty CommaText
  // reads back as no lines; the trailing empty line in the first case is written with nothing
  // after the comma.
  const Out outs[] = {
      {{"a", "b c", ""}, "a,\"b c\","},
      {{""}, "\"\""},
      {{}, ""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"a,b", "c"}, "\"a,b\",c"},
      {{R("Дом"), "x\ty"}, R("Дом") + ",\"x\ty\""},
  };
  for (const Out& o : outs) {
    TStringList list;
    for (const auto& s : o.lines) list.Add(s);
    EXPECT_EQ(list.CommaText(), o.text);
    // What is written reads back the same.
    TStringList back;
    back.SetCommaText(o.text);
    EXPECT_EQ(Lines(back), o.lines) << o.text;
  }
  struct In {
    std::string text;
    std::vector<std::string> lines;
  };
  // Read back, a space outside quotes separates items as a comma does ("a b"), spaces around an
  // item are dropped, a trailing comma adds an empty item, a doubled quote inside quotes is one
  // quote, and an unclosed quote runs to the end of the text.
  const In ins[] = {
      {"a, \"b c\" ,d", {"a", "b c", "d"}},
      {"a b", {"a", "b"}},
      {"a,,b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"  a  ", {"a"}},
      {"\"x\"\"y\"", {"x\"y"}},
      {"\"open", {"open"}},
  };
  for (const In& in : ins) {
    TStringList list;
    list.SetCommaText(in.text);
    EXPECT_EQ(Lines(list), in.lines) << in.text;
  }
  TStringList list;
  // With ';' as the delimiter and a single quote as the quote character, a comma is an ordinary
  // character, so "x,y" needs no quotes in DelimitedText. CommaText still uses the comma and the
  // double quote whatever these settings are.
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  list.SetDelimitedText("P;R;'a b';x,y");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"P", "R", "a b", "x,y"}));
  EXPECT_EQ(list.DelimitedText(), "P;R;'a b';x,y");
  EXPECT_EQ(list.CommaText(), "P,R,\"a b\",\"x,y\"");
}

TEST(StringList, NamesAndValues) {
  TStringList list;
  list.SetText("Default_dir=/home/u\r\nnoequals\r\nTable_1=a=b\r\n");
  EXPECT_EQ(list.Names(0), "Default_dir");
  // A line without '=' has an empty name.
  EXPECT_EQ(list.Names(1), "");
  // Names are matched without regard to case.
  EXPECT_EQ(list.Values("default_DIR"), "/home/u");
  EXPECT_EQ(list.Values("Table_1"), "a=b");
  EXPECT_EQ(list.Values("missing"), "");
  // The value is everything after the first '=', so "Table_1=a=b" gives "a=b".
  EXPECT_EQ(list.ValueFromIndex(2), "a=b");
  // SetValues rewrites the whole line using the name as given here: "Table_1=a=b" becomes
  // "TABLE_1=c".
  list.SetValues("TABLE_1", "c");
  EXPECT_EQ(list.Strings(2), "TABLE_1=c");
  // A name that is not there is appended as a new line.
  list.SetValues("Table_2", "d");
  EXPECT_EQ(list.Strings(3), "Table_2=d");
  // An empty value deletes the line.
  list.SetValues("default_dir", "");
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"noequals", "TABLE_1=c", "Table_2=d"}));
  EXPECT_EQ(list.IndexOfName("table_2"), 2);
}

// Outside an update, each change raises OnChanging and then OnChange. The Count seen in OnChange
// is recorded so the test can show what the list held when each notice came.
TEST(StringList, ChangeNoticesWaitForTheLastEndUpdate) {
  TStringList list;
  int changing = 0;
  int changed = 0;
  std::vector<int> counts_seen;
  list.OnChanging = [&](TStringList*) { ++changing; };
  list.OnChange = [&](TStringList* sender) {
    ++changed;
    counts_seen.push_back(sender->Count());
  };
  list.Add("a");
  EXPECT_EQ(changing, 1);
  EXPECT_EQ(changed, 1);
  // Updates nest: nothing is announced until the second EndUpdate brings the depth back to zero,
  // and then one pair of notices covers all three edits.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("b");
  list.Add("c");
  list.EndUpdate();
  list.Delete(0);
  EXPECT_EQ(changed, 1);
  list.EndUpdate();
  EXPECT_EQ(changing, 2);
  EXPECT_EQ(changed, 2);
  // SetText replaces everything with one pair of notices, not one pair per line.
  list.SetText("x\ny\nz");
  EXPECT_EQ(changed, 3);
  // The counts are 1 after the first Add, 2 (b and c) after the update, and 3 after SetText.
  EXPECT_EQ(counts_seen, (std::vector<int>{1, 2, 3}));
}

// A list that files its strings its own way: upper-cased.
class UpperList : public TStringList {
 public:
  // A descendant's own AddObject is used to check that Assign adds strings through the target's
  // virtual method.
  int AddObject(std::string_view s, void* object) override { return TStringList::AddObject(AnsiUpperCase(s), object); }
};

// Assigning gives the source's strings, objects and separators and one
// pair of notices, whatever lists meet; a sorted list files the strings in
// its order, and a list of its own kind adds them its own way.
TEST(StringList, AssignCopiesWhateverListsMeet) {
  int tag1 = 1, tag2 = 2;
  TStringList plain;
  plain.AddObject("b", &tag1);
  plain.AddObject("a", &tag2);
  plain.Add("c=3");
  // The separators are set on the source only, so the equality checks below show that Assign
  // copies them.
  plain.SetNameValueSeparator(':');
  plain.SetDelimiter(';');
  plain.SetQuoteChar('\'');
  UpperList upper;
  upper.Add("b");
  upper.Add("a");
  upper.Add("c=3");

  struct Case {
    const char* what;
    TStrings* source;
    bool sorted_target;
    bool upper_target;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"plain to plain", &plain, false, false, {"b", "a", "c=3"}},
      {"plain to sorted", &plain, true, false, {"a", "b", "c=3"}},
      {"plain to its own kind", &plain, false, true, {"B", "A", "C=3"}},
      {"its own kind to plain", &upper, false, false, {"B", "A", "C=3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<TStringList> target =
        c.upper_target ? std::make_unique<UpperList>() : std::make_unique<TStringList>();
    // Each target starts with "old", which Assign must drop. Sorting is switched on after that
    // Add, so the order comes from Assign.
    target->Add("old");
    target->SetSorted(c.sorted_target);
    int changing = 0, changed = 0;
    target->OnChanging = [&](TStringList*) { ++changing; };
    target->OnChange = [&](TStringList*) { ++changed; };
    target->Assign(*c.source);
    EXPECT_EQ(Lines(*target), c.lines);
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(target->NameValueSeparator(), c.source->NameValueSeparator());
    EXPECT_EQ(target->Delimiter(), c.source->Delimiter());
    EXPECT_EQ(target->QuoteChar(), c.source->QuoteChar());
    if (c.source == &plain) {
      // The object tied to "b" must follow it whatever its case or place in the target.
      EXPECT_EQ(target->Objects(target->IndexOf("b") >= 0 ? target->IndexOf("b") : target->IndexOf("B")), &tag1);
    }
  }
  // A list assigned to itself stays as it is.
  plain.Assign(plain);
  // Assigning a list to itself keeps the strings.
  EXPECT_EQ(Lines(plain), (std::vector<std::string>{"b", "a", "c=3"}));
  // Through the persistent form too.
  TStringList copy;
  // The cast selects the Assign that takes a TPersistent pointer.
  copy.Assign(static_cast<const TPersistent*>(&plain));
  EXPECT_EQ(Lines(copy), (std::vector<std::string>{"b", "a", "c=3"}));
  EXPECT_EQ(copy.Objects(1), &tag2);
}

TEST(StringList, CustomSortSeesTheListUnchanged) {
  TStringList list;
  list.SetCommaText("ccc,a,bb,dddd,ee");
  // The comparator reads the strings through the list by index, so those indexes must still name
  // the strings while the sort runs. Longer strings come first and ties go by text, which puts
  // "bb" before "ee".
  list.CustomSort([](TStringList& l, int i, int j) {
    const int by_length = static_cast<int>(l.Strings(j).size()) - static_cast<int>(l.Strings(i).size());
    return by_length != 0 ? by_length : AnsiCompareText(l.Strings(i), l.Strings(j));
  });
  EXPECT_EQ(list.CommaText(), "dddd,ccc,bb,ee,a");
}

TEST(StringList, FilesKeepTheBytes) {
  const std::string dir = testsupport::TempDir("strings");
  // The file name is UTF-8 on disk while the list's strings stay in their ANSI bytes.
  const std::string path = dir + "/" + AnsiToUtf8(R("список")) + ".txt";
  TStringList list;
  list.Add(R("Строка один"));
  list.Add("two");
  list.SaveToFile(path);
  // The bytes are written as held, each line followed by CRLF.
  EXPECT_EQ(testsupport::ReadFile(path), R("Строка один") + "\r\ntwo\r\n");
  // Loading accepts LF and CRLF together, and a last line with no break.
  testsupport::WriteFile(path, "a\nb\r\nc");
  list.LoadFromFile(path);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "b", "c"}));
  ExpectError<EFOpenError>([&] { list.LoadFromFile(dir + "/none.txt"); },
                           "Cannot open file \"" + dir + "/none.txt\". No such file or directory.", "missing file");
  EXPECT_EQ(list.Count(), 3);  // a failed load keeps the list
}

// ---- Streams -----------------------------------------------------------------

// A stream that takes and gives at most `limit` bytes per call.
class TrickleStream : public TMemoryStream {
 public:
  explicit TrickleStream(int64_t limit) : limit_(limit) {}
  // Read and Write pass on at most limit_ bytes per call, which produces short transfers on
  // purpose.
  int64_t Read(void* buffer, int64_t count) override { return TMemoryStream::Read(buffer, std::min(count, limit_)); }
  int64_t Write(const void* buffer, int64_t count) override {
    return TMemoryStream::Write(buffer, std::min(count, limit_));
  }

 private:
  int64_t limit_;
};

// Each case must raise the stream's read or write error with the generic message, whether a file,
// memory or an override made the transfer short.
TEST(Streams, ShortTransfersRaise) {
  const std::string dir = testsupport::TempDir("short");
  testsupport::WriteFile(dir + "/ro.bin", "12345");
  char buffer[16];
  struct Case {
    const char* what;
    std::function<void()> action;
    bool read;
  };
  const Case cases[] = {
      {"memory read past the end",
       [&] {
         TMemoryStream s;
         s.WriteBuffer("abc", 3);
         s.SetPosition(1);
         s.ReadBuffer(buffer, 3);
       },
       true},
      {"file read past the end",
       [&] {
         TFileStream s(dir + "/ro.bin", fmOpenRead);
         // Two bytes remain at the end, and three are asked for.
         s.Seek(-2, soFromEnd);
         s.ReadBuffer(buffer, 3);
       },
       true},
      {"write to a file opened for reading",
       [&] {
         // A file opened for reading refuses a write whatever share flags it was opened with.
         TFileStream s(dir + "/ro.bin", fmOpenRead | fmShareDenyNone);
         s.WriteBuffer("x", 1);
       },
       false},
      {"read from a file opened for writing",
       [&] {
         TFileStream s(dir + "/ro.bin", fmOpenWrite);
         s.ReadBuffer(buffer, 1);
       },
       true},
      {"a stream that writes in pieces",
       [&] {
         // A Write that takes only 2 of 3 bytes makes WriteBuffer raise instead of being retried.
         TrickleStream s(2);
         s.WriteBuffer("abc", 3);
       },
       false},
      {"copy of more than the source holds",
       [&] {
         TMemoryStream source, dest;
         source.WriteBuffer("abc", 3);
         source.SetPosition(0);
         // The source holds 3 bytes and 4 are asked for.
         dest.CopyFrom(source, 4);
       },
       true},
  };
  for (const Case& cs : cases) {
    if (cs.read) {
      ExpectError<EReadError>(cs.action, "Stream read error", cs.what);
    } else {
      ExpectError<EWriteError>(cs.action, "Stream write error", cs.what);
    }
  }
  // The file was not touched by the failed write.
  EXPECT_EQ(testsupport::ReadFile(dir + "/ro.bin"), "12345");
}

TEST(Streams, MemoryStreamSeekSizeAndCopy) {
  TMemoryStream s;
  s.WriteBuffer("hello world", 11);
  struct Case {
    int64_t offset;
    TSeekOrigin origin;
    int64_t position;
  };
  // The cases run in order on the same stream of 11 bytes: 2 from the start, plus 3 gives 5, 5
  // back from the end gives 6, minus 1 gives 5, and 20 from the start is allowed although it lies
  // past the end.
  const Case cases[] = {{2, soFromBeginning, 2}, {3, soFromCurrent, 5}, {-5, soFromEnd, 6}, {-1, soCurrent, 5},
                        {20, soBeginning, 20}};
  for (const Case& cs : cases) EXPECT_EQ(s.Seek(cs.offset, cs.origin), cs.position);
  // Writing past the end fills the gap with zeros.
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Size(), 21);
  // Bytes 9 and 10 are "ld", the end of "hello world"; the gap from 11 to 19 is nine zeros, and
  // the "!" sits at 20, making 21 bytes.
  EXPECT_EQ(std::string(s.Memory() + 9, 12), std::string("ld") + std::string(9, '\0') + "!");
  s.SetSize(4);
  // Shrinking the stream pulls the position back from 21 to the new end.
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(std::string(s.Bytes()), "hell");
  // A position before the start reads and writes nothing.
  s.Seek(-10, soFromBeginning);
  char c = 0;
  EXPECT_EQ(s.Read(&c, 1), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  EXPECT_EQ(std::string(s.Bytes()), "hell");

  TMemoryStream copy;
  copy.WriteBuffer(">", 1);
  s.SetPosition(3);
  EXPECT_EQ(copy.CopyFrom(s, 0), 4);  // 0: all of the source, from its start
  EXPECT_EQ(std::string(copy.Bytes()), ">hell");
  s.SetPosition(1);
  // A count of 2 copies from where the source stands, position 1, so "el" is appended.
  EXPECT_EQ(copy.CopyFrom(s, 2), 2);
  EXPECT_EQ(std::string(copy.Bytes()), ">hellel");
  copy.Clear();
  EXPECT_EQ(copy.Size(), 0);
  EXPECT_EQ(copy.Position(), 0);
}

// Records are written field by field: pieces at the end, a piece straddling
// the end after a step back, and pieces written over the middle.
TEST(Streams, MemoryStreamWritesPieceByPiece) {
  // Pieces of 1 to 7 bytes with cycling letters. Every 50th piece, two bytes are rewritten and one
  // more appended across the end, then three bytes are overwritten at offset 3, and the stream
  // seeks back to the end; expected applies the same edits.
  TMemoryStream s;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    const std::string piece(static_cast<size_t>(i % 7 + 1), static_cast<char>('a' + i % 26));
    s.WriteBuffer(piece.data(), static_cast<int64_t>(piece.size()));
    expected += piece;
    if (i % 50 == 49) {
      s.Seek(-2, soFromCurrent);
      s.WriteBuffer("XYZ", 3);
      expected.replace(expected.size() - 2, 2, "XYZ");
      s.Seek(3, soFromBeginning);
      s.WriteBuffer("mid", 3);
      expected.replace(3, 3, "mid");
      s.Seek(0, soFromEnd);
    }
    // ASSERT stops at the first piece whose position differs, so later pieces do not bury the
    // report.
    ASSERT_EQ(s.Position(), static_cast<int64_t>(expected.size())) << i;
  }
  EXPECT_EQ(s.Size(), static_cast<int64_t>(expected.size()));
  EXPECT_EQ(std::string(s.Bytes()), expected);
}

// A memory stream that counts the reads and writes that reach it.
class CountingStream : public TMemoryStream {
 public:
  // Counts each call that reaches the virtual Read and Write, to show that ReadBuffer and
  // WriteBuffer go through them.
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    return TMemoryStream::Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    ++writes;
    return TMemoryStream::Write(buffer, count);
  }
  int reads = 0, writes = 0;
};

// Fields of a few bytes read and written one after another, at the end, over
// bytes already there, past the end and before the start: the same bytes,
// positions and errors from a memory stream, a string stream and one derived
// from them, and the derived one's own Read and Write see every field.
TEST(Streams, FieldByFieldTransfersAreTheStreamsOwn) {
  CountingStream counting;
  TMemoryStream memory;
  TStringStream text;
  // memory comes first, so each later stream's bytes are compared with its finished bytes in the
  // last check of the loop.
  for (TMemoryStream* s : std::initializer_list<TMemoryStream*>{&memory, &text, &counting}) {
    // Fields of 1, 2, 3 and 4 bytes in turn add 10 bytes per four fields, 250 in all. The bytes of
    // i depend on the machine, but every stream writes the same ones.
    for (int i = 0; i < 100; ++i) s->WriteBuffer(&i, 1 + i % 4);
    s->SetPosition(10);
    s->WriteBuffer("over", 4);
    // A positive offset from the end lands 5 bytes past it, at 255. Writing "gap" there zero-fills
    // 250 to 254 and makes the size 258.
    s->Seek(5, soFromEnd);
    s->WriteBuffer("gap", 3);
    char field[8] = {};
    std::string read;
    s->SetPosition(0);
    // 258 bytes are exactly 86 fields of 3, so the loop ends at the end with no partial field.
    while (s->Position() + 3 <= s->Size()) {
      s->ReadBuffer(field, 3);
      read.append(field, 3);
    }
    EXPECT_EQ(read, std::string(s->Bytes().substr(0, read.size())));
    EXPECT_EQ(std::string(s->Bytes().substr(10, 4)), "over");
    EXPECT_EQ(std::string(s->Bytes().substr(250)), std::string(5, '\0') + "gap");
    EXPECT_EQ(s->Size(), 250 + 8);
    EXPECT_THROW(s->ReadBuffer(field, 4), EReadError);
    s->Seek(-1, soFromBeginning);
    EXPECT_THROW(s->ReadBuffer(field, 1), EReadError);
    EXPECT_EQ(std::string(s->Bytes()), std::string(memory.Bytes()));
  }
  // 100 fields plus "over" plus "gap".
  EXPECT_EQ(counting.writes, 102);
  // 86 field reads, plus one call for each of the two ReadBuffer calls that fail: 4 bytes at the
  // end, and 1 byte before the start.
  EXPECT_EQ(counting.reads, 86 + 2);
}

TEST(Streams, ImpossibleMemorySizeIsAStreamError) {
  TMemoryStream s;
  s.WriteBuffer("abc", 3);
  // A size of 2^62 bytes cannot be allocated; the error is the stream's own, and the stream keeps
  // its 3 bytes.
  ExpectError<EStreamError>([&] { s.SetSize(int64_t{1} << 62); }, "Out of memory while expanding memory stream",
                            "SetSize");
  // Seeking that far succeeds and only sets the position. The write there is what would need the
  // memory, so it fails.
  for (int64_t far : {int64_t{1} << 62, INT64_MAX}) {
    EXPECT_EQ(s.Seek(far, soFromBeginning), far);
    ExpectError<EStreamError>([&] { s.WriteBuffer("x", 1); }, "Out of memory while expanding memory stream",
                              "write far out");
  }
  EXPECT_EQ(s.Seek(1, soFromCurrent), -1);  // would overflow: refused
  EXPECT_EQ(s.Position(), INT64_MAX);
  EXPECT_EQ(std::string(s.Bytes()), "abc");
}

// ReadString returns what is left when asked for more than the stream holds.
TEST(Streams, StringStream) {
  TStringStream s("abcdef");
  EXPECT_EQ(s.ReadString(2), "ab");
  EXPECT_EQ(s.ReadString(100), "cdef");
  s.SetPosition(2);
  // Written at position 2, "XYZWV" overwrites "cdef" and extends the stream by one byte.
  s.WriteString("XYZWV");
  EXPECT_EQ(s.DataString(), "abXYZWV");
}

TEST(Streams, FileStreamReadsWritesAndSaves) {
  const std::string dir = testsupport::TempDir("files");
  const std::string path = dir + "/data.bin";
  {
    // SetSize below the position pulls the position back to the new end, as it does for a memory
    // stream.
    TFileStream f(path, fmCreate | fmShareExclusive);
    f.WriteBuffer("0123456789", 10);
    EXPECT_EQ(f.Size(), 10);
    f.SetSize(6);
    EXPECT_EQ(f.Position(), 6);
  }
  {
    TFileStream f(path, fmOpenReadWrite | fmShareDenyWrite);
    f.Seek(2, soFromBeginning);
    f.WriteBuffer("ab", 2);
    char buffer[2];
    // The read continues from where the write ended, position 4, so it gets the unchanged "45".
    f.ReadBuffer(buffer, 2);
    EXPECT_EQ(std::string(buffer, 2), "45");
  }
  EXPECT_EQ(testsupport::ReadFile(path), "01ab45");
  TMemoryStream m;
  m.LoadFromFile(path);
  EXPECT_EQ(std::string(m.Bytes()), "01ab45");
  EXPECT_EQ(m.Position(), 0);
  m.SaveToFile(path + ".copy");
  EXPECT_EQ(testsupport::ReadFile(path + ".copy"), "01ab45");
  // fmCreate truncates an existing file.
  { TFileStream f(path, fmCreate); }
  EXPECT_EQ(testsupport::ReadFile(path), "");
}

TEST(Streams, FileStreamOffsetsBeyondFourGigabytes) {
  const std::string path = testsupport::TempDir("big") + "/sparse.bin";
  TFileStream f(path, fmCreate);
  // 5 GiB plus 3 is past what 32 bits can address, so both the seek and the size must use 64-bit
  // offsets.
  const int64_t far = (int64_t{5} << 30) + 3;
  f.SetSize(far + 8);  // sparse: no real disk use
  EXPECT_EQ(f.Size(), far + 8);
  EXPECT_EQ(f.Seek(far, soFromBeginning), far);
  f.WriteBuffer("tail", 4);
  EXPECT_EQ(f.Position(), far + 4);
  // Eight bytes back from the end is the offset where "tail" was written.
  f.Seek(-8, soFromEnd);
  char buffer[4];
  f.ReadBuffer(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  // Truncating to zero frees the file's blocks before the folder is removed.
  f.SetSize(0);
}

TEST(Streams, FileErrorsNameTheFileAndTheReason) {
  const std::string dir = testsupport::TempDir("errors");
  // The missing folder has a Cyrillic name, which is converted to UTF-8 for the path.
  const std::string russian = dir + "/" + AnsiToUtf8(R("нет")) + "/x.bin";
  struct Case {
    const char* what;
    std::function<void()> action;
    bool create;
    std::string message;
  };
  // Each message names the file in quotes, followed by the system's reason and a full stop; the
  // Cyrillic path appears in the message in its ANSI form.
  const Case cases[] = {
      {"create in a missing folder", [&] { TFileStream f(dir + "/no/x.bin", fmCreate); }, true,
       "Cannot create file \"" + dir + "/no/x.bin\". No such file or directory."},
      {"open a missing file", [&] { TFileStream f(dir + "/x.bin", fmOpenRead); }, false,
       "Cannot open file \"" + dir + "/x.bin\". No such file or directory."},
      {"open a folder", [&] { TFileStream f(dir, fmOpenRead); }, false,
       "Cannot open file \"" + dir + "\". Is a directory."},
      {"a Russian name is shown in 1251", [&] { TFileStream f(russian, fmOpenReadWrite); }, false,
       "Cannot open file \"" + Utf8ToAnsi(russian) + "\". No such file or directory."},
  };
  for (const Case& cs : cases) {
    if (cs.create) {
      ExpectError<EFCreateError>(cs.action, cs.message, cs.what);
    } else {
      ExpectError<EFOpenError>(cs.action, cs.message, cs.what);
    }
  }
}

TEST(Streams, SavingOverAFileReplacesItWholeOrNotAtAll) {
  // A file system of 64 KiB, where running out of room can be arranged.
  testsupport::SmallDisk disk("full", 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small disk takes root";
  const std::string path = disk.Path() + "/report.frf";
  // The old file is 3000 bytes, mode 0640, and a relative link link.frf names it.
  const std::string old_bytes(3000, 'o');
  testsupport::WriteFile(path, old_bytes);
  ::chmod(path.c_str(), 0640);
  ::symlink("report.frf", (disk.Path() + "/link.frf").c_str());
  const std::string big(20000, 'n');
  TStringList lines;
  lines.Add(big);
  struct Case {
    const char* what;
    std::string name;  // the name the error shows
    std::function<void()> save;
  };
  // The error names the file as the caller gave it: the link's path in the last case, not the path
  // it resolves to.
  const Case cases[] = {
      {"a memory stream", path, [&] {
         TMemoryStream m;
         m.WriteBuffer(big.data(), int64_t(big.size()));
         m.SaveToFile(path);
       }},
      {"a string list", path, [&] { lines.SaveToFile(path); }},
      {"a stream of its own, through a link", disk.Path() + "/link.frf", [&] {
         TReplaceFileStream f(disk.Path() + "/link.frf");
         f.WriteBuffer(big.data(), int64_t(big.size()));
         f.Commit();
       }},
  };
  // After this Fill, the 20000-byte saves must not fit.
  disk.Fill(8 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each save fails with the write error and the system's reason.
    ExpectError<EWriteError>(c.save, "Cannot write file \"" + c.name + "\". No space left on device.", c.what);
    // The old file as it was, and nothing half-written beside it.
    EXPECT_EQ(testsupport::ReadFile(path), old_bytes);
    // Only the two names remain, so no partial or temporary file is left beside them.
    EXPECT_EQ(disk.Names(), "link.frf report.frf");
  }
  // With room the file is replaced, keeps its permission bits, and a link
  // stays a link to it.
  disk.Fill(64 * 1024);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old bytes are written back before each save, so every case replaces a file that exists.
    testsupport::WriteFile(path, old_bytes);
    c.save();
    // The prefix is compared because the string list writes a CRLF after its line.
    EXPECT_EQ(testsupport::ReadFile(path).substr(0, big.size()), big);
    EXPECT_EQ(disk.Names(), "link.frf report.frf");
    struct stat st;
    ASSERT_EQ(::lstat((disk.Path() + "/link.frf").c_str(), &st), 0);
    // Saving through the link replaces the file it names; the link stays a link and is not
    // overwritten by a plain file.
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The permission bits 0640 set before the saves are still there.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  // A name that cannot be created names the file and the reason.
  ExpectError<EFCreateError>([&] { TReplaceFileStream f(disk.Path() + "/no/x.frf"); },
                             "Cannot create file \"" + disk.Path() + "/no/x.frf\". No such file or directory.",
                             "a missing folder");
}

// A save makes the file the saver's. Replacing a file of the saver's own it
// keeps that file's group and permission bits; replacing another user's
// (the superuser saving over a user's file, a user saving over another's
// file that everyone may write) it has the saver's own group and the
// permissions the saver's umask gives: the old owner keeps nothing of it,
// neither the file nor a way to read it.
TEST(Streams, AReplacedFileIsTheSaversAndKeepsOnlyTheSaversOwnMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "saving as another user takes root";
  const std::string dir = testsupport::TempDir("owner");
  ::chmod(dir.c_str(), 0777);  // not sticky: another user may replace the file
  // The user nobody, by its usual id.
  const uid_t nobody = 65534;
  const gid_t group = 1;  // not the group of either saver
  struct Case {
    const char* who;
    bool as_nobody;
    unsigned mode;
    uid_t before;        // the owner before the save
    uid_t after;         // and after it
    gid_t group_after;
    unsigned mode_after;
  };
  // Under umask 077 a new file gets 0666 & ~077 = 0600. Root saving nobody's file gets root's
  // group 0 and mode 0600. nobody saving its own 0664 file keeps group 1 and 0664. nobody, a
  // member of group 1, saving root's 0666 file gets nobody's own group and 0600.
  const Case cases[] = {
      {"the superuser saving a user's file", false, 0660, nobody, 0, 0, 0600},
      {"the owner keeps the group and mode", true, 0664, nobody, nobody, group, 0664},
      {"a member of the group saving root's file", true, 0666, 0, nobody, nobody, 0600},
  };
  // Makes the umask-given mode 0600 in every case; the old umask is restored at the end.
  const mode_t umask_before = ::umask(077);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    const std::string path = dir + "/report.frf";
    ::unlink(path.c_str());
    // The file was unlinked first, so each case starts from a new file.
    testsupport::WriteFile(path, "old");
    // Group 1 is given the same way in every case, so a group that is kept can be told apart from
    // one that is replaced.
    ASSERT_EQ(::chown(path.c_str(), c.before, group), 0);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const auto save = [&] {
      TMemoryStream m;
      m.WriteBuffer("new", 3);
      m.SaveToFile(path);
    };
    if (!c.as_nobody) {
      save();
    } else {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        int code = 0;
        // setgroups makes group 1 nobody's supplementary group. setuid comes last because once the
        // user id changes the process can no longer change its groups. Exit code 2 means the
        // switch failed, 1 means the save threw, and 0 means the save succeeded.
        if (::setgroups(1, &group) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) _exit(2);
        try {
          save();
        } catch (...) {
          code = 1;
        }
        // _exit leaves without running the exit handlers or flushing the stdio buffers the child
        // inherited from the parent.
        _exit(code);
      }
      int status = 0;
      ::waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ(testsupport::ReadFile(path), "new");
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode_after);
    EXPECT_EQ(st.st_gid, c.group_after);
    EXPECT_EQ(st.st_uid, c.after);
  }
  ::umask(umask_before);
}

// A save killed half way leaves its temporary file; the next save in that
// folder removes the ones of this machine's processes that are gone, and
// nothing else. A save names its machine in its temporary file, so that on
// a folder shared between machines another machine's save in progress
// (whose process id means nothing here) is never taken for a stale one.
TEST(Streams, TemporaryFilesOfKilledSavesGoAtTheNextSave) {
  const std::string dir = testsupport::TempDir("stale");
  // A child that exits at once and is reaped gives a process id whose process has ended.
  const pid_t gone = ::fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ::waitpid(gone, nullptr, 0);
  char host_name[256] = {};
  ASSERT_EQ(::gethostname(host_name, sizeof host_name - 1), 0);
  // A save's temporary name is ".~kiv7-", the host name, "-", the process id, "-", a number and
  // ".tmp".
  const std::string host = std::string(".~kiv7-") + host_name + "-";
  const std::string dead = host + std::to_string(gone) + "-3.tmp";
  const std::string mine = host + std::to_string(::getpid()) + "-900.tmp";
  const std::string parent = host + std::to_string(::getppid()) + "-1.tmp";
  // Kept: this process's file and its parent's (both alive), a name ending ".tmpx", one whose pid
  // is not a number, an unrelated name, and another machine's file with the ended pid, since that
  // pid says nothing about a process over there.
  const std::vector<std::string> kept = {mine,
                                         parent,
                                         host + std::to_string(gone) + "-3.tmpx",
                                         host + "x-1.tmp",
                                         "other.tmp",
                                         ".~kiv7-other-machine-" + std::to_string(gone) + "-3.tmp"};
  for (const std::string& name : kept) testsupport::WriteFile(dir + "/" + name, "x");
  testsupport::WriteFile(dir + "/" + dead, "half");
  {
    // Opening the save is enough both to sweep stale files and to create this save's own temporary
    // file.
    TReplaceFileStream save(dir + "/report.txt");
    std::vector<std::string> temporary;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != dead && std::find(kept.begin(), kept.end(), name) == kept.end()) temporary.push_back(name);
    }
    // Besides the planted names, only this save's temporary file is present, and it carries this
    // host and this pid.
    ASSERT_EQ(temporary.size(), 1u);
    EXPECT_EQ(temporary[0].rfind(host + std::to_string(::getpid()) + "-", 0), 0u) << temporary[0];
  }
  // The ended process's temporary file is gone, and every name in kept is still there.
  EXPECT_NE(::access((dir + "/" + dead).c_str(), F_OK), 0);
  for (const std::string& name : kept) EXPECT_EQ(::access((dir + "/" + name).c_str(), F_OK), 0) << name;
}

// In a folder others may write (not sticky, so the kernel's own guard for
// links does not apply) a save replaces only what the user could have
// written in place, and follows a link only when it is the user's own or
// that of the file it names. Otherwise the save is refused with the
// system's reason and every file stays as it was, with its owner. The
// saves run as the user nobody, which takes root.
TEST(Streams, ASaveFollowsNoLinkOfAnotherUserAndKeepsReadOnlyFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "saving as another user takes root";
  const std::string dir = testsupport::TempDir("planted");
  // shared is writable by all and not sticky; home belongs to the user and is closed to others.
  const std::string shared = dir + "/shared", home = dir + "/home";
  ::chmod(dir.c_str(), 0755);
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  // chmod after mkdir sets 0777 whatever bits the umask cleared.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
  const uid_t user = 65534, other = 1;
  ASSERT_EQ(::chown(home.c_str(), user, user), 0);
  const std::string secret = home + "/private.frf";
  struct Case {
    const char* what;
    const char* link_to;  // a link in the shared folder to this file of dir
    uid_t owner;          // of the link, or of the file when there is no link
    unsigned mode;        // of the file when there is no link
    bool replaced;
  };
  // A link is followed only when its owner is the user or the owner of the file it names;
  // "theirs.frf" and the link to it are both owned by other, so that save goes through. A plain
  // file is replaced only when the user could have written it in place: the 0444 and 0644 files
  // are refused, and root's 0666 file is not.
  const Case cases[] = {
      {"another user's link to the user's file", "/home/private.frf", other, 0, false},
      {"another user's link dangling into the user's folder", "/home/planted.frf", other, 0, false},
      {"another user's link to a file of the same user", "/shared/theirs.frf", other, 0, true},
      {"the user's own link to the user's file", "/home/private.frf", user, 0, true},
      {"another user's read-only file", nullptr, other, 0444, false},
      {"the superuser's file the user may only read", nullptr, 0, 0644, false},
      {"a file of the superuser's that everyone may write", nullptr, 0, 0666, true},
      {"the user's own file", nullptr, user, 0644, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = shared + "/report.frf";
    ::unlink(path.c_str());
    testsupport::WriteFile(secret, "secret");
    ASSERT_EQ(::chown(secret.c_str(), user, user), 0);
    testsupport::WriteFile(shared + "/theirs.frf", "theirs");
    ASSERT_EQ(::chown((shared + "/theirs.frf").c_str(), other, other), 0);
    ASSERT_EQ(::chmod((shared + "/theirs.frf").c_str(), 0666), 0);
    // target is the file whose contents the save would change: the link's destination, or the file
    // itself when there is no link.
    std::string target = path;
    if (c.link_to) {
      target = dir + c.link_to;
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
      // lchown sets the owner of the link itself, which is the owner the save judges the link by.
      ASSERT_EQ(::lchown(path.c_str(), c.owner, c.owner), 0);
    } else {
      testsupport::WriteFile(path, "old");
      ASSERT_EQ(::chown(path.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    }
    struct stat before {};
    // stat follows the link; the dangling link into home has no target, so existed is false.
    const bool existed = ::stat(target.c_str(), &before) == 0;
    const std::string old_bytes = existed ? testsupport::ReadFile(target) : std::string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The supplementary groups are dropped, so only the user's own id and group decide access.
      if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) _exit(2);
      try {
        TMemoryStream m;
        m.WriteBuffer("new", 3);
        m.SaveToFile(path);
        _exit(0);
      } catch (const EFCreateError& e) {
        // Exit code 1 only for a refusal naming the path and "Permission denied"; 3 for a create
        // error with any other message, and 4 for any other exception.
        _exit(e.Message() == "Cannot create file \"" + path + "\". Permission denied." ? 1 : 3);
      } catch (...) {
        _exit(4);
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // A refused save must leave the target's bytes, owner and inode as they were, and must create
    // nothing where a dangling link points.
    EXPECT_EQ(WEXITSTATUS(status), c.replaced ? 0 : 1) << "0 replaced, 1 refused with the reason, 3 another reason";
    if (c.replaced) {
      EXPECT_EQ(testsupport::ReadFile(target), "new");
    } else if (existed) {
      EXPECT_EQ(testsupport::ReadFile(target), old_bytes);
      struct stat after {};
      ASSERT_EQ(::stat(target.c_str(), &after), 0);
      EXPECT_EQ(after.st_uid, before.st_uid);
      EXPECT_EQ(after.st_ino, before.st_ino);
    } else {
      EXPECT_NE(::access(target.c_str(), F_OK), 0) << "nothing made where the link points";
    }
    // The user's private file changes only in the one case where the user's own link to it was
    // followed.
    EXPECT_EQ(testsupport::ReadFile(secret), c.replaced && c.link_to && target == secret ? "new" : "secret");
    if (c.link_to) {
      struct stat link {};
      ASSERT_EQ(::lstat(path.c_str(), &link), 0);
      EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link stays a link";
    }
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(shared)) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // Only the link or file under test and "theirs.frf" remain in shared, so no save, refused or
    // not, leaves a temporary file behind.
    EXPECT_EQ(left, (std::vector<std::string>{"report.frf", "theirs.frf"})) << "no temporary file stays";
  }
}

}  // namespace classes_test
