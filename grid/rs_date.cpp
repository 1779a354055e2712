/*
 * Implements the date and time visions for grid cells and edits. TDateVision and TTimeVision share
 * TDateTimeVision's published properties, display-format choice, null handling and bounds. Each
 * vision turns field values into text, text back into a value, and a value into a field write. A
 * value is split into whole days and time of day with DaysOf and TimeOf, then joined again with
 * JoinDateAndTime, so a date edit can keep the stored time and a time edit the stored date.
 * TDateVision drops down one shared calendar form kept by a unit object, and TTimeVision's spin
 * button steps hours, minutes or seconds. The type and class descriptions are registered as the
 * unit loads.
 */
#include "grid/rs_date.h"

#include <utility>
#include <algorithm>
#include <cmath>

#include "toolkit/core/units.h"
#include "grid/rs_ctl.h"
#include "grid/rs_edit.h"
#include "grid/rs_str.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/forms.h"

// ---- Published types ---------------------------------------------------------------------

namespace {

// Converts between a day fraction and whole seconds in StepTime and ButtonClick.
constexpr int kSecondsPerDay = 24 * 60 * 60;

// The whole days of a date-time, toward zero (the date before the base date is negative).
double DaysOf(TDateTime value) { return std::trunc(value); }
// The time of day of a date-time, whatever the sign of its days.
double TimeOf(TDateTime value) { return std::fabs(value - std::trunc(value)); }

// A masked edit shows its literals over an empty value.
bool BlankText(const AnsiString& text) {
  // Any character other than a space or the current time or date separator means the text holds a
  // value.
  for (char c : text)
    if (c != ' ' && c != FormatSettings().TimeSeparator && c != FormatSettings().DateSeparator) return false;
  return true;
}

// An hours-only edit gives the hour alone, which the conversion reads as no time.
AnsiString WholeTimeText(const AnsiString& text, TvpTimeEditFormatKind kind) {
  // Blank text and the other edit kinds pass through unchanged; an hour alone gets the time
  // separator and 00 appended.
  if (BlankText(text) || kind != tefHh) return text;
  return text + AnsiString(1, FormatSettings().TimeSeparator) + "00";
}

// Shared by all three vision classes, so their common properties are published with the same names
// and defaults.
template <class V>
void PublishDateTimeVision(TPublisher<V>& p) {
  p.Ordinal("Alignment", TvpDefAlignmentType(), &V::Alignment, &V::SetAlignment).WithDefault(talDefault);
  PublishVisionImages(p);
  p.Boolean("EnableButton", &V::EnableButton, &V::SetEnableButton).WithDefault(true);
  p.Boolean("ComboBoxStyle", &V::ComboBoxStyle, &V::SetComboBoxStyle).WithDefault(false);
  p.String("EditMask", &V::EditMask, &V::SetEditMask);
  p.Object("DropDown", TVisionToolForm::StaticClassInfo(), &V::DropDown,
           [](V& o, TPersistent* v) { o.SetDropDown(dynamic_cast<TVisionToolForm*>(v)); });
  p.Boolean("EnableDropDown", &V::EnableDropDown, &V::SetEnableDropDown).WithDefault(true);
  p.String("DisplayFormat", &V::DisplayFormat, &V::SetDisplayFormat);
  p.Ordinal("DisplayFormatKind", TvpDisplayFormatKindType(), &V::DisplayFormatKind, &V::SetDisplayFormatKind)
      .WithDefault(dfkDefault);
  p.Boolean("Nullable", &V::Nullable, &V::SetNullable).WithDefault(true);
  PublishVisionEvents(p, "*");
  PublishEvents(p, "TfvGetDateValueEvent OnGetValue");
}

}  // namespace

// Each type description is built on the first call and returned by reference afterwards.
const TTypeInfo& TvpDisplayFormatKindType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TvpDisplayFormatKind", {"dfkDefault", "dfkShort", "dfkLong", "dfkCustom"});
  return t;
}

const TTypeInfo& TvpCalendarButtonsType() {
  static const TTypeInfo button =
      TTypeInfo::Enumeration("TvpCalendarButton", {"clbToday", "clbClear", "clbNoYearNavigator"});
  // The set type is built over the button enumeration, so a Buttons value is a set of those three
  // buttons.
  static const TTypeInfo t = TTypeInfo::SetOf("TvpCalendarButtons", button);
  return t;
}

const TTypeInfo& TvpTimeEditFormatKindType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TvpTimeEditFormatKind", {"tefDefault", "tefHhMmSs", "tefHhMm", "tefHh"});
  return t;
}

TDateTime JoinDateAndTime(double days, double time) {
  // The sign of days picks the direction: before the base date the days are negative, so the time
  // is subtracted to keep the same time of day. Example: days -2 and time 0.25 give -2.25; days 3
  // give 3.25.
  const double t = TimeOf(time);
  return days < 0 ? days - t : days + t;
}

const TClassInfo& TDateTimeVision::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TDateTimeVision>, "TDateTimeVision", &TToolFormVision::StaticClassInfo(),
                               [](TPublisher<TDateTimeVision>& p) { PublishDateTimeVision(p); });
  return info;
}

const TClassInfo& TDateVision::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TDateVision>, "TDateVision", &TDateTimeVision::StaticClassInfo(), [](TPublisher<TDateVision>& p) {
        using V = TDateVision;
        PublishDateTimeVision(p);
        p.Ordinal("DropDownOptions", TfvDropDownOptionsType(), &V::DropDownOptions, &V::SetDropDownOptions)
            .WithDefault(0);
        // The bounds are stored only when non-zero; zero is the value the range checks read as no
        // bound.
        p.Float("MinDate", &V::MinDate, &V::SetMinDate).StoredWhen([](const TPersistent& o) {
          return static_cast<const V&>(o).MinDate() != 0;
        });
        p.Float("MaxDate", &V::MaxDate, &V::SetMaxDate).StoredWhen([](const TPersistent& o) {
          return static_cast<const V&>(o).MaxDate() != 0;
        });
        p.Ordinal("Buttons", TvpCalendarButtonsType(), &V::Buttons, &V::SetButtons)
            .WithDefault(int64_t(TvpCalendarButtons{clbToday, clbClear}.Bits()));
        p.Boolean("SaveTime", &V::SaveTime, &V::SetSaveTime).WithDefault(true);
      });
  return info;
}

const TClassInfo& TTimeVision::StaticClassInfo() {
  static const TClassInfo info(
      kClassOf<TTimeVision>, "TTimeVision", &TDateTimeVision::StaticClassInfo(), [](TPublisher<TTimeVision>& p) {
        using V = TTimeVision;
        PublishDateTimeVision(p);
        p.Ordinal("ButtonStyle", TvpButtonStyleType(), &V::ButtonStyle, &V::SetButtonStyle).WithDefault(pbsSpin);
        p.Ordinal("EditFormatKind", TvpTimeEditFormatKindType(), &V::EditFormatKind, &V::SetEditFormatKind)
            .WithDefault(tefHhMm);
        p.Float("MinTime", &V::MinTime, &V::SetMinTime).StoredWhen([](const TPersistent& o) {
          return static_cast<const V&>(o).MinTime() != 0;
        });
        p.Float("MaxTime", &V::MaxTime, &V::SetMaxTime).StoredWhen([](const TPersistent& o) {
          return static_cast<const V&>(o).MaxTime() != 0;
        });
        p.Boolean("SaveDate", &V::SaveDate, &V::SetSaveDate).WithDefault(true);
      });
  return info;
}

// ---- TDateTimeVision ---------------------------------------------------------------------

TDateTimeVision::TDateTimeVision(TComponent* owner) : TToolFormVision(owner) { SetEnableButton(true); }

void TDateTimeVision::SetDisplayFormat(const AnsiString& value) {
  // Any assignment, even of the same text, switches the kind to dfkCustom before the equality
  // check, so setting a format always selects it.
  display_format_kind_ = dfkCustom;
  if (display_format_ == value) return;
  display_format_ = value;
  NotifyView();
}

void TDateTimeVision::SetDisplayFormatKind(TvpDisplayFormatKind value) {
  if (display_format_kind_ == value) return;
  display_format_kind_ = value;
  NotifyView();
}

void TDateTimeVision::SetLowBound(TDateTime value) {
  // Zero means no bound. A low bound set above the high bound pushes the high bound one day past
  // it. Example: high 10 and low set to 12 make high 13.
  if (value != 0 && high_bound_ != 0 && value > high_bound_) high_bound_ = value + 1;
  low_bound_ = value;
}

void TDateTimeVision::SetHighBound(TDateTime value) {
  // Mirrors SetLowBound. Example: low 10 and high set to 8 make low 7.
  if (value != 0 && low_bound_ != 0 && value < low_bound_) low_bound_ = value - 1;
  high_bound_ = value;
}

AnsiString TDateTimeVision::DisplayFormatOf(TgpFieldList& Fields, const AnsiString& short_format,
                                            const AnsiString& long_format) const {
  // A format on the field list wins over the kind; dfkDefault gives an empty string, which callers
  // treat as no format.
  if (!Fields.DisplayFormat().empty()) return Fields.DisplayFormat();
  switch (display_format_kind_) {
    case dfkShort: return short_format;
    case dfkLong: return long_format;
    case dfkCustom: return display_format_;
    default: return AnsiString();
  }
}

TDateTime TDateTimeVision::FieldsValue(TgpFieldList& Fields, bool& IsNull) {
  // A bound field decides null itself. Without a field, OnGetValue supplies the value and may
  // clear IsNull; with no handler the value is null.
  if (TField* field = Fields.Field()) {
    IsNull = field->HoldsNull();
    return IsNull ? 0 : field->GetDateTimeValue();
  }
  TDateTime value = 0;
  IsNull = !OnGetValue;
  if (OnGetValue) OnGetValue(this, Fields, value, IsNull);
  return value;
}

TDateTime TDateTimeVision::ParseText(const AnsiString& Text, bool& IsNull) const {
  IsNull = false;
  // Blank masked text is null when nullable_ is set; otherwise rsError is raised.
  if (BlankText(Text)) {
    if (!nullable_) rsError(SBlankDate);
    IsNull = true;
    return 0;
  }
  return StrToDateTime(Text);
}

void TDateTimeVision::CanShow(TgpFieldList& Fields, bool& Active) {
  TField* field = Fields.Field();
  // Active for a named field that is a TDateTimeField or not yet bound, and for any
  // TSQLTimeStampField whatever its name.
  Active = (!Fields.FieldName().empty() && (!field || dynamic_cast<TDateTimeField*>(field) != nullptr)) ||
           dynamic_cast<TSQLTimeStampField*>(field) != nullptr;
}

void TDateTimeVision::LoadEditValue(IvpVisionEdit& Edit) {
  TfvCurrentValue& value = Edit.CurrentValue();
  // The value is reset and typed as date-time before loading; Changed and TextModified are cleared
  // afterwards, so the loaded value counts as unmodified.
  value.Clear();
  value.SetDataType(ftDateTime);
  if (TField* field = Edit.EditFields().Field()) {
    value.Assign(field);
  } else {
    bool is_null = false;
    const TDateTime v = FieldsValue(Edit.EditFields(), is_null);
    if (!is_null) value.SetAsDateTime(v);
  }
  value.Changed = false;
  value.TextModified = false;
}

// ---- TDateVision -------------------------------------------------------------------------

TDateVision::TDateVision(TComponent* owner) : TDateTimeVision(owner) {}

// Only the whole days of a bound are kept, so a MinDate carrying a time still admits that whole
// day.
void TDateVision::SetMinDate(TDateTime value) { SetLowBound(DaysOf(value)); }
void TDateVision::SetMaxDate(TDateTime value) { SetHighBound(DaysOf(value)); }

void TDateVision::GetText(TgpFieldList& Fields, bool DisplayText, AnsiString& Text) {
  const TFormatSettings& fs = FormatSettings();
  // Edit text (DisplayText false) starts with no format.
  AnsiString format = DisplayText ? DisplayFormatOf(Fields, fs.ShortDateFormat, fs.LongDateFormat) : AnsiString();
  TField* field = Fields.Field();
  bool is_null = false;
  const TDateTime value = FieldsValue(Fields, is_null);
  Text.clear();
  // Without a field, the short date format is the fallback. With a field and a format, a zero date
  // shows as empty. With a field and no format, display text comes from the field and edit text
  // from the whole days alone.
  if (!field) {
    if (format.empty()) format = fs.ShortDateFormat;
    if (!is_null) Text = FormatDateTime(format, value);
  } else if (!format.empty()) {
    if (!is_null && value != 0) Text = FormatDateTime(format, value);
  } else if (DisplayText) {
    Text = field->FormatForDisplay(true);
  } else if (!is_null) {
    Text = FormatDateTime("c", DaysOf(value));
  }
}

void TDateVision::TextToValue(IvpVisionEdit& Edit, TvpUniValue& Value, bool&) {
  const AnsiString text = Edit.EditText();
  bool is_null = false;
  const TDateTime value = ParseText(text, is_null);
  if (is_null) {
    Value.Clear();
    return;
  }
  // The check compares whole days, so any time on the MaxDate day still passes; zero bounds are
  // skipped.
  if (MinDate() != 0 && MinDate() > DaysOf(value)) rsErrorFmt(SOutOfRangeMin, {text, DateToStr(MinDate())});
  if (MaxDate() != 0 && MaxDate() < DaysOf(value)) rsErrorFmt(SOutOfRangeMax, {text, DateToStr(MaxDate())});
  Value.SetAsDateTime(value);
}

bool TDateVision::PostValue(TgpFieldList& Fields, const TvpUniValue& Value) {
  TField* field = Fields.Field();
  if (!field) return false;
  if (Value.IsNull()) {
    field->ClearValue();
    return true;
  }
  const double days = DaysOf(Value.AsDateTime());
  // With SaveTime, the field's current time of day is kept under the new days; when it is off or
  // the field is null, the time becomes zero.
  const double time = save_time_ && !field->HoldsNull() ? field->GetDateTimeValue() : 0;
  field->SetDateTimeValue(JoinDateAndTime(days, time));
  return true;
}

// ---- The calendar drop-down --------------------------------------------------------------

namespace {

// The shared calendar drop-down. Opened copies the edit's vision settings and value into the
// calendar. Each change made while listening_ is set writes the date back through PutIntoEdit.
class TvpCalendarForm : public TVisionToolForm {
 public:
  // Owned by the application, so that it goes before the windowing does.
  TvpCalendarForm() : TVisionToolForm(Application) {
    SetName("vtfCalendar");
    SetOptions(TvtfOptions{tfoFocusable, tfoFixedWidth, tfoFixedHeight});
    calendar_ = new TProdiCalendar(this);
    calendar_->SetName("calCalendar");
    calendar_->SetParent(this);
    SetActiveControl(calendar_);
    calendar_->OnChange = [this](TComponent*) {
      // listening_ stays false until Opened finishes, so the dates Opened sets are not written
      // back into the edit.
      if (!listening_) return;
      SetChanged(true);
      PutIntoEdit();
    };
    calendar_->OnPickup = [this](TComponent*) {
      if (listening_) Close(true, calendar_->NullDate());
    };
    OnShow = [this](TComponent*) { Opened(); };
    OnPostChanges = [this](TComponent*) { PutIntoEdit(); };
    // After closing, calendar events no longer reach the edit.
    OnClose = [this](TComponent*) { listening_ = false; };
    OnActivate = [this](TComponent*) { calendar_->SetFocus(); };
    SetBounds(0, 0, calendar_->Width(), calendar_->Height());
  }
  ~TvpCalendarForm() override;

  TProdiCalendar& Calendar() { return *calendar_; }

 private:
  void Opened() {
    listening_ = false;
    TDBProdiEdit* edit = Edit();
    auto* vision = dynamic_cast<TDateVision*>(edit ? edit->EffectiveVision() : nullptr);
    if (vision) {
      const TvpCalendarButtons b = vision->Buttons();
      calendar_->SetShowTodayButton(b.Contains(clbToday));
      calendar_->SetShowClearButton(b.Contains(clbClear));
      calendar_->SetShowYearNavigator(!b.Contains(clbNoYearNavigator));
      calendar_->SetDisableClearButton(!vision->Nullable());
      // The bounds are reset to zero first, then set from the vision, where zero means no bound.
      calendar_->SetMinDate(0);
      calendar_->SetMaxDate(0);
      calendar_->SetMinDate(vision->MinDate());
      calendar_->SetMaxDate(vision->MaxDate());
    }
    if (edit) {
      // The data set enters editing now: its change of state later would
      // reload the edit and close the calendar at the first pick.
      edit->EditFields().StartEdit(false);
      const TfvCurrentValue& value = edit->CurrentValue();
      if (value.IsNull()) {
        // A null value opens the calendar on today's date, flagged as null.
        calendar_->SetDate(::Date());
        calendar_->SetNullDate(true);
      } else {
        calendar_->SetDate(value.AsDateTime());
      }
    }
    SetBounds(Left(), Top(), calendar_->Width(), calendar_->Height());
    listening_ = true;
  }

  // The calendar's date (or none) becomes the edit's value.
  void PutIntoEdit() {
    TDBProdiEdit* edit = Edit();
    if (!edit) return;
    const bool null = calendar_->NullDate();
    const TDateTime date = calendar_->Date();
    // If the edit rejects the text, its current value is left as it was.
    if (!edit->SetValueText(null ? AnsiString() : FormatDateTime("c", date), false)) return;
    TfvCurrentValue& value = edit->CurrentValue();
    if (null)
      value.Clear();
    else
      value.SetAsDateTime(date);
    // Marked changed so that the edit treats the picked date as a user edit.
    value.Changed = true;
  }

  TProdiCalendar* calendar_ = nullptr;
  bool listening_ = false;
};

using CalendarUnit = TUnitObject<TvpCalendarForm>;

TvpCalendarForm::~TvpCalendarForm() {
  CalendarUnit::Forget(this);
}

}  // namespace

// Every date vision shares the one calendar form that the unit object keeps under "rs_date".
TVisionToolForm* TDateVision::CalendarForm() { return &CalendarUnit::Get("rs_date"); }

TProdiCalendar& TDateVision::Calendar() { return static_cast<TvpCalendarForm*>(CalendarForm())->Calendar(); }

TVisionToolForm* TDateVision::GetDefaultDropDown() { return CalendarForm(); }

// Frees the shared calendar form through its unit object.
void FreeDateDefaults() { CalendarUnit::Free(); }

// ---- TTimeVision -------------------------------------------------------------------------

TTimeVision::TTimeVision(TComponent* owner) : TDateTimeVision(owner) { SetButtonStyle(pbsSpin); }

// Only the time of day of a bound is kept; its date part is dropped.
void TTimeVision::SetMinTime(TDateTime value) { SetLowBound(TimeOf(value)); }
void TTimeVision::SetMaxTime(TDateTime value) { SetHighBound(TimeOf(value)); }

AnsiString TTimeVision::EditFormat() const {
  switch (edit_format_kind_) {
    case tefHhMmSs: return "hh:mm:ss";
    case tefHhMm: return "hh:mm";
    case tefHh: return "hh";
    default: return AnsiString();
  }
}

void TTimeVision::GetText(TgpFieldList& Fields, bool DisplayText, AnsiString& Text) {
  const TFormatSettings& fs = FormatSettings();
  // Edit text uses the fixed format of EditFormatKind, which is empty for tefDefault.
  AnsiString format = DisplayText ? DisplayFormatOf(Fields, fs.ShortTimeFormat, fs.LongTimeFormat) : EditFormat();
  TField* field = Fields.Field();
  bool is_null = false;
  const TDateTime value = FieldsValue(Fields, is_null);
  Text.clear();
  if (is_null) return;
  // A format is applied to the whole value: one that holds a date shows the
  // stored date, not the base date.
  if (!field) {
    Text = FormatDateTime(format.empty() ? fs.ShortTimeFormat : format, value);
  } else if (!format.empty()) {
    Text = FormatDateTime(format, value);
  } else if (DisplayText) {
    Text = field->FormatForDisplay(true);
  } else {
    // Edit text with no format shows only the time of day.
    Text = FormatDateTime("tt", TimeOf(value));
  }
}

// The mask for each kind is set first; the base vision then handles the mask after it.
void TTimeVision::GetEditMask(TgpFieldList& Fields, AnsiString& Mask) {
  switch (edit_format_kind_) {
    case tefHhMmSs: Mask = "!99:99:99;1;0"; break;
    case tefHhMm: Mask = "!99:99;1;0"; break;
    case tefHh: Mask = "!99;1;0"; break;
    default: break;
  }
  TDateTimeVision::GetEditMask(Fields, Mask);
}

void TTimeVision::TextToValue(IvpVisionEdit& Edit, TvpUniValue& Value, bool&) {
  bool is_null = false;
  // The text is completed for hours-only edits before parsing; the range messages quote the text
  // as typed.
  const TDateTime value = ParseText(WholeTimeText(Edit.EditText(), edit_format_kind_), is_null);
  if (is_null) {
    Value.Clear();
    return;
  }
  const double time = TimeOf(value);
  // Compared by time of day only, so a value carrying a date is checked on its time; zero bounds
  // are skipped.
  if (MinTime() != 0 && MinTime() > time) rsErrorFmt(SOutOfRangeMin, {Edit.EditText(), TimeToStr(MinTime())});
  if (MaxTime() != 0 && MaxTime() < time) rsErrorFmt(SOutOfRangeMax, {Edit.EditText(), TimeToStr(MaxTime())});
  Value.SetAsDateTime(value);
}

bool TTimeVision::PostValue(TgpFieldList& Fields, const TvpUniValue& Value) {
  TField* field = Fields.Field();
  if (!field) return false;
  if (Value.IsNull()) {
    field->ClearValue();
    return true;
  }
  // The stored date keeps its side of the base date, as the date vision keeps it.
  const double days = save_date_ && !field->HoldsNull() ? DaysOf(field->GetDateTimeValue()) : 0;
  // JoinDateAndTime keeps only the time of day of the edited value, so any date part it carries is
  // dropped.
  field->SetDateTimeValue(JoinDateAndTime(days, Value.AsDateTime()));
  return true;
}

bool TTimeVision::StepTime(int& x, int caret, bool up, int& part) const {
  // The caret picks the part: positions up to 2 step the hours, 3 to 5 the minutes and later ones
  // the seconds, by 3600, 60 or 1 seconds.
  part = caret <= 2 ? 0 : caret > 5 ? 2 : 1;
  const int step = part == 0 ? 3600 : part == 1 ? 60 : 1;
  const int low = int(std::lround(MinTime() * kSecondsPerDay));
  // Bounds are in whole seconds; without MaxTime the top is 86399, the last second of the day.
  const int high = MaxTime() != 0 ? int(std::lround(MaxTime() * kSecondsPerDay)) : kSecondsPerDay - 1;
  const int old = x;
  // Going up from below the low bound jumps to it; otherwise the step is added, never past high,
  // and going down mirrors this. Example: x 28800, caret 4 and up give 28860.
  if (up)
    x = x < low ? low : std::min(x + step, high);
  else
    x = x > high ? high : std::max(x - step, low);
  return x != old;
}

void TTimeVision::ButtonClick(IvpVisionEdit& Edit) {
  TDateTimeVision::ButtonClick(Edit);
  // Only spin buttons with a fixed edit format step the time.
  if (ButtonStyle() != pbsSpin || edit_format_kind_ == tefDefault) return;
  bool up = false;
  switch (ButtonClickKind()) {
    case bckClick:
    // A click or the toggle key steps up; the spin-down kinds step down; any other kind does
    // nothing.
    case bckKeyToggle: up = true; break;
    case bckSpinDown:
    case bckKeySpinDown: break;
    default: return;
  }
  auto* edit = dynamic_cast<TDBProdiEdit*>(&Edit);
  const AnsiString text = WholeTimeText(Edit.EditText(), edit_format_kind_);
  // Blank text starts from midnight; the modulo turns a value rounded up to a full day back into
  // 0.
  int x = BlankText(text) ? 0 : int(std::lround(TimeOf(StrToTime(text)) * kSecondsPerDay)) % kSecondsPerDay;
  int part = 0;
  // Without a TDBProdiEdit the caret counts as 0, so the hours are stepped; nothing more happens
  // when the value is already at its bound.
  if (!StepTime(x, edit ? edit->SelStart() : 0, up, part)) return;
  const AnsiString stepped = FormatDateTime(EditFormat(), double(x) / kSecondsPerDay);
  if (edit) {
    if (!edit->SetValueText(stepped, false)) return;
    // The stepped part is selected: part times 3 is its start in the hh:mm:ss layout, and 2 is its
    // length.
    edit->SetSelStart(part * 3);
    edit->SetSelLength(2);
    return;
  }
  // Other edits get the text directly and are flagged as typed.
  Edit.SetEditText(stepped);
  Edit.CurrentValue().TextModified = true;
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
const bool kRsDateClassesRegistered = RegisterClasses({&TDateTimeVision::StaticClassInfo(),
    &TDateVision::StaticClassInfo(), &TTimeVision::StaticClassInfo()});
}  // namespace
