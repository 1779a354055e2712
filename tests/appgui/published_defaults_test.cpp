// Every published ordinal property of every persistent class: the default
// it declares (which decides whether a form description stores the value)
// is the value a new object has. A default that differs would drop a value
// the user set to it, or store one nobody set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <functional>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "app/CPDrv.h"
#include "dbf/dbf.h"
#include "dbf/dbf_fields.h"
#include "grid/rs.h"
#include "grid/rs_blob.h"
#include "grid/rs_calc.h"
#include "grid/rs_chk.h"
#include "grid/rs_ctl.h"
#include "grid/rs_date.h"
#include "grid/rs_db.h"
#include "grid/rs_edit.h"
#include "grid/rs_img.h"
#include "grid/rs_mapper.h"
#include "grid/rs_num.h"
#include "grid/rs_ods.h"
#include "grid/rs_pick.h"
#include "grid/rs_prop.h"
#include "grid/rs_prov.h"
#include "grid/rs_qrs.h"
#include "grid/rs_rtm.h"
#include "grid/rs_std.h"
#include "grid/rs_std_designer.h"
#include "grid/rs_toolform.h"
#include "report/fr_dbset.h"
#include "report/fr_dset.h"
#include "report/fr_ctrls.h"
#include "report/fr_preview.h"
#include "report/fr_report.h"
#include "tests/support/published_values.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/component.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/db/constraints.h"
#include "toolkit/db/db.h"
#include "toolkit/db/fields.h"
#include "toolkit/db/memdataset.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/sys/event_loop.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/extctrls.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/hintwnd.h"
#include "toolkit/ui/maskedit.h"
#include "toolkit/ui/memo.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/publish.h"
#include "toolkit/ui/stdctrls.h"

namespace published_defaults_test {

// The objects to check: a new instance of the class, and the objects it
// holds under its class-typed properties (search parameters, fonts), which
// cannot be made alone.
void CheckDefaults(const TPersistent* object, const std::string& path, std::set<const TPersistent*>& seen, int& checked) {
  if (object == nullptr || !seen.insert(object).second) return;
  for (const TPropInfo* prop : object->ClassInfo()->Properties()) {
    if (!prop->HasGetter()) continue;
    if (prop->Kind() == tkClass) {
      const TPersistent* held = GetObjectProp(object, *prop);
      // Held sub-objects only: a component property is a reference.
      if (held != nullptr && dynamic_cast<const TComponent*>(held) == nullptr)
        CheckDefaults(held, path + "." + std::string(prop->Name), seen, checked);
      continue;
    }
    if (!tkOrdinal.Contains(prop->Kind()) || !prop->Default) continue;
    ++checked;
    EXPECT_EQ(GetOrdProp(object, *prop), *prop->Default) << path << "." << prop->Name;
  }
}

// A class of the lists below: its name in the sources (a descriptor may stream
// under another) and its descriptor.
struct TListed {
  const char* name;
  const TClassInfo* cls;
  // Whether the class declares an Assign of its own (the address of an
  // inherited member is the base's).
  bool own_assign;
};
// Whether C declares Assign itself: the address of an inherited member is the
// base's; an overloaded Assign is one C declares.
template <class C>
constexpr bool DeclaresAssign() {
  if constexpr (requires { &C::Assign; })
    return std::is_same_v<decltype(&C::Assign), void (C::*)(const TPersistent*)>;
  else
    return true;
}
#define PUBLISHED_DEFAULTS_LISTED(C) \
  TListed { #C, &C::StaticClassInfo(), DeclaresAssign<C>() }

// Every persistent class of the libraries that publishes an ordinal property
// with a default (sub-objects that cannot be made alone are checked where
// their holder holds them).
const TListed kClasses[] = {
    PUBLISHED_DEFAULTS_LISTED(TCommPortDriver),
    PUBLISHED_DEFAULTS_LISTED(TDbf),
    PUBLISHED_DEFAULTS_LISTED(TDbfFieldDef),
    PUBLISHED_DEFAULTS_LISTED(TDbfFieldDefs),
    PUBLISHED_DEFAULTS_LISTED(TDbfIndexDef),
    PUBLISHED_DEFAULTS_LISTED(TDbfIndexDefs),
    PUBLISHED_DEFAULTS_LISTED(TDbfMasterLink),
    PUBLISHED_DEFAULTS_LISTED(TDBGridPro),
    PUBLISHED_DEFAULTS_LISTED(TgpAutoSearchParams),
    PUBLISHED_DEFAULTS_LISTED(TgpBaseDesigner),
    PUBLISHED_DEFAULTS_LISTED(TgpCellMargins),
    PUBLISHED_DEFAULTS_LISTED(TgpColumn),
    PUBLISHED_DEFAULTS_LISTED(TgpColumns),
    PUBLISHED_DEFAULTS_LISTED(TgpDBParams),
    PUBLISHED_DEFAULTS_LISTED(TgpDeleteParams),
    PUBLISHED_DEFAULTS_LISTED(TgpDesigner),
    PUBLISHED_DEFAULTS_LISTED(TgpFooterAttrs),
    PUBLISHED_DEFAULTS_LISTED(TDropDownBlobVision),
    PUBLISHED_DEFAULTS_LISTED(TTextVision),
    PUBLISHED_DEFAULTS_LISTED(TvpCalcEngine),
    PUBLISHED_DEFAULTS_LISTED(TCheckBoxVision),
    PUBLISHED_DEFAULTS_LISTED(TvpYearNaviObj),
    PUBLISHED_DEFAULTS_LISTED(TDateTimeVision),
    PUBLISHED_DEFAULTS_LISTED(TDateVision),
    PUBLISHED_DEFAULTS_LISTED(TTimeVision),
    PUBLISHED_DEFAULTS_LISTED(TvpNumericAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpUniValue),
    PUBLISHED_DEFAULTS_LISTED(TvpValueAccessor),
    PUBLISHED_DEFAULTS_LISTED(TDBProdiEdit),
    PUBLISHED_DEFAULTS_LISTED(TgpInplaceEdit),
    PUBLISHED_DEFAULTS_LISTED(TImageVision),
    PUBLISHED_DEFAULTS_LISTED(TNumericVision),
    PUBLISHED_DEFAULTS_LISTED(TObjDataSet),
    PUBLISHED_DEFAULTS_LISTED(TDataListVision),
    PUBLISHED_DEFAULTS_LISTED(TStandardVision),
    PUBLISHED_DEFAULTS_LISTED(TvpPropAccessor),
    PUBLISHED_DEFAULTS_LISTED(TodsObjectParams),
    PUBLISHED_DEFAULTS_LISTED(TvpQRSField),
    PUBLISHED_DEFAULTS_LISTED(TvpQRSFields),
    PUBLISHED_DEFAULTS_LISTED(TvpQuickRecordSet),
    PUBLISHED_DEFAULTS_LISTED(TChildFont),
    PUBLISHED_DEFAULTS_LISTED(TUniDataStorage),
    PUBLISHED_DEFAULTS_LISTED(TLiteDesigner),
    PUBLISHED_DEFAULTS_LISTED(TLiteVision),
    PUBLISHED_DEFAULTS_LISTED(TMemoVision),
    PUBLISHED_DEFAULTS_LISTED(TStandardDesigner),
    PUBLISHED_DEFAULTS_LISTED(TfvCurrentValue),
    PUBLISHED_DEFAULTS_LISTED(TgpFieldValue),
    PUBLISHED_DEFAULTS_LISTED(TvpFieldVision),
    PUBLISHED_DEFAULTS_LISTED(TToolFormVision),
    PUBLISHED_DEFAULTS_LISTED(TVisionToolForm),
    PUBLISHED_DEFAULTS_LISTED(TfrDBDataSet),
    PUBLISHED_DEFAULTS_LISTED(TfrDataset),
    PUBLISHED_DEFAULTS_LISTED(TfrUserDataset),
    PUBLISHED_DEFAULTS_LISTED(TfrPreviewForm),
    PUBLISHED_DEFAULTS_LISTED(TfrReport),
    PUBLISHED_DEFAULTS_LISTED(TStringList),
    PUBLISHED_DEFAULTS_LISTED(TStrings),
    PUBLISHED_DEFAULTS_LISTED(TCollection),
    PUBLISHED_DEFAULTS_LISTED(TCollectionItem),
    PUBLISHED_DEFAULTS_LISTED(TComponent),
    PUBLISHED_DEFAULTS_LISTED(TOwnedCollection),
    PUBLISHED_DEFAULTS_LISTED(TDataLink),
    PUBLISHED_DEFAULTS_LISTED(TDataSet),
    PUBLISHED_DEFAULTS_LISTED(TDataSource),
    PUBLISHED_DEFAULTS_LISTED(TAutoIncField),
    PUBLISHED_DEFAULTS_LISTED(TBCDField),
    PUBLISHED_DEFAULTS_LISTED(TBinaryField),
    PUBLISHED_DEFAULTS_LISTED(TBlobField),
    PUBLISHED_DEFAULTS_LISTED(TBooleanField),
    PUBLISHED_DEFAULTS_LISTED(TBytesField),
    PUBLISHED_DEFAULTS_LISTED(TCurrencyField),
    PUBLISHED_DEFAULTS_LISTED(TDateField),
    PUBLISHED_DEFAULTS_LISTED(TDateTimeField),
    PUBLISHED_DEFAULTS_LISTED(TField),
    PUBLISHED_DEFAULTS_LISTED(TFieldDef),
    PUBLISHED_DEFAULTS_LISTED(TFieldDefs),
    PUBLISHED_DEFAULTS_LISTED(TFloatField),
    PUBLISHED_DEFAULTS_LISTED(TGraphicField),
    PUBLISHED_DEFAULTS_LISTED(TIntegerField),
    PUBLISHED_DEFAULTS_LISTED(TLargeintField),
    PUBLISHED_DEFAULTS_LISTED(TMemoField),
    PUBLISHED_DEFAULTS_LISTED(TNumericField),
    PUBLISHED_DEFAULTS_LISTED(TSQLTimeStampField),
    PUBLISHED_DEFAULTS_LISTED(TSmallintField),
    PUBLISHED_DEFAULTS_LISTED(TStringField),
    PUBLISHED_DEFAULTS_LISTED(TTimeField),
    PUBLISHED_DEFAULTS_LISTED(TVarBytesField),
    PUBLISHED_DEFAULTS_LISTED(TWordField),
    PUBLISHED_DEFAULTS_LISTED(TMemDataSet),
    PUBLISHED_DEFAULTS_LISTED(TProdiCalendar),
    PUBLISHED_DEFAULTS_LISTED(TFont),
    PUBLISHED_DEFAULTS_LISTED(TSizeConstraints),
    PUBLISHED_DEFAULTS_LISTED(TfrSpeedButton),
    PUBLISHED_DEFAULTS_LISTED(TfrTBButton),
    PUBLISHED_DEFAULTS_LISTED(TfrTBSeparator),
    PUBLISHED_DEFAULTS_LISTED(TfrPreview),
    PUBLISHED_DEFAULTS_LISTED(TfrFontProperties),
    PUBLISHED_DEFAULTS_LISTED(TCheckConstraint),
    PUBLISHED_DEFAULTS_LISTED(TvpCustomFieldMapper),
    PUBLISHED_DEFAULTS_LISTED(TTimer),
    PUBLISHED_DEFAULTS_LISTED(TBevel),
    PUBLISHED_DEFAULTS_LISTED(TButton),
    PUBLISHED_DEFAULTS_LISTED(TCheckBox),
    PUBLISHED_DEFAULTS_LISTED(TColorDialog),
    PUBLISHED_DEFAULTS_LISTED(TComboBox),
    PUBLISHED_DEFAULTS_LISTED(TControl),
    PUBLISHED_DEFAULTS_LISTED(TCustomControl),
    PUBLISHED_DEFAULTS_LISTED(TCustomMaskEdit),
    PUBLISHED_DEFAULTS_LISTED(TForm),
    PUBLISHED_DEFAULTS_LISTED(TGraphicControl),
    PUBLISHED_DEFAULTS_LISTED(TGroupBox),
    PUBLISHED_DEFAULTS_LISTED(THintWindow),
    PUBLISHED_DEFAULTS_LISTED(TImage),
    PUBLISHED_DEFAULTS_LISTED(TImageList),
    PUBLISHED_DEFAULTS_LISTED(TLabel),
    PUBLISHED_DEFAULTS_LISTED(TListBox),
    PUBLISHED_DEFAULTS_LISTED(TMainMenu),
    PUBLISHED_DEFAULTS_LISTED(TMemo),
    PUBLISHED_DEFAULTS_LISTED(TMenu),
    PUBLISHED_DEFAULTS_LISTED(TMenuItem),
    PUBLISHED_DEFAULTS_LISTED(TOpenDialog),
    PUBLISHED_DEFAULTS_LISTED(TPageControl),
    PUBLISHED_DEFAULTS_LISTED(TPanel),
    PUBLISHED_DEFAULTS_LISTED(TPopupMenu),
    PUBLISHED_DEFAULTS_LISTED(TProgressBar),
    PUBLISHED_DEFAULTS_LISTED(TRadioButton),
    PUBLISHED_DEFAULTS_LISTED(TSaveDialog),
    PUBLISHED_DEFAULTS_LISTED(TScrollBar),
    PUBLISHED_DEFAULTS_LISTED(TStaticText),
    PUBLISHED_DEFAULTS_LISTED(TTabSheet),
    PUBLISHED_DEFAULTS_LISTED(TToolBar),
    PUBLISHED_DEFAULTS_LISTED(TToolButton),
    PUBLISHED_DEFAULTS_LISTED(TWinControl),
};

// The persistent classes that publish no ordinal property with a default.
const TListed kWithoutOrdinalDefaults[] = {
    PUBLISHED_DEFAULTS_LISTED(TPersistent),
    PUBLISHED_DEFAULTS_LISTED(TBitmap),
    PUBLISHED_DEFAULTS_LISTED(TCheckConstraints),
    PUBLISHED_DEFAULTS_LISTED(TDefCollection),
    PUBLISHED_DEFAULTS_LISTED(TvpBCDAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpBinaryAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpBlobAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpBoolAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpDateTimeAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpFMTBCDAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpFloatAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpIntegerAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpLargeIntAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpSQLTimeStampAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpStringAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpVariantAccessor),
    PUBLISHED_DEFAULTS_LISTED(TvpWideStringAccessor),
};

bool HasOrdinalDefault(const TClassInfo& cls) {
  const auto& props = cls.Properties();
  return std::any_of(props.begin(), props.end(),
                     [](const TPropInfo* prop) { return tkOrdinal.Contains(prop->Kind()) && prop->Default; });
}

// The classes the libraries' sources declare persistent.
std::set<std::string> DeclaredPersistentClasses() {
  namespace fs = std::filesystem;
  // A declaration in a macro's body names the macro's parameter: its uses are
  // read instead.
  const std::regex declared(R"(^\s*KIV7_(?:PERSISTENT|VP_ACCESSOR)\((\w+)[,)][^\\]*$)");
  std::set<std::string> names;
  for (const char* folder : {"toolkit", "dbf", "xls", "grid", "report", "app"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KIV7_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".h" && ext != ".cpp") continue;
      std::ifstream in(entry.path());
      std::smatch m;
      for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, m, declared)) names.insert(m[1]);
    }
  }
  return names;
}

TEST(PublishedDefaults, EveryOrdinalDefaultIsTheValueOfANewObject) {
  int made = 0, checked = 0;
  for (const auto& [name, cls, own_assign] : kClasses) {
    SCOPED_TRACE(name);
    if (!cls->CanCreate()) continue;
    std::unique_ptr<TPersistent> object(cls->CreateInstance(nullptr));
    ++made;
    std::set<const TPersistent*> seen;
    CheckDefaults(object.get(), std::string(cls->ClassName()), seen, checked);
  }
  // The table reaches the library's components, not only a few of them.
  EXPECT_GE(made, 72);
  EXPECT_GE(checked, 400);
}

// A persistent class added to a library without a place in the lists above
// fails here, so the table cannot fall behind the libraries.
TEST(PublishedDefaults, EveryPersistentClassOfTheLibrariesIsListed) {
  std::set<std::string> listed;
  for (const TListed& c : kClasses) listed.insert(c.name);
  for (const TListed& c : kWithoutOrdinalDefaults) {
    listed.insert(c.name);
    EXPECT_FALSE(HasOrdinalDefault(*c.cls)) << c.name << " has ordinal defaults to check";
  }
  const std::set<std::string> declared = DeclaredPersistentClasses();
  EXPECT_GE(declared.size(), std::size(kClasses));
  for (const std::string& name : declared) EXPECT_TRUE(listed.count(name)) << name << " is in neither list";
}

// ---- Assign --------------------------------------------------------------------------------

// Published properties that are not settings an assignment copies: a
// component's identity and an open state.
bool IsIdentityOrState(const TPersistent* object, const TPropInfo& prop) {
  if (dynamic_cast<const TComponent*>(object) != nullptr && (prop.Name == "Name" || prop.Name == "Tag")) return true;
  return prop.Name == "Active";
}

// A held sub-object (a font, search parameters, a collection), not a
// referenced component.
TPersistent* HeldObject(const TPersistent* object, const TPropInfo& prop) {
  if (prop.Kind() != tkClass || !prop.HasGetter()) return nullptr;
  TPersistent* held = GetObjectProp(object, prop);
  return dynamic_cast<TComponent*>(held) == nullptr ? held : nullptr;
}

// The property's value as text, for any kind a setting has.
std::string SettingText(TPersistent* object, const TPropInfo& prop) {
  if (prop.Kind() == tkVariant) return std::string(VarToStr(GetVariantProp(object, prop)));
  return published_values::ValueText(object, prop.Name);
}

// Tries values other than the one held until the setter keeps one; false
// when it keeps none.
bool ChangeValue(TPersistent* object, const TPropInfo& prop) {
  const std::string before = SettingText(object, prop);
  auto kept = [&](const std::function<void()>& set) {
    try {
      set();
    } catch (const std::exception&) {
      return false;
    }
    return SettingText(object, prop) != before;
  };
  const TTypeInfo& type = *prop.PropType;
  switch (prop.Kind()) {
    case tkEnumeration:
    case tkInteger:
    case tkInt64:
    case tkChar:
    case tkWChar: {
      const int64_t now = GetOrdProp(object, prop);
      for (int64_t v : {now + 1, now - 1, type.MinValue, type.MaxValue, int64_t{7}, int64_t{1}, int64_t{0}}) {
        if (v == now || v < type.MinValue || v > type.MaxValue) continue;
        if (kept([&] { SetOrdProp(object, prop, v); })) return true;
      }
      return false;
    }
    case tkSet: {
      const TTypeInfo& members = type.CompType != nullptr ? *type.CompType : type;
      const int64_t now = GetOrdProp(object, prop);
      for (int64_t bit = members.MinValue; bit <= members.MaxValue && bit < 64; ++bit)
        if (kept([&] { SetOrdProp(object, prop, now ^ (int64_t{1} << bit)); })) return true;
      return false;
    }
    case tkFloat: {
      const double now = GetFloatProp(object, prop);
      for (double v : {now + 1.5, now - 1.5, 2.0})
        if (kept([&] { SetFloatProp(object, prop, v); })) return true;
      return false;
    }
    case tkString:
    case tkLString:
    case tkWString: {
      const AnsiString now = GetStrProp(object, prop);
      for (const AnsiString& v : {now + "x", AnsiString("x"), AnsiString("1")})
        if (kept([&] { SetStrProp(object, prop, v); })) return true;
      return false;
    }
    case tkVariant:
      return kept([&] { SetVariantProp(object, prop, Variant(17)); });
    default:
      return false;
  }
}

// Changes every setting of object, of the sub-objects it holds and of the
// items of a collection (adding one to an empty collection).
void ChangeSettings(TPersistent* object, int depth) {
  if (object == nullptr || depth > 4) return;
  if (auto* collection = dynamic_cast<TCollection*>(object)) {
    try {
      if (collection->Count() == 0) collection->Add();
    } catch (const std::exception&) {
    }
    for (int i = 0; i < collection->Count(); ++i) ChangeSettings(collection->Items(i), depth + 1);
  }
  for (const TPropInfo* prop : object->ClassInfo()->Properties()) {
    if (IsIdentityOrState(object, *prop) || prop->Kind() == tkMethod || !prop->HasGetter()) continue;
    if (prop->Kind() == tkClass) {
      ChangeSettings(HeldObject(object, *prop), depth + 1);
      continue;
    }
    if (prop->HasSetter()) ChangeValue(object, *prop);
  }
}

// Every setting of object as "path = value", sub-objects and collection
// items included, each under the class that publishes the property it is
// reached through.
struct TSetting {
  const TClassInfo* level;
  std::string text;
};

// The class whose descriptor declares prop.
const TClassInfo* DeclaringClass(const TPersistent* object, const TPropInfo* prop) {
  for (const TClassInfo* c = object->ClassInfo(); c != nullptr; c = c->Parent())
    for (const auto& own : c->OwnProperties())
      if (own.get() == prop) return c;
  return object->ClassInfo();
}

void CollectSettings(TPersistent* object, const std::string& path, const TClassInfo* level, int depth,
                     std::vector<TSetting>& out) {
  if (object == nullptr || depth > 4) return;
  if (auto* collection = dynamic_cast<TCollection*>(object)) {
    out.push_back({level, path + ".Count = " + std::to_string(collection->Count())});
    for (int i = 0; i < collection->Count(); ++i)
      CollectSettings(collection->Items(i), path + "." + std::to_string(i), level, depth + 1, out);
  }
  for (const TPropInfo* prop : object->ClassInfo()->Properties()) {
    if (IsIdentityOrState(object, *prop) || prop->Kind() == tkMethod || !prop->HasGetter()) continue;
    const TClassInfo* at_level = level != nullptr ? level : DeclaringClass(object, prop);
    const std::string at = path + "." + std::string(prop->Name);
    if (prop->Kind() == tkClass) {
      if (TPersistent* held = HeldObject(object, *prop))
        CollectSettings(held, at, at_level, depth + 1, out);
      else
        out.push_back({at_level, at + " = " + published_values::ValueText(object, prop->Name)});
      continue;
    }
    out.push_back({at_level, at + " = " + SettingText(object, *prop)});
  }
}

// Every class whose Assign takes another of its class copies each published
// setting the source holds, its own and those of what it holds, the
// inherited ones included: a setting forgotten shows by its path.
TEST(PublishedDefaults, AssignCopiesEveryPublishedSetting) {
  int assigned = 0, compared = 0;
  std::vector<const TListed*> listed;
  for (const TListed& c : kClasses) listed.push_back(&c);
  for (const TListed& c : kWithoutOrdinalDefaults) listed.push_back(&c);
  for (const TListed* c : listed) {
    if (!c->cls->CanCreate()) continue;
    // A vision's Assign copies the base's few settings only, and the visions
    // that do not declare their own keep it so.
    if (!c->own_assign && c->cls->InheritsFrom(TvpFieldVision::StaticClassInfo())) continue;
    SCOPED_TRACE(c->name);
    std::unique_ptr<TPersistent> fresh(c->cls->CreateInstance(nullptr));
    std::unique_ptr<TPersistent> source(c->cls->CreateInstance(nullptr));
    std::unique_ptr<TPersistent> target(c->cls->CreateInstance(nullptr));
    ChangeSettings(source.get(), 0);
    try {
      target->Assign(source.get());
    } catch (const EConvertError&) {
      continue;  // the bases, which know no class to copy
    }
    ++assigned;
    std::vector<TSetting> before, want, have;
    CollectSettings(fresh.get(), c->name, nullptr, 0, before);
    CollectSettings(source.get(), c->name, nullptr, 0, want);
    CollectSettings(target.get(), c->name, nullptr, 0, have);
    // What a new object holds too says nothing of the copy.
    for (size_t i = 0; i < want.size(); ++i) {
      if (i < before.size() && want[i].text == before[i].text) continue;
      ++compared;
      EXPECT_EQ(i < have.size() ? have[i].text : "(none)", want[i].text);
    }
  }
  EXPECT_GE(assigned, 15);
  EXPECT_GE(compared, 100);
}

#undef PUBLISHED_DEFAULTS_LISTED

}  // namespace published_defaults_test
