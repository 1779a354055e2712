// The published properties of the grid library's components: each is
// stored with a form and read back with the same value, and each class
// publishes the names its users (form descriptions) rely on.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "grid/rs.h"
#include "grid/rs_blob.h"
#include "grid/rs_chk.h"
#include "grid/rs_ctl.h"
#include "grid/rs_date.h"
#include "grid/rs_edit.h"
#include "grid/rs_img.h"
#include "grid/rs_mapper.h"
#include "grid/rs_num.h"
#include "grid/rs_ods.h"
#include "grid/rs_pick.h"
#include "grid/rs_prov.h"
#include "grid/rs_rtm.h"
#include "grid/rs_std_designer.h"
#include "grid/rs_toolform.h"
#include "tests/support/published_values.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/db/db.h"
#include "toolkit/sys/event_loop.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/extctrls.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/publish.h"
#include "toolkit/ui/stdctrls.h"

namespace published_props_test {

// A mapper that knows a caption and a vision for some field names.
class TTableMapper : public TvpCustomFieldMapper {
 public:
  using TvpCustomFieldMapper::TvpCustomFieldMapper;
  // One mapping for a field name: the vision and caption that Entry hands out. The vision is only
  // pointed to; in these tests it is a component owned by the form's root.
  struct Entry_ {
    TvpFieldVision* vision;
    AnsiString caption;
  };
  // Field name to mapping. Changing an entry does not reach the clients by itself; the tests call
  // EntriesChanged afterwards, or set entries before the clients attach.
  std::map<AnsiString, Entry_> entries;
  // Looks the field up by Fields->FieldName(). On a miss it returns false and leaves Vision and
  // Caption as they were. On a hit it writes both out-parameters and returns true.
  bool Entry(TgpFieldList* Fields, TvpFieldVision*& Vision, AnsiString& Caption) override {
    auto found = entries.find(Fields->FieldName());
    if (found == entries.end()) return false;
    Vision = found->second.vision;
    Caption = found->second.caption;
    return true;
  }
};

// A form holding a grid, an edit and the components they refer to by name.
struct Form {
  // Declared first because members are initialized in declaration order, and every member below
  // passes &root as its owner.
  TComponent root{nullptr};
  TDBGridPro* grid = new TDBGridPro(&root);
  TDBProdiEdit* edit = new TDBProdiEdit(&root);
  TPopupMenu* menu = new TPopupMenu(&root);
  TImageList* images = new TImageList(&root);
  TDataSource* source = new TDataSource(&root);
  TTextVision* text_vision = new TTextVision(&root);
  TVisionToolForm* tool_form = new TVisionToolForm(&root);
  TProdiCalendar* calendar = new TProdiCalendar(&root);
  TLiteVision* lite_vision = new TLiteVision(&root);
  TNumericVision* numeric_vision = new TNumericVision(&root);
  // The test's own mapper subclass, so a case can fill its entries directly.
  TTableMapper* mapper = new TTableMapper(&root);
  TObjDataSet* obj_data_set = new TObjDataSet(&root);

  // Gives every component a name, so streamed text refers to them by name and a case path like
  // "Grid1.Font" can find them. Every Form gets the same names, which lets a copy read back match
  // the original name for name.
  Form() {
    root.SetName("Form1");
    grid->SetName("Grid1");
    edit->SetName("Edit1");
    menu->SetName("Menu1");
    images->SetName("Images1");
    source->SetName("Source1");
    text_vision->SetName("TextVision1");
    tool_form->SetName("ToolForm1");
    calendar->SetName("Calendar1");
    lite_vision->SetName("LiteVision1");
    numeric_vision->SetName("NumericVision1");
    mapper->SetName("Mapper1");
    obj_data_set->SetName("ObjDataSet1");
    // One constraint item, so the path "ObjDataSet1.Constraints.0" resolves.
    obj_data_set->Constraints()->Add();
    // One column, so "Grid1.Columns.0" resolves and the mapper tests have Items(0) to work on.
    grid->Columns()->Add();
    // A tool form's grid stands on it.
    grid->SetParent(tool_form);
  }
  // The object a case names: a component of the form, or a sub-object of
  // one ("Grid1.ParamsAutoSearch"), or an item of a collection by its
  // number ("Grid1.Columns.0").
  TPersistent* Object(const std::string& path) { return published_values::FormObject(root, path); }
};

// A picture a case sets: "picture WxH" paints one of that size, each pixel
// its own colour, so that one out of place shows.
TColor PicturePixel(int x, int y) { return RGB(30 * x + 1, 40 * y + 2, (11 * x + 17 * y) % 256); }

// Parses "picture WxH" with sscanf and throws invalid_argument carrying the text if it does not
// get both numbers. It sizes the bitmap first and then paints it row by row. Example: "picture
// 5x3" gives 15 pixels, and pixel (1,2) gets RGB(31, 82, 45).
void PaintPicture(TBitmap& bitmap, const std::string& value) {
  int width = 0, height = 0;
  if (std::sscanf(value.c_str(), "picture %dx%d", &width, &height) != 2) throw std::invalid_argument(value);
  // The size must be set before painting, since SetPixel writes inside the bitmap's current
  // bounds.
  bitmap.SetSize(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) bitmap.Canvas().SetPixel(x, y, PicturePixel(x, y));
  }
}

// The reverse of PaintPicture, used for comparisons. An empty bitmap gives "no picture". Otherwise
// the result is the size text, with " with other pixels" appended if any pixel differs from
// PicturePixel. So a 5x3 picture read back reads "picture 5x3" only when every pixel survived.
std::string PictureText(TBitmap& bitmap) {
  if (bitmap.Empty()) return "no picture";
  std::string text = "picture " + std::to_string(bitmap.Width()) + "x" + std::to_string(bitmap.Height());
  for (int y = 0; y < bitmap.Height(); ++y) {
    for (int x = 0; x < bitmap.Width(); ++x) {
      // Stops at the first mismatch; one wrong pixel is enough to make the text differ from the
      // case value.
      if (bitmap.Canvas().Pixel(x, y) != PicturePixel(x, y)) return text + " with other pixels";
    }
  }
  return text;
}

// The value of a property as text (published_values::ValueText), a picture
// as "picture WxH".
std::string ValueText(TPersistent* object, const std::string& name) {
  // The property must exist on the object; every later step relies on its kind.
  const TPropInfo& prop = FindPropInfo(object, name);
  // Only class-kind properties can hold a bitmap. Other class properties, such as Font or a
  // PopupMenu reference, fall through to published_values::ValueText, because dynamic_cast gives
  // null for them.
  if (prop.Kind() == tkClass) {
    if (auto* bitmap = dynamic_cast<TBitmap*>(GetObjectProp(object, prop))) return PictureText(*bitmap);
  }
  return published_values::ValueText(object, name);
}

// The mirror of ValueText for setting. A class property given a "picture " value is painted into a
// bitmap. Any other value, including component names like "Menu1", goes to
// published_values::SetValueText.
void SetValueText(Form& form, TPersistent* object, const std::string& name, const std::string& value) {
  const TPropInfo& prop = FindPropInfo(object, name);
  if (prop.Kind() == tkClass && value.starts_with("picture ")) {
    // A local bitmap that ends when this function returns; the round trip afterwards checks what
    // the property itself holds.
    TBitmap picture;
    PaintPicture(picture, value);
    SetObjectProp(object, prop, &picture);
    return;
  }
  // The form's root is passed along with the object, unlike the picture branch.
  published_values::SetValueText(form.root, object, name, value);
}

// Sets one property per case on a fresh form, writes the whole form to text, reads the text into a
// second fresh form, and compares the value shown there with the case value.
TEST(ComponentPublishing, AFormStreamsOutAndBackWithTheSameValues) {
  struct Case {
    const char* object;
    const char* property;
    const char* value;  // as ValueText shows it; never the default
  };
  // Some properties appear twice with different values, such as DragCursor by name and by number,
  // OptionsPickup filled and empty, or two BorderStyles. Each case runs on new forms, so every
  // value is tested on its own.
  const Case cases[] = {
      {"Grid1", "Align", "alTop"},
      {"Grid1", "Anchors", "[akLeft,akRight]"},
      {"Grid1", "BiDiMode", "bdRightToLeft"},
      {"Grid1", "Color", "clYellow"},
      {"Grid1.Constraints", "MinWidth", "40"},
      {"Grid1.Constraints", "MaxHeight", "500"},
      {"Grid1", "DragCursor", "crNoDrop"},
      {"Grid1", "DragCursor", "7"},
      {"Grid1", "DragKind", "dkDock"},
      {"Grid1", "Enabled", "False"},
      {"Grid1.Font", "Name", "Arial"},
      {"Grid1.Font", "Height", "-15"},
      {"Grid1.Font", "Color", "clRed"},
      {"Grid1.Font", "Style", "[fsBold,fsItalic]"},
      {"Grid1", "Hint", "Rows of the table"},
      {"Grid1", "ParentBiDiMode", "False"},
      {"Grid1", "ParentColor", "True"},
      {"Grid1", "ParentFont", "True"},
      {"Grid1", "ParentShowHint", "True"},
      {"Grid1", "ShowHint", "False"},
      {"Grid1", "TabStop", "False"},
      {"Grid1", "Visible", "False"},
      {"Grid1", "BorderStyle", "bsFlatExt"},
      {"Grid1", "ScrollBars", "ssVertical"},
      {"Grid1", "DragMode", "dmAutomatic"},
      {"Grid1", "PopupMenu", "Menu1"},
      {"Grid1", "TitleImages", "Images1"},
      {"Grid1", "DataSource", "Source1"},
      {"Grid1", "VertAlignment", "tlBottom"},
      {"Grid1", "OptionsVisual", "[gvoNoEndEllipsis]"},
      {"Grid1", "OptionsBehavior", "[gboNoColumnSizing,gboSmartSizing,gboNoInsideDragTrack]"},
      {"Grid1", "OptionsEdit", "[geoNoInserts,geoAlwaysShowEditor]"},
      {"Grid1", "OptionsPickup", "[gpoClick]"},
      {"Grid1", "OptionsPickup", "[]"},
      {"Grid1", "WantTabs", "False"},
      {"Grid1", "WantReturns", "False"},
      {"Grid1", "CursorType", "gctInsensitiveBmrk"},
      {"Grid1", "MultiSelect", "True"},
      {"Grid1", "StripStep", "3"},
      {"Grid1", "BookmarkFields", "P;R"},
      {"Grid1", "Mapper", "Mapper1"},
      {"Grid1.ParamsAutoSearch", "Enabled", "True"},
      {"Grid1.ParamsAutoSearch", "WndColor", "clYellow"},
      {"Grid1.ParamsAutoSearch", "WndTextColor", "12345"},
      {"Grid1.ParamsAutoSearch", "Prompt", "Find: %s"},
      {"Grid1.ParamsDelete", "PromptKind", "dpkMultiRecord"},
      {"Grid1.ParamsDelete", "PromptKind", "dpkNever"},
      {"Grid1.ParamsDelete", "ShortCut", "46"},
      {"Grid1.ParamsDB", "EnableRecNo", "False"},
      {"Edit1", "BorderStyle", "bsMono"},
      {"Edit1", "PopupMenu", "Menu1"},
      {"Edit1", "MappingOptions", "[eioImportCaption]"},
      {"Edit1", "MappingOptions", "[]"},
      {"Edit1", "Mapper", "Mapper1"},
      {"Edit1", "DataSource", "Source1"},
      {"Edit1", "WantTabs", "True"},
      {"Edit1", "Align", "alBottom"},
      {"Edit1", "Anchors", "[akTop,akRight,akBottom]"},
      {"Edit1", "AutoSelect", "False"},
      {"Edit1", "AutoSize", "False"},
      {"Edit1", "ImeMode", "imHira"},
      {"Edit1", "ImeName", "Russian typewriter"},
      {"Edit1", "BiDiMode", "bdRightToLeftReadingOnly"},
      {"Edit1", "CharCase", "ecUpperCase"},
      {"Edit1", "Color", "clAqua"},
      {"Edit1.Constraints", "MaxWidth", "120"},
      {"Edit1", "DragCursor", "crHelp"},
      {"Edit1", "DragKind", "dkDock"},
      {"Edit1", "DragMode", "dmAutomatic"},
      {"Edit1", "Enabled", "False"},
      {"Edit1.Font", "Name", "Courier New"},
      {"Edit1", "ParentBiDiMode", "False"},
      {"Edit1", "ParentColor", "True"},
      {"Edit1", "ParentFont", "True"},
      {"Edit1", "ParentShowHint", "True"},
      {"Edit1", "PasswordChar", "42"},
      {"Edit1", "ShowHint", "False"},
      {"Edit1", "TabOrder", "4"},
      {"Edit1", "TabStop", "False"},
      {"Edit1", "Visible", "False"},
      {"TextVision1", "DropDown", "ToolForm1"},
      {"TextVision1", "DropDownOptions", "[ddoShowOnEnter,ddoNoFocusRect]"},
      {"TextVision1", "DropDownWidth", "240"},
      {"TextVision1", "DisplayAs", "tbmText"},
      {"ToolForm1", "Color", "clYellow"},
      {"ToolForm1", "DataGrid", "Grid1"},
      {"ToolForm1", "Placement", "tfpRightCenter"},
      {"ToolForm1", "Options", "[tfoFocusable,tfoAlwaysPostChanges]"},
      {"ToolForm1", "ParentFont", "False"},
      {"ToolForm1", "ParentColor", "True"},
      {"ToolForm1", "BiDiMode", "bdRightToLeftNoAlign"},
      {"ToolForm1", "ParentBiDiMode", "False"},
      {"ToolForm1.Constraints", "MinHeight", "60"},
      {"ToolForm1", "Tag", "17"},
      {"ToolForm1", "BorderWidth", "4"},
      {"Calendar1", "Color", "clYellow"},
      {"Calendar1", "Enabled", "False"},
      {"Calendar1", "Visible", "False"},
      {"Calendar1", "TabStop", "False"},
      {"Calendar1", "PopupMenu", "Menu1"},
      {"Calendar1", "BorderStyle", "bsFlatExt"},
      {"Calendar1", "BorderStyle", "bsNoBorder"},
      {"Calendar1", "Date", "45366"},  // 15 March 2024
      {"Calendar1", "Date", "-693593"},
      {"Calendar1", "NullDate", "True"},
      {"Calendar1", "MinDate", "45300"},
      {"Calendar1", "MaxDate", "45400"},
      {"Calendar1", "ShowTodayButton", "False"},
      {"Calendar1", "ShowClearButton", "True"},
      {"Calendar1", "ShowYearNavigator", "False"},
      {"Calendar1", "DisableClearButton", "True"},
      {"Calendar1.Font", "Name", "Times New Roman"},
      {"Calendar1.Font", "Style", "[fsUnderline]"},
      {"Calendar1", "TabOrder", "2"},
      {"Calendar1", "Anchors", "[akTop,akRight]"},
      {"Calendar1.Constraints", "MaxWidth", "400"},
      {"Calendar1", "DragCursor", "crArrow"},
      {"Calendar1", "DragKind", "dkDock"},
      {"Calendar1", "DragMode", "dmAutomatic"},
      {"Grid1.Columns.0", "TitleGlyph", "picture 5x3"},
      {"LiteVision1", "ButtonGlyph", "picture 7x6"},
      {"NumericVision1", "ButtonGlyph", "picture 1x1"},
      {"ObjDataSet1.Constraints.0", "CustomConstraint", "N > 0"},
      {"ObjDataSet1.Constraints.0", "ErrorMessage", "N must be positive"},
      {"ObjDataSet1.Constraints.0", "FromDictionary", "False"},
      {"ObjDataSet1.Constraints.0", "ImportedConstraint", "R <= 100"},
  };
  // Every case builds its own forms, so a value set by one case cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.object) + "." + c.property + " = " + c.value);
    Form original;
    // The path may name a sub-object or a collection item; null means the path did not resolve,
    // and the case stops there.
    TPersistent* object = original.Object(c.object);
    ASSERT_NE(object, nullptr);
    Form fresh;
    // A separate untouched form shows the default. If the case value equalled it, a property that
    // is never written would still read back "correctly". For example, "OptionsPickup []" is a
    // valid case only because the default is not empty.
    ASSERT_NE(ValueText(fresh.Object(c.object), c.property), c.value) << "the case would test the default";
    SetValueText(original, object, c.property, c.value);
    // The whole root is written, so references such as "Mapper = Mapper1" are written as names of
    // sibling components.
    const AnsiString text = ComponentToString(&original.root, true);
    // The copy is a different Form; the only way the value can reach it is through the text.
    Form copy;
    StringToComponent(&copy.root, text, true);
    // The streamed text is attached to a failure so the written line can be inspected.
    EXPECT_EQ(ValueText(copy.Object(c.object), c.property), c.value) << text;
  }
}

// The names each class publishes, as its users rely on them (properties and
// events alike); a class may publish more (the component's Name and Tag).
TEST(ComponentPublishing, EachClassPublishesTheNamesItsUsersRelyOn) {
  // A class and the names it must publish. Event names are included, since events are properties
  // of method kind.
  struct Case {
    const TClassInfo& cls;
    std::vector<const char*> names;
  };
  // Lists of required names only: a class passes if it publishes at least these, and extra names
  // are not a failure.
  const Case cases[] = {
      {TDBGridPro::StaticClassInfo(),
       {"Align",            "Anchors",          "BiDiMode",         "Color",            "Constraints",
        "DragCursor",       "DragKind",         "Enabled",          "Font",             "Hint",
        "ParentBiDiMode",   "ParentColor",      "ParentFont",       "ParentShowHint",   "ShowHint",
        "TabOrder",         "TabStop",
        "Visible",          "OnDblClick",       "OnEnter",          "OnExit",           "OnKeyDown",
        "OnKeyPress",       "OnKeyUp",          "OnStartDrag",      "OnDragOver",       "OnDragDrop",
        "OnEndDrag",
        "Mapper",           "BorderStyle",      "ScrollBars",       "DragMode",         "PopupMenu",          "TitleImages",
        "DataSource",       "ParamsAutoSearch", "ParamsDB",         "ParamsDelete",       "AutoColumnFit",
        "TitleLines",       "RowLines",         "FootLines",        "UniqueFields",       "BookmarkFields",
        "ShowTitles",       "ShowFooters",      "ShowEmptyRow",     "RowSelect",          "MultiSelect",
        "HideSelection",    "VertAlignment",    "OptionsVisual",    "OptionsBehavior",    "OptionsEdit",
        "OptionsPickup",    "ReadOnly",         "WantTabs",         "WantReturns",        "StripStep",
        "CursorType",       "Designer",         "Attrs",            "Columns",            "OnAction",
        "OnColEnter",       "OnColExit",        "OnColExiting",     "OnSelectionChange",  "OnColMoved",
        "OnClick",          "OnPickup",         "OnInitEdit",       "OnMouseEnter",       "OnMouseLeave",
        "BeforeInsert",     "AfterInsert",      "AfterDelete",      "BeforeFieldEdit",    "OnEditKeyPress",
        "AfterFieldPost",   "OnTitleStateChange", "OnFooterStateChange", "OnDrawCell",    "OnGetRowAttrs",
        "OnCustomizerAction", "OnFooterMenuPopup"}},
      {TgpAutoSearchParams::StaticClassInfo(),
       {"Enabled", "SearchableFields", "ShortCut", "ShortCutFindNext", "ShortCutFindPrevious", "SearchFromBegin",
        "CycleSearch", "WndColor", "WndTextColor", "Prompt", "EnablePrompt"}},
      {TgpDeleteParams::StaticClassInfo(), {"Enabled", "ShortCut", "PromptKind", "PromptMsg", "PromptMsgMulti"}},
      {TDBProdiEdit::StaticClassInfo(),
       {"Align", "Anchors", "AutoSelect", "AutoSize", "BiDiMode", "CharCase", "Color", "Constraints", "DragCursor",
        "DragKind", "DragMode", "Enabled", "Font", "ImeMode", "ImeName", "ParentBiDiMode", "ParentColor", "ParentFont", "ParentShowHint", "PasswordChar", "ShowHint", "TabOrder",
        "TabStop", "Visible", "OnChange", "OnClick", "OnDblClick", "OnEnter", "OnExit", "OnKeyDown", "OnKeyPress",
        "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnStartDrag", "OnDragOver", "OnDragDrop",
        "OnEndDrag", "DataSource", "DataField", "Vision", "ReadOnly", "Caption", "DisplayFormat", "EditFormat", "Attrs",
        "BorderStyle", "WordWrap", "WantTabs", "WantReturns", "PopupMenu", "Mapper", "MappingOptions", "OnMouseEnter",
        "OnMouseLeave", "OnAction", "OnDraw"}},
      {TDropDownBlobVision::StaticClassInfo(),
       {"ComboBoxStyle", "DropDown", "DropDownWidth", "DropDownHeight", "DropDownOptions", "EnableDropDown",
        "EnableButton", "BeforeEdit", "BeforePost", "AfterPost", "OnInitEdit", "OnDraw", "OnDrawEdit"}},
      {TgpColumn::StaticClassInfo(),
       {"FieldName", "Vision", "OptionsVisual", "OptionsBehavior", "OptionsMapping", "Fixed", "DisplayFormat",
        "EditFormat", "Caption", "CaptionAlignment", "TitleGlyph", "TitleImageIndex", "TitleState", "FooterText",
        "FooterTextAlignment", "FooterState", "FooterStates", "Tag", "Width", "LayoutLevel", "LayoutIndex",
        "ReadOnly", "Color", "Alignment", "VertAlignment", "Font", "PopupMenu", "Visible"}},
      {TvpFieldVision::StaticClassInfo(), {"Caption", "Description", "RelatedFields", "ReadOnly", "OnAction"}},
      {TLiteVision::StaticClassInfo(),
       {"Caption", "Description", "RelatedFields", "ReadOnly", "OnAction", "Alignment", "MaxLength", "Images",
        "AlignImage", "DrawImages", "EditMask", "EditWordWrap", "EditReadOnly", "EnableButton", "ButtonStyle",
        "ButtonGlyph", "OnDblClick", "OnButtonClick", "OnGetText", "BeforeEdit", "BeforePost", "AfterPost",
        "OnInitEdit", "OnDraw", "OnDrawEdit", "OnGetEditFont", "OnGetValue"}},
      {TMemoVision::StaticClassInfo(),
       {"Alignment", "MaxLength", "EditWordWrap", "EditScrollBars", "EditReadOnly", "WantReturns", "WantTabs",
        "OnGetText", "BeforeEdit", "BeforePost", "AfterPost", "OnInitEdit", "OnDraw", "OnGetValue"}},
      {TNumericVision::StaticClassInfo(),
       {"Alignment", "Images", "AlignImage", "DrawImages", "ButtonStyle", "ButtonGlyph", "EnableButton", "EditMask",
        "ComboBoxStyle", "DropDown", "DropDownOptions", "EnableDropDown", "DisplayFormat", "EditFormat", "Nullable",
        "MinValue", "MaxValue", "Step", "DropDownKind", "OnButtonClick", "OnDblClick", "OnGetText", "BeforeEdit",
        "BeforePost", "AfterPost", "OnInitEdit", "OnDraw", "OnDrawEdit", "OnGetEditFont", "OnGetValue"}},
      {TDateTimeVision::StaticClassInfo(),
       {"Alignment", "Images", "AlignImage", "DrawImages", "EnableButton", "ComboBoxStyle", "EditMask", "DropDown",
        "EnableDropDown", "DisplayFormat", "DisplayFormatKind", "Nullable", "OnButtonClick", "OnDblClick",
        "OnGetText", "BeforeEdit", "BeforePost", "AfterPost", "OnInitEdit", "OnDraw", "OnDrawEdit", "OnGetEditFont",
        "OnGetValue"}},
      {TCheckBoxVision::StaticClassInfo(),
       {"Alignment", "ReadOnly", "OptionsSwitch", "FullFocusRect", "BoxStyle", "ValueChecked", "ValueUnChecked",
        "ValueGrayed", "AllowGrayed", "ShowNullAs", "BeforeEdit", "BeforePost", "AfterPost", "OnGetState",
        "OnSetState"}},
      {TImageVision::StaticClassInfo(),
       {"Stretch", "Center", "QuickDraw", "PopupMenu", "DisabledActions", "OnDblClick", "OnGetText", "BeforeEdit",
        "BeforePost", "AfterPost", "OnInitEdit", "OnDraw", "OnDrawEdit", "OnGetEditFont", "OnPreview"}},
      {TStandardVision::StaticClassInfo(),
       {"ComboBoxStyle", "Alignment", "MaxLength", "EditMask", "EditReadOnly", "Images", "AlignImage", "DrawImages",
        "EnableButton", "Nullable", "DropDown", "DropDownOptions", "EnableDropDown", "DropDownRows", "PickList",
        "PickListValuesOnly", "PickListType", "SkipCharValidation", "OnGetValue", "OnNewValue", "OnButtonClick",
        "OnDblClick", "OnGetText", "BeforeEdit", "BeforePost", "AfterPost", "OnInitEdit", "OnDraw", "OnDrawEdit",
        "OnGetEditFont"}},
      {TObjDataSet::StaticClassInfo(),
       {"Constraints", "CompRef", "Path", "ReadOnly", "UseEditBuffer", "ParamsObject", "Active", "OnCursorMove",
        "BeforeOpen", "AfterOpen", "BeforeClose", "AfterClose", "BeforeInsert", "AfterInsert", "BeforeEdit",
        "AfterEdit", "BeforePost", "AfterPost", "BeforeCancel", "AfterCancel", "BeforeDelete", "AfterDelete",
        "BeforeScroll", "AfterScroll", "BeforeRefresh", "AfterRefresh", "OnCalcFields", "OnDeleteError",
        "OnEditError", "OnNewRecord", "OnPostError"}},
      {TTextVision::StaticClassInfo(),
       {"ComboBoxStyle", "DropDown", "DropDownWidth", "DropDownHeight", "DropDownOptions", "EnableDropDown",
        "EnableButton", "Alignment", "DropDownOptionsEx", "DropDownScrollBars", "MaxLength", "DisplayAs"}},
      {TVisionToolForm::StaticClassInfo(),
       {"Color", "Font", "ParentFont", "ParentColor", "BiDiMode", "ParentBiDiMode", "Constraints", "Tag",
        "BorderWidth", "ActiveControl", "DataGrid", "Placement", "Options", "OnPaint", "OnShow", "OnPostChanges",
        "OnClose", "OnActivate", "OnCurrentChanged", "OnTextChanged", "OnSizing", "OnKeyDown", "OnKeyPress",
        "OnShortCut", "OnEditAction"}},
      {TProdiCalendar::StaticClassInfo(),
       {"Color", "Font", "Enabled", "Visible", "TabOrder", "TabStop", "PopupMenu", "Anchors", "Constraints",
        "DragCursor", "DragKind", "DragMode", "BorderStyle", "Date", "NullDate", "MinDate",
        "MaxDate", "ShowTodayButton", "ShowClearButton", "ShowYearNavigator", "DisableClearButton", "OnChange",
        "OnPickup", "OnKeyDown", "OnKeyPress", "OnKeyUp", "OnMouseDown", "OnMouseMove", "OnMouseUp", "OnEnter",
        "OnExit"}},
      {TUniDataStorage::StaticClassInfo(), {"Description", "Data"}},
      {TgpDBParams::StaticClassInfo(), {"EnableRecNo"}},
      {TvpYearNaviObj::StaticClassInfo(), {"Year"}},
      {TodsObjectParams::StaticClassInfo(),
       {"ExpandSets", "BlobProperties", "StringLength", "NullableProperties", "NullableTypes"}},
      {TSizeConstraints::StaticClassInfo(), {"MaxHeight", "MaxWidth", "MinHeight", "MinWidth"}},
      {TFont::StaticClassInfo(), {"Color", "Height", "Name", "Style"}},
  };
  // The trace names the class, so a missing name is reported against it.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cls.ClassName()));
    std::set<std::string> published;
    // Collects every name the class info lists, properties and events alike, into a set, so each
    // name counts at most once.
    for (const TPropInfo* prop : c.cls.Properties()) published.insert(prop->Name);
    // A count of 1 means present and 0 means missing; the failing name is printed.
    for (const char* name : c.names) EXPECT_EQ(published.count(name), 1u) << name;
  }
}

// A form with its controls goes out and back whole: each component under its
// own class, made again by that class where the form read back lacks it. A
// calendar written alone carries its own buttons and menu as its parts, not
// as children.
TEST(ComponentPublishing, AFormWithItsControlsStreamsAsItself) {
  // A stack form with no owner; the parts below are owned by it.
  TForm form(nullptr);
  form.SetName("Form9");
  // Each pair holds the class name expected on read-back and an instance of that class. The casts
  // further down pick parts by position: index 0 is the calendar and index 6 is the timer.
  // Reordering this list breaks them.
  const std::pair<const char*, TComponent*> parts[] = {
      {"TProdiCalendar", new TProdiCalendar(&form)}, {"TPanel", new TPanel(&form)},
      {"TImageList", new TImageList(&form)},         {"TButton", new TButton(&form)},
      {"TLabel", new TLabel(&form)},                 {"TPopupMenu", new TPopupMenu(&form)},
      {"TTimer", new TTimer(&form)},                 {"TDBGridPro", new TDBGridPro(&form)},
      {"TDataSource", new TDataSource(&form)},       {"TLiteVision", new TLiteVision(&form)},
  };
  // Names each part after its class minus the leading letter: "TProdiCalendar" becomes
  // "ProdiCalendar1" and "TTimer" becomes "Timer1". The later FindComponent calls use these names.
  for (const auto& [cls, part] : parts) part->SetName(AnsiString(cls).substr(1) + "1");
  auto* calendar = static_cast<TProdiCalendar*>(parts[0].second);
  // Non-default date and clear button, so both must be written to come back.
  calendar->SetDate(45366);
  calendar->SetShowClearButton(true);
  static_cast<TTimer*>(parts[6].second)->SetInterval(250);
  const AnsiString text = ComponentToString(&form, true);
  // The text must open with the form's own name and class.
  EXPECT_TRUE(text.starts_with("object Form9: TForm")) << text;
  // No part may be written under a base class name; each appears as its own class.
  EXPECT_EQ(text.find("TComponent"), AnsiString::npos) << text;

  // The copy starts with no children, so every component in it must be created by the reader from
  // the class named in the text.
  TForm copy(nullptr);
  StringToComponent(&copy, text, true);
  // Exactly one component per part: nothing extra is created and nothing is lost.
  EXPECT_EQ(copy.ComponentCount(), static_cast<int>(std::size(parts)));
  for (const auto& [cls, part] : parts) {
    TComponent* read = copy.FindComponent(part->Name());
    ASSERT_NE(read, nullptr) << part->Name() << "\n" << text;
    EXPECT_EQ(read->ClassName(), cls);
  }
  // The name follows the rule used when the parts were named.
  auto* read_calendar = static_cast<TProdiCalendar*>(copy.FindComponent("ProdiCalendar1"));
  EXPECT_EQ(read_calendar->Date(), 45366);
  EXPECT_TRUE(read_calendar->ShowClearButton());
  // 250u because Interval is compared as an unsigned value.
  EXPECT_EQ(static_cast<TTimer*>(copy.FindComponent("Timer1"))->Interval(), 250u);

  const AnsiString alone = ComponentToString(calendar, true);
  // The text starts with the calendar's own "object" at position 0; searching from 1 finds no
  // second one. So its buttons and menu are not written as child objects.
  EXPECT_EQ(alone.find("object", 1), AnsiString::npos) << alone;
  TProdiCalendar other(nullptr);
  // A fresh calendar already owns some components; the count is taken before reading so only the
  // growth is measured.
  const int own_parts = other.ComponentCount();
  StringToComponent(&other, alone, true);
  EXPECT_TRUE(other.ShowClearButton());
  EXPECT_EQ(other.Date(), 45366);
  // Reading ShowClearButton = True adds exactly one component to what the calendar owned before.
  EXPECT_EQ(other.ComponentCount(), own_parts + 1);  // its clear button
}

// Each designer class writes its settings against its own defaults and
// reads a flat footer: the standard one takes it from its options, so it
// reads the name but never writes it.
TEST(ComponentPublishing, DesignersStreamAgainstTheirOwnDefaults) {
  // A local Form with only the two designer classes; it shadows the namespace's Form inside this
  // test.
  struct Form {
    TComponent root{nullptr};
    TStandardDesigner* standard = new TStandardDesigner(&root);
    TLiteDesigner* lite = new TLiteDesigner(&root);
    Form() {
      root.SetName("Form1");
      standard->SetName("Standard1");
      lite->SetName("Lite1");
    }
  };
  // The designer to set, the separator colour to give it, and whether that colour should appear in
  // the text.
  struct Case {
    const char* designer;
    TColor separator;
    bool written;
  };
  // Each class writes a colour only when it differs from its own default. Black is unwritten for
  // Standard1 but written for Lite1, and silver is the reverse.
  const Case cases[] = {
      {"Standard1", clBlack, false},
      {"Standard1", clSilver, true},
      {"Lite1", clSilver, false},
      {"Lite1", clBlack, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.designer) + " " + std::to_string(c.separator));
    Form original;
    auto* designer = static_cast<TgpDesigner*>(original.root.FindComponent(c.designer));
    // Setting red first means the final value always arrives as a change. A default value is then
    // still expected to be unwritten, so writing depends on the value, not on whether it was ever
    // set.
    designer->SetCellSeparator(clRed);
    designer->SetCellSeparator(c.separator);
    const AnsiString text = ComponentToString(&original.root, true);
    EXPECT_EQ(text.find("CellSeparator") != AnsiString::npos, c.written) << text;
    Form copy;
    // The copy's designer is made red before reading. When nothing is written, red stays, which
    // shows nothing was read; when something is written, the read value replaces it.
    static_cast<TgpDesigner*>(copy.root.FindComponent(c.designer))->SetCellSeparator(clRed);
    StringToComponent(&copy.root, text, true);
    EXPECT_EQ(static_cast<TgpDesigner*>(copy.root.FindComponent(c.designer))->CellSeparator(),
              c.written ? c.separator : clRed)
        << text;
  }

  // A hand-written text with FlatFooter = True for each class. name[0] == 'S' picks the class
  // name, so "Standard1" is read as a TStandardDesigner.
  for (const char* name : {"Standard1", "Lite1"}) {
    SCOPED_TRACE(name);
    Form form;
    StringToComponent(&form.root,
                      "object Form1: TComponent\n  object " + AnsiString(name) + ": T" +
                          (name[0] == 'S' ? "StandardDesigner" : "LiteDesigner") + "\n    FlatFooter = True\n  end\nend\n",
                      true);
    // Both classes accept the FlatFooter name on reading.
    EXPECT_TRUE(static_cast<TgpDesigner*>(form.root.FindComponent(name))->FlatFooter());
  }
  Form original;
  // The standard designer's footer state is set through its options here, the lite one's directly.
  original.standard->SetOptions(TStdDsgnOptions{dg3DTitle});
  original.lite->SetFlatFooter(true);
  const AnsiString text = ComponentToString(&original.root, true);
  const size_t lite_at = text.find("object Lite1");
  // The first FlatFooter in the text must be the one at or after Lite1's object. This holds only
  // if nothing named FlatFooter appears before Lite1's object, where Standard1's settings would
  // be.
  EXPECT_EQ(text.find("FlatFooter"), text.find("FlatFooter", lite_at)) << text;
  Form copy;
  StringToComponent(&copy.root, text, true);
  // The standard designer's flat footer comes back without a FlatFooter line, from its written
  // options.
  EXPECT_TRUE(copy.standard->FlatFooter());
  EXPECT_TRUE(copy.lite->FlatFooter());
}

// A button glyph read back with a form is measured by the edits using the
// vision, as one set in code is.
TEST(ComponentPublishing, AButtonGlyphReadBackSizesTheEditsButton) {
  Form original;
  // Binds the edit to the vision, so the edit's button is measured from the vision's glyph.
  original.edit->SetVision(original.lite_vision);
  original.lite_vision->SetEnableButton(true);
  TBitmap glyph;
  PaintPicture(glyph, "picture 30x10");
  original.lite_vision->SetButtonGlyph(&glyph);
  // With the 30-wide glyph the edit's button is 34 wide. Below, a 40-wide glyph gives 44, so the
  // button follows the glyph's width with the same margin.
  ASSERT_EQ(original.edit->ButtonWidth(), 34);
  const AnsiString text = ComponentToString(&original.root, true);
  Form copy;
  StringToComponent(&copy.root, text, true);
  ASSERT_EQ(copy.edit->Vision(), copy.lite_vision);
  // Read back, the vision's button style is pbsCustom, as it is once a glyph is set.
  EXPECT_EQ(copy.lite_vision->ButtonStyle(), pbsCustom);
  EXPECT_EQ(copy.edit->ButtonWidth(), 34) << text;

  // A new picture in the glyph, as one drawn or loaded in code, does the same.
  copy.lite_vision->ButtonGlyph()->SetSize(40, 8);
  EXPECT_EQ(copy.edit->ButtonWidth(), 44);
}

// A grid's columns and an edit take their captions and visions from their
// mapper when they take it and whenever its entries change; a freed mapper
// leaves them without one, and a freed client leaves the mapper.
TEST(FieldMapper, ClientsImportAndForgetAFreedMapper) {
  Form form;
  TgpColumn* column = form.grid->Columns()->Items(0);
  column->SetFieldName("N");
  form.edit->SetDataField("N");
  // Both flags are set, so the edit takes the caption and the vision (its domain) from the mapper.
  form.edit->SetMappingOptions(TgpMappingOptions{eioImportCaption, eioImportDomain});
  // The entry exists before the clients attach, so attaching alone has to import it.
  form.mapper->entries["N"] = {form.lite_vision, "Width N"};

  // Attaching the mapper imports at once: the checks below come with no further call.
  form.grid->SetMapper(form.mapper);
  form.edit->SetMapper(form.mapper);
  EXPECT_EQ(column->Caption(), "Width N");
  EXPECT_EQ(column->Vision(), form.lite_vision);
  EXPECT_EQ(form.edit->Caption(), "Width N");
  EXPECT_EQ(form.edit->Vision(), form.lite_vision);
  // Two clients, the grid and the edit; the grid's column does not count separately.
  EXPECT_EQ(form.mapper->ClientCount(), 2);

  // Changing the map alone notifies no one; EntriesChanged pushes the new entry to every client.
  form.mapper->entries["N"] = {form.numeric_vision, "N, mm"};
  form.mapper->EntriesChanged();
  EXPECT_EQ(column->Caption(), "N, mm");
  EXPECT_EQ(column->Vision(), form.numeric_vision);
  EXPECT_EQ(form.edit->Caption(), "N, mm");
  EXPECT_EQ(form.edit->Vision(), form.numeric_vision);

  // The program's own caption is kept from then on; the vision still follows.
  form.edit->SetCaption("Mine");
  form.mapper->entries["N"] = {form.lite_vision, "Other"};
  form.mapper->EntriesChanged();
  EXPECT_EQ(form.edit->Caption(), "Mine");
  EXPECT_EQ(form.edit->Vision(), form.lite_vision);

  // Freeing the mapper must clear every client's reference, or they would keep a dangling pointer.
  form.mapper->Free();
  EXPECT_EQ(form.grid->Mapper(), nullptr);
  EXPECT_EQ(form.edit->Mapper(), nullptr);
  // The Form member is a plain pointer to the freed object, so it is nulled by hand.
  form.mapper = nullptr;

  // A client freed first leaves the mapper, which then tells only the living.
  Form other;
  other.grid->SetMapper(other.mapper);
  other.edit->SetMapper(other.mapper);
  // The grid is freed first; the mapper must drop it from its clients.
  other.grid->Free();
  other.grid = nullptr;
  // Only the edit remains registered.
  EXPECT_EQ(other.mapper->ClientCount(), 1);
  // Notifying after a client was freed must reach only the one still alive.
  EXPECT_NO_THROW(other.mapper->EntriesChanged());
}

// A stored form names the mapper; read back, the columns import from it.
TEST(FieldMapper, AStoredReferenceImportsAfterReading) {
  Form original;
  original.grid->Columns()->Items(0)->SetFieldName("N");
  // The original mapper has no entries; the only caption the copy can get comes from the copy's
  // mapper.
  original.grid->SetMapper(original.mapper);
  const AnsiString text = ComponentToString(&original.root, true);
  // The reference is written as the mapper's name.
  EXPECT_NE(text.find("Mapper = Mapper1"), AnsiString::npos) << text;
  Form copy;
  // The entry is filled before reading, so the import must happen once the reference is resolved
  // during or after the read.
  copy.mapper->entries["N"] = {copy.lite_vision, "From the mapper"};
  StringToComponent(&copy.root, text, true);
  ASSERT_EQ(copy.grid->Mapper(), copy.mapper);
  EXPECT_EQ(copy.grid->Columns()->Items(0)->Caption(), "From the mapper");
}

// A calendar's date is made today, so it is always written; a bound of 0
// is no bound and is not written.
TEST(ComponentPublishing, CalendarWritesItsDateAndOnlyTheBoundsItHas) {
  Form form;
  form.calendar->SetDate(45366);
  form.calendar->SetMaxDate(45400);
  const AnsiString text = ComponentToString(&form.root, true);
  // The two leading spaces match the Date line itself rather than the tail of MinDate or MaxDate.
  EXPECT_NE(text.find("  Date = 45366"), AnsiString::npos) << text;
  EXPECT_NE(text.find("MaxDate = 45400"), AnsiString::npos) << text;
  // MinDate was left at 0, so it does not appear at all.
  EXPECT_EQ(text.find("MinDate"), AnsiString::npos) << text;
}

// A calendar's font read back with a form measures its cells, as one set
// in code does.
TEST(ComponentPublishing, ACalendarsFontReadBackSizesIt) {
  Form original;
  // Sizes with the default font, taken before the font changes.
  const int plain_width = original.calendar->Width(), plain_height = original.calendar->Height();
  original.calendar->Font().SetName("Arial");
  original.calendar->Font().SetSize(14);
  // Changing the font in code grows the calendar; the read-back form must grow to the same size.
  ASSERT_GT(original.calendar->Width(), plain_width);
  ASSERT_GT(original.calendar->Height(), plain_height);
  const AnsiString text = ComponentToString(&original.root, true);
  Form copy;
  StringToComponent(&copy.root, text, true);
  EXPECT_EQ(copy.calendar->Font().Size(), 14) << text;
  // Width and height must match the original's exactly, not just be larger.
  EXPECT_EQ(copy.calendar->Width(), original.calendar->Width());
  EXPECT_EQ(copy.calendar->Height(), original.calendar->Height());
}

// A tool form's font is written only when it is its own: one taken from
// the parent is not, and one of its own reads back whole.
TEST(ComponentPublishing, AToolFormWritesOnlyAFontOfItsOwn) {
  Form form;
  // The font is changed while ParentFont is left as constructed, so it counts as taken from the
  // parent.
  form.tool_form->Font().SetName("Arial");
  form.tool_form->Font().SetStyle(TFontStyles{fsBold});
  EXPECT_EQ(ComponentToString(&form.root, true).find("Font.Name = 'Arial'"), AnsiString::npos);

  // From here on the font is the tool form's own, so it must be written with its name and style.
  form.tool_form->SetParentFont(false);
  const AnsiString text = ComponentToString(&form.root, true);
  Form copy;
  StringToComponent(&copy.root, text, true);
  EXPECT_FALSE(copy.tool_form->ParentFont());
  EXPECT_EQ(copy.tool_form->Font().Name(), "Arial") << text;
  EXPECT_EQ(copy.tool_form->Font().Style(), TFontStyles{fsBold}) << text;
}

// An edit's vision is written when the program set it, not when the mapper
// gave it (the mapper gives it again after reading).
TEST(ComponentPublishing, AnEditWritesOnlyAVisionTheMapperDidNotGive) {
  // Whether a mapper is attached, whether the program calls SetVision itself, and whether a Vision
  // line should appear.
  struct Case {
    const char* name;
    bool mapper;
    bool set_by_program;
    bool written;
  };
  // The same vision is involved in every row; only how it got there differs.
  const Case cases[] = {
      {"set without a mapper", false, true, true},
      {"given by the mapper", true, false, false},
      {"set over the mapper's", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Form form;
    form.edit->SetDataField("N");
    if (c.mapper) {
      form.mapper->entries["N"] = {form.lite_vision, "N"};
      form.edit->SetMapper(form.mapper);
      // The mapper has already given the vision before any program call.
      ASSERT_EQ(form.edit->Vision(), form.lite_vision);
    }
    // In the third row this sets the same vision the mapper gave; setting it by the program is
    // enough to make it written.
    if (c.set_by_program) form.edit->SetVision(form.lite_vision);
    const AnsiString text = ComponentToString(&form.root, true);
    // The line names the vision as a reference by component name.
    EXPECT_EQ(text.find("Vision = LiteVision1") != AnsiString::npos, c.written) << text;
  }
}

// A form class that publishes handlers for the grid's, the edit's, the
// calendar's and a vision's events, as a designer names them; each notes its
// call.
class TEventsForm : public TComponent {
  KIV7_PERSISTENT(TEventsForm)

 public:
  // The member initializers below run before this body, so the children already exist when they
  // are named.
  explicit TEventsForm(TComponent* owner) : TComponent(owner) {
    SetName("Form1");
    grid->SetName("Grid1");
    edit->SetName("Edit1");
    calendar->SetName("Calendar1");
    vision->SetName("LiteVision1");
  }
  // Children owned by the form, created with this as owner.
  TDBGridPro* grid = new TDBGridPro(this);
  TDBProdiEdit* edit = new TDBProdiEdit(this);
  TProdiCalendar* calendar = new TProdiCalendar(this);
  TLiteVision* vision = new TLiteVision(this);
  // Each handler appends one line; the test compares the whole list, so order matters.
  std::vector<std::string> calls;

  // Shared by every event that passes only a sender.
  void Notify(TComponent* sender) { calls.push_back("notify " + std::string(sender->Name())); }
  void ColumnNotify(TComponent* sender, TgpColumn*) { calls.push_back("column " + std::string(sender->Name())); }
  // Writes "shown" into the value out-parameter, so a caller of OnGetText sees the handler's
  // result.
  void GetText(TvpFieldVision* sender, TgpFieldList&, bool, AnsiString& value) {
    calls.push_back("text " + std::string(sender->Name()));
    value = "shown";
  }
  void BeforePost(TvpFieldVision* sender, TgpFieldList&, TgpFieldValue&, bool&) {
    calls.push_back("post " + std::string(sender->Name()));
  }
  // Records sender, action and parameter, so the grid's and the edit's calls can be told apart.
  void Action(TComponent* sender, const AnsiString& action, int param) {
    calls.push_back("action " + std::string(sender->Name()) + " " + action + " " + std::to_string(param));
  }
  // Records the move as "from>to": a call with 2 and 0 gives "moved Grid1 2>0".
  void ColMoved(TComponent* sender, int from, int to) {
    calls.push_back("moved " + std::string(sender->Name()) + " " + std::to_string(from) + ">" + std::to_string(to));
  }
};

// Registers the class as "TEventsForm" under TComponent and publishes its handlers by name. When a
// form is read, a stored handler name such as Form1GridEnter is bound to the method published here
// under that name.
const TClassInfo& TEventsForm::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TEventsForm>, "TEventsForm", &TComponent::StaticClassInfo(),
                               [](TPublisher<TEventsForm>& p) {
                                 using F = TEventsForm;
                                 // Four published names share Notify, since those events all pass
                                 // only a sender.
                                 for (const char* name : {"Form1SelectionChange", "Form1EditChange",
                                                          "Form1CalendarChange", "Form1GridEnter"})
                                   p.Method(name, &F::Notify);
                                 p.Method("Form1TitleStateChange", &F::ColumnNotify);
                                 p.Method("Form1GetText", &F::GetText);
                                 p.Method("Form1BeforePost", &F::BeforePost);
                                 // Two names for the same method; each event must still be written
                                 // back under the name it was read with.
                                 p.Method("Form1GridAction", &F::Action);
                                 p.Method("Form1EditAction", &F::Action);
                                 p.Method("Form1ColMoved", &F::ColMoved);
                               });
  return info;
}

// Events are published with a method type. A stored form naming handlers
// binds the form's published methods of those names, writes them again by
// those names, and the handlers read back are the methods of the form read
// into, the events the grid and the edit hold for a form but never raise
// among them.
TEST(ComponentPublishing, EventsBindTheFormsMethodsAndStreamOutAndBack) {
  // The grid's events are published as method-kind properties.
  for (const char* name : {"OnSelectionChange", "OnTitleStateChange", "AfterDelete", "OnDrawCell"}) {
    const TPropInfo* prop = TDBGridPro::StaticClassInfo().FindProperty(name);
    ASSERT_NE(prop, nullptr) << name;
    EXPECT_EQ(prop->Kind(), tkMethod) << name;
  }
  // The vision's events are published the same way.
  for (const char* name : {"OnGetText", "BeforePost", "OnGetValue", "OnAction"}) {
    const TPropInfo* prop = TLiteVision::StaticClassInfo().FindProperty(name);
    ASSERT_NE(prop, nullptr) << name;
    EXPECT_EQ(prop->Kind(), tkMethod) << name;
  }
  // Each event line must appear in the rewritten text. OnChange and OnAction each occur twice,
  // once per component.
  const std::vector<std::string> lines = {
      "OnSelectionChange = Form1SelectionChange", "OnTitleStateChange = Form1TitleStateChange",
      "OnEnter = Form1GridEnter",                 "OnChange = Form1EditChange",
      "OnChange = Form1CalendarChange",           "OnGetText = Form1GetText",
      "BeforePost = Form1BeforePost",             "OnAction = Form1GridAction",
      "OnColMoved = Form1ColMoved",               "OnAction = Form1EditAction"};
  const std::string text =
      "object Form1: TEventsForm\n"
      "  object Grid1: TDBGridPro\n    OnSelectionChange = Form1SelectionChange\n"
      "    OnTitleStateChange = Form1TitleStateChange\n    OnColMoved = Form1ColMoved\n"
      "    OnEnter = Form1GridEnter\n    OnAction = Form1GridAction\n  end\n"
      "  object Edit1: TDBProdiEdit\n    OnChange = Form1EditChange\n    OnAction = Form1EditAction\n  end\n"
      "  object Calendar1: TProdiCalendar\n    OnChange = Form1CalendarChange\n  end\n"
      "  object LiteVision1: TLiteVision\n    OnGetText = Form1GetText\n    BeforePost = Form1BeforePost\n  end\n"
      "end\n";
  // Reading binds the handlers to first's published methods.
  TEventsForm first(nullptr);
  StringToComponent(&first, text, true);
  const AnsiString written = ComponentToString(&first, true);
  // Writing puts each handler back under its original name.
  for (const std::string& line : lines) EXPECT_NE(written.find(line), AnsiString::npos) << line << "\n" << written;
  TEventsForm second(nullptr);
  StringToComponent(&second, written, true);
  // A second round trip gives identical text, so nothing is gained or lost by reading.
  EXPECT_EQ(ComponentToString(&second, true), written);

  // Raising the events on second must call second's methods; 787 checks that first, which was read
  // from the same names, saw none of them.
  second.grid->OnSelectionChange(second.grid);
  second.grid->OnTitleStateChange(second.grid, nullptr);
  second.grid->OnEnter(second.grid);
  second.edit->OnChange(second.edit);
  second.calendar->OnChange(second.calendar);
  second.grid->OnAction(second.grid, "sum", 1);
  second.grid->OnColMoved(second.grid, 2, 0);
  second.edit->OnAction(second.edit, "clear", 3);
  TgpFieldList fields(nullptr);
  AnsiString value;
  // GetText fills the value through the out-parameter.
  second.vision->OnGetText(second.vision, fields, true, value);
  EXPECT_EQ(value, "shown");
  // One line per call, in the order raised. The vision's call comes last here because it was
  // raised last.
  EXPECT_EQ(second.calls, (std::vector<std::string>{"notify Grid1", "column Grid1", "notify Grid1", "notify Edit1",
                                                    "notify Calendar1", "action Grid1 sum 1", "moved Grid1 2>0",
                                                    "action Edit1 clear 3", "text LiteVision1"}));
  EXPECT_TRUE(first.calls.empty());

  // A handler the form does not publish is a read error: a bad value, not
  // an unknown property.
  for (const char* child : {"Grid1: TDBGridPro\n    OnSelectionChange", "Grid1: TDBGridPro\n    OnAction",
                            "Grid1: TDBGridPro\n    OnColMoved", "Edit1: TDBProdiEdit\n    OnAction"}) {
    SCOPED_TRACE(child);
    TEventsForm third(nullptr);
    try {
      StringToComponent(&third, "object Form1: TEventsForm\n  object " + AnsiString(child) + " = Form1Nothing\n  end\nend\n",
                        true);
      // Reaching here means the read succeeded, which is a failure.
      ADD_FAILURE() << "read";
    } catch (const EReadError& e) {
      // The message identifies the error as an invalid property value.
      EXPECT_EQ(e.Message(), "Invalid property value");
    }
  }
}

}  // namespace published_props_test
