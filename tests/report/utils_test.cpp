// Name resolution, lists, password hex and the expression error text.
#include <gtest/gtest.h>

#include <memory>

#include "report/fr_dbset.h"
#include "report/fr_dset.h"
#include "report/fr_memo.h"
#include "report/fr_utils.h"
#include "tests/report/class_support.h"
#include "toolkit/core/component.h"
#include "toolkit/db/fields.h"
#include "toolkit/db/memdataset.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/stdctrls.h"

namespace utils_test {

namespace {

using class_test::TestWork;

// A stand-in for the application: top-level "Form1" owning Dbf1 (N, SERIAL)
// and frDBDataSet1 on it; the report owner is Form1.
struct AppFixture {
  // The names are resolved in work of the report owner's.
  class_test::TestHost host;
  // The scope is declared after host, so host is already built when the scope is given it; the
  // constructor later sets the report owner in this scope's context.
  TfrBuildScope scope{nullptr, host};
  TComponent app{nullptr};
  TComponent* form;
  TMemDataSet* dbf;
  TfrDBDataSet* source;
  AppFixture() {
    form = new TComponent(&app);
    form->SetName("Form1");
    dbf = new TMemDataSet(form);
    dbf->SetName("Dbf1");
    // Three fields in the order N, SERIAL, A.B, so N stands at place 0, SERIAL at 1 and A.B at 2;
    // the field-place test depends on this order.
    dbf->FieldDefs().AppendNamedDef("N", ftInteger);
    dbf->FieldDefs().AppendNamedDef("SERIAL", ftString, 10);
    // A field name holding a dot, used to show that a quoted name keeps its dot instead of being
    // split as a path.
    dbf->FieldDefs().AppendNamedDef("A.B", ftString, 10);
    source = new TfrDBDataSet(form);
    source->SetName("frDBDataSet1");
    source->SetDataSet(dbf);
    // Paths whose first part is Form1 are resolved from this top-level owner; the destructor
    // clears it so no later test sees this fixture's app after it is gone.
    frTopLevelOwner() = &app;
    // Names in the tests below are looked up from Form1, so a bare Dbf1 or frDBDataSet1 is found
    // without a form prefix.
    scope.Context().ReportOwner = form;
  }
  ~AppFixture() { frTopLevelOwner() = nullptr; }
};

TEST(ReportNames, FieldReferencesResolveToTheTableAndField) {
  AppFixture app;
  struct Case {
    const char* reference;
    TDataSet* given;
    TDataSet* data_set;
    const char* field;
  } cases[] = {
      {"Dbf1.\"SERIAL\"", nullptr, app.dbf, "SERIAL"},
      {"Dbf1.\"serial\"", nullptr, app.dbf, "serial"},
      {"Dbf1.\"MISSING\"", nullptr, app.dbf, ""},
      // A dot inside the quoted name is part of the name.
      {"Dbf1.\"A.B\"", nullptr, app.dbf, "A.B"},
      {"Form1.Dbf1.\"N\"", nullptr, app.dbf, "N"},
      {"Nowhere.Dbf1.\"N\"", nullptr, nullptr, ""},
      // Without a dot the data set passed in stays.
      {"\"N\"", app.dbf, app.dbf, "N"},
      {"N", nullptr, nullptr, ""},
      {"A.B.C.D.\"N\"", nullptr, nullptr, ""},
  };
  // Each case starts from its own given data set, and the field starts as "stale", so every case
  // proves the field is overwritten, with empty text when nothing is found.
  for (const Case& c : cases) {
    TDataSet* ds = c.given;
    AnsiString field = "stale";
    // An unquoted name, a path under an unknown owner and a path of too many parts all leave a
    // null data set and an empty field; a missing field still yields the data set.
    ResolveDataSetAndField(c.reference, ds, field);
    EXPECT_EQ(ds, c.data_set) << c.reference;
    EXPECT_EQ(field, c.field) << c.reference;
  }
}

// A field asked by name with the place it stood last time: the place is
// taken only while a field of that name (in any case) stands there; fields
// made again in another order are searched for and the place follows them.
TEST(ReportNames, AFieldIsFoundAtItsLastPlaceOnlyWhileItStandsThere) {
  AppFixture app;
  // Fields exist to be found only while the data set is active.
  app.dbf->Activate();
  struct Case {
    const char* name;
    int position;
    const char* found;
    int found_at;
  };
  const Case before[] = {
      {"SERIAL", -1, "SERIAL", 1}, {"serial", 1, "SERIAL", 1}, {"SERIAL", 0, "SERIAL", 1},
      {"N", 7, "N", 0},            {"a.b", 2, "A.B", 2},      {"MISSING", 1, nullptr, -1},
  };
  // The place is passed in and read back, so each case checks both the field returned and the
  // place it is reported at, -1 when no field is found.
  const auto check = [&](const Case& c) {
    int position = c.position;
    TField* field = FieldNamedAt(*app.dbf, c.name, position);
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.position));
    if (c.found == nullptr) {
      EXPECT_EQ(field, nullptr);
    } else {
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->FieldName(), c.found);
      // Whatever place is given, the result must be the same field a plain lookup by name returns;
      // a place out of range, such as 7, changes nothing.
      EXPECT_EQ(field, app.dbf->FieldNamed(c.name));
    }
    EXPECT_EQ(position, c.found_at);
  };
  for (const Case& c : before) check(c);

  app.dbf->Deactivate();
  // The definitions are rebuilt as A.B, N, SERIAL, so the places remembered from the first round
  // now point at other fields.
  app.dbf->FieldDefs().Clear();
  app.dbf->FieldDefs().AppendNamedDef("A.B", ftString, 10);
  app.dbf->FieldDefs().AppendNamedDef("N", ftInteger);
  app.dbf->FieldDefs().AppendNamedDef("SERIAL", ftString, 10);
  app.dbf->Activate();
  // SERIAL asked at 1 now finds N there, is searched for and reported at 2; N asked at 0 finds
  // A.B, so it moves to 1.
  const Case after[] = {{"SERIAL", 1, "SERIAL", 2}, {"N", 0, "N", 1}, {"A.B", 2, "A.B", 0}, {"N", 1, "N", 1}};
  for (const Case& c : after) check(c);
}

TEST(ReportNames, ComponentPathsAndUnquoting) {
  AppFixture app;
  EXPECT_EQ(FindComponentByPath(app.form, "Dbf1"), app.dbf);
  // With no root the first part is taken from the top-level owner's children, so Form1.Dbf1
  // resolves while Unknown.Dbf1 gives null.
  EXPECT_EQ(FindComponentByPath(nullptr, "Form1.Dbf1"), app.dbf);
  EXPECT_EQ(FindComponentByPath(nullptr, "Unknown.Dbf1"), nullptr);
  EXPECT_EQ(FindComponentByPath(app.form, "Nothing"), nullptr);

  // Only a text of at least three characters that starts and ends with a double quote loses its
  // quotes; the other texts come back unchanged.
  EXPECT_EQ(UnquoteName("\"SERIAL\""), "SERIAL");
  EXPECT_EQ(UnquoteName("\"\""), "\"\"");  // too short to be quoted
  EXPECT_EQ(UnquoteName("\"A"), "\"A");
  // With no data set there is no field to check the name against, so the result is empty.
  EXPECT_EQ(ValidFieldName(nullptr, "N"), "");
}

TEST(ReportNames, BandSourcesAreCountsOrComponents) {
  AppFixture app;
  TfrDataset* source = nullptr;
  bool created = false;
  // A text that is a whole number gives a new data source that runs that many records; created
  // tells the caller it owns the result.
  ResolveBandDataSource("3", source, created);
  ASSERT_NE(source, nullptr);
  // Taken into a unique_ptr because the created source belongs to the caller and must be freed
  // here.
  std::unique_ptr<TfrDataset> owned(source);
  EXPECT_TRUE(created);
  EXPECT_EQ(source->RangeEnd(), reCount);
  EXPECT_EQ(source->RangeEndCount(), 3);

  // A name finds the existing source on the form; created is false because the fixture owns it,
  // and the data set under it is opened as a side effect.
  ResolveBandDataSource("frDBDataSet1", source, created);
  EXPECT_EQ(source, app.source);
  EXPECT_FALSE(created);
  EXPECT_TRUE(app.dbf->QueryActive());  // the found source was opened

  // A name of another class is refused; a text starting with 0 is a name.
  EXPECT_THROW(ResolveBandDataSource("Dbf1", source, created), EInvalidCast);
  // "0" is looked up as a name, and no component has it, so the source comes back null instead of
  // a source of zero records.
  ResolveBandDataSource("0", source, created);
  EXPECT_EQ(source, nullptr);
}

TEST(ReportNames, ObjectPathsNameObjectsPagesAndOwnProperties) {
  TestWork work;
  TfrMemoView current, other;
  current.Name = "Memo1";
  other.Name = "Memo2";
  TfrMemoView page2;
  // Paths without an object part refer to this current view.
  frRunningBuild().CurView = &current;
  // The hooks answer only Memo2 and template page 2; every other name or page number gives null.
  work.host.OnFindObject = [&](const AnsiString& name) -> TfrView* { return name == "Memo2" ? &other : nullptr; };
  work.host.OnTemplatePage = [&](int index) -> TfrObject* { return index == 2 ? &page2 : nullptr; };
  struct Case {
    const char* text;
    TfrObject* object;
    const char* property;
  } cases[] = {
      {"Visible", &current, "Visible"},
      {"PAGE2.Visible", &page2, "Visible"},
      {"page2.Visible", &page2, "Visible"},
      {"PAGE9.Visible", nullptr, "Visible"},
      {"Memo2.Memo", &other, "Memo"},
      {"Font.Size", &current, "Font.Size"},
      {"Nobody.Memo", nullptr, "Memo"},
  };
  // In every case the property part is set even when no object is found, so a caller can still
  // report which property was asked for.
  for (const Case& c : cases) {
    TfrObject* object = nullptr;
    AnsiString property;
    ResolveObjectPath(c.text, object, property);
    EXPECT_EQ(object, c.object) << c.text;
    EXPECT_EQ(property, c.property) << c.text;
  }
}

TEST(ReportLists, ItemsSplitAtSemicolons) {
  struct Case {
    const char* text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a;b", {"a", "b"}},
      {"a;;b", {"a", "", "b"}},
      {";a", {"", "a"}},
      {"a;", {"a"}},
      {"a;;", {"a", ""}},
  };
  for (const Case& c : cases) {
    // The list starts with "old", so each case also proves the list is emptied before the items
    // are added.
    TStringList list;
    list.Add("old");
    // One trailing semicolon ends the list without adding an empty item, so "a;" gives one item
    // and "a;;" gives two.
    SplitList(c.text, list);
    std::vector<std::string> got;
    for (int i = 0; i < list.Count(); ++i) got.push_back(list.Strings(i));
    EXPECT_EQ(got, c.items) << c.text;
  }
  size_t pos = 0;
  // The position moves past the item and its semicolon: after "P" it is 2, the start of "R"; past
  // the end an empty item comes back.
  EXPECT_EQ(NextListItem("P;R", pos), "P");
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(NextListItem("P;R", pos), "R");
  EXPECT_EQ(NextListItem("P;R", pos), "");
}

TEST(ReportPassword, HexBothWays) {
  // Each byte becomes two upper-case hex digits: 0x01, 0xAB, space as 20 and 'z' as 7A.
  EXPECT_EQ(PasswordToHex("\x01\xAB z"), "01AB207A");
  EXPECT_EQ(HexToPassword("01AB207A"), "\x01\xAB z");
  EXPECT_EQ(HexToPassword("01ab207a"), "\x01\xAB z");
  EXPECT_EQ(HexToPassword("4142F"), "AB");  // a trailing odd digit is ignored
  const std::string all = [] {
    std::string s;
    // All 256 byte values, the zero byte included, must survive the round trip through hex.
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
    return s;
  }();
  EXPECT_EQ(HexToPassword(PasswordToHex(all)), all);
}

TEST(ReportErrors, ExpressionErrorTextNamesDocumentAndObject) {
  TestWork work;
  // Short fixed texts for the three message ids keep the expected error text readable.
  frGlobals().StringSource = [](int id) -> AnsiString {
    switch (id) {
      case 55200: return "E";
      case 55201: return "D:";
      case 55202: return "O:";
      default: return "";
    }
  };
  TfrMemoView memo;
  memo.Name = "Memo7";
  memo.Memo.Add("[Dbf1.\"X\"]");
  frRunningBuild().CurView = &memo;
  bool terminated = false;
  // A reference to the context's error state, so the results of both calls are read from the same
  // place.
  const TfrErrorState& error = work.Context().Error;
  // The given callback is run as part of building the error, which the terminated flag records.
  BuildExpressionErrorText(EParserError("bad"), "frReport4", [&] { terminated = true; });
  EXPECT_TRUE(error.ErrorFlag);
  // The parts are joined by carriage returns: the heading, the current memo's text, a blank line,
  // the document and object lines, a blank line and the parser's message.
  EXPECT_EQ(error.ErrorText, "E\r[Dbf1.\"X\"]\r\rD: frReport4\rO: Memo7\r\rbad");
  EXPECT_TRUE(terminated);

  frRunningBuild().CurView = nullptr;
  BuildExpressionErrorText(EParserError("bad"), "frReport4");
  // With no current view both the memo text and the object line are left out.
  EXPECT_EQ(error.ErrorText, "E\r\rD: frReport4\r\rbad");
}

TEST(ReportData, FieldValuesAndNullTests) {
  AppFixture app;
  app.dbf->Activate();
  // One record is appended with only N set, so SERIAL stays null in it.
  app.dbf->StartAppend();
  app.dbf->FieldNamed("N")->SetIntegerValue(7);
  app.dbf->CommitRecord();
  // Unqualified field names are read from the data set this hook returns.
  app.host.OnDefaultDataSet = [&]() -> TDataSet* { return app.dbf; };
  EXPECT_FALSE(FieldIsNull("Dbf1.\"N\""));
  EXPECT_TRUE(FieldIsNull("Dbf1.\"SERIAL\""));
  // A null text field reads as empty text, a null number as 0.
  EXPECT_EQ(VarToStr(GetFieldValue(app.dbf->FieldNamed("SERIAL"))), "");
  EXPECT_EQ(GetFieldValue(app.dbf->FieldNamed("N")).AsInteger(), 7);
  EXPECT_THROW(FieldIsNull("Dbf1.\"NOPE\""), EDatabaseError);
  app.host.OnDefaultDataSet = nullptr;
  // With the hook cleared an unqualified name finds no data set, and the field counts as null
  // instead of raising an error.
  EXPECT_TRUE(FieldIsNull("\"N\""));  // no data set at all
}

}  // namespace

namespace {

TEST(ReportDialogs, ControlsAreFoundUnderAPointAndGreyedWhenDisabled) {
  TForm form(nullptr);
  auto* group = PlaceControl(new TGroupBox(&form), "Group", &form, 10, 10, 100, 100);
  auto* inner = PlaceControl(new TButton(&form), "Inner", group, 5, 5, 20, 20);
  auto* empty_group = PlaceControl(new TGroupBox(&form), "Empty", &form, 200, 10, 50, 50);
  auto* label = PlaceControl(new TLabel(&form), "Label", &form, 10, 150, 60, 13);
  // The hidden button covers the label's exact area, so the case at 15,155 shows that invisible
  // controls are passed over.
  auto* hidden = PlaceControl(new TButton(&form), "Hidden", &form, 10, 150, 60, 13);
  hidden->SetVisible(false);
  struct Case {
    TPoint at;
    TControl* found;
  } cases[] = {
      {{16, 16}, inner},         // inside the group, on its child
      {{80, 80}, nullptr},       // inside the group, on no child: nothing
      {{210, 20}, empty_group},  // a container without children counts itself
      {{15, 155}, label},        // the hidden button over it does not count
      {{500, 500}, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(FindControlAt(&form, c.at), c.found) << c.at.x << "," << c.at.y;

  // Disabling also greys: the label's font turns to clGrayText and the button's colour to
  // clBtnFace; enabling again sets clWindowText and clWindow.
  EnableControls({label, inner}, false);
  EXPECT_FALSE(label->Enabled());
  EXPECT_EQ(label->Font().Color(), clGrayText);
  EXPECT_EQ(inner->Color(), clBtnFace);
  EnableControls({label, inner}, true);
  EXPECT_TRUE(inner->Enabled());
  EXPECT_EQ(label->Font().Color(), clWindowText);
  EXPECT_EQ(inner->Color(), clWindow);
}

}  // namespace

}  // namespace utils_test
