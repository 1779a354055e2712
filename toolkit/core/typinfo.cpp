/*
 * Implements the reflection runtime declared in typinfo.h: built-in type descriptors, property and
 * method lookup on class descriptors, typed property access, text conversion for enumerations and
 * sets, and a process-wide class registry. During construction, a TClassInfo runs its publisher,
 * which calls AddProperty and AddMethod, and then calls Finish to merge the parent's property list
 * with its own. The typed Get/Set functions check the property's kind first and then whether the
 * accessor exists. Only after that do they check the instance for null and call the stored
 * std::function. The Variant and by-name functions route to the typed ones.
 */
#include "toolkit/core/typinfo.h"

#include <algorithm>
#include <map>
#include <memory>

#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"

// ---- Types ----------------------------------------------------------------------

TTypeInfo TTypeInfo::Ordinal(AnsiString name, TTypeKind kind, int64_t min_value, int64_t max_value) {
  // Fields left unset keep their defaults: no member names, no CompType or ClassType, MaxLength
  // 255, and no identifier conversions.
  TTypeInfo t;
  t.Name = std::move(name);
  t.Kind = kind;
  t.MinValue = min_value;
  t.MaxValue = max_value;
  return t;
}

TTypeInfo TTypeInfo::Enumeration(AnsiString name, std::vector<AnsiString> member_names) {
  // The count is cast to int64_t before subtracting one so that an empty list gives MaxValue -1
  // instead of wrapping. For example, {"False","True"} gives the range 0..1, while an empty list
  // has no value in range, so GetEnumName returns "" for every value.
  TTypeInfo t = Ordinal(std::move(name), tkEnumeration, 0, static_cast<int64_t>(member_names.size()) - 1);
  t.EnumNames = std::move(member_names);
  return t;
}

TTypeInfo TTypeInfo::SetOf(AnsiString name, const TTypeInfo& member_type) {
  TTypeInfo t = Simple(std::move(name), tkSet);
  // Only the address of member_type is kept, so that type must outlive this set type;
  // function-local statics such as the built-in types do.
  t.CompType = &member_type;
  return t;
}

TTypeInfo TTypeInfo::ShortString(AnsiString name, int max_length) {
  TTypeInfo t = Simple(std::move(name), tkString);
  // SetStrProp truncates tkString values to this length.
  t.MaxLength = max_length;
  return t;
}

TTypeInfo TTypeInfo::Simple(AnsiString name, TTypeKind kind) {
  TTypeInfo t;
  t.Name = std::move(name);
  t.Kind = kind;
  return t;
}

const TTypeInfo& TypeInfoInteger() {
  // Each built-in is a function-local static built on first call, and callers compare these
  // descriptors by address (for example against &TypeInfoBoolean()), so there must be exactly one
  // object per type.
  static const TTypeInfo t = TTypeInfo::Ordinal("Integer", tkInteger, INT32_MIN, INT32_MAX);
  return t;
}
const TTypeInfo& TypeInfoCardinal() {
  // Cardinal reports the tkInteger kind; its upper bound still fits because the range fields are
  // int64_t.
  static const TTypeInfo t = TTypeInfo::Ordinal("Cardinal", tkInteger, 0, UINT32_MAX);
  return t;
}
const TTypeInfo& TypeInfoInt64() {
  static const TTypeInfo t = TTypeInfo::Ordinal("Int64", tkInt64, INT64_MIN, INT64_MAX);
  return t;
}
const TTypeInfo& TypeInfoBoolean() {
  // Boolean is an ordinary enumeration; GetVariantProp and SetVariantProp recognise it by address
  // and convert it to and from a Boolean Variant.
  static const TTypeInfo t = TTypeInfo::Enumeration("Boolean", {"False", "True"});
  return t;
}
const TTypeInfo& TypeInfoChar() {
  static const TTypeInfo t = TTypeInfo::Ordinal("Char", tkChar, 0, 255);
  return t;
}
const TTypeInfo& TypeInfoWideChar() {
  static const TTypeInfo t = TTypeInfo::Ordinal("WideChar", tkWChar, 0, 65535);
  return t;
}
const TTypeInfo& TypeInfoDouble() {
  static const TTypeInfo t = TTypeInfo::Simple("Double", tkFloat);
  return t;
}
const TTypeInfo& TypeInfoTDateTime() {
  // TDateTime, TDate and TTime share the tkFloat kind; only their addresses set them apart, and
  // GetVariantProp returns values of these three as dates.
  static const TTypeInfo t = TTypeInfo::Simple("TDateTime", tkFloat);
  return t;
}
const TTypeInfo& TypeInfoTDate() {
  static const TTypeInfo t = TTypeInfo::Simple("TDate", tkFloat);
  return t;
}
const TTypeInfo& TypeInfoTTime() {
  static const TTypeInfo t = TTypeInfo::Simple("TTime", tkFloat);
  return t;
}
const TTypeInfo& TypeInfoString() {
  static const TTypeInfo t = TTypeInfo::Simple("String", tkLString);
  return t;
}
const TTypeInfo& TypeInfoWideString() {
  static const TTypeInfo t = TTypeInfo::Simple("WideString", tkWString);
  return t;
}
const TTypeInfo& TypeInfoVariant() {
  static const TTypeInfo t = TTypeInfo::Simple("Variant", tkVariant);
  return t;
}
const TTypeInfo& TypeInfoTNotifyEvent() {
  static const TTypeInfo t = TTypeInfo::Simple("TNotifyEvent", tkMethod);
  return t;
}
const TTypeInfo& MethodTypeInfo(const AnsiString& name) {
  // Never freed: the descriptors that point at these types live as long.
  static auto* types = new std::map<AnsiString, std::unique_ptr<TTypeInfo>>();
  // The first request for a name inserts an empty pointer that is filled on the next line. Later
  // requests with the same name return the same heap object, so references handed out earlier stay
  // valid as the map grows.
  std::unique_ptr<TTypeInfo>& type = (*types)[name];
  if (!type) type = std::make_unique<TTypeInfo>(TTypeInfo::Simple(name, tkMethod));
  return *type;
}

const TTypeInfo& TypeInfoTColor() {
  // An immediately invoked lambda builds the complete descriptor, conversions included, before the
  // static is initialised.
  static const TTypeInfo t = [] {
    TTypeInfo c = TTypeInfo::Ordinal("TColor", tkInteger, INT32_MIN, INT32_MAX);
    // Captureless lambdas convert to the plain function pointers the IntToIdent and IdentToInt
    // fields hold. The range test rejects values outside INT32_MIN..INT32_MAX before the cast, and
    // reports false for them.
    c.IntToIdent = [](int64_t value, AnsiString& ident) {
      return value >= INT32_MIN && value <= INT32_MAX && ColorToIdent(static_cast<TColor>(value), ident);
    };
    c.IdentToInt = [](const AnsiString& ident, int64_t& value) {
      // value is written only on success, so a failed lookup leaves the caller's variable
      // unchanged.
      TColor color = 0;
      if (!IdentToColor(ident, color)) return false;
      value = color;
      return true;
    };
    return c;
  }();
  return t;
}

// ---- Properties -----------------------------------------------------------------

bool TPropInfo::HasGetter() const {
  // The accessor is picked by kind. The default branch covers the ordinal kinds and also falls
  // back to GetOrd for tkUnknown, tkArray and any other kind not named here. IsDefaultValue relies
  // on this to skip properties it cannot read.
  switch (Kind()) {
    case tkFloat:
      return static_cast<bool>(GetFloat);
    case tkString:
    case tkLString:
    case tkWString:
      return static_cast<bool>(GetStr);
    case tkClass:
      return static_cast<bool>(GetObject);
    case tkVariant:
      return static_cast<bool>(GetVariant);
    case tkMethod:
      return static_cast<bool>(GetMethod);
    default:
      return static_cast<bool>(GetOrd);
  }
}

// Uses the same kind-to-accessor mapping as HasGetter, with the setters.
bool TPropInfo::HasSetter() const {
  switch (Kind()) {
    case tkFloat:
      return static_cast<bool>(SetFloat);
    case tkString:
    case tkLString:
    case tkWString:
      return static_cast<bool>(SetStr);
    case tkClass:
      return static_cast<bool>(SetObject);
    case tkVariant:
      return static_cast<bool>(SetVariant);
    case tkMethod:
      return static_cast<bool>(SetMethod);
    default:
      return static_cast<bool>(SetOrd);
  }
}

TFiler::~TFiler() = default;

// ---- Class descriptors --------------------------------------------------------------

bool TClassInfo::InheritsFrom(const TClassInfo& cls) const {
  // The walk starts at this class itself, so X.InheritsFrom(X) is true; it ends at the root, whose
  // parent_ is null.
  for (const TClassInfo* c = this; c != nullptr; c = c->parent_) {
    if (c == &cls) return true;
  }
  return false;
}

const TPropInfo* TClassInfo::FindProperty(const AnsiString& name) const {
  // Searches the flattened list that Finish builds, so ancestors' properties are found too. Before
  // Finish runs, while the publisher is still adding properties, this finds nothing. The first
  // case-insensitive match wins.
  for (const TPropInfo* p : all_) {
    if (SameText(p->Name, name)) return p;
  }
  return nullptr;
}

const TMethodInfo* TClassInfo::FindMethod(const AnsiString& name) const {
  // Methods are not flattened the way properties are: lookup walks the chain at call time, this
  // class first, so a name republished in a descendant shadows the ancestor's method.
  for (const TClassInfo* c = this; c != nullptr; c = c->parent_) {
    for (const TMethodInfo& m : c->methods_) {
      if (SameText(m.Name, name)) return &m;
    }
  }
  return nullptr;
}

void TClassInfo::AddMethod(AnsiString name, std::function<std::any(TPersistent&)> bind) {
  // There is no check for duplicates; FindMethod returns the first entry with a matching name.
  methods_.push_back(TMethodInfo{std::move(name), std::move(bind)});
}

TPersistent* TClassInfo::CreateInstance(TComponent* owner) const {
  // create_ stays empty for abstract classes and for classes with neither a TComponent*
  // constructor nor a default constructor (see the templated constructor).
  if (!create_) throw EClassNotFound(Format("Class %s cannot be created", {name_}));
  return create_(owner);
}

TPropInfo& TClassInfo::AddProperty(AnsiString name, const TTypeInfo& type) {
  // Each property lives in its own heap object so that its address holds while own_ grows; all_
  // keeps raw pointers, and publishers chain WithDefault on the returned reference.
  own_.push_back(std::make_unique<TPropInfo>());
  TPropInfo& p = *own_.back();
  p.Name = std::move(name);
  p.PropType = &type;
  return p;
}

// Copies the parent's finished all_, so the parent descriptor must be fully built first. An own
// property with an inherited name takes over that slot. For example, parent [Left, Width] plus own
// [Width, Color] gives [Left, Width(own), Color].
void TClassInfo::Finish() {
  if (parent_ != nullptr) all_ = parent_->all_;
  for (const auto& own : own_) {
    auto same = std::find_if(all_.begin(), all_.end(), [&](const TPropInfo* p) { return SameText(p->Name, own->Name); });
    if (same != all_.end()) {
      *same = own.get();
    } else {
      all_.push_back(own.get());
    }
  }
}

// ---- Lookup and access ------------------------------------------------------------

namespace typinfo_detail {

// These helpers are defined here so that the header's templates only need their declarations; each
// one always throws.
void WrongClass(const TPersistent& instance, const AnsiString& expected) {
  throw EPropertyError(Format("Invalid property value: %s is not a %s", {instance.ClassName(), expected}));
}

void WrongSignature(const AnsiString& method) {
  throw EPropertyError(Format("Invalid property value: %s does not fit the event", {method}));
}

}  // namespace typinfo_detail

namespace {

// Being [[noreturn]] lets switch defaults such as the one in GetVariantProp end without a return
// statement. A property with no type reports an empty name.
[[noreturn]] void InvalidType(const TPropInfo& prop) {
  throw EPropertyError(Format("Invalid property type: %s", {prop.PropType != nullptr ? prop.PropType->Name : ""}));
}
[[noreturn]] void ReadOnly() { throw EPropertyError("Property is read-only"); }
[[noreturn]] void WriteOnly() { throw EPropertyError("Property is write-only"); }
[[noreturn]] void InvalidValue() { throw EPropertyError("Invalid property value"); }

bool IsStringKind(TTypeKind kind) { return tkStrings.Contains(kind); }

// The instance an accessor reads; a null one is the caller's fault, not a crash.
const TPersistent& Checked(const TPersistent* instance) {
  if (instance == nullptr) throw EPropertyError("Property access on a nil object");
  return *instance;
}
// Non-const twin used by the setters.
TPersistent& Checked(TPersistent* instance) {
  if (instance == nullptr) throw EPropertyError("Property access on a nil object");
  return *instance;
}

// Lets SetToString and StringToSet take either the set type or its member type. A tkSet without
// CompType is used as it stands: its names are empty, so bits print as numbers and any name fails
// to parse.
const TTypeInfo& SetMembers(const TTypeInfo& set_type) {
  return set_type.Kind == tkSet && set_type.CompType != nullptr ? *set_type.CompType : set_type;
}

}  // namespace

const TPropInfo* GetPropInfo(const TClassInfo& cls, const AnsiString& name) { return cls.FindProperty(name); }

const TPropInfo* GetPropInfo(const TPersistent* instance, const AnsiString& name) {
  // A null instance gives nullptr here; FindPropInfo then reports the property as nonexistent.
  return instance != nullptr ? instance->ClassInfo()->FindProperty(name) : nullptr;
}

const TPropInfo& FindPropInfo(const TPersistent* instance, const AnsiString& name) {
  const TPropInfo* prop = GetPropInfo(instance, name);
  if (prop == nullptr) throw EPropertyError(Format("Property %s does not exist", {name}));
  return *prop;
}

// kinds filters by the property's kind. The stable sort keeps publication order among names that
// are equal apart from case.
std::vector<const TPropInfo*> GetPropList(const TClassInfo& cls, TTypeKinds kinds, bool sorted) {
  std::vector<const TPropInfo*> list;
  for (const TPropInfo* p : cls.Properties()) {
    if (kinds.Contains(p->Kind())) list.push_back(p);
  }
  if (sorted) {
    std::stable_sort(list.begin(), list.end(),
                     [](const TPropInfo* a, const TPropInfo* b) { return CompareText(a->Name, b->Name) < 0; });
  }
  return list;
}

int64_t GetOrdProp(const TPersistent* instance, const TPropInfo& prop) {
  // Checks run in this order: kind, then getter, then instance. So a property of the wrong kind
  // raises the type error even when the instance is null.
  if (!tkOrdinal.Contains(prop.Kind())) InvalidType(prop);
  if (!prop.GetOrd) WriteOnly();
  return prop.GetOrd(Checked(instance));
}

void SetOrdProp(TPersistent* instance, const TPropInfo& prop, int64_t value) {
  if (!tkOrdinal.Contains(prop.Kind())) InvalidType(prop);
  if (!prop.SetOrd) ReadOnly();
  prop.SetOrd(Checked(instance), value);
}

double GetFloatProp(const TPersistent* instance, const TPropInfo& prop) {
  if (prop.Kind() != tkFloat) InvalidType(prop);
  if (!prop.GetFloat) WriteOnly();
  return prop.GetFloat(Checked(instance));
}

void SetFloatProp(TPersistent* instance, const TPropInfo& prop, double value) {
  if (prop.Kind() != tkFloat) InvalidType(prop);
  if (!prop.SetFloat) ReadOnly();
  prop.SetFloat(Checked(instance), value);
}

AnsiString GetStrProp(const TPersistent* instance, const TPropInfo& prop) {
  if (!IsStringKind(prop.Kind())) InvalidType(prop);
  if (!prop.GetStr) WriteOnly();
  return prop.GetStr(Checked(instance));
}

void SetStrProp(TPersistent* instance, const TPropInfo& prop, const AnsiString& value) {
  if (!IsStringKind(prop.Kind())) InvalidType(prop);
  if (!prop.SetStr) ReadOnly();
  // A short string keeps at most its declared length.
  if (prop.Kind() == tkString && static_cast<int>(value.size()) > prop.PropType->MaxLength) {
    prop.SetStr(Checked(instance), value.substr(0, static_cast<size_t>(std::max(prop.PropType->MaxLength, 0))));
    return;
  }
  prop.SetStr(Checked(instance), value);
}

TPersistent* GetObjectProp(const TPersistent* instance, const TPropInfo& prop) {
  if (prop.Kind() != tkClass) InvalidType(prop);
  if (!prop.GetObject) WriteOnly();
  return prop.GetObject(Checked(instance));
}

void SetObjectProp(TPersistent* instance, const TPropInfo& prop, TPersistent* value) {
  if (prop.Kind() != tkClass) InvalidType(prop);
  if (!prop.SetObject) ReadOnly();
  prop.SetObject(Checked(instance), value);
}

Variant GetVariantProp(const TPersistent* instance, const TPropInfo& prop) {
  switch (prop.Kind()) {
    case tkEnumeration:
      // Enumerations other than Boolean become int Variants.
      if (prop.PropType == &TypeInfoBoolean()) return Variant(GetOrdProp(instance, prop) != 0);
      return Variant(static_cast<int>(GetOrdProp(instance, prop)));
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkSet: {
      int64_t v = GetOrdProp(instance, prop);
      // Values that fit in 32 bits become int and wider ones become long long; for example, a
      // Cardinal holding 4000000000 becomes long long.
      if (v >= INT32_MIN && v <= INT32_MAX) return Variant(static_cast<int>(v));
      return Variant(static_cast<long long>(v));
    }
    case tkInt64:
      return Variant(static_cast<long long>(GetOrdProp(instance, prop)));
    case tkFloat: {
      double v = GetFloatProp(instance, prop);
      const TTypeInfo* t = prop.PropType;
      if (t == &TypeInfoTDateTime() || t == &TypeInfoTDate() || t == &TypeInfoTTime()) return Variant::FromDate(v);
      return Variant(v);
    }
    case tkString:
    case tkLString:
    case tkWString:
      return Variant(GetStrProp(instance, prop));
    // tkVariant has no typed accessor function, so the getter and instance checks are done inline
    // here.
    case tkVariant:
      if (!prop.GetVariant) WriteOnly();
      return prop.GetVariant(Checked(instance));
    default:
      InvalidType(prop);
  }
}

void SetVariantProp(TPersistent* instance, const TPropInfo& prop, const Variant& value) {
  switch (prop.Kind()) {
    case tkEnumeration:
      // Boolean takes any Variant through AsBoolean, a string selects a member by name
      // (case-insensitive), and anything else is taken as the ordinal value.
      if (prop.PropType == &TypeInfoBoolean()) {
        SetOrdProp(instance, prop, value.AsBoolean() ? 1 : 0);
      } else if (VarIsStr(value)) {
        SetEnumProp(instance, prop, value.AsString());
      } else {
        SetOrdProp(instance, prop, value.AsInt64());
      }
      return;
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkSet:
    case tkInt64:
      // Sets take the Variant as their bit word.
      SetOrdProp(instance, prop, value.AsInt64());
      return;
    case tkFloat:
      SetFloatProp(instance, prop, value.AsDouble());
      return;
    case tkString:
    case tkLString:
    case tkWString:
      SetStrProp(instance, prop, value.AsString());
      return;
    case tkVariant:
      // As with the getter, the setter and instance checks for tkVariant are done inline here.
      if (!prop.SetVariant) ReadOnly();
      prop.SetVariant(Checked(instance), value);
      return;
    default:
      InvalidType(prop);
  }
}

TMethodRef GetMethodProp(const TPersistent* instance, const TPropInfo& prop) {
  if (prop.Kind() != tkMethod) InvalidType(prop);
  if (!prop.GetMethod) WriteOnly();
  return prop.GetMethod(Checked(instance));
}

void SetMethodProp(TPersistent* instance, const TPropInfo& prop, TPersistent* root, const AnsiString& method) {
  if (prop.Kind() != tkMethod) InvalidType(prop);
  if (!prop.SetMethod) ReadOnly();
  // The method is looked up in the root's class chain, not the instance's. A null root raises the
  // nil-object error, and an unknown name raises "Invalid property value" before the instance is
  // checked.
  const TMethodInfo* found = Checked(root).ClassInfo()->FindMethod(method);
  if (found == nullptr) InvalidValue();
  // root is non-null here, because Checked(root) above would have thrown.
  prop.SetMethod(Checked(instance), *root, *found);
}

AnsiString GetEnumProp(const TPersistent* instance, const TPropInfo& prop) {
  if (prop.Kind() != tkEnumeration) InvalidType(prop);
  // An ordinal outside the type's range gives "" rather than an error.
  return GetEnumName(*prop.PropType, GetOrdProp(instance, prop));
}

void SetEnumProp(TPersistent* instance, const TPropInfo& prop, const AnsiString& value) {
  if (prop.Kind() != tkEnumeration) InvalidType(prop);
  int64_t v = GetEnumValue(*prop.PropType, value);
  if (v < 0) InvalidValue();
  SetOrdProp(instance, prop, v);
}

AnsiString GetSetProp(const TPersistent* instance, const TPropInfo& prop, bool brackets) {
  if (prop.Kind() != tkSet) InvalidType(prop);
  // The bit word travels through the int64_t ordinal accessor; the cast back to uint64_t restores
  // bit 63, which shows as a negative value while stored as int64_t.
  return SetToString(*prop.PropType, static_cast<uint64_t>(GetOrdProp(instance, prop)), brackets);
}

void SetSetProp(TPersistent* instance, const TPropInfo& prop, const AnsiString& value) {
  if (prop.Kind() != tkSet) InvalidType(prop);
  SetOrdProp(instance, prop, static_cast<int64_t>(StringToSet(*prop.PropType, value)));
}

// Each by-name overload looks up the property with FindPropInfo, which raises "does not exist"
// both for an unknown name and for a null instance.
int64_t GetOrdProp(const TPersistent* instance, const AnsiString& name) {
  return GetOrdProp(instance, FindPropInfo(instance, name));
}
void SetOrdProp(TPersistent* instance, const AnsiString& name, int64_t value) {
  SetOrdProp(instance, FindPropInfo(instance, name), value);
}
double GetFloatProp(const TPersistent* instance, const AnsiString& name) {
  return GetFloatProp(instance, FindPropInfo(instance, name));
}
void SetFloatProp(TPersistent* instance, const AnsiString& name, double value) {
  SetFloatProp(instance, FindPropInfo(instance, name), value);
}
AnsiString GetStrProp(const TPersistent* instance, const AnsiString& name) {
  return GetStrProp(instance, FindPropInfo(instance, name));
}
void SetStrProp(TPersistent* instance, const AnsiString& name, const AnsiString& value) {
  SetStrProp(instance, FindPropInfo(instance, name), value);
}
Variant GetVariantProp(const TPersistent* instance, const AnsiString& name) {
  return GetVariantProp(instance, FindPropInfo(instance, name));
}
void SetVariantProp(TPersistent* instance, const AnsiString& name, const Variant& value) {
  SetVariantProp(instance, FindPropInfo(instance, name), value);
}

AnsiString GetEnumName(const TTypeInfo& type, int64_t value) {
  // Integer types print as decimals (42 gives "42"). For enumerations, the index counts from
  // MinValue, and the size test covers a range wider than the list of names.
  if (type.Kind == tkInteger || type.Kind == tkInt64) return IntToStr(value);
  if (type.Kind != tkEnumeration || value < type.MinValue || value > type.MaxValue) return "";
  size_t index = static_cast<size_t>(value - type.MinValue);
  return index < type.EnumNames.size() ? type.EnumNames[index] : AnsiString();
}

int64_t GetEnumValue(const TTypeInfo& type, const AnsiString& name) {
  // Names match without regard to case, and the first match wins.
  if (type.Kind != tkEnumeration) return -1;
  for (size_t i = 0; i < type.EnumNames.size(); ++i) {
    if (SameText(type.EnumNames[i], name)) return type.MinValue + static_cast<int64_t>(i);
  }
  return -1;
}

AnsiString SetToString(const TTypeInfo& set_type, uint64_t value, bool brackets) {
  const TTypeInfo& members = SetMembers(set_type);
  AnsiString result;
  // Bits are scanned from 0 to 63, so names come out in member value order. For example, with
  // members {fsBold, fsItalic, fsUnderline}, the value 5 gives "[fsBold,fsUnderline]", a set bit
  // 40 with no member shows as "40", and 0 gives "[]".
  for (int bit = 0; bit < 64; ++bit) {
    if ((value & (uint64_t{1} << bit)) == 0) continue;
    if (!result.empty()) result += ',';
    AnsiString name = GetEnumName(members, bit);
    // A bit without a member still shows, so that nothing is silently lost.
    result += name.empty() ? IntToStr(bit) : name;
  }
  return brackets ? "[" + result + "]" : result;
}

uint64_t StringToSet(const TTypeInfo& set_type, const AnsiString& value) {
  const TTypeInfo& members = SetMembers(set_type);
  AnsiString text = Trim(value);
  // Only a leading '[' requires a trailing ']'. "[" alone throws, "[]" becomes empty text, and a
  // "]" without an opening bracket stays part of the last name.
  if (!text.empty() && text.front() == '[') {
    if (text.back() != ']') throw EPropertyError(Format("Invalid property element: %s", {text}));
    text = text.substr(1, text.size() - 2);
  }
  uint64_t result = 0;
  size_t start = 0;
  // The <= test runs one more pass for the segment after the last comma. Empty text yields 0, and
  // a trailing comma ("a,") is accepted. An empty segment before a comma (",a" or "a,,b") throws.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == AnsiString::npos) comma = text.size();
    AnsiString name = Trim(std::string_view(text).substr(start, comma - start));
    if (!name.empty()) {
      int64_t v = GetEnumValue(members, name);
      // Values of 64 or more are rejected, because the shift below only covers bits 0 to 63.
      if (v < 0 || v >= 64) throw EPropertyError(Format("Invalid property element: %s", {name}));
      result |= uint64_t{1} << v;
    } else if (comma < text.size()) {
      throw EPropertyError(Format("Invalid property element: %s", {text}));
    }
    start = comma + 1;
  }
  return result;
}

bool IsStoredProp(const TPersistent* instance, const TPropInfo& prop) {
  // A predicate takes precedence over the flag; only then is the instance checked, so a null
  // instance throws only for properties with a predicate.
  if (prop.StoredIf) return prop.StoredIf(Checked(instance));
  return prop.StoredFlag;
}

bool IsDefaultValue(const TPersistent* instance, const TPropInfo& prop) {
  // A property with no getter has nothing to compare, so it counts as default and a writer leaves
  // it out.
  if (!prop.HasGetter()) return true;
  switch (prop.Kind()) {
    case tkInteger:
    case tkChar:
    case tkWChar:
    case tkEnumeration:
    case tkSet:
      // Ordinals without a Default are never default; tkInt64 treats a missing Default as 0.
      // Floats compare exactly against 0.0, whatever Default holds.
      return prop.Default.has_value() && GetOrdProp(instance, prop) == *prop.Default;
    case tkInt64:
      return GetOrdProp(instance, prop) == prop.Default.value_or(0);
    case tkFloat:
      return GetFloatProp(instance, prop) == 0.0;
    case tkString:
    case tkLString:
    case tkWString:
      return GetStrProp(instance, prop).empty();
    case tkVariant:
      return VarIsEmpty(GetVariantProp(instance, prop));
    case tkClass:
      return GetObjectProp(instance, prop) == nullptr;
    default:
      return true;
  }
}

// ---- Class registry -------------------------------------------------------------

namespace {

std::vector<const TClassInfo*>& Registry() {
  // A function-local static is built on first use, so RegisterClasses calls made from other units'
  // static initialisers find it ready.
  static std::vector<const TClassInfo*> classes;
  return classes;
}

}  // namespace

void RegisterClass(const TClassInfo& cls) {
  // Registering the same descriptor again does nothing. A different descriptor with a name that
  // matches apart from case throws.
  const TClassInfo* existing = GetClass(cls.ClassName());
  if (existing == &cls) return;
  if (existing != nullptr) throw EFilerError(Format("A class named %s already exists", {cls.ClassName()}));
  Registry().push_back(&cls);
}

bool RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
  // If any registration throws, the classes before it in the list stay registered.
  for (const TClassInfo* cls : classes) RegisterClass(*cls);
  return true;
}

void UnRegisterClass(const TClassInfo& cls) {
  auto& classes = Registry();
  // Removes by address; a class that was never registered leaves the registry unchanged.
  classes.erase(std::remove(classes.begin(), classes.end(), &cls), classes.end());
}

const TClassInfo* GetClass(const AnsiString& name) {
  // This is a linear search; RegisterClass keeps names unique apart from case, so at most one
  // entry matches.
  for (const TClassInfo* c : Registry()) {
    if (SameText(c->ClassName(), name)) return c;
  }
  return nullptr;
}

const TClassInfo& FindClass(const AnsiString& name) {
  const TClassInfo* c = GetClass(name);
  if (c == nullptr) throw EClassNotFound(Format("Class %s not found", {name}));
  return *c;
}
