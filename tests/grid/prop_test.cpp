// Published properties as fields: type rules, class descriptions, paths and
// reading and writing one property through its accessor.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "grid/rs_prop.h"
#include "grid/rs_rtm.h"
#include "grid/rs_str.h"
#include "toolkit/core/units.h"
#include "toolkit/db/memdataset.h"

namespace prop_test {

// Each type is a function-local static, built once on first use and shared by the class
// description and the tests; ShortInt allows -128 to 127, so 128 and -129 are refused later.
const TTypeInfo& ShortIntType() {
  static const TTypeInfo t = TTypeInfo::Ordinal("ShortInt", tkInteger, -128, 127);
  return t;
}
// A set of these four members holds one bit per member, giving 0 to 15: 15 is accepted and 16 is
// refused.
const TTypeInfo& StyleMemberType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TFontStyle", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"});
  return t;
}
const TTypeInfo& StyleSetType() {
  static const TTypeInfo t = TTypeInfo::SetOf("TFontStyles", StyleMemberType());
  return t;
}
// Three names give the ordinal values 0 to 2, so 3 and -1 are refused.
const TTypeInfo& ShapeType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TShape", {"shCircle", "shSquare", "shStar"});
  return t;
}
// At most 4 characters: the field gets size 4, "abcd" is accepted and "toolong" is refused.
const TTypeInfo& CodeType() {
  static const TTypeInfo t = TTypeInfo::ShortString("TCode", 4);
  return t;
}
// A record kind; a property of this type gets no field.
const TTypeInfo& PointType() {
  static const TTypeInfo t = TTypeInfo::Simple("TPoint", tkRecord);
  return t;
}

// A component with one published property of most kinds.
class TThing : public TComponent, public IvpObjFieldsInfo {
  KIV7_PERSISTENT(TThing)

 public:
  explicit TThing(TComponent* owner) : TComponent(owner) {}

  // The fields are public so the tests can set and read them directly, bypassing the accessors.
  AnsiString caption_;
  int count_ = 0;
  int small_ = 0;
  bool visible_ = false;
  int style_ = 0;
  int shape_ = 0;
  double ratio_ = 0;
  double when_ = 0;
  int64_t big_ = 0;
  char letter_ = 0;
  AnsiString code_;
  TStringList lines_;
  TComponent* buddy_ = nullptr;
  TChildFont font_;
  int weight_ = 0;
  // Gates _GetObjFieldsInfo, letting one test switch the class description on and off.
  bool describe_ = false;

  // With describe_ on, Weight and Caption are nullable, and the Weight property is shown as the
  // field KG; with it off, the info is left untouched.
  void _GetObjFieldsInfo(TObjFieldsInfo& info) const override {
    if (!describe_) return;
    info.NullableProps = "Weight;Caption";
    info.Properties = "Weight";
    info.Fields = "KG";
  }

 protected:
  // Clears buddy_ when the buddy is destroyed, so the Buddy property never reaches a freed
  // component.
  void ReceiveComponentNotice(TComponent* component, TOperation operation) override {
    if (operation == opRemove && component == buddy_) buddy_ = nullptr;
    TComponent::ReceiveComponentNotice(component, operation);
  }
};

// TComponent as parent contributes Name and Tag; properties given only a getter (Lines, Font,
// Where, Serial) have no setter and come out read-only.
const TClassInfo& TThing::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TThing>, "TThing", &TComponent::StaticClassInfo(), [](TPublisher<TThing>& p) {
        p.String("Caption", [](const TThing& t) { return t.caption_; },
                 [](TThing& t, const AnsiString& v) { t.caption_ = v; });
        p.Integer("Count", [](const TThing& t) { return t.count_; }, [](TThing& t, int64_t v) { t.count_ = int(v); });
        p.Ordinal("Small", ShortIntType(), [](const TThing& t) { return t.small_; },
                  [](TThing& t, int64_t v) { t.small_ = int(v); });
        p.Boolean("Visible", [](const TThing& t) { return t.visible_; },
                  [](TThing& t, int64_t v) { t.visible_ = v != 0; });
        p.Ordinal("Style", StyleSetType(), [](const TThing& t) { return t.style_; },
                  [](TThing& t, int64_t v) { t.style_ = int(v); });
        p.Ordinal("Shape", ShapeType(), [](const TThing& t) { return t.shape_; },
                  [](TThing& t, int64_t v) { t.shape_ = int(v); });
        p.Float("Ratio", [](const TThing& t) { return t.ratio_; }, [](TThing& t, double v) { t.ratio_ = v; });
        p.Float("When", TypeInfoTDateTime(), [](const TThing& t) { return t.when_; },
                [](TThing& t, double v) { t.when_ = v; });
        p.Ordinal("Big", TypeInfoInt64(), [](const TThing& t) { return t.big_; },
                  [](TThing& t, int64_t v) { t.big_ = v; });
        p.Ordinal("Letter", TypeInfoChar(), [](const TThing& t) { return t.letter_; },
                  [](TThing& t, int64_t v) { t.letter_ = char(v); });
        p.String("Code", CodeType(), [](const TThing& t) { return t.code_; },
                 [](TThing& t, const AnsiString& v) { t.code_ = v; });
        p.Object("Lines", TStrings::StaticClassInfo(),
                 [](const TThing& t) -> TPersistent* { return const_cast<TStringList*>(&t.lines_); });
        p.Object("Buddy", TComponent::StaticClassInfo(), [](const TThing& t) -> TPersistent* { return t.buddy_; },
                 [](TThing& t, TPersistent* v) {
                   // dynamic_cast yields null for null or a non-component, and a free notification
                   // is asked only for a real buddy, so its destruction clears buddy_.
                   t.buddy_ = dynamic_cast<TComponent*>(v);
                   if (t.buddy_ != nullptr) t.FreeNotification(t.buddy_);
                 });
        p.Object("Font", TChildFont::StaticClassInfo(),
                 [](const TThing& t) -> TPersistent* { return const_cast<TChildFont*>(&t.font_); });
        p.Ordinal("Where", PointType(), [](const TThing&) { return 0; });
        p.Integer("Weight", [](const TThing& t) { return t.weight_; }, [](TThing& t, int64_t v) { t.weight_ = int(v); });
        // Derived from count_ and getter-only, so its field is a read-only integer.
        p.Integer("Serial", [](const TThing& t) { return t.count_ * 10; });
      });
  return info;
}

// Builds field defs for TThing into its own dataset: 40 is the size a string property without its
// own length gets (Name), memos names the properties made memo fields, and props and expanded
// receive the expansion lists.
struct Defs {
  TMemDataSet ds{nullptr};
  TStringList props, expanded;
  AnsiString list;
  Defs(const TPersistent* object, bool expand, const AnsiString& memos = "") {
    list = FieldDefsFromPublished(ds.FieldDefs(), TThing::StaticClassInfo(), object, 40, memos, expand, props,
                                  expanded);
  }
  // FindDef returns null for an absent field, which the tests use to check what was left out.
  const TFieldDef* Def(const char* name) const { return ds.FieldDefs().FindDef(name); }
};

TEST(PublishedProperties, EachKindMapsToItsField) {
  // Naming Caption in the memos list turns that string property into a memo field.
  const Defs d(nullptr, false, "Caption");
  const struct {
    const char* name;
    TFieldType type;
    int size;
    bool read_only;
  } cases[] = {
      {"Big", ftLargeint, 0, false},     {"Buddy", ftInteger, 0, false},  {"Caption", ftMemo, 0, false},
      {"Code", ftString, 4, false},      {"Count", ftInteger, 0, false},  {"Letter", ftString, 1, false},
      {"Lines", ftMemo, 0, true},        {"Name", ftString, 40, false},   {"Ratio", ftFloat, 0, false},
      {"Serial", ftInteger, 0, true},    {"Shape", ftInteger, 0, false},  {"Small", ftInteger, 0, false},
      {"Style", ftInteger, 0, false},    {"Tag", ftInteger, 0, false},    {"Visible", ftBoolean, 0, false},
      {"Weight", ftInteger, 0, false},   {"When", ftDateTime, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFieldDef* def = d.Def(c.name);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(def->DataType(), c.type);
    EXPECT_EQ(def->Size(), c.size);
    EXPECT_EQ(def->Attributes().Contains(faReadonly), c.read_only);
  }
  // Sorted by name; the font (a class no field shows) and the record are left
  // out, and the object still makes its other fields.
  EXPECT_EQ(d.list, "Big;Buddy;Caption;Code;Count;Letter;Lines;Name;Ratio;Serial;Shape;Small;Style;Tag;Visible;"
                    "Weight;When");
  // 17 matches the cases above: every property except Font and Where.
  EXPECT_EQ(d.ds.FieldDefs().Count(), 17);
  EXPECT_EQ(d.Def("Font"), nullptr);
  EXPECT_EQ(d.Def("Where"), nullptr);
}

TEST(PublishedProperties, ExpandedSetsGiveOneBooleanPerMember) {
  // With expansion on, Style is replaced by four booleans named Style_<member>, and props lists
  // the source property of each expanded field in the same order.
  const Defs d(nullptr, true);
  for (const char* name : {"Style_fsBold", "Style_fsItalic", "Style_fsUnderline", "Style_fsStrikeOut"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(d.Def(name), nullptr);
    EXPECT_EQ(d.Def(name)->DataType(), ftBoolean);
  }
  EXPECT_EQ(d.Def("Style"), nullptr);
  // Text ends every line, the last included, with CRLF.
  EXPECT_EQ(d.props.Text(), "Style\r\nStyle\r\nStyle\r\nStyle\r\n");
  EXPECT_EQ(d.expanded.Strings(3), "Style_fsStrikeOut");
}

TEST(PublishedProperties, AClassDescriptionRenamesAndMakesNulls) {
  // With the description on, KG replaces Weight; field-to-property lookup ignores case ("kg"), and
  // a name not renamed passes through.
  TThing thing(nullptr);
  thing.describe_ = true;
  const Defs d(&thing, false);
  EXPECT_NE(d.Def("KG"), nullptr);
  EXPECT_EQ(d.Def("Weight"), nullptr);
  EXPECT_EQ(FieldToPropertyName(&thing, "kg"), "Weight");
  EXPECT_EQ(PropertyToFieldName(&thing, "Count"), "Count");
  // A listed nullable property is null only while its value is zero: Weight at 0 is null, at 7 it
  // is not, and Count, not listed, is never null.
  EXPECT_TRUE(IsNullByObjInfo(&thing, "Weight"));
  EXPECT_TRUE(IsNullByObjInfo(&thing, "Caption"));
  EXPECT_FALSE(IsNullByObjInfo(&thing, "Count"));  // not listed
  thing.weight_ = 7;
  EXPECT_FALSE(IsNullByObjInfo(&thing, "Weight"));
  thing.describe_ = false;
  thing.weight_ = 0;
  EXPECT_FALSE(IsNullByObjInfo(&thing, "Weight"));
  // The plain font has no such description, so GetObjFieldsInfo returns false.
  TChildFont plain;
  TObjFieldsInfo info;
  EXPECT_FALSE(GetObjFieldsInfo(&plain, info));
}

TEST(PublishedProperties, PathsFollowObjectProperties) {
  TThing thing(nullptr);
  // An empty path gives the object itself; a null root, an unknown segment, a non-object last
  // segment or an object property holding null all give null; names ignore case.
  EXPECT_EQ(ResolvePropertyPath(&thing, ""), &thing);
  EXPECT_EQ(ResolvePropertyPath(nullptr, "Font"), nullptr);
  EXPECT_EQ(ResolvePropertyPath(&thing, "Font"), &thing.font_);
  EXPECT_EQ(ResolvePropertyPath(&thing, "font"), &thing.font_);
  EXPECT_EQ(ResolvePropertyPath(&thing, "Font.Name"), nullptr);
  EXPECT_EQ(ResolvePropertyPath(&thing, "Nothing.Font"), nullptr);
  EXPECT_EQ(ResolvePropertyPath(&thing, "Buddy"), nullptr);  // no buddy yet
}

TEST(PublishedProperties, ValuesRoundTripThroughTheAccessor) {
  TThing thing(nullptr);
  SetStringProperty(&thing, "Caption", "hello");
  SetIntegerProperty(&thing, "Count", -5);
  // The text "2,5" is read as 2.5, with the comma as decimal separator.
  SetStringProperty(&thing, "Ratio", "2,5");
  SetStringProperty(&thing, "Letter", "Q");
  // An unknown name is ignored by the setter and reads as 0 through the getter.
  SetIntegerProperty(&thing, "Missing", 3);  // nothing happens
  EXPECT_EQ(thing.caption_, "hello");
  EXPECT_EQ(GetIntegerProperty(&thing, "Count"), -5);
  EXPECT_EQ(GetIntegerProperty(&thing, "Missing"), 0);
  EXPECT_EQ(thing.ratio_, 2.5);
  EXPECT_EQ(thing.letter_, 'Q');
  EXPECT_EQ(TvpPropAccessor(&thing, "Letter").AsString(), "Q");

  TvpPropAccessor visible(&thing, "Visible");
  visible.SetAsString("True");
  EXPECT_TRUE(thing.visible_);
  EXPECT_EQ(visible.AsString(), "True");
  // The accessor's Value holds a read or write only during that call and is null afterwards.
  EXPECT_TRUE(visible.Value().IsNull());  // cleared after every use

  thing.big_ = int64_t{1} << 40;
  EXPECT_EQ(TvpPropAccessor(&thing, "Big").AsLargeInt(), int64_t{1} << 40);

  thing.lines_.SetText("one\r\ntwo\r\n");
  TvpUniValue copy(false, false);
  TvpPropAccessor lines(&thing, "Lines");
  // The copy takes the memo type and the text of Lines.
  copy.Assign(&lines);
  EXPECT_EQ(copy.DataType(), ftMemo);
  EXPECT_EQ(copy.AsString(), "one\r\ntwo\r\n");
  TThing other(nullptr);
  other.lines_.SetText("old");
  TvpPropAccessor other_lines(&other, "Lines");
  // Assigning to Lines, which has no setter, throws ERSError.
  EXPECT_THROW(other_lines.Assign(&copy), ERSError);  // Lines has no setter

  TvpPropAccessor shape(&thing, "Shape");
  shape.SetAsInteger(2);
  EXPECT_EQ(thing.shape_, 2);
  // Tag at its value 0 counts as empty; Shape at 2 does not; type names match ignoring case.
  EXPECT_TRUE(TvpPropAccessor(&thing, "Tag").IsEmpty());
  EXPECT_FALSE(shape.IsEmpty());
  EXPECT_TRUE(shape.IsTypeNamed("tshape"));
}

TEST(PublishedProperties, NumbersOutsideThePropertysRangeAreRefused) {
  TThing thing(nullptr);
  thing.small_ = 5;
  thing.shape_ = 1;
  thing.style_ = 1;
  thing.count_ = 9;
  const struct {
    const char* prop;
    int value;
  } cases[] = {{"Small", 128}, {"Small", -129}, {"Shape", 3}, {"Shape", -1}, {"Style", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.prop) + " " + std::to_string(c.value));
    TvpPropAccessor a(&thing, c.prop);
    try {
      a.SetAsInteger(c.value);
      FAIL() << "accepted";
    } catch (const ERSError& e) {
      EXPECT_NE(e.Message().find("is out of range"), AnsiString::npos) << e.Message();
    }
    EXPECT_TRUE(a.Value().IsNull());
  }
  EXPECT_EQ(thing.small_, 5);
  EXPECT_EQ(thing.shape_, 1);
  EXPECT_EQ(thing.style_, 1);
  TvpPropAccessor(&thing, "Small").SetAsInteger(-128);
  EXPECT_EQ(thing.small_, -128);
  TvpPropAccessor(&thing, "Style").SetAsInteger(15);
  EXPECT_EQ(thing.style_, 15);

  // A float that no integer holds is refused, never converted.
  for (double bad : {1e20, -3e9}) {
    TvpUniValue f(false, false);
    f.SetAsFloat(bad);
    TvpPropAccessor count(&thing, "Count");
    EXPECT_THROW(count.Assign(&f), Exception);
    EXPECT_EQ(thing.count_, 9);
  }
  // A 64-bit number does not fit an integer property.
  thing.big_ = int64_t{1} << 33;
  TvpPropAccessor big(&thing, "Big");
  TvpPropAccessor count(&thing, "Count");
  // ReadValue loads Big into the accessor's Value, which Assign then reads as its source.
  big.ReadValue();  // another accessor gives what its Value holds
  EXPECT_THROW(count.Assign(&big), Exception);
  EXPECT_EQ(thing.count_, 9);

  TvpPropAccessor code(&thing, "Code");
  // Seven characters exceed the 4 that TCode allows, so the value is refused.
  EXPECT_THROW(code.SetAsString("toolong"), ERSError);
  code.SetAsString("abcd");
  EXPECT_EQ(thing.code_, "abcd");
}

// A component property reads as a nonzero integer handle; the same live component always gives the
// same handle, null gives 0, and setting 0 clears the property.
TEST(PublishedProperties, ComponentsTravelAsHandlesOfLiveComponents) {
  TThing thing(nullptr);
  auto* buddy = new TThing(nullptr);
  thing.buddy_ = buddy;
  // The free notification is what lets the buddy's Free clear thing.buddy_.
  thing.FreeNotification(buddy);
  TvpPropAccessor a(&thing, "Buddy");
  const int handle = a.AsInteger();
  EXPECT_NE(handle, 0);
  EXPECT_EQ(ComponentOfHandle(handle), buddy);
  EXPECT_EQ(ComponentHandle(buddy), handle);  // the same while it lives
  EXPECT_EQ(ComponentHandle(nullptr), 0);

  TThing target(nullptr);
  TvpPropAccessor b(&target, "Buddy");
  b.SetAsInteger(handle);
  EXPECT_EQ(target.buddy_, buddy);
  b.SetAsInteger(0);
  EXPECT_EQ(target.buddy_, nullptr);

  buddy->Free();
  EXPECT_EQ(thing.buddy_, nullptr);
  // The handle of a destroyed component, or a number never given, reaches nothing.
  for (int stale : {handle, handle + 1000, -7}) {
    SCOPED_TRACE(stale);
    EXPECT_THROW(b.SetAsInteger(stale), ERSError);
    EXPECT_EQ(target.buddy_, nullptr);
  }
  TThing again(nullptr);
  // A new component gets a handle different from the freed one's.
  EXPECT_NE(ComponentHandle(&again), handle);  // handles are never given twice
}

// The units' shut-down frees the handles with the rest of the grid's objects;
// the components they knew live on without them, and a number is still never
// given twice.
TEST(PublishedProperties, TheUnitsShutDownForgetsTheHandlesButNeverRepeatsANumber) {
  // FinalizeUnits forgets every handle, so the old one throws; asking again gives a larger number,
  // and the counter keeps rising across a second shut-down and after kept is freed.
  auto* kept = new TThing(nullptr);
  const int before = ComponentHandle(kept);
  FinalizeUnits();
  EXPECT_THROW(ComponentOfHandle(before), ERSError);
  const int after = ComponentHandle(kept);
  EXPECT_GT(after, before);
  EXPECT_EQ(ComponentOfHandle(after), kept);
  FinalizeUnits();
  kept->Free();  // tells no freed registry of its end
  TThing other(nullptr);
  EXPECT_GT(ComponentHandle(&other), after);
}

TEST(PublishedProperties, MissingAndReadOnlyPropertiesFailClearly) {
  TThing thing(nullptr);
  // A missing property is unavailable, read-only and ftUnknown; reading it or asking IsEmpty
  // throws ERSError.
  TvpPropAccessor missing(&thing, "Nothing");
  EXPECT_FALSE(missing.Available());
  EXPECT_TRUE(missing.ReadOnly());
  EXPECT_EQ(missing.DataType(), ftUnknown);
  try {
    missing.AsInteger();
    FAIL();
  } catch (const ERSError& e) {
    EXPECT_EQ(e.Message(), "Value is not available");
  }
  EXPECT_THROW(missing.IsEmpty(), ERSError);
  TvpPropAccessor serial(&thing, "Serial");
  // Writing a getter-only property throws with the property's name quoted in the message, and
  // Value stays null.
  try {
    serial.SetAsInteger(1);
    FAIL();
  } catch (const ERSError& e) {
    EXPECT_EQ(e.Message(), "'Serial' is read-only property");
  }
  EXPECT_TRUE(serial.Value().IsNull());
}

}  // namespace prop_test
