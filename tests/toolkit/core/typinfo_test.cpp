// Reflection: descriptors, typed access, enumeration and set names, defaults,
// stored rules, colour identifiers and the class registry.
#include "toolkit/core/typinfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/core/colors.h"
#include "toolkit/core/text.h"

namespace typinfo_test {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// Built once on first call as a function-local static and returned by reference, so every caller
// shares one descriptor; the names are listed in enum order, so value n maps to the nth name and
// GetEnumName(AlignmentType(), 3) finds nothing.
const TTypeInfo& AlignmentType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TAlignment", {"taLeftJustify", "taRightJustify", "taCenter"});
  return t;
}
// The member names follow TFontStyle's order, so each value is also the bit position it takes in a
// TFontStyles mask: fsBold is bit 0, fsStrikeOut bit 3.
const TTypeInfo& FontStyleType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  return t;
}
// The set descriptor wraps the element descriptor; SetToString and StringToSet accept either one.
const TTypeInfo& FontStylesType() {
  static const TTypeInfo t = TTypeInfo::SetOf("TFontStyles", FontStyleType());
  return t;
}

// A small persistent type whose three published properties cover a string, a colour ordinal with
// named identifiers and a set; TSampleControl owns one through its read-only Font property.
class TSampleFont : public TPersistent {
  KIV7_PERSISTENT(TSampleFont)

 public:
  const AnsiString& Name() const { return name_; }
  void SetName(const AnsiString& v) { name_ = v; }
  TColor Color() const { return color_; }
  void SetColor(TColor v) { color_ = v; }
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles v) { style_ = v; }

 private:
  AnsiString name_ = "Arial";
  // Starts at the same value WithDefault declares for Color, so a fresh font's Color counts as
  // default until SetColor changes it.
  TColor color_ = clWindowText;
  // An empty set, bits 0, which matches the WithDefault(0) declared for Style.
  TFontStyles style_;
};

// The lambda runs once while the static is built and registers properties in call order;
// GetPropList with its sort flag set returns them by name instead, giving Color, Name, Style.
const TClassInfo& TSampleFont::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TSampleFont>, "TSampleFont", &TPersistent::StaticClassInfo(),
                               [](TPublisher<TSampleFont>& p) {
                                 p.String("Name", &TSampleFont::Name, &TSampleFont::SetName);
                                 // Published through TypeInfoTColor, which carries IdentToInt and
                                 // IntToIdent, so a colour can be written and read by identifier
                                 // as well as by number.
                                 p.Ordinal("Color", TypeInfoTColor(), &TSampleFont::Color, &TSampleFont::SetColor)
                                     .WithDefault(clWindowText);
                                 p.Ordinal("Style", FontStylesType(), &TSampleFont::Style, &TSampleFont::SetStyle)
                                     .WithDefault(0);
                               });
  return info;
}

// A component publishing one property of each kind the reflection handles: string, enumeration,
// boolean, integer, float, char, Int64, variant, owned object, object reference and a read-only
// integer.
class TSampleControl : public TComponent {
  KIV7_PERSISTENT(TSampleControl)

 public:
  using TComponent::TComponent;
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& v) { caption_ = v; }
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v) { alignment_ = v; }
  bool Visible() const { return visible_; }
  void SetVisible(bool v) { visible_ = v; }
  int Width() const { return width_; }
  void SetWidth(int v) { width_ = v; }
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v) { auto_size_ = v; }
  double Ratio() const { return ratio_; }
  void SetRatio(double v) { ratio_ = v; }
  char Accel() const { return accel_; }
  void SetAccel(char v) { accel_ = v; }
  int64_t Big() const { return big_; }
  void SetBig(int64_t v) { big_ = v; }
  const Variant& Value() const { return value_; }
  void SetValue(const Variant& v) { value_ = v; }
  // Hands out the owned object without giving it up; with no setter the Font property can be read
  // but never reassigned.
  TSampleFont* Font() const { return font_.get(); }
  // A reference the control does not own; SetObjectProp may set it to any TComponent or clear it
  // with nullptr.
  TComponent* Buddy() const { return buddy_; }
  void SetBuddy(TComponent* v) { buddy_ = v; }
  // A constant with no setter, published with NotStored, so its descriptor reports no setter and
  // any write raises "Property is read-only".
  int Count() const { return 3; }

 private:
  AnsiString caption_;
  TAlignment alignment_ = taLeftJustify;
  bool visible_ = true;
  // Matches WithDefault(64), so a new control's Width is default until changed.
  int width_ = 64;
  bool auto_size_ = false;
  double ratio_ = 0;
  char accel_ = 0;
  int64_t big_ = 0;
  Variant value_;
  // Each control makes its own font, so tests that change the font's style touch only that
  // control.
  std::unique_ptr<TSampleFont> font_ = std::make_unique<TSampleFont>();
  TComponent* buddy_ = nullptr;
};

// These properties follow the inherited Name and Tag in the order published here, giving the list
// the first descriptor test expects.
const TClassInfo& TSampleControl::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TSampleControl>, "TSampleControl", &TComponent::StaticClassInfo(), [](TPublisher<TSampleControl>& p) {
        p.String("Caption", &TSampleControl::Caption, &TSampleControl::SetCaption);
        p.Ordinal("Alignment", AlignmentType(), &TSampleControl::Alignment, &TSampleControl::SetAlignment)
            .WithDefault(taLeftJustify);
        // A boolean default is given as an ordinal, 1 for true, matching the new control's
        // visible_.
        p.Boolean("Visible", &TSampleControl::Visible, &TSampleControl::SetVisible).WithDefault(1);
        // The width is computed while the control sizes itself, so it is not written then.
        p.Integer("Width", &TSampleControl::Width, &TSampleControl::SetWidth)
            .WithDefault(64)
            .StoredWhen([](const TPersistent& o) { return !static_cast<const TSampleControl&>(o).AutoSize(); });
        // Stays false by default, so Width is stored unless a test turns AutoSize on.
        p.Boolean("AutoSize", &TSampleControl::AutoSize, &TSampleControl::SetAutoSize).WithDefault(0);
        // No WithDefault is declared, yet the tests expect a zero Ratio to count as default.
        p.Float("Ratio", &TSampleControl::Ratio, &TSampleControl::SetRatio);
        // Published as a char ordinal with no default; the tests expect even a zero Accel not to
        // count as default, unlike a zero Big.
        p.Ordinal("Accel", TypeInfoChar(), &TSampleControl::Accel, &TSampleControl::SetAccel);
        p.Ordinal("Big", TypeInfoInt64(), &TSampleControl::Big, &TSampleControl::SetBig);
        p.VariantValue("Value", &TSampleControl::Value, &TSampleControl::SetValue);
        p.Object("Font", TSampleFont::StaticClassInfo(), &TSampleControl::Font);
        p.Object("Buddy", TComponent::StaticClassInfo(), &TSampleControl::Buddy, &TSampleControl::SetBuddy);
        // With no setter and NotStored, IsStoredProp is false and IsDefaultValue is false, as the
        // defaults test expects.
        p.Integer("Count", &TSampleControl::Count).NotStored();
      });
  return info;
}

// Republishes Width with another default and adds a property.
class TSampleButton : public TSampleControl {
  KIV7_PERSISTENT(TSampleButton)

 public:
  using TSampleControl::TSampleControl;
  // Published only by TSampleButton, so it comes last in that class's list.
  int Kind() const { return kind_; }
  void SetKind(int v) { kind_ = v; }

 private:
  int kind_ = 0;
};

// "WIDTH" matches the inherited Width without regard to case, so it takes Width's place in the
// list under the new spelling and with default 75; Kind is appended after all inherited
// properties.
const TClassInfo& TSampleButton::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TSampleButton>, "TSampleButton", &TSampleControl::StaticClassInfo(),
                               [](TPublisher<TSampleButton>& p) {
                                 p.Integer("Kind", &TSampleButton::Kind, &TSampleButton::SetKind);
                                 p.Integer("WIDTH", &TSampleButton::Width, &TSampleButton::SetWidth).WithDefault(75);
                               });
  return info;
}

// Collects the names in the order given, so whole property lists can be compared with one
// EXPECT_EQ.
std::vector<std::string> Names(const std::vector<const TPropInfo*>& props) {
  std::vector<std::string> names;
  for (const TPropInfo* p : props) names.push_back(p->Name);
  return names;
}

TEST(Descriptors, PropertiesListAncestorsFirstAndRepublishedKeepTheirPlace) {
  EXPECT_EQ(Names(TSampleControl::StaticClassInfo().Properties()),
            (std::vector<std::string>{"Name", "Tag", "Caption", "Alignment", "Visible", "Width", "AutoSize", "Ratio",
                                      "Accel", "Big", "Value", "Font", "Buddy", "Count"}));
  const auto button = Names(TSampleButton::StaticClassInfo().Properties());
  EXPECT_EQ(button, (std::vector<std::string>{"Name", "Tag", "Caption", "Alignment", "Visible", "WIDTH", "AutoSize",
                                              "Ratio", "Accel", "Big", "Value", "Font", "Buddy", "Count", "Kind"}));
  TSampleButton b(nullptr);
  // Lookup ignores case, and on a button it finds the republished entry, whose default is 75
  // rather than 64.
  EXPECT_EQ(GetPropInfo(&b, "width")->Default, 75);
  // Booleans come back under the enumeration filter, which is why Visible and AutoSize are listed
  // beside Alignment, sorted by name.
  EXPECT_EQ(Names(GetPropList(TSampleControl::StaticClassInfo(), {tkEnumeration, tkSet}, true)),
            (std::vector<std::string>{"Alignment", "AutoSize", "Visible"}));
  EXPECT_EQ(Names(GetPropList(TSampleFont::StaticClassInfo(), tkAny, true)),
            (std::vector<std::string>{"Color", "Name", "Style"}));
}

TEST(Descriptors, ClassChainAndNames) {
  TSampleButton b(nullptr);
  EXPECT_EQ(b.ClassName(), "TSampleButton");
  EXPECT_TRUE(b.InheritsFrom(TSampleControl::StaticClassInfo()));
  EXPECT_TRUE(b.InheritsFrom(TPersistent::StaticClassInfo()));
  EXPECT_FALSE(b.InheritsFrom(TCollection::StaticClassInfo()));
  EXPECT_EQ(TSampleButton::StaticClassInfo().Parent(), &TSampleControl::StaticClassInfo());
  // Case-insensitive lookup by class descriptor, without an instance.
  const TPropInfo* font = GetPropInfo(TSampleControl::StaticClassInfo(), "FONT");
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->Kind(), tkClass);
  EXPECT_EQ(font->PropType->ClassType, &TSampleFont::StaticClassInfo());
  EXPECT_EQ(font->PropType->Name, "TSampleFont");
  // GetPropInfo returns nullptr for an unknown name, whereas FindPropInfo and the name-taking
  // accessors raise "Property ... does not exist".
  EXPECT_EQ(GetPropInfo(&b, "NoSuch"), nullptr);
  EXPECT_FALSE(GetPropInfo(&b, "Count")->HasSetter());
  EXPECT_TRUE(GetPropInfo(&b, "Caption")->HasSetter());
}

// Writes a value through its text form and reads it back through the typed access.
TEST(PropertyAccess, RoundTripsThroughVariantsAndTypedAccess) {
  // Each case writes `in` as a Variant, checks the field through the control's own getter, then
  // reads the property back and compares it with `out`.
  struct Case {
    const char* prop;
    Variant in;
    std::function<bool(const TSampleControl&)> check;
    Variant out;
  };
  // Text is converted by the property's type: "TACENTER" matches taCenter without regard to case
  // and reads back as the ordinal 2, and "120" becomes the integer 120; raw high bytes in a
  // caption come back unchanged.
  const std::vector<Case> cases = {
      {"Caption", Variant("\xCF\xF0\xE8\xE2\xE5\xF2"), [](auto& c) { return c.Caption() == "\xCF\xF0\xE8\xE2\xE5\xF2"; },
       Variant("\xCF\xF0\xE8\xE2\xE5\xF2")},
      {"Alignment", Variant("TACENTER"), [](auto& c) { return c.Alignment() == taCenter; }, Variant(2)},
      {"Alignment", Variant(1), [](auto& c) { return c.Alignment() == taRightJustify; }, Variant(1)},
      {"Visible", Variant(false), [](auto& c) { return !c.Visible(); }, Variant(false)},
      {"Width", Variant("120"), [](auto& c) { return c.Width() == 120; }, Variant(120)},
      {"Width", Variant(-5), [](auto& c) { return c.Width() == -5; }, Variant(-5)},
      {"Ratio", Variant(2.5), [](auto& c) { return c.Ratio() == 2.5; }, Variant(2.5)},
      {"Accel", Variant(65), [](auto& c) { return c.Accel() == 'A'; }, Variant(65)},
      {"Big", Variant(static_cast<long long>(1) << 40), [](auto& c) { return c.Big() == (int64_t{1} << 40); },
       Variant(static_cast<long long>(1) << 40)},
      {"Value", Null(), [](auto& c) { return VarIsNull(c.Value()); }, Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prop);
    TSampleControl control(nullptr);
    SetVariantProp(&control, c.prop, c.in);
    EXPECT_TRUE(c.check(control));
    Variant out = GetVariantProp(&control, c.prop);
    // Type and text are compared rather than the variants themselves, so an integer read back as a
    // string would fail here.
    EXPECT_EQ(VarType(out), VarType(c.out));
    EXPECT_EQ(VarToStr(out), VarToStr(c.out));
  }
}

TEST(PropertyAccess, TypedAccessorsAndTheirErrors) {
  TSampleControl control(nullptr);
  const TPropInfo& width = FindPropInfo(&control, "Width");
  // The overloads taking a TPropInfo skip the name lookup; the name-taking ones, as for Caption
  // below, match names without regard to case.
  SetOrdProp(&control, width, 33);
  EXPECT_EQ(GetOrdProp(&control, width), 33);
  SetStrProp(&control, "caption", "Ok");
  EXPECT_EQ(GetStrProp(&control, "CAPTION"), "Ok");
  SetEnumProp(&control, FindPropInfo(&control, "Alignment"), "taRightJustify");
  EXPECT_EQ(GetEnumProp(&control, FindPropInfo(&control, "Alignment")), "taRightJustify");
  // The text may list members in any order; it is read back in member order, without spaces.
  SetSetProp(control.Font(), FindPropInfo(control.Font(), "Style"), "[fsItalic, fsBold]");
  EXPECT_EQ(control.Font()->Style(), (TFontStyles{fsBold, fsItalic}));
  EXPECT_EQ(GetSetProp(control.Font(), FindPropInfo(control.Font(), "Style")), "[fsBold,fsItalic]");
  EXPECT_EQ(GetObjectProp(&control, FindPropInfo(&control, "Font")), control.Font());

  TComponent other(nullptr);
  // Buddy accepts any TComponent, and nullptr clears it.
  SetObjectProp(&control, FindPropInfo(&control, "Buddy"), &other);
  EXPECT_EQ(control.Buddy(), &other);
  SetObjectProp(&control, FindPropInfo(&control, "Buddy"), nullptr);
  EXPECT_EQ(control.Buddy(), nullptr);

  struct Bad {
    const char* what;
    std::function<void()> act;
    const char* error;
  };
  TSampleFont font;
  // Each action must raise EPropertyError with exactly this message: a misspelt name, a write to a
  // read-only property, reading by the wrong accessor kind, an unknown enum name, an object or
  // descriptor of the wrong class, and a null instance.
  const Bad bad[] = {
      {"unknown", [&] { GetOrdProp(&control, "Heigth"); }, "Property Heigth does not exist"},
      {"read-only", [&] { SetOrdProp(&control, "Count", 1); }, "Property is read-only"},
      {"string as ordinal", [&] { GetOrdProp(&control, "Caption"); }, "Invalid property type: String"},
      {"ordinal as float", [&] { GetFloatProp(&control, "Width"); }, "Invalid property type: Integer"},
      {"unknown member",
       [&] { SetEnumProp(&control, FindPropInfo(&control, "Alignment"), "taMiddle"); },
       "Invalid property value"},
      {"object of another class",
       [&] { SetObjectProp(&control, FindPropInfo(&control, "Buddy"), &font); },
       "Invalid property value: TSampleFont is not a TComponent"},
      {"property of another class",
       [&] { GetStrProp(&font, FindPropInfo(&control, "Caption")); },
       "Invalid property value: TSampleFont is not a TSampleControl"},
      {"nil object", [&] { GetOrdProp(nullptr, width); }, "Property access on a nil object"},
  };
  // If an action returns normally the case fails; any other exception type escapes the loop and
  // fails the whole test.
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    try {
      b.act();
      ADD_FAILURE() << "no error";
    } catch (const EPropertyError& e) {
      EXPECT_EQ(e.Message(), b.error);
    }
  }
}

TEST(EnumNames, NamesAndValuesRoundTripWithoutCase) {
  struct Case {
    const TTypeInfo& type;
    int64_t value;
    const char* name;
  };
  const Case cases[] = {
      {AlignmentType(), 0, "taLeftJustify"}, {AlignmentType(), 2, "taCenter"},   {TypeInfoBoolean(), 0, "False"},
      {TypeInfoBoolean(), 1, "True"},        {FontStyleType(), 3, "fsStrikeOut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetEnumName(c.type, c.value), c.name);
    EXPECT_EQ(GetEnumValue(c.type, c.name), c.value);
    // Lookup by name ignores case, so the upper-cased name yields the same value.
    EXPECT_EQ(GetEnumValue(c.type, UpperCase(c.name)), c.value);
  }
  // An unknown or empty name yields -1 rather than throwing.
  EXPECT_EQ(GetEnumValue(AlignmentType(), "taMiddle"), -1);
  EXPECT_EQ(GetEnumValue(AlignmentType(), ""), -1);
  // A value outside the listed members yields an empty name, for 3 as well as -1.
  EXPECT_EQ(GetEnumName(AlignmentType(), 3), "");
  EXPECT_EQ(GetEnumName(AlignmentType(), -1), "");
  // For a plain integer type the "name" is just the number as text.
  EXPECT_EQ(GetEnumName(TypeInfoInteger(), -7), "-7");
}

TEST(SetNames, SetsToTextAndBack) {
  struct Case {
    TFontStyles set;
    const char* text;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{fsBold}, "[fsBold]"},
      {{fsUnderline, fsBold}, "[fsBold,fsUnderline]"},
      {{fsBold, fsItalic, fsUnderline, fsStrikeOut}, "[fsBold,fsItalic,fsUnderline,fsStrikeOut]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Bits() gives the raw mask, e.g. {fsBold, fsUnderline} is 0b101 = 5, written as
    // "[fsBold,fsUnderline]" in member order.
    EXPECT_EQ(SetToString(FontStylesType(), c.set.Bits()), c.text);
    EXPECT_EQ(StringToSet(FontStylesType(), c.text), c.set.Bits());
  }
  // With the bracket flag false the text has no brackets.
  EXPECT_EQ(SetToString(FontStylesType(), TFontStyles{fsItalic}.Bits(), false), "fsItalic");
  // Blanks around the brackets and members are skipped, case is ignored, and the element type is
  // accepted in place of the set type.
  EXPECT_EQ(StringToSet(FontStyleType(), " [ fsitalic ,FSBOLD ] "), (TFontStyles{fsBold, fsItalic}.Bits()));
  // A single bare member without brackets is also parsed.
  EXPECT_EQ(StringToSet(FontStylesType(), "fsUnderline"), TFontStyles{fsUnderline}.Bits());
  // A bit with no member is shown by number rather than dropped.
  EXPECT_EQ(SetToString(FontStylesType(), 0x21), "[fsBold,5]");

  struct Bad {
    const char* text;
    const char* error;
  };
  // With matching brackets the message quotes the text inside them or the unknown member; with an
  // unclosed bracket it quotes the whole input.
  const Bad bad[] = {
      {"[fsBold,fsHeavy]", "Invalid property element: fsHeavy"},
      {"[fsBold", "Invalid property element: [fsBold"},
      {"[fsBold,,fsItalic]", "Invalid property element: fsBold,,fsItalic"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text);
    try {
      StringToSet(FontStylesType(), b.text);
      ADD_FAILURE() << "accepted";
    } catch (const EPropertyError& e) {
      EXPECT_EQ(e.Message(), b.error);
    }
  }
}

// Checks default and stored separately: a writer skips a property that is at its default or not
// stored, and the two answers differ for an auto-sized Width, a renamed Name and the read-only
// Count.
TEST(DefaultsAndStoredRules, WhatAWriterWouldLeaveOut) {
  struct Case {
    const char* what;
    const char* prop;
    std::function<void(TSampleControl&)> change;
    bool is_default;
    bool stored;
  };
  const std::vector<Case> cases = {
      {"new width", "Width", nullptr, true, true},
      {"changed width", "Width", [](auto& c) { c.SetWidth(65); }, false, true},
      {"width while auto-sized", "Width", [](auto& c) { c.SetAutoSize(true); }, true, false},
      {"new alignment", "Alignment", nullptr, true, true},
      {"centred", "Alignment", [](auto& c) { c.SetAlignment(taCenter); }, false, true},
      {"visible", "Visible", nullptr, true, true},
      {"hidden", "Visible", [](auto& c) { c.SetVisible(false); }, false, true},
      {"empty caption", "Caption", nullptr, true, true},
      {"caption", "Caption", [](auto& c) { c.SetCaption("x"); }, false, true},
      {"zero ratio", "Ratio", nullptr, true, true},
      {"ratio", "Ratio", [](auto& c) { c.SetRatio(0.5); }, false, true},
      {"char without default", "Accel", nullptr, false, true},
      {"zero Int64", "Big", nullptr, true, true},
      {"Int64", "Big", [](auto& c) { c.SetBig(-1); }, false, true},
      {"unassigned variant", "Value", nullptr, true, true},
      {"null variant", "Value", [](auto& c) { c.SetValue(Null()); }, false, true},
      {"no buddy", "Buddy", nullptr, true, true},
      {"buddy", "Buddy", [](auto& c) { c.SetBuddy(&c); }, false, true},
      {"name is never stored", "Name", [](auto& c) { c.SetName("B1"); }, false, false},
      {"tag", "Tag", nullptr, true, true},
      {"read-only never stored", "Count", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSampleControl control(nullptr);
    // A null change leaves the fresh control as constructed, to test the initial values.
    if (c.change) c.change(control);
    const TPropInfo& prop = FindPropInfo(&control, c.prop);
    EXPECT_EQ(IsDefaultValue(&control, prop), c.is_default);
    EXPECT_EQ(IsStoredProp(&control, prop), c.stored);
  }
  // The same check on a non-component, whose Color default comes from clWindowText.
  TSampleFont font;
  EXPECT_TRUE(IsDefaultValue(&font, FindPropInfo(&font, "Color")));
  font.SetColor(clRed);
  EXPECT_FALSE(IsDefaultValue(&font, FindPropInfo(&font, "Color")));
}

TEST(Colors, IdentifiersAndNumbers) {
  struct Case {
    TColor color;
    const char* text;
  };
  // A named colour and its number convert both ways; values with 0xFF in the top byte map to
  // system colour identifiers, and any value with no identifier is written as "$" with eight hex
  // digits.
  const Case cases[] = {
      {clBlack, "clBlack"},
      {clMaroon, "clMaroon"},
      {clSkyBlue, "clSkyBlue"},
      {0xF0CAA6, "clSkyBlue"},
      {clMedGray, "clMedGray"},
      {clWhite, "clWhite"},
      {clNone, "clNone"},
      {clDefault, "clDefault"},
      {static_cast<TColor>(0xFF000000u), "clScrollBar"},
      {static_cast<TColor>(0xFF000005u), "clWindow"},
      {static_cast<TColor>(0xFF00000Fu), "clBtnFace"},
      {static_cast<TColor>(0xFF000018u), "clInfoBk"},
      {0x00123456, "$00123456"},
      {0x0000FE, "$000000FE"},
      {static_cast<TColor>(0xFF000019u), "$FF000019"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ColorToString(c.color), c.text);
    EXPECT_EQ(StringToColor(c.text), c.color);
  }
  // Identifiers are matched without regard to case, and plain decimal numbers are accepted too.
  EXPECT_EQ(StringToColor("CLRED"), clRed);
  EXPECT_EQ(StringToColor("255"), clRed);
  // -16777211 is 0xFF000005 as a signed 32-bit value (4278190085 - 2^32), which is clWindow.
  EXPECT_EQ(StringToColor("-16777211"), clWindow);
  AnsiString ident;
  // Both lookups report failure by returning false rather than throwing.
  EXPECT_FALSE(ColorToIdent(0x123456, ident));
  TColor color = 0;
  EXPECT_FALSE(IdentToColor("clNoSuch", color));
  // An unknown identifier, an empty string and a hex value of nine digits, too wide for 32 bits,
  // each raise EConvertError with the integer-format message.
  for (const char* bad : {"clNoSuch", "", "$1FFFFFFFF"}) {
    SCOPED_TRACE(bad);
    try {
      StringToColor(bad);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), std::string("'") + bad + "' is not a valid integer value");
    }
  }
  // The colour type carries the identifiers for streaming.
  int64_t value = 0;
  // The colour descriptor's converters are function members that may be null on other types, so
  // the test checks before calling.
  ASSERT_NE(TypeInfoTColor().IdentToInt, nullptr);
  EXPECT_TRUE(TypeInfoTColor().IdentToInt("clBtnFace", value));
  EXPECT_EQ(value, clBtnFace);
  EXPECT_TRUE(TypeInfoTColor().IntToIdent(clTeal, ident));
  EXPECT_EQ(ident, "clTeal");
}

// Records what an object declares through DeclareExtraProperties.
class TRecordingFiler : public TFiler {
 public:
  // Every declared property with its has-data flag, in call order; binary ones are prefixed
  // "binary:" to tell the two kinds apart.
  std::vector<std::pair<std::string, bool>> defined;
  // Both callbacks must be supplied for each declared property.
  void DefineProperty(const AnsiString& name, TReaderProc read, TWriterProc write, bool has_data) override {
    EXPECT_TRUE(read && write);
    defined.emplace_back(name, has_data);
  }
  void DefineBinaryProperty(const AnsiString& name, TStreamProc read, TStreamProc write, bool has_data) override {
    EXPECT_TRUE(read && write);
    defined.emplace_back("binary:" + name, has_data);
  }
};

// sort_order of -1 means unset; SortOrder reports data only once it changes, while Layout never
// reports data.
class TSortedColumn : public TPersistent {
 public:
  int sort_order = -1;
  void DeclareExtraProperties(TFiler& filer) override {
    // The base declaration runs first, so anything a parent declares is recorded ahead of this
    // class's own entries.
    TPersistent::DeclareExtraProperties(filer);
    filer.DefineProperty("SortOrder", [](TReader&) {}, [](TWriter&) {}, sort_order != -1);
    filer.DefineBinaryProperty("Layout", [](TStream&) {}, [](TStream&) {}, false);
  }
};

TEST(DefinedProperties, ObjectsDeclareUnpublishedPropertiesWithTheirData) {
  TSortedColumn column;
  TRecordingFiler filer;
  // Called twice on one filer, so the record holds four entries: SortOrder without data, then with
  // it after sort_order becomes 0.
  column.DeclareExtraProperties(filer);
  column.sort_order = 0;
  column.DeclareExtraProperties(filer);
  EXPECT_EQ(filer.defined, (std::vector<std::pair<std::string, bool>>{
                               {"SortOrder", false}, {"binary:Layout", false}, {"SortOrder", true}, {"binary:Layout", false}}));
}

TEST(ClassRegistry, FindsAndCreatesRegisteredClasses) {
  RegisterClass(TSampleControl::StaticClassInfo());
  RegisterClass(TSampleControl::StaticClassInfo());  // twice is harmless
  RegisterClass(TSampleFont::StaticClassInfo());
  // Lookup ignores case; GetClass returns nullptr when nothing matches.
  EXPECT_EQ(GetClass("tsamplecontrol"), &TSampleControl::StaticClassInfo());
  // TSampleButton was never registered, though its parent was.
  EXPECT_EQ(GetClass("TSampleButton"), nullptr);

  TComponent form(nullptr);
  // Passing the form as owner puts the new component into the form's component list, as the next
  // two checks show.
  TPersistent* made = FindClass("TSampleControl").CreateInstance(&form);
  ASSERT_NE(dynamic_cast<TSampleControl*>(made), nullptr);
  EXPECT_EQ(form.ComponentCount(), 1);
  EXPECT_EQ(form.Components(0), made);
  // Made without an owner, so the unique_ptr deletes it at the end of the test.
  std::unique_ptr<TPersistent> font(FindClass("TSampleFont").CreateInstance(nullptr));
  EXPECT_NE(dynamic_cast<TSampleFont*>(font.get()), nullptr);

  try {
    // Unlike GetClass, FindClass throws EClassNotFound for an unknown name.
    FindClass("TNoSuch");
    ADD_FAILURE() << "found";
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.Message(), "Class TNoSuch not found");
  }
  // Another class may not take a registered name.
  static const TClassInfo impostor(kClassOf<TSampleFont>, "TSAMPLECONTROL", &TPersistent::StaticClassInfo());
  try {
    // A different class under a name that differs only in case from a registered one raises
    // EFilerError, whereas registering the same class again is accepted.
    RegisterClass(impostor);
    ADD_FAILURE() << "registered";
  } catch (const EFilerError& e) {
    EXPECT_EQ(e.Message(), "A class named TSAMPLECONTROL already exists");
  }
  // Items are made by their collections, not by name.
  EXPECT_FALSE(TCollectionItem::StaticClassInfo().CanCreate());
  // CreateInstance throws EClassNotFound when CanCreate is false.
  EXPECT_THROW(TCollectionItem::StaticClassInfo().CreateInstance(nullptr), EClassNotFound);
  // The registry outlives this test, so both classes are removed again; the last check confirms
  // the control is gone.
  UnRegisterClass(TSampleControl::StaticClassInfo());
  UnRegisterClass(TSampleFont::StaticClassInfo());
  EXPECT_EQ(GetClass("TSampleControl"), nullptr);
}

}  // namespace typinfo_test
