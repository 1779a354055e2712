// The table component on a form: every property it publishes is stored with
// the form and read back with the same value; stored field definitions
// create the same table; the field and index definitions stream too.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbf/dbf.h"
#include "dbf/dbf_fields.h"
#include "tests/dbf/table_support.h"
#include "tests/support/published_values.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/db/fields.h"

namespace table_published_test {

// A form class with the table that publishes a handler for each of its
// events, named as a designer names them ("Dbf1" and the event); each
// handler notes its call.
class TTableForm : public TComponent {
  KIV7_PERSISTENT(TTableForm)

 public:
  explicit TTableForm(TComponent* owner) : TComponent(owner) {
    SetName("Form1");
    dbf->SetName("Dbf1");
  }
  TDbf* dbf = new TDbf(this);
  std::vector<std::string> calls;

  void DataSetEvent(TDataSet* data_set) { calls.push_back("data set " + std::string(data_set->Name())); }
  void ErrorEvent(TDataSet* data_set, EDatabaseError&, TDataAction&) {
    calls.push_back("error " + std::string(data_set->Name()));
  }
  void FilterEvent(TDataSet* data_set, bool&) { calls.push_back("filter " + std::string(data_set->Name())); }
  void AutoCreateEvent(TDbf* table, bool&) { calls.push_back("auto create " + std::string(table->Name())); }
  void LanguageEvent(TDbf* table, TDbfLanguageAction&) { calls.push_back("language " + std::string(table->Name())); }
  void LocaleEvent(TLocaleError, uint32_t&) { calls.push_back("locale"); }
  void IndexMissingEvent(bool&) { calls.push_back("index missing"); }
  int TranslateEvent(TDbf* table, const AnsiString&, AnsiString&, bool) {
    calls.push_back("translate " + std::string(table->Name()));
    return 7;
  }
  void TableEvent(TDbf* table) { calls.push_back("table " + std::string(table->Name())); }
};

const TClassInfo& TTableForm::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TTableForm>, "TTableForm", &TComponent::StaticClassInfo(),
                               [](TPublisher<TTableForm>& p) {
                                 using F = TTableForm;
                                 for (const char* name :
                                      {"BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose", "BeforeInsert",
                                       "AfterInsert", "BeforeEdit", "AfterEdit", "BeforePost", "AfterPost",
                                       "BeforeCancel", "AfterCancel", "BeforeDelete", "AfterDelete",
                                       "BeforeScroll", "AfterScroll", "BeforeRefresh", "AfterRefresh",
                                       "OnCalcFields", "OnNewRecord"})
                                   p.Method("Dbf1" + AnsiString(name), &F::DataSetEvent);
                                 for (const char* name : {"OnDeleteError", "OnEditError", "OnPostError"})
                                   p.Method("Dbf1" + AnsiString(name), &F::ErrorEvent);
                                 p.Method("Dbf1OnFilterRecord", &F::FilterEvent);
                                 p.Method("Dbf1BeforeAutoCreate", &F::AutoCreateEvent);
                                 p.Method("Dbf1OnLanguageWarning", &F::LanguageEvent);
                                 p.Method("Dbf1OnLocaleError", &F::LocaleEvent);
                                 p.Method("Dbf1OnIndexMissing", &F::IndexMissingEvent);
                                 p.Method("Dbf1OnTranslate", &F::TranslateEvent);
                                 p.Method("Dbf1OnCompareRecord", &F::TableEvent);
                                 p.Method("Dbf1OnCopyDateTimeAsString", &F::TableEvent);
                               });
  return info;
}

// A form with the table, a second table and the data source over it that
// the first may take as its master.
struct Form {
  TComponent root{nullptr};
  TDbf* dbf = new TDbf(&root);
  TDbf* master = new TDbf(&root);
  TDataSource* source = new TDataSource(&root);

  Form() {
    root.SetName("Form1");
    dbf->SetName("Dbf1");
    master->SetName("Dbf2");
    source->SetName("DataSource2");
    source->SetDataSet(master);
  }
  // A component of the form, or an item of one of its collections by number
  // ("Dbf1.IndexDefs.0", made when the collection is shorter).
  TPersistent* Object(const std::string& path) { return published_values::FormObject(root, path, true); }
};

using published_values::ValueText;

void SetValueText(Form& form, TPersistent* object, const std::string& name, const std::string& value) {
  published_values::SetValueText(form.root, object, name, value);
}

// A folder holding the table "t.dbf" (fields N, NAME, KIND).
std::string TableFolder() {
  const std::string dir = testsupport::TempDir("published");
  table_support::WriteTable(dir, {table_support::Rec(1, "ONE", 0), table_support::Rec(2, "TWO", 1)});
  return dir + "/";
}

TEST(TablePublishing, AFormStreamsOutAndBackWithTheSameValues) {
  struct Setting {
    std::string object, property, value;
  };
  const std::string dir = TableFolder();
  // Each case sets its properties in order; the last is the one it tests
  // and never the default.
  const std::vector<std::vector<Setting>> cases = {
      {{"Dbf1", "DateTimeHandling", "dtDateTime"}},
      {{"Dbf1", "Exclusive", "True"}},
      {{"Dbf1", "FilePath", dir}},
      {{"Dbf1", "FilePath", "data/"}},
      {{"Dbf1", "TableName", "t.dbf"}},
      {{"Dbf1", "IndexName", "TAB1"}},
      {{"Dbf1", "MasterFields", "KIND"}},
      {{"Dbf1", "MasterSource", "DataSource2"}},
      {{"Dbf1", "OpenMode", "omAutoCreate"}},
      {{"Dbf1", "OpenMode", "omTemporary"}},
      {{"Dbf1", "ReadOnly", "True"}},
      {{"Dbf1", "ShowDeleted", "True"}},
      {{"Dbf1", "Storage", "stoMemory"}},
      {{"Dbf1", "StoreDefs", "True"}},
      {{"Dbf1", "TableLevel", "7"}},
      {{"Dbf1", "TableLevel", "25"}},
      {{"Dbf1", "UseFloatFields", "False"}},
      {{"Dbf1", "Filter", "NB_TYPE=0"}},
      {{"Dbf1", "Filtered", "True"}},
      {{"Dbf1", "FilterOptions", "[foCaseInsensitive]"}},
      {{"Dbf1", "FilterOptions", "[foCaseInsensitive,foNoPartialCompare]"}},
      {{"Dbf1.IndexDefs.0", "IndexFile", "TAB1"}},
      {{"Dbf1.IndexDefs.0", "SortField", "NAME"}},
      {{"Dbf1.IndexDefs.0", "Options", "[ixDescending]"}},
      {{"Dbf1.IndexDefs.0", "Options", "[ixUnique,ixCaseInsensitive]"}},
      {{"Dbf1.IndexDefs.0", "IndexFile", "TAB1"},
       {"Dbf1.IndexDefs.1", "IndexFile", "TAB2"},
       {"Dbf1.IndexDefs.1", "SortField", "KIND"},
       {"Dbf1", "IndexFieldNames", "KIND"}},
      {{"Dbf1", "FilePath", dir}, {"Dbf1", "TableName", "t.dbf"}, {"Dbf1", "Active", "True"}},
      // The table as the program's form holds it, open on its kind filter.
      {{"Dbf1", "FilePath", dir},
       {"Dbf1", "TableName", "t.dbf"},
       {"Dbf1", "Exclusive", "True"},
       {"Dbf1", "UseFloatFields", "False"},
       {"Dbf1", "Filter", "KIND=1"},
       {"Dbf1", "Filtered", "True"},
       {"Dbf1", "Active", "True"}},
  };
  for (const auto& settings : cases) {
    std::string what;
    for (const Setting& s : settings) what += s.object + "." + s.property + "=" + s.value + " ";
    SCOPED_TRACE(what);
    const Setting& tested = settings.back();
    {
      Form fresh;
      ASSERT_NE(ValueText(fresh.Object(tested.object), tested.property), tested.value)
          << "the case would test the default";
    }
    std::string text;
    {
      Form original;
      for (const Setting& s : settings) SetValueText(original, original.Object(s.object), s.property, s.value);
      text = testsupport::FormText(&original.root);
      // An exclusive table is the copy's only once the original lets it go.
      original.dbf->Deactivate();
      Form copy;
      testsupport::ReadFormText(text, &copy.root);
      for (const Setting& s : settings)
        EXPECT_EQ(ValueText(copy.Object(s.object), s.property), s.value) << s.property << "\n" << text;
      EXPECT_EQ(testsupport::FormText(&copy.root), text);
    }
  }
}

// The open table read back with the form delivers the rows its filter lets
// through, as the stored one did.
TEST(TablePublishing, AnOpenFilteredTableReadBackDeliversTheSameRows) {
  const std::string dir = TableFolder();
  Form original;
  original.dbf->SetFilePath(dir);
  original.dbf->SetTableName("t.dbf");
  original.dbf->SetFilter("KIND=1");
  original.dbf->SetFiltered(true);
  original.dbf->Activate();
  const std::string text = testsupport::FormText(&original.root);
  original.dbf->Deactivate();
  Form copy;
  testsupport::ReadFormText(text, &copy.root);
  ASSERT_TRUE(copy.dbf->QueryActive()) << text;
  EXPECT_EQ(table_support::Column(*copy.dbf), table_support::Names{"TWO"});
}

// The definitions of the fields: a table sets StoreDefs when they change,
// and then a form stores them, so that the copy read back creates a table
// of the same fields. Without StoreDefs they are not stored.
TEST(TablePublishing, StoredFieldDefinitionsCreateTheSameTable) {
  struct Def {
    const char* name;
    TFieldType type;
    int size;
  };
  const Def defs[] = {{"N", ftInteger, 0},    {"DATE", ftString, 10},   {"NB_TYPE", ftSmallint, 0},
                      {"P", ftFloat, 0},      {"COMMENT", ftString, 100}, {"WHEN", ftDate, 0},
                      {"OK", ftBoolean, 0},   {"BIG", ftLargeint, 0}};
  // What a table's own definitions say of its fields, in order.
  auto describe = [](TDbf& t) {
    std::string text;
    for (int i = 0; i < t.FieldDefs().Count(); ++i) {
      const TFieldDef* d = t.FieldDefs().DefAt(i);
      text += std::string(d->Name()) + ":" + FieldTypeName(d->DataType()) + ":" + std::to_string(d->Size()) + ";";
    }
    return text;
  };

  Form original;
  original.dbf->SetUseFloatFields(false);
  for (const Def& d : defs) original.dbf->FieldDefs().AppendNamedDef(d.name, d.type, d.size);
  EXPECT_TRUE(original.dbf->StoreDefs());
  const std::string text = testsupport::FormText(&original.root);
  EXPECT_NE(text.find("FieldDefs = <"), std::string::npos) << text;

  const std::string dir = testsupport::TempDir("stored_defs") + "/";
  original.dbf->SetFilePath(dir);
  original.dbf->SetTableName("a.dbf");
  original.dbf->CreateTableFile();
  original.dbf->Activate();

  Form copy;
  testsupport::ReadFormText(text, &copy.root);
  EXPECT_TRUE(copy.dbf->StoreDefs());
  ASSERT_EQ(copy.dbf->FieldDefs().Count(), int(std::size(defs))) << text;
  copy.dbf->SetFilePath(dir);
  copy.dbf->SetTableName("b.dbf");
  copy.dbf->CreateTableFile();
  copy.dbf->Activate();
  EXPECT_EQ(describe(*copy.dbf), describe(*original.dbf));
  EXPECT_EQ(describe(*copy.dbf),
            "N:Integer:0;DATE:String:10;NB_TYPE:SmallInt:0;P:Float:0;COMMENT:String:100;WHEN:Date:0;"
            "OK:Boolean:0;BIG:LargeInt:0;");

  Form unstored;
  for (const Def& d : defs) unstored.dbf->FieldDefs().AppendNamedDef(d.name, d.type, d.size);
  unstored.dbf->SetStoreDefs(false);
  EXPECT_EQ(testsupport::FormText(&unstored.root).find("FieldDefs"), std::string::npos);
}

// Opening a table refills its definitions from the file; that is no change
// of the user's, so a form still does not store them.
TEST(TablePublishing, DefinitionsAnOpenTableReadsAreNotStored) {
  const std::string dir = TableFolder();
  Form form;
  form.dbf->SetFilePath(dir);
  form.dbf->SetTableName("t.dbf");
  form.dbf->Activate();
  ASSERT_EQ(form.dbf->FieldDefs().Count(), 3);
  EXPECT_FALSE(form.dbf->StoreDefs());
  EXPECT_EQ(testsupport::FormText(&form.root).find("FieldDefs"), std::string::npos);
}

// A component holding a field list, as a form would hold one.
class TFieldListHolder : public TComponent {
  KIV7_PERSISTENT(TFieldListHolder)

 public:
  explicit TFieldListHolder(TComponent* owner) : TComponent(owner) {}
  TDbfFieldDefs* Fields() const { return fields_.get(); }

 private:
  std::unique_ptr<TDbfFieldDefs> fields_ = std::make_unique<TDbfFieldDefs>();
};

const TClassInfo& TFieldListHolder::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TFieldListHolder>, "TFieldListHolder", &TComponent::StaticClassInfo(),
                               [](TPublisher<TFieldListHolder>& p) {
                                 p.Object("Fields", TDbfFieldDefs::StaticClassInfo(), &TFieldListHolder::Fields);
                               });
  return info;
}

// Every kind of field definition, made by its type or by its letter, reads
// back with the same name, type, letter, length, decimals and Required.
TEST(TablePublishing, FieldDefinitionsStreamOutAndBackWhole) {
  struct Case {
    int version;
    bool use_float_fields;
    TFieldType type;  // ftUnknown: made by its letter
    char letter;
    int size;
    int precision;
    bool required;
  };
  const Case cases[] = {
      {kDbfVersionDBase4, false, ftInteger, 0, 0, 0, false},
      {kDbfVersionDBase4, true, ftInteger, 0, 0, 0, true},
      {kDbfVersionDBase4, false, ftSmallint, 0, 0, 0, false},
      {kDbfVersionDBase4, false, ftFloat, 0, 18, 9, false},
      {kDbfVersionDBase4, false, ftLargeint, 0, 0, 0, false},
      {kDbfVersionDBase4, false, ftString, 0, 300, 0, true},
      {kDbfVersionDBase4, false, ftDate, 0, 0, 0, false},
      {kDbfVersionDBase4, false, ftBoolean, 0, 0, 0, false},
      {kDbfVersionDBase4, false, ftMemo, 0, 0, 0, false},
      {kDbfVersionDBase4, false, ftDateTime, 0, 0, 0, false},
      {kDbfVersionDBase7, false, ftDateTime, 0, 0, 0, false},
      {kDbfVersionDBase7, false, ftInteger, 0, 0, 0, false},
      {kDbfVersionDBase7, false, ftAutoInc, 0, 0, 0, false},
      {kDbfVersionFoxPro, false, ftCurrency, 0, 0, 0, false},
      {kDbfVersionDBase4, true, ftUnknown, 'F', 10, 2, false},
      {kDbfVersionDBase4, false, ftUnknown, 'F', 9, 0, false},
      {kDbfVersionDBase4, true, ftUnknown, 'N', 9, 0, false},
      {kDbfVersionDBase7, false, ftUnknown, 'O', 8, 0, false},
      {kDbfVersionDBase7, false, ftUnknown, '0', 6, 0, false},
      {kDbfVersionDBase7, false, ftUnknown, 'I', 4, 0, false},
      {kDbfVersionFoxPro, false, ftUnknown, 'T', 8, 0, false},
      {kDbfVersionFoxPro, false, ftUnknown, 'G', 10, 0, false},
  };
  auto describe = [](const TDbfFieldDef* d) {
    return std::string(d->FieldName()) + " " + FieldTypeName(d->FieldType()) + " '" +
           std::string(1, d->NativeFieldType()) + "' " + std::to_string(d->Size()) + "." +
           std::to_string(d->Precision()) + (d->Required() ? " required" : "");
  };
  for (const Case& c : cases) {
    TFieldListHolder original(nullptr), copy(nullptr);
    for (TFieldListHolder* h : {&original, &copy}) {
      h->SetName("Holder1");
      h->Fields()->SetDbfVersion(c.version);
      h->Fields()->SetUseFloatFields(c.use_float_fields);
    }
    TDbfFieldDef* def = original.Fields()->AddFieldDef();
    def->SetFieldName("F1");
    if (c.type != ftUnknown) {
      def->SetFieldType(c.type);
      if (c.size == 0) def->SetDefaultSize();
    } else {
      def->SetNativeFieldType(c.letter);
    }
    if (c.size != 0) def->SetSize(c.size);
    if (c.precision != 0) def->SetPrecision(c.precision);
    def->SetRequired(c.required);
    const std::string text = testsupport::FormText(&original);
    testsupport::ReadFormText(text, &copy);
    SCOPED_TRACE(describe(def) + " at version " + std::to_string(c.version));
    ASSERT_EQ(copy.Fields()->Count(), 1) << text;
    EXPECT_EQ(describe(copy.Fields()->Items(0)), describe(def)) << text;
  }
}

// The names a stored form uses (properties and events alike), and a form that
// names handlers for every event reads.
TEST(TablePublishing, PublishesTheNamesFormsUse) {
  std::vector<std::string> published;
  for (const TPropInfo* prop : TDbf::StaticClassInfo().Properties()) published.push_back(prop->Name);
  const char* names[] = {
      "Active",          "DateTimeHandling", "Exclusive",      "FieldDefs",        "FilePath",
      "FilePathFull",    "Filter",           "Filtered",       "FilterOptions",    "Indexes",
      "IndexDefs",       "IndexFieldNames",  "IndexName",      "MasterFields",     "MasterSource",
      "OpenMode",        "ReadOnly",         "ShowDeleted",    "Storage",          "StoreDefs",
      "TableName",       "TableLevel",       "UseFloatFields", "Version",          "BeforeAutoCreate",
      "OnLanguageWarning", "OnLocaleError",  "OnIndexMissing", "OnTranslate",      "OnCompareRecord",
      "OnCopyDateTimeAsString", "BeforeOpen", "AfterOpen",     "BeforeClose",      "AfterClose",
      "BeforeInsert",    "AfterInsert",      "BeforeEdit",     "AfterEdit",        "BeforePost",
      "AfterPost",       "BeforeCancel",     "AfterCancel",    "BeforeDelete",     "AfterDelete",
      "BeforeScroll",    "AfterScroll",      "BeforeRefresh",  "AfterRefresh",     "OnCalcFields",
      "OnDeleteError",   "OnEditError",      "OnFilterRecord", "OnNewRecord",      "OnPostError"};
  std::string form = "object Form1: TComponent\n  object Dbf1: TDbf\n";
  for (const char* name : names) {
    EXPECT_EQ(std::count(published.begin(), published.end(), name), 1) << name;
    const TPropInfo* prop = TDbf::StaticClassInfo().FindProperty(name);
    if (prop != nullptr && prop->Kind() == tkMethod) form += std::string("    ") + name + " = Dbf1" + name + "\n";
  }
  form += "  end\nend\n";
  for (const char* name : {"IndexFile", "SortField", "Options"})
    EXPECT_NE(TDbfIndexDef::StaticClassInfo().FindProperty(name), nullptr) << name;
  for (const char* name : {"FieldName", "FieldType", "NativeFieldType", "Size", "Precision", "Required"})
    EXPECT_NE(TDbfFieldDef::StaticClassInfo().FindProperty(name), nullptr) << name;
  TTableForm read(nullptr);
  EXPECT_NO_THROW(testsupport::ReadFormText(form, &read)) << form;
}

// Every event of the table: a stored form binds each to the form's published
// method of the stored name, writing the form names each again, and the
// handler read back calls the method of the form it was read into.
TEST(TablePublishing, EventsBindTheFormsMethodsByNameAndStreamOutAndBack) {
  std::string form = "object Form1: TTableForm\n  object Dbf1: TDbf\n";
  int events = 0;
  for (const TPropInfo* prop : TDbf::StaticClassInfo().Properties()) {
    if (prop->Kind() != tkMethod) continue;
    form += "    " + std::string(prop->Name) + " = Dbf1" + std::string(prop->Name) + "\n";
    ++events;
  }
  form += "  end\nend\n";
  EXPECT_EQ(events, 31);
  TTableForm first(nullptr);
  testsupport::ReadFormText(form, &first);
  // The lines naming handlers, in order.
  auto handler_lines = [](const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = std::min(text.find('\n', at), text.size());
      std::string line = text.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.find(" = Dbf1") != std::string::npos) lines.push_back(line);
    }
    return lines;
  };
  const std::string written = testsupport::FormText(&first);
  EXPECT_EQ(handler_lines(written), handler_lines(form)) << written;
  EXPECT_EQ(handler_lines(form).size(), 31u);
  TTableForm second(nullptr);
  testsupport::ReadFormText(written, &second);
  EXPECT_EQ(handler_lines(testsupport::FormText(&second)), handler_lines(form));

  // The handlers read back are the second form's methods.
  bool flag = true;
  TDbfLanguageAction language = laUseDefault;
  uint32_t solution = 0;
  AnsiString destination;
  TDbf* table = second.dbf;
  table->BeforeOpen(table);
  table->OnFilterRecord()(table, flag);
  table->BeforeAutoCreate(table, flag);
  table->OnLanguageWarning(table, language);
  table->OnLocaleError(leNoLocale, solution);
  table->OnIndexMissing(flag);
  EXPECT_EQ(table->OnTranslate(table, "a", destination, true), 7);
  table->OnCompareRecord(table);
  EDatabaseError error("x");
  TDataAction action = daFail;
  table->OnPostError(table, error, action);
  EXPECT_EQ(second.calls, (std::vector<std::string>{"data set Dbf1", "filter Dbf1", "auto create Dbf1",
                                                     "language Dbf1", "locale", "index missing", "translate Dbf1",
                                                     "table Dbf1", "error Dbf1"}));
  EXPECT_TRUE(first.calls.empty());

  // A handler set in code has no name and is not written; nil clears one.
  second.dbf->AfterOpen = [](TDataSet*) {};
  second.dbf->SetOnFilterRecord([](TDataSet*, bool&) {});
  const std::string in_code = testsupport::FormText(&second);
  EXPECT_EQ(in_code.find("AfterOpen"), std::string::npos) << in_code;
  EXPECT_EQ(in_code.find("OnFilterRecord"), std::string::npos) << in_code;
  EXPECT_NE(in_code.find("BeforeOpen = Dbf1BeforeOpen"), std::string::npos) << in_code;
  testsupport::ReadFormText("object Form1: TTableForm\n  object Dbf1: TDbf\n    BeforeOpen = nil\n  end\nend\n",
                            &second);
  EXPECT_FALSE(second.dbf->BeforeOpen);
}

// A name the form does not publish, or a method of another kind of event,
// is a read error.
TEST(TablePublishing, AnEventNamingNoFittingMethodOfTheFormIsNotRead) {
  for (const char* line : {"BeforeOpen = Dbf1Nothing", "BeforeOpen = Dbf1OnIndexMissing",
                           "OnIndexMissing = Dbf1BeforeOpen"}) {
    SCOPED_TRACE(line);
    TTableForm form(nullptr);
    try {
      testsupport::ReadFormText(std::string("object Form1: TTableForm\n  object Dbf1: TDbf\n    ") + line +
                                    "\n  end\nend\n",
                                &form);
      ADD_FAILURE() << "read";
    } catch (const Exception& e) {
      EXPECT_TRUE(AnsiString(e.Message()).starts_with("Invalid property value")) << e.Message();
    }
    EXPECT_FALSE(form.dbf->BeforeOpen);
    EXPECT_FALSE(form.dbf->OnIndexMissing);
  }
  // A plain component publishes no methods.
  Form plain;
  EXPECT_THROW(testsupport::ReadFormText("object Form1: TComponent\n  object Dbf1: TDbf\n    BeforeOpen = "
                                         "Dbf1BeforeOpen\n  end\nend\n",
                                         &plain.root),
               EReadError);
}

}  // namespace table_published_test
