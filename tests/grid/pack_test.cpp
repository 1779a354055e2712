// The library's defaults and its preset pack: what exists before any form,
// the presets' settings, the colour picker shown and typed in a grid cell of
// a real table, and the pack freed once at shut-down.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "grid/rs_blob.h"
#include "grid/rs_env.h"
#include "grid/rs_pack.h"
#include "grid/rs_std_designer.h"
#include "grid/rs_str.h"
#include "tests/grid/edit_support.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/menus.h"

namespace pack_test {

using edit_support::GridForm;

// Counts the removal notices of one component.
struct Watcher : TComponent {
  // The watcher is made with no owner, so only leaving its scope frees it, and no owner's removal
  // notice can reach it.
  Watcher() : TComponent(nullptr) {}
  TComponent* watched = nullptr;
  int removals = 0;
  // Calls the base first, then counts only opRemove notices about the watched component, so
  // notices about any other component leave the count alone.
  void ReceiveComponentNotice(TComponent* component, TOperation operation) override {
    TComponent::ReceiveComponentNotice(component, operation);
    if (component == watched && operation == opRemove) ++removals;
  }
};

// A grid that names no designer and a column that names no vision resolve, through the Effective
// accessors, to the library's defaults, which exist before any form asks for them.
TEST(LibraryDefaults, TheDefaultDesignerAndVisionServeGridsThatNameNone) {
  EXPECT_NE(dynamic_cast<TStandardDesigner*>(DefaultGridDesigner()), nullptr);
  EXPECT_NE(DefaultVision(), nullptr);
  TForm form(nullptr);
  auto* grid = new TDBGridPro(&form);
  TgpColumn* column = grid->Columns()->Add();
  // Designer() stays null here; only EffectiveDesigner falls back to the default, which is the
  // difference this test checks.
  EXPECT_EQ(grid->Designer(), nullptr);
  EXPECT_EQ(grid->EffectiveDesigner(), DefaultGridDesigner());
  EXPECT_EQ(column->EffectiveVision(), DefaultVision());
  EXPECT_FALSE(DefaultDateTimeVision()->EnableButton());
  EXPECT_FALSE(DefaultDateVision()->EnableButton());
  EXPECT_NE(DefaultTimeVision(), nullptr);
}

// DefPack gives the same object on each call; the pack is hidden and sits among Application's
// components, so Application owns it.
TEST(DefPack, HoldsThePresetsWithTheirSettingsAndTheSharedDropDowns) {
  TrsDefPack* pack = DefPack();
  ASSERT_NE(pack, nullptr);
  EXPECT_EQ(DefPack(), pack) << "one pack";
  EXPECT_FALSE(pack->Visible());
  bool in_application = false;
  // The |= keeps the flag true once any component matches the pack.
  for (int i = 0; i < Application->ComponentCount(); ++i) in_application |= Application->Components(i) == pack;
  EXPECT_TRUE(in_application);

  // Each tool-form accessor of the pack returns the same form as the matching vision class's
  // static accessor, so every grid shares one drop-down of each kind.
  EXPECT_EQ(pack->vtfDataList(), TStandardVision::DataListForm());
  EXPECT_EQ(pack->vtfCalendar(), TDateVision::CalendarForm());
  EXPECT_EQ(pack->vtfBlobPicker(), TDropDownBlobVision::BlobPicker());
  EXPECT_EQ(pack->vtfCalculator(), TNumericVision::Calculator());

  // Calendar carries the Today and Clear buttons, while CalendarSimple has an empty button set.
  EXPECT_EQ(pack->Calendar->Buttons(), (TvpCalendarButtons{clbToday, clbClear}));
  EXPECT_EQ(pack->CalendarSimple->Buttons(), TvpCalendarButtons{});
  EXPECT_FALSE(pack->Date->EnableButton());
  EXPECT_FALSE(pack->Time->EnableButton());
  EXPECT_EQ(pack->Time->EditFormatKind(), tefDefault);
  EXPECT_EQ(pack->TimeShort->DisplayFormatKind(), dfkShort);
  // The integer check box stores its two states as the strings "1" and "0", not as numbers.
  EXPECT_EQ(pack->CheckBoxInt->ValueChecked(), "1");
  EXPECT_EQ(pack->CheckBoxInt->ValueUnChecked(), "0");
  EXPECT_EQ(pack->NumericDef->DisplayFormat(), "0.00");
  // The description below pairs this format, whose only difference from NumericDef is the trailing
  // comma, with the thousand separator.
  EXPECT_EQ(pack->NumericDefSep->DisplayFormat(), "0.00,");
  EXPECT_EQ(pack->NumericSpin->ButtonStyle(), pbsSpin);
  EXPECT_TRUE(pack->NumericSpin->EnableButton());
  EXPECT_EQ(pack->Calculator->DropDownKind(), ndkCalculator);
  EXPECT_EQ(pack->Calculator->GetDropDown(), TNumericVision::Calculator());
  EXPECT_FALSE(pack->Memo->EditWordWrap());
  EXPECT_TRUE(pack->TitleSurface->ReadOnly());

  // The descriptions are compared exactly, so each text must match its preset character for
  // character, spelling included.
  const struct {
    TvpFieldVision* vision;
    const char* description;
  } texts[] = {
      {pack->TitleSurface, "Determines 3D style of the cell."},
      {pack->Date, "Displays and edits data as date."},
      {pack->Calendar, "Calendar control with buttons."},
      {pack->CalendarSimple, "Calendar control without buttons."},
      {pack->Numeric, "Dsiplays and edits data as number."},
      {pack->NumericDef, "Number format, two digits after decimal separator."},
      {pack->NumericDefSep,
       "Number format, two digits after decimal "
       "separator, thousand separator."},
      {pack->NumericSpin, "Number format, spin buttons are available."},
      {pack->CheckBoxBool, "Switch control for logical fields."},
      {pack->CheckBoxInt, "Switch control for integer fields. 0 - off, 1 - on."},
  };
  // Streaming the vision's name makes a failing line say which preset it was.
  for (const auto& t : texts) EXPECT_EQ(t.vision->Description(), t.description) << t.vision->Name();

  // The colour list must hold more than 16 names, with clBlack first, clRed at index 9, and a
  // system colour such as clBtnFace somewhere in it.
  TStrings* colors = pack->ColorPicker->PickList();
  ASSERT_GT(colors->Count(), 16);
  EXPECT_EQ(colors->Strings(0), "clBlack");
  EXPECT_EQ(colors->Strings(9), "clRed");
  EXPECT_GE(colors->IndexOf("clBtnFace"), 0);
  // The picker's images are the pack's empty NullImageList, so the list shows no pictures beside
  // the names.
  EXPECT_EQ(pack->ColorPicker->Images(), pack->NullImageList);
  EXPECT_EQ(pack->NullImageList->Count(), 0);
}

// The shared drop-downs and the parts their handlers work on are found by
// their names, as a form description names them.
TEST(DefPack, TheDropDownsAndTheirPartsGoByTheirNames) {
  TrsDefPack* pack = DefPack();
  const struct {
    TVisionToolForm* form;
    const char* name;
    const char* part;
  } forms[] = {{pack->vtfDataList(), "vtfDataList", "gpDataListList"},
               {pack->vtfCalendar(), "vtfCalendar", "calCalendar"},
               {pack->vtfBlobPicker(), "vtfBlobPicker", "pnBlobPickerBG"},
               {pack->vtfCalculator(), "vtfCalculator", "pnCalcMemory"}};
  // SCOPED_TRACE tags each failure with the form's name; every form must be found by that name in
  // the pack, be owned by it and hold its named part.
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(pack->FindComponent(f.name), f.form);
    EXPECT_EQ(f.form->Owner(), pack);
    EXPECT_NE(f.form->FindComponent(f.part), nullptr);
  }
  // The named parts are the same objects the forms' own accessors return: the data list's grid and
  // the calendar's active control.
  EXPECT_EQ(pack->vtfDataList()->FindComponent("gpDataListList"), pack->vtfDataList()->DataGrid());
  EXPECT_EQ(pack->vtfCalendar()->FindComponent("calCalendar"), pack->vtfCalendar()->ActiveControl());
}

// The image edits' menu and the blob picker's picture menu: two menus with
// the same items, both showing the shared toolbar pictures.
TEST(DefPack, BothPictureMenusHoldThePictureItemsAndTheToolbarPictures) {
  TrsDefPack* pack = DefPack();
  TPopupMenu* const menus[] = {pack->BlobContextMenu(), pack->PictureContextMenu()};
  ASSERT_NE(menus[0], nullptr);
  ASSERT_NE(menus[1], nullptr);
  EXPECT_NE(menus[0], menus[1]);
  // The static_cast assumes the blob picker form is a TvpBlobPicker; the second menu must be the
  // one that form's picture uses.
  EXPECT_EQ(menus[1], static_cast<TvpBlobPicker*>(pack->vtfBlobPicker())->PictureContextMenu())
      << "the menu the picker's picture pops up";
  // Both are the pack's, by the names its form description gives them.
  EXPECT_EQ(pack->FindComponent("BlobContextMenu"), menus[0]);
  EXPECT_EQ(pack->FindComponent("PictureContextMenu"), menus[1]);
  // Separators are "-" with tag 0; the seven command items carry tags 1 to 7 in menu order.
  const struct {
    const char* caption;
    int tag;
  } items[] = {{"Cut", 1},        {"Copy", 2},       {"Paste", 3}, {"Clear", 4},  {"-", 0},
               {"Load...", 5},    {"Save to...", 6}, {"-", 0},     {"Preview", 7}};
  for (TPopupMenu* menu : menus) {
    EXPECT_EQ(menu->Images(), rsEnv()->ToolbarImages);
    // The count is asserted before the loop, so indexing items[i] can never run past the expected
    // table.
    ASSERT_EQ(menu->Items().Count(), static_cast<int>(std::size(items)));
    for (int i = 0; i < menu->Items().Count(); ++i) {
      EXPECT_EQ(menu->Items().Items(i)->Caption(), items[i].caption) << i;
      EXPECT_EQ(menu->Items().Items(i)->Tag(), items[i].tag) << i;
    }
  }
}

// AddColumns splits both lists on ';' and applies a width only where its text is a number above
// zero: with "40;x;0" for A to D, A gets 40, while "x", "0" and the missing fourth width leave the
// default.
TEST(DefPack, TheColumnBuilderTakesTheWidthsThatAreNumbersAboveZero) {
  TForm form(nullptr);
  auto* grid = new TDBGridPro(&form);
  // The default width is read from a throwaway column, then the list is cleared so the builder
  // starts from no columns.
  const int default_width = grid->Columns()->Add()->Width();
  grid->Columns()->Clear();
  TrsDefPack::AddColumns(*grid->Columns(), "A;B;C;D", "40;x;0");
  ASSERT_EQ(grid->Columns()->Count(), 4);
  const int widths[] = {40, default_width, default_width, default_width};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(grid->Columns()->Items(i)->FieldName(), std::string(1, char('A' + i)));
    EXPECT_EQ(grid->Columns()->Items(i)->Width(), widths[i]) << i;
  }
}

// The colour picker on the integer N of a table: the cell shows the colour's
// name, and a name, a number or nothing typed into it is posted as a colour.
TEST(DefPack, TheColorPickerShowsColourNamesAndTakesNamesAndNumbers) {
  // Each case gives the typed text and the integer the field must hold after Return.
  const struct {
    const char* typed;  // nullptr: the text cleared
    int posted;
  } cases[] = {{"clBlue", 0xFF0000},
               {"123", 123},
               {"$00FF00", 0x00FF00},
               {"clInactiveCaptionText", clInactiveCaptionText},
               {nullptr, clNone}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(empty)");
    // Each case builds a fresh GridForm, so the value one case posts cannot carry into the next.
    GridForm f(edit_support::MakeTable("pack_color"), {"N", "COMMENT"});
    // Record N=1 is set to 255 and committed, so the cell starts on the colour named clRed.
    ASSERT_TRUE(f.table->FindByValues("N", Variant(1), TFindOptions()));
    f.table->StartEdit();
    f.table->FieldNamed("N")->SetIntegerValue(255);
    f.table->CommitRecord();
    TgpColumn* column = f.Column("N");
    column->SetVision(DefPack()->ColorPicker);
    EXPECT_EQ(DefPack()->ColorPicker->FieldsText(*column->FieldList(), true), "clRed");
    TgpInplaceEdit* edit = f.Edit(255, "N");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->EditText(), "clRed");
    // Ctrl+A then Delete empties the editor; in the null case nothing is typed, so Return posts
    // empty text, which must become clNone.
    GridForm::Key(Qt::Key_A, Qt::ControlModifier);
    GridForm::Key(Qt::Key_Delete);
    if (c.typed) GridForm::Type(c.typed);
    GridForm::Key(Qt::Key_Return);
    // Traced: "123" posts 123 as a decimal number, "$00FF00" posts 0x00FF00 read as hex after the
    // $, and a name posts its colour constant.
    EXPECT_EQ(f.table->FieldNamed("N")->GetIntegerValue(), c.posted);
    // The vision is set back to null so the pack's shared preset no longer sits on this column
    // after the case.
    column->SetVision(nullptr);
  }
}

// Answers the colour dialog with a colour, or cancels it; keeps the colour
// it started with.
struct ColorAnswer : TDialogService {
  // Installing itself while keeping the previous service, and restoring that service in the
  // destructor, makes the answer last exactly as long as the object's scope.
  ColorAnswer(bool confirm, TColor color) : confirm(confirm), color(color), previous(SetDialogService(this)) {}
  ~ColorAnswer() override { SetDialogService(previous); }
  // The other dialogs get fixed answers, so an unexpected one returns at once instead of waiting
  // for a user.
  int MessageBox(const AnsiString&, const AnsiString&, unsigned) override { return 1; }
  int MessageDlg(const AnsiString&, TMsgDlgType, TMsgDlgButtons) override { return mrOk; }
  bool ExecuteFileDialog(TOpenDialog&) override { return false; }
  // Records the colour the dialog opened with and counts the showing, then writes the chosen
  // colour into the dialog; even when it returns false, the test expects the field to keep its old
  // value.
  bool ExecuteColorDialog(TColorDialog& dialog) override {
    started = dialog.Color();
    ++shown;
    dialog.SetColor(color);
    return confirm;
  }
  bool OpenDocument(const std::string&) override { return false; }
  bool confirm;
  TColor color;
  // Stays -1 until a colour dialog is shown.
  TColor started = -1;
  int shown = 0;
  TDialogService* previous;
};

// Confirming posts the dialog's colour 0x00FFFF; cancelling leaves the field at the 255 it was
// given.
TEST(DefPack, ADoubleClickChoosesTheColourInTheColourDialog) {
  const struct {
    bool confirm;
    int after;
  } cases[] = {{true, 0x00FFFF}, {false, 255}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confirm);
    GridForm f(edit_support::MakeTable("pack_color_dialog"), {"N", "COMMENT"});
    ASSERT_TRUE(f.table->FindByValues("N", Variant(2), TFindOptions()));
    f.table->StartEdit();
    f.table->FieldNamed("N")->SetIntegerValue(255);
    f.table->CommitRecord();
    TgpColumn* column = f.Column("N");
    column->SetVision(DefPack()->ColorPicker);
    TgpInplaceEdit* edit = f.Edit(255, "N");
    ASSERT_NE(edit, nullptr);
    // The answer is installed only after the editor is open and before the double-click, and
    // leaves with this loop pass.
    ColorAnswer answer(c.confirm, 0x00FFFF);
    // The double-click lands on the editor's centre; processEvents runs the queued handling so the
    // dialog has been answered before the checks.
    QTest::mouseDClick(edit->Widget(), Qt::LeftButton, {}, QPoint(edit->Width() / 2, edit->Height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.started, 255) << "the dialog starts on the field's colour";
    EXPECT_EQ(f.table->FieldNamed("N")->GetIntegerValue(), c.after);
    // If the row was left in edit mode, its changes are discarded so the table is back in browse
    // before the next case.
    if (f.table->CurrentMode() != dsBrowse) f.table->DiscardChanges();
    column->SetVision(nullptr);
  }
}

// FreeLibraryDefaults frees the pack once, sending exactly one removal notice; a second call frees
// nothing, and a later DefPack call builds a new pack.
TEST(DefPack, IsFreedOnceAtShutDownAndTheDefaultsGoWithIt) {
  Watcher watcher;
  watcher.watched = DefPack();
  // FreeNotification registers the watcher for the removal notice sent when the pack is destroyed.
  watcher.watched->FreeNotification(&watcher);
  TForm form(nullptr);
  auto* grid = new TDBGridPro(&form);
  TgpColumn* column = grid->Columns()->Add();
  // The column is given DefaultNumericVision, a default freed with the shut-down, so it can be
  // checked for falling back to DefaultVision.
  column->SetVision(DefaultNumericVision());
  FreeLibraryDefaults();
  EXPECT_EQ(watcher.removals, 1);
  EXPECT_FALSE(DefPackMade());
  EXPECT_EQ(column->EffectiveVision(), DefaultVision()) << "a column on a freed default falls back";
  FreeLibraryDefaults();
  EXPECT_EQ(watcher.removals, 1) << "a second shut-down frees nothing again";
  EXPECT_NE(DefPack(), nullptr) << "asked for again, a new pack is made";
}

}  // namespace pack_test
