// Class descriptors of the data-set framework, so that ClassName() and the
// messages built from it (the Assign refusal, property errors) name the real
// class of a field, a definition, a data set, a source or a link.
#include "toolkit/core/typinfo.h"
#include "toolkit/db/db.h"
#include "toolkit/db/memdataset.h"

// A descriptor with no published properties of its own.
#define KIV7_PLAIN_CLASS_INFO(Class, Parent)                                                   \
  const TClassInfo& Class::StaticClassInfo() {                                                 \
    static const TClassInfo info(kClassOf<Class>, #Class, &Parent::StaticClassInfo());         \
    return info;                                                                               \
  }

const TClassInfo& TField::StaticClassInfo() {
  // Built once, on the first call, as a function-local static, and the same object comes back on
  // every later call, so its address can serve as the parent pointer in each field descriptor
  // below. The lambda publishes these properties under the quoted names, each bound to a getter
  // and setter pair.
  static const TClassInfo info(kClassOf<TField>, "TField", &TComponent::StaticClassInfo(), [](TPublisher<TField>& p) {
    p.String("FieldName", &TField::FieldName, &TField::SetFieldName);
    // ReadOnly and Required declare 0 (false) as their default, while Visible below declares 1
    // (true).
    p.Boolean("ReadOnly", &TField::ReadOnly, &TField::SetReadOnly).WithDefault(0);
    p.Boolean("Required", &TField::Required, &TField::SetRequired).WithDefault(0);
    p.Boolean("Visible", &TField::Visible, &TField::SetVisible).WithDefault(1);
  });
  return info;
}

// Each macro line names its class through #Class and points to its parent's descriptor, so the
// chain for TSmallintField runs TIntegerField, TNumericField, TField, TComponent. The lines can
// come in any order, since a parent descriptor is built by its own call the first time a child
// needs it.
KIV7_PLAIN_CLASS_INFO(TStringField, TField)
KIV7_PLAIN_CLASS_INFO(TNumericField, TField)
KIV7_PLAIN_CLASS_INFO(TIntegerField, TNumericField)
KIV7_PLAIN_CLASS_INFO(TSmallintField, TIntegerField)
KIV7_PLAIN_CLASS_INFO(TWordField, TIntegerField)
KIV7_PLAIN_CLASS_INFO(TAutoIncField, TIntegerField)
KIV7_PLAIN_CLASS_INFO(TLargeintField, TNumericField)
KIV7_PLAIN_CLASS_INFO(TFloatField, TNumericField)
KIV7_PLAIN_CLASS_INFO(TCurrencyField, TFloatField)
KIV7_PLAIN_CLASS_INFO(TBCDField, TNumericField)
KIV7_PLAIN_CLASS_INFO(TBooleanField, TField)
KIV7_PLAIN_CLASS_INFO(TDateTimeField, TField)
KIV7_PLAIN_CLASS_INFO(TDateField, TDateTimeField)
KIV7_PLAIN_CLASS_INFO(TTimeField, TDateTimeField)
KIV7_PLAIN_CLASS_INFO(TSQLTimeStampField, TField)
KIV7_PLAIN_CLASS_INFO(TBinaryField, TField)
KIV7_PLAIN_CLASS_INFO(TBytesField, TBinaryField)
KIV7_PLAIN_CLASS_INFO(TVarBytesField, TBinaryField)
KIV7_PLAIN_CLASS_INFO(TBlobField, TField)
KIV7_PLAIN_CLASS_INFO(TMemoField, TBlobField)
KIV7_PLAIN_CLASS_INFO(TGraphicField, TBlobField)

const TTypeInfo& FieldTypeInfo() {
  // Element names for the field-type enumeration, shared with the DataType property of TFieldDef
  // and built on the first call.
  static const TTypeInfo info = TTypeInfo::Enumeration(
      "TFieldType",
      {"ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency",
       "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo",
       "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar",
       "ftWideString", "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob",
       "ftVariant", "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd"});
  return info;
}

// A stored definition names its column first, so that a data set can tell
// which column the rest describes.
const TClassInfo& TFieldDef::StaticClassInfo() {
  // The attribute enumeration and its set type are declared before info, so both are already built
  // when info's publisher lambda uses attributes. The lambda needs no capture for this because
  // function-local statics are reachable without one.
  static const TTypeInfo attribute = TTypeInfo::Enumeration(
      "TFieldAttribute", {"faHiddenCol", "faReadonly", "faRequired", "faLink", "faUnNamed", "faFixed"});
  static const TTypeInfo attributes = TTypeInfo::SetOf("TFieldAttributes", attribute);
  static const TClassInfo info(kClassOf<TFieldDef>, "TFieldDef", &TCollectionItem::StaticClassInfo(),
                               [](TPublisher<TFieldDef>& p) {
                                 p.String("Name", &TFieldDef::Name, &TFieldDef::SetName);
                                 p.Ordinal("Attributes", attributes, &TFieldDef::Attributes, &TFieldDef::SetAttributes)
                                     .WithDefault(0);
                                 // DataType defaults to ftUnknown, the first name in the
                                 // FieldTypeInfo list.
                                 p.Ordinal("DataType", FieldTypeInfo(), &TFieldDef::DataType, &TFieldDef::SetDataType)
                                     .WithDefault(ftUnknown);
                                 // Precision and Size both default to 0, as does Attributes above.
                                 p.Integer("Precision", &TFieldDef::Precision, &TFieldDef::SetPrecision).WithDefault(0);
                                 p.Integer("Size", &TFieldDef::Size, &TFieldDef::SetSize).WithDefault(0);
                               });
  return info;
}
// Definitions are held in a TFieldDefs collection, whose chain runs through TDefCollection to
// TOwnedCollection.
KIV7_PLAIN_CLASS_INFO(TDefCollection, TOwnedCollection)
KIV7_PLAIN_CLASS_INFO(TFieldDefs, TDefCollection)

KIV7_PLAIN_CLASS_INFO(TDataSet, TComponent)

const TTypeInfo& TypeInfoTDataSetNotifyEvent() {
  // Method-pointer event types are described by name only, as simple tkMethod entries with no
  // members. Each accessor builds its entry once and returns the same reference.
  static const TTypeInfo t = TTypeInfo::Simple("TDataSetNotifyEvent", tkMethod);
  return t;
}

const TTypeInfo& TypeInfoTDataSetErrorEvent() {
  static const TTypeInfo t = TTypeInfo::Simple("TDataSetErrorEvent", tkMethod);
  return t;
}

const TTypeInfo& TypeInfoTFilterOptions() {
  // The filter option enumeration is built first, then the set type over it, and only the set is
  // returned.
  static const TTypeInfo option = TTypeInfo::Enumeration("TFilterOption", {"foCaseInsensitive", "foNoPartialCompare"});
  static const TTypeInfo options = TTypeInfo::SetOf("TFilterOptions", option);
  return options;
}

// TMemDataSet links to TDataSet's descriptor and publishes nothing of its own.
KIV7_PLAIN_CLASS_INFO(TMemDataSet, TDataSet)

const TClassInfo& TDataSource::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TDataSource>, "TDataSource", &TComponent::StaticClassInfo(),
                               [](TPublisher<TDataSource>& p) {
                                 // Both AutoEdit and Enabled declare 1 (true) as their default.
                                 p.Boolean("AutoEdit", &TDataSource::AutoEdit, &TDataSource::SetAutoEdit).WithDefault(1);
                                 p.Boolean("Enabled", &TDataSource::Enabled, &TDataSource::SetEnabled).WithDefault(1);
                               });
  return info;
}

// TDataLink's chain goes through TPersistent rather than TComponent, unlike the data set and the
// source.
KIV7_PLAIN_CLASS_INFO(TDataLink, TPersistent)

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// The bool exists only so that RegisterClasses runs while this unit's namespace-scope objects are
// initialized, and each StaticClassInfo call builds its descriptor at that point. The list holds
// 21 classes: TDataSource, TMemDataSet and the concrete field classes. TField, TNumericField,
// TBinaryField, TDataSet, TFieldDef, TFieldDefs, TDefCollection and TDataLink are left out of it.
const bool kDbclassesClassesRegistered = RegisterClasses({&TDataSource::StaticClassInfo(),
    &TMemDataSet::StaticClassInfo(), &TStringField::StaticClassInfo(), &TIntegerField::StaticClassInfo(),
    &TSmallintField::StaticClassInfo(), &TWordField::StaticClassInfo(), &TAutoIncField::StaticClassInfo(),
    &TLargeintField::StaticClassInfo(), &TFloatField::StaticClassInfo(), &TCurrencyField::StaticClassInfo(),
    &TBCDField::StaticClassInfo(), &TBooleanField::StaticClassInfo(), &TDateTimeField::StaticClassInfo(),
    &TDateField::StaticClassInfo(), &TTimeField::StaticClassInfo(), &TSQLTimeStampField::StaticClassInfo(),
    &TBytesField::StaticClassInfo(), &TVarBytesField::StaticClassInfo(), &TBlobField::StaticClassInfo(),
    &TMemoField::StaticClassInfo(), &TGraphicField::StaticClassInfo()});
}  // namespace
