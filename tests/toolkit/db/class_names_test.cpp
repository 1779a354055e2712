// Every framework class answers with its own name and ancestry, so that
// messages built from ClassName() name the real class.
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "toolkit/core/typinfo.h"
#include "toolkit/db/db.h"
#include "toolkit/db/memdataset.h"

namespace class_names_test {

// Each row pairs a field type with the class the factory should make and that class's direct
// parent; several types share one class, as ftString and ftFixedChar both give TStringField.
TEST(FrameworkClasses, EachFieldTypeMakesAFieldNamedAfterItsClass) {
  struct Case {
    TFieldType type;
    const char* name;
    const char* parent;
  };
  const Case cases[] = {
      {ftString, "TStringField", "TField"},           {ftFixedChar, "TStringField", "TField"},
      {ftSmallint, "TSmallintField", "TIntegerField"}, {ftInteger, "TIntegerField", "TNumericField"},
      {ftWord, "TWordField", "TIntegerField"},         {ftAutoInc, "TAutoIncField", "TIntegerField"},
      {ftLargeint, "TLargeintField", "TNumericField"}, {ftBoolean, "TBooleanField", "TField"},
      {ftFloat, "TFloatField", "TNumericField"},       {ftCurrency, "TCurrencyField", "TFloatField"},
      {ftBCD, "TBCDField", "TNumericField"},           {ftDate, "TDateField", "TDateTimeField"},
      {ftTime, "TTimeField", "TDateTimeField"},        {ftDateTime, "TDateTimeField", "TField"},
      {ftTimeStamp, "TSQLTimeStampField", "TField"},   {ftBytes, "TBytesField", "TBinaryField"},
      {ftVarBytes, "TVarBytesField", "TBinaryField"},  {ftBlob, "TBlobField", "TField"},
      {ftMemo, "TMemoField", "TBlobField"},            {ftGraphic, "TGraphicField", "TBlobField"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FieldTypeName(c.type));
    // A null owner leaves the unique_ptr as the field's only owner, so each pass deletes its field
    // when the pass ends.
    std::unique_ptr<TField> f(CreateFieldOfType(c.type, nullptr));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ClassName(), c.name);
    // ASSERT ends this pass before the parent is used if the class info reports no parent.
    ASSERT_NE(f->ClassInfo()->Parent(), nullptr);
    EXPECT_EQ(f->ClassInfo()->Parent()->ClassName(), c.parent);
    // Beyond the direct parent checked above, every field must also reach TField and TComponent
    // somewhere up its chain.
    EXPECT_TRUE(f->InheritsFrom(TField::StaticClassInfo()));
    EXPECT_TRUE(f->InheritsFrom(TComponent::StaticClassInfo()));
  }
}

TEST(FrameworkClasses, DataSetsSourcesLinksAndDefinitionsNameTheirClass) {
  TMemDataSet ds(nullptr);
  TDataSource source(nullptr);
  TDataLink link;
  // The definition belongs to the data set's definitions collection, so the raw pointer needs no
  // delete and stays valid while ds lives.
  TFieldDef* def = ds.FieldDefs().AppendNamedDef("N", ftInteger);
  struct Case {
    const TPersistent* object;
    const char* name;
    // An ancestor rather than a direct parent, so a row passes for any class higher up the chain.
    const TClassInfo* ancestor;
  };
  const Case cases[] = {
      {&ds, "TMemDataSet", &TDataSet::StaticClassInfo()},
      {&source, "TDataSource", &TComponent::StaticClassInfo()},
      {&link, "TDataLink", &TPersistent::StaticClassInfo()},
      {&ds.FieldDefs(), "TFieldDefs", &TDefCollection::StaticClassInfo()},
      {def, "TFieldDef", &TCollectionItem::StaticClassInfo()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.object->ClassName(), c.name);
    EXPECT_TRUE(c.object->InheritsFrom(*c.ancestor));
  }
  EXPECT_EQ(TDataSet::StaticClassInfo().ClassName(), "TDataSet");
  // The field definitions find a definition by name as a collection of
  // named definitions.
  EXPECT_EQ(TDefCollection::StaticClassInfo().ClassName(), "TDefCollection");
  EXPECT_TRUE(TDefCollection::StaticClassInfo().InheritsFrom(TOwnedCollection::StaticClassInfo()));
  const TDefCollection& defs = ds.FieldDefs();
  // The lookup ignores case: "n" finds the definition appended as "N" at position 0, while a name
  // never appended gives -1.
  EXPECT_EQ(defs.PositionOfName("n"), 0);
  EXPECT_EQ(defs.PositionOfName("M"), -1);
  // TDataLink passes for TPersistent above but must fail for TComponent, which shows InheritsFrom
  // walks the real chain rather than answering true for any framework class.
  EXPECT_FALSE(link.InheritsFrom(TComponent::StaticClassInfo()));
}

TEST(FrameworkClasses, TheAssignRefusalNamesBothClasses) {
  struct Case {
    TFieldType target;
    TFieldType source;
    const char* message;
  };
  // Each message names the source class first and the target second, so both ClassName() results
  // must appear in their places.
  const Case cases[] = {
      {ftString, ftInteger, "Cannot assign a TIntegerField to a TStringField"},
      {ftMemo, ftCurrency, "Cannot assign a TCurrencyField to a TMemoField"},
      {ftDate, ftVarBytes, "Cannot assign a TVarBytesField to a TDateField"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::unique_ptr<TField> target(CreateFieldOfType(c.target, nullptr));
    std::unique_ptr<TField> source(CreateFieldOfType(c.source, nullptr));
    // Only EConvertError is caught here: another exception type escapes and fails the test, and no
    // exception at all is reported by ADD_FAILURE.
    try {
      target->Assign(source.get());
      ADD_FAILURE() << "no refusal";
    } catch (const EConvertError& e) {
      EXPECT_EQ(AnsiString(e.Message()), c.message);
    }
  }
  // A field definition refuses a field in the same way, with TFieldDef named as the target.
  TMemDataSet ds(nullptr);
  TFieldDef* def = ds.FieldDefs().AppendNamedDef("N", ftInteger);
  std::unique_ptr<TField> field(CreateFieldOfType(ftInteger, nullptr));
  try {
    def->Assign(field.get());
    ADD_FAILURE() << "no refusal";
  } catch (const EConvertError& e) {
    EXPECT_EQ(AnsiString(e.Message()), "Cannot assign a TIntegerField to a TFieldDef");
  }
}

// Values are written through the published property table by name and read back through the
// accessors; ordinal properties carry the booleans as 1 and 0.
TEST(FrameworkClasses, PublishedPropertiesReadAndWriteTheField) {
  std::unique_ptr<TField> f(CreateFieldOfType(ftFloat, nullptr));
  SetStrProp(f.get(), "FieldName", "PRICE");
  SetOrdProp(f.get(), "Required", 1);
  SetOrdProp(f.get(), "Visible", 0);
  EXPECT_EQ(f->FieldName(), "PRICE");
  EXPECT_TRUE(f->Required());
  EXPECT_FALSE(f->Visible());
  EXPECT_EQ(GetOrdProp(f.get(), "ReadOnly"), 0);
  // Only values that differ from the default are written by streaming.
  EXPECT_FALSE(IsDefaultValue(f.get(), FindPropInfo(f.get(), "Required")));
  EXPECT_FALSE(IsDefaultValue(f.get(), FindPropInfo(f.get(), "Visible")));
  EXPECT_TRUE(IsDefaultValue(f.get(), FindPropInfo(f.get(), "ReadOnly")));

  TDataSource source(nullptr);
  // A fresh data source reads AutoEdit as 1 without any set-up.
  EXPECT_EQ(GetOrdProp(&source, "AutoEdit"), 1);
  SetOrdProp(&source, "Enabled", 0);
  EXPECT_FALSE(source.Enabled());
}

}  // namespace class_names_test
