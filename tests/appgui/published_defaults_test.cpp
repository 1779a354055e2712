// Every published ordinal property of every persistent class: the default
// it declares (which decides whether a form description stores the value)
// is the value a new object has. A default that differs would drop a value
// the user set to it, or store one nobody set.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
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
#include "toolkit/core/classes.h"
#include "toolkit/core/component.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/db/constraints.h"
#include "toolkit/db/db.h"
#include "toolkit/db/fields.h"
#include "toolkit/db/memdataset.h"
#include "toolkit/ui/publish.h"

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
};
#define PUBLISHED_DEFAULTS_LISTED(C) \
  TListed { #C, &C::StaticClassInfo() }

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
  for (const auto& [name, cls] : kClasses) {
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

#undef PUBLISHED_DEFAULTS_LISTED

}  // namespace published_defaults_test
