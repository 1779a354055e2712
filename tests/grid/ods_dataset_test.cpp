// The object data set: string lists, single objects and collections behind
// the data-set contract (open, fetch, bookmarks, edit, insert, delete,
// Locate and Lookup).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "grid/rs_ods.h"
#include "grid/rs_qrs.h"
#include "grid/rs_str.h"
#include "tests/grid/ods_support.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/filer.h"
#include "toolkit/core/objtext.h"
#include "toolkit/core/typinfo.h"

namespace ods_dataset_test {

using ods_support::Crew;

// Runs the action and returns the what() text of any std::exception it raises; other exception
// types pass through. When nothing is raised it returns a fixed text, so a failed expectation
// shows a readable value.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing raised)";
}

// Reads the "Name" field of the current record as a string.
AnsiString Name(TObjDataSet& ds) { return ds.FieldNamed("Name")->GetStringValue(); }

// A collection of items named by names (grades 1, 2, ...) open in a data set;
// prepare runs before the data set opens.
struct OpenCrew {
  // Each name gets the next grade, so {"a", "b", "c"} become grades 1, 2 and 3. prepare runs
  // before SetSource and Activate, while parameters can still be changed.
  explicit OpenCrew(std::initializer_list<const char*> names,
                    const std::function<void(TObjDataSet&)>& prepare = nullptr) {
    int grade = 0;
    for (const char* name : names) crew.Add(name, ++grade);
    if (prepare) prepare(ds);
    ds.SetSource(&crew.items);
    ds.Activate();
  }
  // crew is declared before ds, so ds is destroyed first, while the collection it shows still
  // exists.
  Crew crew;
  TObjDataSet ds{nullptr};
};

// A string list gives exactly two fields: "no", the zero-based line index, and "value", the line
// text.
TEST(ObjDataSet, AStringListIsOneRecordPerLineWithNumberAndValue) {
  TStringList lines;
  lines.Add("alpha");
  lines.Add("beta");
  lines.Add("gamma");
  TObjDataSet ds(nullptr);
  ds.SetSource(&lines);
  ds.Activate();
  ASSERT_EQ(ds.QueryFieldCount(), 2);
  EXPECT_EQ(ds.Fields(0)->FieldName(), "no");
  EXPECT_EQ(ds.Fields(1)->FieldName(), "value");
  std::string seen;
  for (ds.GoFirst(); !ds.Eof(); ds.GoNext())
    seen += std::to_string(ds.FieldNamed("no")->GetIntegerValue()) + "=" + ds.FieldNamed("value")->GetStringValue() + ";";
  EXPECT_EQ(seen, "0=alpha;1=beta;2=gamma;");

  // Editing a line.
  ds.GoFirst();
  // GoFirst then GoNext puts the cursor on "beta", record no 1.
  ds.GoNext();
  ds.StartEdit();
  ds.FieldNamed("value")->SetStringValue("BETA");
  // Committing writes the new value straight into the list at index 1 and marks the set changed.
  ds.CommitRecord();
  EXPECT_EQ(lines.Strings(1), "BETA");
  EXPECT_TRUE(ds.Changed());

  // Inserting before the second record puts an empty line there.
  ds.StartInsert();
  ds.CommitRecord();
  ASSERT_EQ(lines.Count(), 4);
  EXPECT_EQ(lines.Strings(0), "alpha");
  EXPECT_EQ(lines.Strings(1), "");
  EXPECT_EQ(lines.Strings(2), "BETA");
  EXPECT_EQ(ds.FieldNamed("no")->GetIntegerValue(), 1) << "the new line is the current record";

  // The line number is read-only.
  ds.StartEdit();
  // Writing "no" raises a field-level error in edit mode; DiscardChanges then leaves edit mode for
  // the rest of the test.
  EXPECT_EQ(MessageOf([&] { ds.FieldNamed("no")->SetIntegerValue(7); }), "Field 'no' cannot be modified");
  ds.DiscardChanges();
}

// A single object as source shows exactly one record, sequence number 1, and rejects inserts but
// allows edits.
TEST(ObjDataSet, ASingleObjectIsOneRecordAndRefusesInserts) {
  Crew crew;
  ods_support::TCrewItem* item = crew.Add("Mira", 4);
  TObjDataSet ds(nullptr);
  ds.SetSource(item);
  ds.Activate();
  EXPECT_EQ(ds.CursorRecordCount(), 1);
  EXPECT_EQ(Name(ds), "Mira");
  EXPECT_EQ(ds.GetSequenceNo(), 1);
  EXPECT_EQ(MessageOf([&] {
              ds.StartInsert();
              ds.CommitRecord();
            }),
            "Internal error: unable to insert data");
  // Cancels the failed insert; the item count stays 1.
  ds.DiscardChanges();
  EXPECT_EQ(crew.items.Count(), 1);
  ds.StartEdit();
  ds.FieldNamed("Grade")->SetIntegerValue(9);
  ds.CommitRecord();
  // The committed grade is written into the object itself.
  EXPECT_EQ(item->grade_, 9);
}

// An empty collection opens with no records and sequence number 0.
TEST(ObjDataSet, AnEmptyCollectionHasNoRecords) {
  Crew crew;
  TObjDataSet ds(nullptr);
  ds.SetSource(&crew.items);
  ds.Activate();
  EXPECT_TRUE(ds.HasNoRecords());
  EXPECT_EQ(ds.GetSequenceNo(), 0);
  TRecordBuffer b = ds.NewRecordBuffer();
  // With the last argument false, a fetch reports status: next gives EOF, prior gives BOF, and
  // current gives frError.
  EXPECT_EQ(ds.FetchRecord(b, fdNext, false), frEOF);
  EXPECT_EQ(ds.FetchRecord(b, fdPrior, false), frBOF);
  EXPECT_EQ(ds.FetchRecord(b, fdCurrent, false), frError);
  // The same current fetch with the last argument true raises instead of returning frError.
  EXPECT_EQ(MessageOf([&] { ds.FetchRecord(b, fdCurrent, true); }), "Internal error: no records");
  // A buffer from NewRecordBuffer is handed back here.
  ds.DisposeRecordBuffer(b);

  // Appending into the empty collection makes its first item.
  ds.StartAppend();
  ds.FieldNamed("Name")->SetStringValue("Oleg");
  ds.CommitRecord();
  ASSERT_EQ(crew.items.Count(), 1);
  EXPECT_EQ(crew.At(0)->name_, "Oleg");
  EXPECT_EQ(ds.GetSequenceNo(), 1);
}

TEST(ObjDataSet, OpeningWithoutASourceSaysSo) {
  TObjDataSet ds(nullptr);
  // Opening with no source raises and leaves the set closed.
  EXPECT_EQ(MessageOf([&] { ds.Activate(); }),
            "No data provider. Please assign value to \"ObjectRef\" property");
  EXPECT_FALSE(ds.QueryActive());
}

// A bookmark holds the item's address in pointer-sized bytes, so it follows the item, not its
// position.
TEST(ObjDataSet, BookmarksArePointerSizedAndFollowTheirItem) {
  OpenCrew o({"a", "b", "c"});
  Crew& crew = o.crew;
  TObjDataSet& ds = o.ds;
  EXPECT_EQ(ds.BookmarkSize(), int(sizeof(void*)));
  ds.GoLast();
  const TBookmark mark = ds.TakeBookmark();
  ASSERT_EQ(mark.size(), sizeof(void*));
  void* key = nullptr;
  // The bytes are copied out into a pointer to compare with the third item, "c".
  std::memcpy(&key, mark.data(), sizeof key);
  EXPECT_EQ(key, crew.At(2)) << "the whole pointer is kept";

  // An item inserted before it does not lose the bookmark.
  ds.GoFirst();
  // Inserting at the first record puts "new" at index 0, so "c" moves from position 3 to 4 and its
  // bookmark still finds it.
  ds.StartInsert();
  ds.FieldNamed("Name")->SetStringValue("new");
  ds.CommitRecord();
  ASSERT_EQ(crew.items.Count(), 4);
  EXPECT_EQ(crew.At(0)->name_, "new");
  EXPECT_TRUE(ds.BookmarkExists(mark));
  ds.ReturnToBookmark(mark);
  EXPECT_EQ(Name(ds), "c");
  EXPECT_EQ(ds.GetSequenceNo(), 4);

  const TBookmark first = [&] {
    ds.GoFirst();
    return ds.TakeBookmark();
  }();
  // Bookmarks compare by position: "new" (1) sorts before "c" (4), and a bookmark equals itself.
  EXPECT_LT(ds.CompareBookmarkValues(first, mark), 0);
  EXPECT_GT(ds.CompareBookmarkValues(mark, first), 0);
  EXPECT_EQ(ds.CompareBookmarkValues(mark, mark), 0);

  // Once its item is deleted the bookmark is gone.
  ds.ReturnToBookmark(mark);
  // Deleting "c" removes its item, so the bookmark no longer resolves and ReturnToBookmark raises.
  ds.DeleteCurrent();
  EXPECT_EQ(crew.items.Count(), 3);
  EXPECT_FALSE(ds.BookmarkExists(mark));
  EXPECT_EQ(MessageOf([&] { ds.ReturnToBookmark(mark); }), "Bookmark not found");
  // An empty bookmark compared with a valid one yields the largest 32-bit int, so it sorts after
  // every real one.
  EXPECT_EQ(ds.CompareBookmarkValues({}, first), 2147483647) << "a missing bookmark sorts last";
}

// Deleting the middle item "b" leaves the cursor on the item now at that index, "c". Deleting "c",
// the last, moves the cursor back to "a".
TEST(ObjDataSet, DeletingAnItemLeavesTheCursorOnTheNextOne) {
  OpenCrew o({"a", "b", "c"});
  Crew& crew = o.crew;
  TObjDataSet& ds = o.ds;
  ds.GoNext();
  ds.DeleteCurrent();
  ASSERT_EQ(crew.items.Count(), 2);
  EXPECT_EQ(crew.At(1)->name_, "c");
  EXPECT_EQ(Name(ds), "c");
  ds.DeleteCurrent();
  EXPECT_EQ(Name(ds), "a") << "after the last one goes, the one before is shown";
}

// With the edit buffer off, each field write goes straight to the object, so DiscardChanges has
// nothing to undo and 42 stays.
TEST(ObjDataSet, WithoutAnEditBufferAFieldIsWrittenAtOnceAndCancelKeepsIt) {
  Crew crew;
  crew.Add("a", 1);
  TObjDataSet ds(nullptr);
  ds.SetUseEditBuffer(false);
  ds.SetSource(&crew.items);
  ds.Activate();
  ds.StartEdit();
  ds.FieldNamed("Grade")->SetIntegerValue(42);
  EXPECT_EQ(crew.At(0)->grade_, 42);
  ds.DiscardChanges();
  EXPECT_EQ(crew.At(0)->grade_, 42);
  EXPECT_EQ(ds.FieldNamed("Grade")->GetIntegerValue(), 42);

  // With the edit buffer the object changes only on post.
  ds.Deactivate();
  ds.SetUseEditBuffer(true);
  ds.Activate();
  ds.StartEdit();
  // With the buffer on, the write of 7 stays in the buffer; cancelling drops it and the field
  // reads 42 from the object again.
  ds.FieldNamed("Grade")->SetIntegerValue(7);
  EXPECT_EQ(crew.At(0)->grade_, 42);
  ds.DiscardChanges();
  EXPECT_EQ(crew.At(0)->grade_, 42);
  EXPECT_EQ(ds.FieldNamed("Grade")->GetIntegerValue(), 42);
}

TEST(ObjDataSet, LocateAndLookupSearchTheRecords) {
  Crew crew;
  crew.Add("xyz", 1);
  crew.Add("ABC", 2);
  crew.Add("", 3);
  TObjDataSet ds(nullptr);
  // Marks Name nullable, so the item with an empty name is the one a Null key matches (grade 3).
  ds.ParamsObject()->SetNullableProperties("Name");
  ds.SetSource(&crew.items);
  ds.Activate();
  TFindOptions partial_nocase;
  partial_nocase.Include(fiPartialKey);
  partial_nocase.Include(fiCaseInsensitive);
  // "ab" as a partial, case-insensitive key matches "ABC", grade 2. The same key with no options
  // matches nothing, and the cursor stays on grade 2.
  EXPECT_TRUE(ds.FindByValues("Name", Variant("ab"), partial_nocase));
  EXPECT_EQ(ds.FieldNamed("Grade")->GetIntegerValue(), 2);
  EXPECT_FALSE(ds.FindByValues("Name", Variant("ab"), TFindOptions())) << "exact and case-sensitive";
  EXPECT_EQ(ds.FieldNamed("Grade")->GetIntegerValue(), 2) << "a failed search stays";
  EXPECT_TRUE(ds.FindByValues("Name", Null(), TFindOptions())) << "a null key finds the null value";
  EXPECT_EQ(ds.FieldNamed("Grade")->GetIntegerValue(), 3);
  // Several key fields are separated by ';' and take a variant array in the same order; "xyz" with
  // 1 is the first record.
  EXPECT_TRUE(ds.FindByValues("Name;Grade", VarArrayOf({Variant("xyz"), Variant(1)}), TFindOptions()));
  EXPECT_EQ(ds.GetSequenceNo(), 1);
  // An empty field list finds nothing.
  EXPECT_FALSE(ds.FindByValues("", Variant("xyz"), TFindOptions()));

  // ReadByValues returns the result field of the matching record. With several result fields it
  // returns an array in the listed order. With no match it returns Null.
  EXPECT_EQ(VarToStr(ds.ReadByValues("Grade", Variant(2), "Name")), "ABC");
  const Variant both = ds.ReadByValues("Name", Variant("xyz"), "Grade;Name");
  ASSERT_TRUE(both.IsArray());
  EXPECT_EQ(VarToStr(both[0]), "1");
  EXPECT_EQ(VarToStr(both[1]), "xyz");
  EXPECT_TRUE(ds.ReadByValues("Grade", Variant(99), "Name").IsNull());
  // The cursor is still on record 1, where the earlier multi-field Locate left it.
  EXPECT_EQ(ds.GetSequenceNo(), 1) << "Lookup keeps the position";
}

TEST(ObjDataSet, ACursorMoveHookThatSkipsEveryRecordRunsNextToTheEnd) {
  Crew crew;
  for (const char* n : {"a", "b", "c", "d"}) crew.Add(n, 0);
  TObjDataSet ds(nullptr);
  ds.SetSource(&crew.items);
  ds.Activate();
  ds.GoFirst();
  // A hook that marks every record reached as skipped makes GoNext run past the end: Eof is set
  // and the current record stays "a".
  ds.OnCursorMove = [](TObjDataSet*, int, bool& skipped) { skipped = true; };
  ds.GoNext();
  EXPECT_TRUE(ds.Eof());
  EXPECT_EQ(Name(ds), "a");

  // Skipping the first record reached passes over "b" alone.
  ds.OnCursorMove = nullptr;
  ds.GoFirst();
  int calls = 0;
  // Each call sees an offset of 1. Only the first call, for "b", skips, so the move settles on
  // "c".
  ds.OnCursorMove = [&calls](TObjDataSet*, int offset, bool& skipped) {
    EXPECT_EQ(offset, 1);
    skipped = ++calls == 1;
  };
  ds.GoNext();
  EXPECT_EQ(Name(ds), "c");
}

// Parameters and the path raise the open-dataset error while the set is open; OpenCrew's prepare
// is the place to set them.
TEST(ObjDataSet, ParametersAreFixedWhileOpen) {
  OpenCrew o({"a"});
  TObjDataSet& ds = o.ds;
  EXPECT_EQ(MessageOf([&] { ds.ParamsObject()->SetExpandSets(true); }),
            "Cannot perform this operation on an open dataset");
  EXPECT_EQ(MessageOf([&] { ds.SetPath("x"); }), "Cannot perform this operation on an open dataset");
}

TEST(ObjDataSet, ATextLongerThanItsFieldIsCutToTheField) {
  Crew crew;
  crew.Add("abcdefghijklmnopqrstuvwxyz", 1);
  TObjDataSet ds(nullptr);
  // A string length of 5 makes Name a 5-character field, so "abcdefghij..." reads as "abcde".
  // Grade, stored after it, still reads 1.
  ds.ParamsObject()->SetStringLength(5);
  ds.SetSource(&crew.items);
  ds.Activate();
  EXPECT_EQ(ds.FieldNamed("Name")->Size(), 5);
  EXPECT_EQ(Name(ds), "abcde");
  EXPECT_EQ(ds.FieldNamed("Grade")->GetIntegerValue(), 1) << "the next field is intact";
}

// Assigning a new source while open reopens the set on it at its first record, "second", with 2
// records. A null source closes the set.
TEST(ObjDataSet, ChangingTheSourceReopensOnTheNewOne) {
  Crew one, two;
  one.Add("first", 1);
  two.Add("second", 2);
  two.Add("third", 3);
  TObjDataSet ds(nullptr);
  ds.SetSource(&one.items);
  ds.Activate();
  ds.SetSource(&two.items);
  EXPECT_TRUE(ds.QueryActive());
  EXPECT_EQ(Name(ds), "second");
  EXPECT_EQ(ds.CursorRecordCount(), 2);
  ds.SetSource(nullptr);
  EXPECT_FALSE(ds.QueryActive());
}

// Switching to read-only while an edit is pending cancels the edit: the mode is browse, the object
// keeps grade 1, and further edits raise EDatabaseError.
TEST(ObjDataSet, ReadOnlyRefusesEditsAndCancelsAPendingOne) {
  OpenCrew o({"a"});
  Crew& crew = o.crew;
  TObjDataSet& ds = o.ds;
  ds.StartEdit();
  ds.FieldNamed("Grade")->SetIntegerValue(5);
  ds.SetReadOnly(true);
  EXPECT_EQ(ds.CurrentMode(), dsBrowse);
  EXPECT_EQ(crew.At(0)->grade_, 1);
  EXPECT_THROW(ds.StartEdit(), EDatabaseError);
}

TEST(ObjDataSet, AMemoPropertyIsReadAndWrittenThroughItsBlobStream) {
  // Listing Name as a blob property makes its field a TBlobField. Its text is kept in an edit
  // buffer until commit, as the checks around CommitRecord show.
  OpenCrew o({"long story"}, [](TObjDataSet& ds) { ds.ParamsObject()->SetBlobProperties("Name"); });
  TField* name = o.ds.FieldNamed("Name");
  ASSERT_NE(dynamic_cast<TBlobField*>(name), nullptr);
  EXPECT_EQ(name->GetStringValue(), "long story");
  o.ds.StartEdit();
  name->SetStringValue("another story");
  EXPECT_EQ(o.crew.At(0)->name_, "long story");
  o.ds.CommitRecord();
  EXPECT_EQ(o.crew.At(0)->name_, "another story");
  EXPECT_EQ(name->GetStringValue(), "another story");
  // Outside edit or insert mode, opening a blob stream for writing raises.
  EXPECT_EQ(MessageOf([&] { o.ds.OpenBlobStream(name, bmWrite); }), "Dataset not in edit or insert mode");
}

// A path naming no property falls back to the source itself, so the string list's "value" field
// still shows "x".
TEST(ObjDataSet, APathLeadingNowhereShowsTheSource) {
  TStringList lines;
  lines.Add("x");
  TObjDataSet ds(nullptr);
  ds.SetPath("NoSuchProperty");
  ds.SetSource(&lines);
  ds.Activate();
  EXPECT_EQ(ds.FieldNamed("value")->GetStringValue(), "x") << "a path leading nowhere shows the source";
}

// The component is created without an owner and deleted by hand. Its removal clears CompRef and
// Source and closes the set.
TEST(ObjDataSet, RemovingTheReferencedComponentClosesTheDataSet) {
  TObjDataSet ds(nullptr);
  auto* component = new TComponent(nullptr);
  component->SetName("Probe");
  ds.SetCompRef(component);
  ds.Activate();
  EXPECT_TRUE(ds.QueryActive());
  EXPECT_NE(ds.FieldNamedOrNil("Name"), nullptr);
  delete component;
  EXPECT_EQ(ds.CompRef(), nullptr);
  EXPECT_EQ(ds.Source(), nullptr);
  EXPECT_FALSE(ds.QueryActive());
}

// Sequence numbers start at 1. A number past the last record leaves the cursor where it was.
TEST(ObjDataSet, SettingTheSequenceNumberMovesToThatRecord) {
  OpenCrew o({"a", "b", "c"});
  o.ds.SetSequenceNo(3);
  EXPECT_EQ(Name(o.ds), "c");
  o.ds.SetSequenceNo(9);
  EXPECT_EQ(Name(o.ds), "c") << "a number past the records is ignored";
  o.ds.SetSequenceNo(1);
  EXPECT_EQ(o.ds.GetSequenceNo(), 1);
}

// A quick record set gives one record per row; a committed edit changes only the row under the
// cursor.
TEST(ObjDataSet, AQuickRecordSetIsEditedRowByRowAsItShowsThem) {
  TvpQuickRecordSet set;
  set.Fields()->AddField("Name", ftString, 20);
  set.Fields()->AddField("Age", ftInteger, 0);
  for (const auto& [name, age] : {std::pair{"bob", 30}, std::pair{"amy", 25}}) {
    const int row = set.Append();
    set.ValueAt("Name", row)->SetAsString(name);
    set.ValueAt("Age", row)->SetAsInteger(age);
  }
  TObjDataSet ds(nullptr);
  ds.SetSource(&set);
  ds.Activate();
  EXPECT_EQ(ds.CursorRecordCount(), 2);
  ds.GoLast();
  EXPECT_EQ(ds.FieldNamed("Name")->GetStringValue(), "amy");
  ds.StartEdit();
  ds.FieldNamed("Age")->SetIntegerValue(26);
  ds.CommitRecord();
  EXPECT_EQ(set.ValueAt("Age", 1)->AsInteger(), 26);
  EXPECT_EQ(set.ValueAt("Age", 0)->AsInteger(), 30);
  // An appended row takes the written Name, and its unwritten Age stays null.
  ds.StartAppend();
  ds.FieldNamed("Name")->SetStringValue("cat");
  ds.CommitRecord();
  ASSERT_EQ(set.RowCount(), 3);
  EXPECT_EQ(set.ValueAt("Name", 2)->AsString(), "cat");
  EXPECT_TRUE(set.ValueAt("Age", 2)->IsNull());
}

// The stored text uses ExpandSetProps, StrFieldsLength and BlobStrTypes; reading maps them onto
// ExpandSets, StringLength and BlobProperties. The text is converted to binary first, because the
// reader takes binary.
TEST(ObjDataSet, AStoredFormOfAnEarlierVersionGivesItsParameters) {
  TObjDataSet ds(nullptr);
  TStringStream in(
      "object Objects: TObjDataSet\r\n"
      "  ExpandSetProps = True\r\n"
      "  StrFieldsLength = 77\r\n"
      "  BlobStrTypes = 'Name;Notes'\r\n"
      "end\r\n");
  TMemoryStream binary;
  ObjectTextToBinary(in, binary);
  binary.SetPosition(0);
  TReader(binary).ReadRootComponent(&ds);
  EXPECT_TRUE(ds.ParamsObject()->ExpandSets());
  EXPECT_EQ(ds.ParamsObject()->StringLength(), 77);
  EXPECT_EQ(ds.ParamsObject()->BlobProperties(), "Name;Notes");

  // They are never written again under the old names.
  TMemoryStream out;
  // Written back and converted to text, the set names the length StringLength and no longer
  // StrFieldsLength.
  TWriter(out).WriteRootComponent(&ds);
  out.SetPosition(0);
  TStringStream text;
  ObjectBinaryToText(out, text);
  EXPECT_EQ(text.DataString().find("StrFieldsLength"), std::string::npos);
  EXPECT_NE(text.DataString().find("StringLength = 77"), std::string::npos) << text.DataString();
}

// A component a stored form makes by its class name.
class TOdsProbe : public TComponent {
  KIV7_PERSISTENT(TOdsProbe)

 public:
  using TComponent::TComponent;
};

// Registers the class name "TOdsProbe" with TComponent as parent; after RegisterClass, a reader
// can create the probe from its stored class name.
const TClassInfo& TOdsProbe::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TOdsProbe>, "TOdsProbe", &TComponent::StaticClassInfo());
  return info;
}

// A form class that publishes a handler for each event of its object data
// set "Objects"; the handlers note the events that fire.
class TOdsForm : public TComponent {
  KIV7_PERSISTENT(TOdsForm)

 public:
  // The form and its set are named "Form1" and "Objects" so the names in the stored text match
  // them.
  TOdsForm(TComponent* owner, std::vector<std::string>* fired) : TComponent(owner), fired_(fired) {
    SetName("Form1");
    objects->SetName("Objects");
  }
  explicit TOdsForm(TComponent* owner) : TOdsForm(owner, nullptr) {}
  TObjDataSet* objects = new TObjDataSet(this);

  // Checks that the component reference is already resolved when opening starts.
  void ObjectsBeforeOpen(TDataSet*) {
    EXPECT_NE(objects->CompRef(), nullptr) << "opens only once the reference is settled";
    Note("BeforeOpen");
  }
  void ObjectsAfterOpen(TDataSet*) { Note("AfterOpen"); }
  void ObjectsAfterScroll(TDataSet*) { Note("AfterScroll"); }
  void ObjectsOther(TDataSet*) { Note("other"); }
  void ObjectsError(TDataSet*, EDatabaseError&, TDataAction&) { Note("error"); }
  void ObjectsCursorMove(TObjDataSet*, int, bool&) { Note("cursor"); }

 private:
  // With a null list, events are not recorded.
  void Note(const char* event) {
    if (fired_ != nullptr) fired_->push_back(event);
  }
  std::vector<std::string>* fired_;
};

// Publishes each handler under "Form1Objects" plus the event name; the names the stored text gives
// are looked up here. Seventeen events share ObjectsOther, and the three error events share
// ObjectsError.
const TClassInfo& TOdsForm::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TOdsForm>, "TOdsForm", &TComponent::StaticClassInfo(),
                               [](TPublisher<TOdsForm>& p) {
                                 p.Method("Form1ObjectsBeforeOpen", &TOdsForm::ObjectsBeforeOpen);
                                 p.Method("Form1ObjectsAfterOpen", &TOdsForm::ObjectsAfterOpen);
                                 p.Method("Form1ObjectsAfterScroll", &TOdsForm::ObjectsAfterScroll);
                                 for (const char* event :
                                      {"BeforeClose", "AfterClose", "BeforeInsert", "AfterInsert", "BeforeEdit",
                                       "AfterEdit", "BeforePost", "AfterPost", "BeforeCancel", "AfterCancel",
                                       "BeforeDelete", "AfterDelete", "BeforeScroll", "BeforeRefresh",
                                       "AfterRefresh", "OnCalcFields", "OnNewRecord"})
                                   p.Method("Form1Objects" + AnsiString(event), &TOdsForm::ObjectsOther);
                                 for (const char* event : {"OnDeleteError", "OnEditError", "OnPostError"})
                                   p.Method("Form1Objects" + AnsiString(event), &TOdsForm::ObjectsError);
                                 p.Method("Form1ObjectsOnCursorMove", &TOdsForm::ObjectsCursorMove);
                               });
  return info;
}

// A form holding an object data set that shows a component stored after it,
// so that the reference is settled only at the end of reading. A set stored
// open opens once reading is done, on that component, and the handlers a
// stored form names for its events are the form's methods and fire.
TEST(ObjDataSet, ASetStoredOpenIsOpenAfterLoadingAndItsEventsFire) {
  // All 24 events get a handler line in the stored text, and each name has a published method on
  // TOdsForm.
  const char* events[] = {"BeforeOpen",   "AfterOpen",    "BeforeClose",   "AfterClose",    "BeforeInsert",
                          "AfterInsert",  "BeforeEdit",   "AfterEdit",     "BeforePost",    "AfterPost",
                          "BeforeCancel", "AfterCancel",  "BeforeDelete",  "AfterDelete",   "BeforeScroll",
                          "AfterScroll",  "BeforeRefresh", "AfterRefresh", "OnCalcFields",  "OnDeleteError",
                          "OnEditError",  "OnNewRecord",  "OnPostError",   "OnCursorMove"};
  // A set stored open fires BeforeOpen, then the cursor hook, then AfterOpen and AfterScroll once
  // reading ends. A set stored closed fires nothing.
  const struct {
    bool stored_open;
    std::vector<std::string> fired;
  } cases[] = {{true, {"BeforeOpen", "cursor", "AfterOpen", "AfterScroll"}}, {false, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored_open ? "stored open" : "stored closed");
    // The form is written from plain components; the probe is stored after Objects, so its
    // reference can only be resolved after the whole form is read.
    TComponent written(nullptr);
    written.SetName("Form1");
    auto* objects = new TObjDataSet(&written);
    objects->SetName("Objects");
    auto* probe = new TOdsProbe(&written);
    probe->SetName("Probe");
    objects->SetCompRef(probe);
    if (c.stored_open) objects->Activate();
    std::string form = testsupport::FormText(&written);
    EXPECT_EQ(form.find("Active = True") != std::string::npos, c.stored_open) << form;
    // The handler lines go right after this header, indented one level deeper, so they read as
    // properties of Objects.
    const std::string header = "  object Objects: TObjDataSet\r\n";
    const size_t at = form.find(header);
    ASSERT_NE(at, std::string::npos) << form;
    std::string handlers;
    for (const char* event : events) handlers += std::string("    ") + event + " = Form1Objects" + event + "\r\n";
    form.insert(at + header.size(), handlers);

    std::vector<std::string> fired;  // outlives the form, whose set closes as it goes
    TOdsForm read(nullptr, &fired);
    TObjDataSet* target = read.objects;
    // Needed before reading so the reader can create TOdsProbe by name.
    RegisterClass(TOdsProbe::StaticClassInfo());
    testsupport::ReadFormText(form, &read);
    TComponent* target_probe = read.FindComponent("Probe");
    ASSERT_NE(target_probe, nullptr);
    EXPECT_EQ(target->CompRef(), target_probe);
    EXPECT_EQ(target->QueryActive(), c.stored_open);
    EXPECT_EQ(fired, c.fired);
    if (c.stored_open) {
      // The set shows the probe component, whose Name property is "Probe".
      EXPECT_EQ(target->FieldNamed("Name")->GetStringValue(), "Probe");
    }
    // Written again, the form names the same handlers.
    const std::string again = testsupport::FormText(&read);
    for (const char* event : events)
      EXPECT_NE(again.find(std::string(event) + " = Form1Objects" + event), std::string::npos) << again;
  }
}

// A set already open when a form is read into it starts anew after loading:
// closed unless the form stored it open.
TEST(ObjDataSet, ASetOpenBeforeReadingFollowsTheStoredForm) {
  // The set is open on a string list before reading. Reading closes it, firing AfterClose, and
  // reopens it only if the text stores Active.
  for (const bool stored_open : {true, false}) {
    SCOPED_TRACE(stored_open);
    std::vector<std::string> fired;  // outlives the set, which closes as it goes
    TStringList lines;
    lines.Add("x");
    TObjDataSet ds(nullptr);
    ds.SetSource(&lines);
    ds.Activate();
    // The handlers are attached after the first Activate, so only the close and reopen caused by
    // reading are recorded.
    ds.AfterClose = [&](TDataSet*) { fired.push_back("AfterClose"); };
    ds.AfterOpen = [&](TDataSet*) { fired.push_back("AfterOpen"); };
    testsupport::ReadFormText(
        std::string("object Objects: TObjDataSet\r\n") + (stored_open ? "  Active = True\r\n" : "") + "end\r\n", &ds);
    EXPECT_EQ(ds.QueryActive(), stored_open);
    const std::vector<std::string> expected =
        stored_open ? std::vector<std::string>{"AfterClose", "AfterOpen"} : std::vector<std::string>{"AfterClose"};
    EXPECT_EQ(fired, expected);
    if (stored_open) {
      // The reopened set still shows the list assigned before reading, since the stored text names
      // no source.
      EXPECT_EQ(ds.FieldNamed("value")->GetStringValue(), "x");
    }
  }
}

}  // namespace ods_dataset_test
