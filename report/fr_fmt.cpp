/*
 * Turns a stored display-format word plus an optional format text into the text a cell shows, and
 * edits that pair in a dialog. The word packs category, kind, decimals and separator into one
 * 32-bit value; Decode and Encode convert it, FormatByWord picks a formatting routine from it, and
 * ApplyDisplayFormat screens empty and plain-text values before calling it. ParseInlineFormat
 * builds the same pair from a short suffix text. TfrFmtForm loads Word and FormatText into its
 * controls when shown, keeps them in step as the lists are clicked, and FormDeactivate writes them
 * back.
 */
#include "report/fr_fmt.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "report/fr_texts.h"
#include "report/fr_utils.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/ui/maskedit.h"
#include "toolkit/ui/stdctrls.h"

namespace {

// Library texts of the names and predefined formats.
constexpr int kFirstCategoryName = 55130;
// Kind names sit in blocks of five texts per category, since FormatKindName adds five times the
// category to this number.
constexpr int kFirstKindName = 55150;
constexpr int kFirstBooleanFormat = 55170;
constexpr int kFirstDateFormat = 55175;
constexpr int kFirstTimeFormat = 55179;

// A run of '#' for optional decimal places; a negative count gives an empty run, so the pattern
// "##0." gets no decimals.
AnsiString Hashes(int count) { return AnsiString(static_cast<size_t>(std::max(count, 0)), '#'); }

// A value the boolean patterns read as true.
bool IsTrue(const Variant& value) {
  // Anything else must convert to a number; text that cannot raises, and ApplyDisplayFormat then
  // shows the value unformatted.
  if (value.VarType() == varBoolean) return value.AsBoolean();
  return value.AsDouble() != 0;
}

// Kinds 0 and 2 use '#' decimals, so trailing zeros drop (with 2 decimals, 1.5 shows as 1.5, not
// 1.50); kinds 1 and 3 always show that many decimals; kinds 2 and 3 group thousands; any other
// kind takes format_text as the pattern.
AnsiString FormatNumber(const Variant& value, const TfrFormatWord& f, const AnsiString& format_text) {
  TFormatSettings settings = FormatSettings();
  // A word without a separator (none was stored) keeps the locale's.
  if (f.Separator != '\0') settings.DecimalSeparator = f.Separator;
  const double number = value.AsDouble();
  switch (f.Kind) {
    case 0:
      return FormatFloat("##0." + Hashes(f.Decimals), number, settings);
    case 1:
      return FloatToStrF(number, ffFixed, 15, f.Decimals, settings);
    case 2:
      return FormatFloat("#,##0." + Hashes(f.Decimals), number, settings);
    case 3:
      return FloatToStrF(number, ffNumber, 15, f.Decimals, settings);
    default:
      return FormatFloat(format_text, number, settings);
  }
}

AnsiString FormatByWord(const Variant& value, const TfrFormatWord& f, const AnsiString& format_text) {
  switch (f.Category) {
    case fcNumber:
      return FormatNumber(value, f, format_text);
    case fcDate:
      // Kind 3 is the long date form; other kinds look up their pattern, and a kind outside 0 to 3
      // gets an empty pattern.
      if (f.Kind == kCustomFormatKind) return FormatDateTime(format_text, value.AsDouble());
      if (f.Kind == 3) return FormatLongDate(value.AsDouble());
      return FormatDateTime(PredefinedDateFormat(f.Kind), value.AsDouble());
    case fcTime:
      return FormatDateTime(f.Kind == kCustomFormatKind ? format_text : PredefinedTimeFormat(f.Kind),
                            value.AsDouble());
    case fcBoolean: {
      // The pattern reads "false;true": with "No;Yes", zero shows No and nonzero shows Yes;
      // without a semicolon the whole pattern is the false text and true shows nothing.
      const AnsiString pattern = f.Kind == kCustomFormatKind ? format_text : PredefinedBooleanFormat(f.Kind);
      const size_t semicolon = pattern.find(';');
      const AnsiString off = pattern.substr(0, semicolon);
      const AnsiString on = semicolon == AnsiString::npos ? AnsiString() : pattern.substr(semicolon + 1);
      return IsTrue(value) ? on : off;
    }
    default:
      return VarToStr(value);
  }
}

}  // namespace

// Bits 0 to 7 hold the separator, 8 to 15 the decimals, 16 to 23 the kind and 24 to 27 the
// category; bits 28 to 31 are ignored. Example: 0x0001022C decodes to separator ',', 2 decimals,
// kind 1, category 0.
TfrFormatWord TfrFormatWord::Decode(uint32_t word) {
  TfrFormatWord f;
  f.Separator = static_cast<char>(word & 0xFF);
  f.Decimals = static_cast<int>((word >> 8) & 0xFF);
  f.Kind = static_cast<int>((word >> 16) & 0xFF);
  f.Category = static_cast<int>((word >> 24) & 0x0F);
  return f;
}

// Each field is clamped to what its bits hold, so 300 decimals store as 255 and a negative kind as
// 0; Decode of the result gives back every field that was in range.
uint32_t TfrFormatWord::Encode() const {
  const auto clamp = [](int v, int hi) { return static_cast<uint32_t>(std::clamp(v, 0, hi)); };
  return clamp(Category, 15) << 24 | clamp(Kind, 255) << 16 | clamp(Decimals, 255) << 8 |
         static_cast<unsigned char>(Separator);
}

AnsiString FormatCategoryName(int category) {
  // Out-of-range numbers give an empty text instead of loading a neighbouring entry.
  if (category < 0 || category >= kFormatCategoryCount) return {};
  return LoadReportString(kFirstCategoryName + category);
}

AnsiString FormatKindName(int category, int kind) {
  if (category < 0 || category >= kFormatCategoryCount || kind < 0 || kind >= kFormatKindCount) return {};
  return LoadReportString(kFirstKindName + 5 * category + kind);
}

// Each of the three predefined tables has four patterns; a kind outside 0 to 3 gets an empty text.
AnsiString PredefinedDateFormat(int kind) {
  return kind >= 0 && kind < 4 ? LoadReportString(kFirstDateFormat + kind) : AnsiString();
}

AnsiString PredefinedTimeFormat(int kind) {
  return kind >= 0 && kind < 4 ? LoadReportString(kFirstTimeFormat + kind) : AnsiString();
}

AnsiString PredefinedBooleanFormat(int kind) {
  return kind >= 0 && kind < 4 ? LoadReportString(kFirstBooleanFormat + kind) : AnsiString();
}

AnsiString ApplyDisplayFormat(const Variant& value, uint32_t word, const AnsiString& format_text) {
  // Empty and null values show nothing, whatever the format.
  if (value.IsEmpty() || value.IsNull()) return {};
  const TfrFormatWord f = TfrFormatWord::Decode(word);
  if (value.VarType() == varString) {
    // Every text cell comes here: its text is taken once.
    AnsiString text = VarToStr(value);
    // An empty text, or one of only spaces and control characters, shows nothing; a text under any
    // other category is shown as it is, while one under a number, date, time or boolean category
    // goes on to the formatter.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) return {};
    const bool formatted = f.Category == fcNumber || f.Category == fcDate || f.Category == fcTime ||
                           f.Category == fcBoolean;
    if (!formatted) return text;
  }
  try {
    return FormatByWord(value, f, format_text);
  } catch (const std::exception&) {
    // A value the format cannot take shows as it is.
    return VarToStr(value);
  }
}

// Reads a suffix such as "N8.2", "N#,##0.00", "BNo;Yes" or "Ddd.mm.yyyy" into a word and format
// text; a leading digit means a number, so "8.2" is read as "N8.2". An unknown first letter leaves
// `word` as it was and keeps the whole text as the format.
void ParseInlineFormat(const AnsiString& suffix, uint32_t& word, AnsiString& format_text) {
  AnsiString t = suffix;
  if (!t.empty() && std::isdigit(static_cast<unsigned char>(t[0]))) t = "N" + t;
  const char first = t.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  if (first == 'N') {
    TfrFormatWord f;
    f.Category = fcNumber;
    // A digit after N selects the fixed kind 1 with a decimal count; anything else makes the rest
    // of the text a custom pattern.
    const bool fixed = t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]));
    f.Kind = fixed ? 1 : 0;
    f.Separator = FormatSettings().DecimalSeparator;
    size_t separator_at = AnsiString::npos;
    // Scans from the end for the last ',', '-' or '.', skipping the letter at 0; that character
    // becomes the word's separator and is rewritten as '.' in the text. Without one, the locale's
    // separator stays.
    for (size_t i = t.size(); i-- > 1;) {
      if (t[i] == ',' || t[i] == '-' || t[i] == '.') {
        separator_at = i;
        f.Separator = t[i];
        t[i] = '.';
        break;
      }
    }
    if (fixed) {
      // N8.2: the digits after the separator are the decimals, as many as
      // the word holds.
      int decimals = 0;
      // Trace "N8.2": the separator is at 2, so digits are read from 3 and Decimals is 2. "N8" has
      // no separator, the loop starts past the end and Decimals is 0. format_text keeps "N8.2",
      // which the fixed kind does not read.
      for (size_t i = separator_at == AnsiString::npos ? t.size() : separator_at + 1;
           i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i)
        decimals = std::min(decimals * 10 + (t[i] - '0'), 255);
      f.Decimals = decimals;
    } else {
      // "N#,##0.00" drops the N and becomes the custom pattern "#,##0.00" with '.' as separator.
      t.erase(0, 1);
      f.Kind = kCustomFormatKind;
    }
    word = f.Encode();
    format_text = t;
  } else if (first == 'B') {
    word = TfrFormatWord{fcBoolean, kCustomFormatKind, 0, '\0'}.Encode();
    format_text = t.substr(1);
  } else if (first == 'D' || first == 'T') {
    // 'T' also yields a date word, so its text reaches FormatDateTime through the custom date
    // branch.
    word = TfrFormatWord{fcDate, kCustomFormatKind, 0, '\0'}.Encode();
    format_text = t.substr(1);
  } else {
    format_text = t;
  }
}

// ---- The format dialog ---------------------------------------------------------

namespace {

// Numbered texts of the dialog's caption and its three labels.
constexpr int kTextForm = 53420;
constexpr int kTextLabel1 = 53422;
constexpr int kTextLabel2 = 53423;
constexpr int kTextLabel3 = 53424;

}  // namespace

// Builds a fixed-size dialog; the click and show handlers tie the lists to the edits, so showing
// the form is what loads Word and FormatText into the controls.
TfrFmtForm::TfrFmtForm(TComponent* owner) : TForm(owner) {
  SetName("frFmtForm");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(309);
  SetClientHeight(209);
  SetColor(clBtnFace);
  CatLB = PlaceControl(new TListBox(this), "CatLB", this, 4, 4, 97, 165);
  TypeLB = PlaceControl(new TListBox(this), "TypeLB", this, 104, 4, 201, 109);
  Label1 = PlaceControl(new TLabel(this), "Label1", this, 104, 120, 100, 13);
  DecEdit = PlaceControl(new TCustomMaskEdit(this), "DecEdit", this, 240, 116, 65, 21);
  Label2 = PlaceControl(new TLabel(this), "Label2", this, 104, 144, 100, 13);
  SplEdit = PlaceControl(new TCustomMaskEdit(this), "SplEdit", this, 240, 140, 65, 21);
  SplEdit->SetMaxLength(1);
  SplEdit->SetAutoSelect(true);
  Label3 = PlaceControl(new TLabel(this), "Label3", this, 4, 176, 60, 13);
  FormatEdit = PlaceControl(new TCustomMaskEdit(this), "FormatEdit", this, 64, 172, 241, 21);
  Button1 = PlaceControl(new TButton(this), "Button1", this, 152, 184, 75, 21);
  Button1->SetDefault(true);
  Button1->SetModalResult(mrOk);
  Button2 = PlaceControl(new TButton(this), "Button2", this, 232, 184, 75, 21);
  Button2->SetCancel(true);
  Button2->SetModalResult(mrCancel);
  CatLB->OnClick = [this](TComponent*) { CatLBClick(); };
  TypeLB->OnClick = [this](TComponent*) { TypeLBClick(); };
  OnCreate = [this](TComponent*) { FormCreate(); };
  OnShow = [this](TComponent*) { FormActivate(); };
}

void TfrFmtForm::FormCreate() {
  SetCaption(LoadReportString(kTextForm));
  Label1->SetCaption(LoadReportString(kTextLabel1));
  Label2->SetCaption(LoadReportString(kTextLabel2));
  Label3->SetCaption(LoadReportString(kTextLabel3));
  Button1->SetCaption(LoadReportString(kTextOk));
  Button2->SetCaption(LoadReportString(kTextCancel));
}

// Runs on show: rebuilds the category list, lets CatLBClick refill the kinds, then selects the row
// holding the stored kind, or row 0 when that kind has no row, so list order need not follow kind
// numbers.
void TfrFmtForm::FormActivate() {
  const TfrFormatWord f = TfrFormatWord::Decode(Word);
  CatLB->ClearItems();
  for (int c = 0; c < kFormatCategoryCount; ++c) CatLB->AddItem(FormatCategoryName(c));
  CatLB->SetItemIndex(f.Category);
  CatLBClick();
  const auto at = std::find(kinds_.begin(), kinds_.end(), f.Kind);
  TypeLB->SetItemIndex(at == kinds_.end() ? 0 : static_cast<int>(at - kinds_.begin()));
  TypeLBClick();
}

// kinds_ maps each TypeLB row to its kind number; kinds with an empty name get no row, so row 2
// may stand for kind 3. Each category change resets the selection to the first row.
void TfrFmtForm::CatLBClick() {
  const int category = CatLB->ItemIndex();
  TypeLB->ClearItems();
  kinds_.clear();
  for (int k = 0; k < kFormatKindCount; ++k) {
    const AnsiString name = FormatKindName(category, k);
    if (name.empty()) continue;
    TypeLB->AddItem(name);
    kinds_.push_back(k);
  }
  TypeLB->SetItemIndex(0);
  TypeLBClick();
}

void TfrFmtForm::TypeLBClick() {
  // Decimals and separator always come from the stored Word, not from the edits, so returning to
  // the number category shows the values from when the dialog opened; other categories blank and
  // disable these edits.
  const TfrFormatWord f = TfrFormatWord::Decode(Word);
  const bool number = CatLB->ItemIndex() == fcNumber;
  EnableControls({Label1, Label2, DecEdit, SplEdit}, number);
  DecEdit->SetText(number ? IntToStr(f.Decimals) : AnsiString());
  SplEdit->SetText(number ? AnsiString(1, f.Separator) : AnsiString());
  const int row = TypeLB->ItemIndex();
  // Only the custom kind enables the pattern edit, filled with the stored FormatText.
  const bool custom = row >= 0 && row < static_cast<int>(kinds_.size()) && kinds_[row] == kCustomFormatKind;
  EnableControls({Label3, FormatEdit}, custom);
  FormatEdit->SetText(custom ? FormatText : AnsiString());
}

void TfrFmtForm::SplEditEnter() { SplEdit->SelectAll(); }

// Reads the controls back: no selected category gives 0, a row outside kinds_ gives kind 0,
// non-numeric decimals give 0 and an empty separator gives ','. FormatText changes only while the
// pattern edit is enabled, so a predefined kind keeps the old text.
void TfrFmtForm::FormDeactivate() {
  TfrFormatWord f;
  f.Category = std::max(CatLB->ItemIndex(), 0);
  const int row = TypeLB->ItemIndex();
  f.Kind = row >= 0 && row < static_cast<int>(kinds_.size()) ? kinds_[row] : 0;
  f.Decimals = StrToIntDef(Trim(DecEdit->Text()), 0);
  const AnsiString separator = SplEdit->Text();
  f.Separator = separator.empty() ? ',' : separator[0];
  Word = f.Encode();
  if (FormatEdit->Enabled()) FormatText = FormatEdit->Text();
}

bool EditDisplayFormat(uint32_t& word, AnsiString& format_text) {
  // Word and FormatText must be set before ShowModal, since the show handler reads them. Cancel
  // returns false with both arguments unchanged; OK reads the controls through FormDeactivate
  // before copying back.
  auto form = std::make_unique<TfrFmtForm>(nullptr);
  form->AfterConstruction();
  form->Word = word;
  form->FormatText = format_text;
  if (form->ShowModal() != mrOk) return false;
  form->FormDeactivate();
  word = form->Word;
  format_text = form->FormatText;
  return true;
}
