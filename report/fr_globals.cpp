/*
 * Builds the report library's process-wide objects and takes them down again in a fixed order. The
 * constructor loads locale texts, registers the standard views and both function libraries by
 * class name, and adds the FIELDISNULL description. It then makes the parser, interpreter, sorted
 * variable lists, named constants and compressor. The destructor frees the locale object first,
 * frees the two lazily made forms inside try blocks, and unregisters the libraries together with
 * their catalogue descriptions. It then clears everything else. One instance lives in a
 * TUnitObject: frGlobals makes it on demand, frGlobalsIfMade only looks, and FreeGlobals frees it.
 */
#include "report/fr_globals.h"

#include "toolkit/core/units.h"
#include "report/fr_class.h"
#include "report/fr_funcs.h"
#include "report/fr_intrp.h"
#include "report/fr_progr.h"
#include "report/fr_texts.h"
#include "report/fr_utils.h"
#include "report/fr_views.h"
#include "toolkit/core/text.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/ui/forms.h"

namespace {

// Freed by the unit's shut-down only, never by static destruction: the
// globals' destructor reaches the function library and the string source.
using GlobalsUnit = TUnitObject<TfrGlobals>;

// Text numbers of the tables loaded at start-up.
constexpr int kDefaultCharsetText = 55337;
// BandTypeNames takes consecutive text numbers from here on: entry 0 reads 55077 and entry 22
// reads 55099.
constexpr int kFirstBandTypeText = 55077;
constexpr int kFirstBooleanFormatText = 55170;
constexpr int kFirstDateFormatText = 55175;
constexpr int kFirstTimeFormatText = 55179;
constexpr int kDatabaseCategoryText = 55620;
constexpr int kFieldIsNullText = 55621;

// Callback handed to UnregisterFunctionLibrary. It drops every catalogue description filed under
// the library's class name, so the FIELDISNULL entry added in the constructor leaves with its
// library.
void RemoveDescriptionsOf(TfrFunctionLibrary& library) {
  InstalledFunctions().RemoveLibraryDescriptions(library.ClassName());
}

}  // namespace

TfrGlobals::TfrGlobals() {
  LoadGlobalTexts();
  // Every template or prepared report read after the engine's start finds
  // the views of its built-in type codes.
  RegisterStandardViews();

  // The checker is drawn pixel by pixel: (0,0) is white, (1,0) silver and (1,1) white again.
  CheckerBitmap = std::make_unique<TBitmap>();
  CheckerBitmap->SetSize(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) CheckerBitmap->Canvas().SetPixel(x, y, (x + y) % 2 == 0 ? clWhite : clSilver);
  // MeasureBitmap only gets its size; nothing is drawn on it here.
  MeasureBitmap = std::make_unique<TBitmap>();
  MeasureBitmap->SetSize(8, 8);

  // The registry gets factories, not objects. The same name strings are the keys that the
  // destructor unregisters, so both places must spell them alike.
  RegisterFunctionLibrary("TfrStdFunctionLibrary", [] { return std::make_shared<TfrStdFunctionLibrary>(); });
  RegisterFunctionLibrary("TDatabaseFunctionLibrary", [] { return std::make_shared<TDatabaseFunctionLibrary>(); });
  DatabaseLibrary = std::make_unique<TDatabaseFunctionLibrary>();
  // The category and the description text of FIELDISNULL are locale texts 55620 and 55621.
  AddFunctionDescription(*DatabaseLibrary, "FIELDISNULL", LocaleObject().LoadText(kDatabaseCategoryText),
                         LocaleObject().LoadText(kFieldIsNullText));

  ReportParser = std::make_unique<TfrParser>();
  ReportInterpreter = std::make_unique<TInterpretator>();
  // Sorting is switched on before FillNamedConstants adds its first name.
  RuntimeVariables.SortVariables(true);
  NamedConstants.SortVariables(true);
  FillNamedConstants();

  Compressor = std::make_unique<TfrCompressor>();
}

TfrGlobals::~TfrGlobals() {
  // The locale object goes first; nothing later in the destructor loads a text.
  FreeLocaleObject();
  CheckerBitmap.reset();
  MeasureBitmap.reset();
  ScratchList.Clear();
  // A form that fails to go away must not stop the shut-down.
  try {
    progress_form_.reset();
  } catch (...) {
  }
  try {
    dialog_form_.reset();
  } catch (...) {
  }
  // Unregistering runs RemoveDescriptionsOf for each library, which removes its entries from
  // InstalledFunctions.
  UnregisterFunctionLibrary("TfrStdFunctionLibrary", RemoveDescriptionsOf);
  UnregisterFunctionLibrary("TDatabaseFunctionLibrary", RemoveDescriptionsOf);
  ReportInterpreter.reset();
  ReportParser.reset();
  RuntimeVariables.ClearVariables();
  NamedConstants.ClearVariables();
  Compressor.reset();
  BuildList.clear();
  // The catalogue is cleared only after both libraries have removed their own descriptions.
  InstalledFunctions().Clear();
  // The database library object is freed last, after the catalogue that got its description has
  // been cleared.
  DatabaseLibrary.reset();
}

// Const lookup: it never makes the dialog form, so asking costs no window.
TComponent* TfrGlobals::FindDialogComponent(const AnsiString& name) const {
  return dialog_form_ ? dialog_form_->FindComponent(name) : nullptr;
}

void TfrGlobals::LoadGlobalTexts() {
  TfrLocale& locale = LocaleObject();
  // A text that is not an integer gives charset 0.
  DefaultCharset = StrToIntDef(locale.LoadText(kDefaultCharsetText), 0);
  for (size_t i = 0; i < BandTypeNames.size(); ++i)
    BandTypeNames[i] = locale.LoadText(kFirstBandTypeText + static_cast<int>(i));
  // The count 4 matches the size of all three format arrays; each array reads its own run of four
  // texts.
  for (size_t i = 0; i < 4; ++i) {
    BooleanFormats[i] = locale.LoadText(kFirstBooleanFormatText + static_cast<int>(i));
    DateFormats[i] = locale.LoadText(kFirstDateFormatText + static_cast<int>(i));
    TimeFormats[i] = locale.LoadText(kFirstTimeFormatText + static_cast<int>(i));
  }
}

void TfrGlobals::FillNamedConstants() {
  struct Constant {
    const char* name;
    int64_t value;
  };
  static constexpr Constant kConstants[] = {
      {"clWhite", 0xFFFFFF},       {"clBlack", 0},
      {"clMaroon", 0x80},          {"clGreen", 0x8000},
      {"clOlive", 0x8080},         {"clNavy", 0x800000},
      {"clPurple", 0x800080},      {"clTeal", 0x808000},
      {"clGray", 0x808080},        {"clSilver", 0xC0C0C0},
      {"clRed", 0xFF},             {"clLime", 0xFF00},
      {"clYellow", 0xFFFF},        {"clBlue", 0xFF0000},
      {"clFuchsia", 0xFF00FF},     {"clAqua", 0xFFFF00},
      {"clTransparent", 0x1FFFFFFF},
  };
  // System colours, 0xFF000000 to 0xFF000018 in this order.
  static constexpr const char* kSystemColors[] = {
      "clScrollBar",   "clBackground",   "clActiveCaption", "clInactiveCaption", "clMenu",
      "clWindow",      "clWindowFrame",  "clMenuText",      "clWindowText",      "clCaptionText",
      "clActiveBorder", "clInactiveBorder", "clAppWorkSpace", "clHighlight",     "clHighlightText",
      "clBtnFace",     "clBtnShadow",    "clGrayText",      "clBtnText",         "clInactiveCaptionText",
      "clBtnHighlight", "cl3DDkShadow",  "cl3DLight",       "clInfoText",        "clInfoBk"};
  static constexpr Constant kNumbers[] = {
      {"mrNone", 0},          {"mrOk", 1},           {"mrCancel", 2},          {"mrYes", 6},
      {"mrNo", 7},            {"fsBold", 2},         {"fsItalic", 1},          {"fsUnderline", 4},
      {"fsStrikeOut", 8},     {"frftNone", 0},       {"frftRight", 1},         {"frftBottom", 2},
      {"frftLeft", 4},        {"frftTop", 8},        {"frtaLeft", 0},          {"frtaRight", 1},
      {"frtaCenter", 2},      {"frtaVertical", 4},   {"frtaMiddle", 8},        {"frtaDown", 16},
      {"baNone", 0},          {"baLeft", 1},         {"baRight", 2},           {"baCenter", 3},
      {"baWidth", 4},         {"baBottom", 5},       {"baTop", 6},             {"baRest", 7},
      {"psSolid", 0},         {"psDash", 1},         {"psDot", 2},             {"psDashDot", 3},
      {"psDashDotDot", 4},    {"psDouble", 5},       {"mb_Ok", 0},             {"mb_OkCancel", 1},
      {"mb_YesNo", 4},        {"mb_YesNoCancel", 3}, {"mb_IconError", 16},     {"mb_IconQuestion", 32},
      {"mb_IconInformation", 64}, {"mb_IconWarning", 48}};

  // Colours are the toolkit's 32-bit colour numbers, held as integers; the
  // system colours keep their bit pattern (negative as signed integers).
  const auto as_integer = [](int64_t value) { return Variant(static_cast<int>(static_cast<uint32_t>(value))); };
  // as_integer keeps the 32-bit pattern. clWhite stays 16777215, clTransparent stays positive, and
  // a value with the top bit set becomes negative.
  for (const Constant& c : kConstants) NamedConstants.AssignVariable(c.name, as_integer(c.value));
  // Index i gives 0xFF000000 + i: clScrollBar is 0xFF000000, which is -16777216 as a signed
  // integer, and clInfoBk (index 24) is 0xFF000018.
  for (size_t i = 0; i < std::size(kSystemColors); ++i)
    NamedConstants.AssignVariable(kSystemColors[i], as_integer(0xFF000000LL + static_cast<int64_t>(i)));
  for (const Constant& c : kNumbers) NamedConstants.AssignVariable(c.name, as_integer(c.value));
  // CRLF is the two-character string carriage return, line feed; Null is the null variant, not
  // zero.
  NamedConstants.AssignVariable("CRLF", Variant("\r\n"));
  NamedConstants.AssignVariable("Null", Null());
}

TForm* TfrGlobals::DialogForm() {
  if (!dialog_form_) {
    // The form has no owner, so dialog_form_ alone frees it, in the destructor or never earlier.
    dialog_form_ = std::make_unique<TForm>(nullptr);
    dialog_form_->SetName("DialogForm");
    dialog_form_->SetBounds(-100, -100, 10, 10);
  }
  return dialog_form_.get();
}

// Never makes the globals; callers that must not start the engine use this.
TfrGlobals* frGlobalsIfMade() { return GlobalsUnit::IfMade(); }

TfrProgressForm* TfrGlobals::ProgressForm() {
  if (!progress_form_) {
    progress_form_ = std::make_unique<TfrProgressForm>(nullptr);
    progress_form_->SetFormStyle(fsStayOnTop);
    // AfterConstruction is called by hand once the stay-on-top style is set.
    progress_form_->AfterConstruction();
  }
  return progress_form_.get();
}

// Only frees the window; the next ProgressForm call makes a fresh one.
void TfrGlobals::FreeProgressWindow() { progress_form_.reset(); }

// The first call makes the globals through the unit object, registered as "fr_globals"; later
// calls return the same instance until FreeGlobals.
TfrGlobals& frGlobals() { return GlobalsUnit::Get("fr_globals"); }

// After this call, frGlobalsIfMade returns nullptr until frGlobals makes the globals again.
void FreeGlobals() { GlobalsUnit::Free(); }
