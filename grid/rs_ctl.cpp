/*
 * Implements a month calendar control and the year editor that floats over its year label. The
 * calendar keeps the chosen day as a whole day number in date_: each setter ends in RebuildView,
 * which fills the 42 day cells of the shown month and decides what is enabled, and Paint draws
 * that state into a bitmap. A left press on the day cells starts tracking, which moves date_
 * without a rebuild until the release commits or restores it. A press on a month arrow moves at
 * once and then repeats on a timer. One TvpYearEditor serves every calendar: it reads and spins
 * the year through a TObjDataSet whose source is the single TvpYearNaviObj, and that navigator
 * forwards Year to whichever calendar Attach last gave it.
 */
#include "grid/rs_ctl.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "grid/rs_ods.h"
#include "grid/rs_str.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/gfx/drawtext.h"
#include "toolkit/gfx/edges.h"
#include "toolkit/ui/focus.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/publish.h"

namespace {

// The one year editor shared by all calendars. The editor's destructor sets it back to nullptr,
// and YearEditor replaces it once its window is gone.
TvpYearEditor* g_year_editor = nullptr;

// Drops the time of day. Floor rather than truncation, so a negative value also goes to the day at
// or before it: 45000.75 becomes 45000.
int DayNumber(TDateTime value) { return int(std::floor(value)); }

// The same year and month with day 1: any day in March gives 1 March.
TDateTime FirstOfMonth(TDateTime value) {
  int y, m, d;
  DecodeDate(value, y, m, d);
  return EncodeDate(y, m, 1);
}

}  // namespace

// ---- Year navigation ---------------------------------------------------------------

const TClassInfo& TvpYearNaviObj::StaticClassInfo() {
  // Publishes a single Integer property, Year, which the editor's data set shows as its "year"
  // field.
  static const TClassInfo info(kClassOf<TvpYearNaviObj>, "TvpYearNaviObj", &TPersistent::StaticClassInfo(),
                               [](TPublisher<TvpYearNaviObj>& p) {
                                 p.Integer("Year", &TvpYearNaviObj::Year, &TvpYearNaviObj::SetYear);
                               });
  return info;
}

// 0 while no calendar is attached.
int TvpYearNaviObj::Year() const { return calendar_ ? calendar_->Year() : 0; }

void TvpYearNaviObj::SetYear(int value) {
  // With no calendar, or when the year does not change, nothing is set and OnChange does not fire.
  if (!calendar_ || value == calendar_->Year()) return;
  // Spinning the year from 29 February lands on the last day of February of a
  // common year rather than refusing the year the user asked for.
  const int day = std::min(calendar_->Day(), DaysInMonth(value, calendar_->Month()));
  // Example: 29 February 2024 spun to 2023 gives DaysInMonth(2023, 2) = 28, so the date becomes 28
  // February 2023. SetDate rebuilds the calendar's page, then DoChange fires its OnChange as a
  // user edit would.
  calendar_->SetDate(EncodeDate(value, calendar_->Month(), day));
  calendar_->DoChange();
}

void TvpYearNaviObj::Spin(bool upper) {
  // Without a calendar Year() is 0, so year is ±1, and the check below returns anyway.
  const int year = Year() + (upper ? 1 : -1);
  // The spin stops at the calendar's first and last years instead of
  // raising the date error at every further press.
  if (!calendar_ || year < 1 || year > 9999) return;
  SetYear(year);
}

// Calendars owned by the application outlive the program's statics (the
// application's components go in its destructor at exit), and each asks the
// navigator whether it still points at it: the navigator is never destroyed.
TvpYearNaviObj& YearNavigator() {
  // Allocated once on first use and never deleted, so a calendar destroyed late can still compare
  // itself against it.
  static TvpYearNaviObj* const navigator = new TvpYearNaviObj;
  return *navigator;
}

// ---- Year editor ----------------------------------------------------------------------

TvpYearEditor::TvpYearEditor(TComponent* owner)
    : TDBProdiEdit(owner),
      data_set_(new TObjDataSet(this)),
      data_source_(new TDataSource(this)),
      spin_vision_(new TLiteVision(this)) {
  // The data set, source and vision are parts of the editor and are not stored as separate
  // components.
  for (TComponent* part : std::initializer_list<TComponent*>{data_set_, data_source_, spin_vision_})
    part->SetSubComponent(true);
  data_set_->SetUseEditBuffer(false);
  // The field always reads the navigator, so what it shows depends only on which calendar the
  // navigator was last given.
  data_set_->SetSource(&YearNavigator());
  data_source_->SetDataSet(data_set_);
  data_set_->Activate();
  spin_vision_->SetButtonStyle(pbsSpin);
  spin_vision_->SetEnableButton(true);
  spin_vision_->SetEditReadOnly(true);
  // One handler for both halves of the spin button; SpinClick asks the vision which half, or which
  // key, caused the click.
  spin_vision_->OnButtonClick = [this](TvpFieldVision*, TgpFieldList&) { SpinClick(); };
  // Hidden and without a parent until Attach places it over a calendar.
  SetVisible(false);
  SetVision(spin_vision_);
  SetDataSource(data_source_);
  SetDataField("year");
  SetBorderStyle(bsSoft);
  SetColor(clBtnFace);
  // A default size only; Attach sets the real bounds from the calendar's year label.
  SetBounds(0, 0, 46, 20);
}

TvpYearEditor::~TvpYearEditor() {
  // Clears the global pointer so that YearEditor builds a new editor instead of returning this one
  // after it is gone.
  if (g_year_editor == this) g_year_editor = nullptr;
  // The navigator is released only while it still points at this editor's calendar, because
  // another calendar may have taken it since.
  if (calendar_ != nullptr && YearNavigator().Calendar() == calendar_) YearNavigator().SetCalendar(nullptr);
  // Unbinds the data source and vision before the owned parts are destroyed with the editor.
  SetDataSource(nullptr);
  SetVision(nullptr);
}

void TvpYearEditor::Attach(TProdiCalendar* calendar) {
  // Moving from one calendar to another releases the first calendar before taking the new one.
  if (calendar_ != nullptr && calendar_ != calendar) Detach();
  calendar_ = calendar;
  YearNavigator().SetCalendar(calendar);
  // An edit left pending on the data set is discarded so that Reload shows the new calendar's year
  // and not the typed text.
  if (data_set_->CurrentMode() == dsEdit || data_set_->CurrentMode() == dsInsert) data_set_->DiscardChanges();
  data_set_->Reload();
  // The label rectangle is in the calendar's coordinates inside its border, so the inset is added
  // below.
  const TRect label = calendar->HeaderPartRect(TProdiCalendar::hpYearLabel);
  const int inset = calendar->BorderInset();
  Canvas().Font().Assign(Font());
  // At least 20 pixels: the height of four digits plus the editor's own border on both sides.
  const int height = std::max(20, Canvas().TextHeight("9999") + 2 * BorderClientInset(BorderStyle()));
  SetParent(calendar);
  // The editor is centred vertically on the label and starts one pixel right of it. Example: label
  // top 4, bottom 20, height 20 gives (24 - 20) / 2 = 2, plus the inset.
  SetBounds(inset + label.Left + 1, inset + (label.Top + label.Bottom - height) / 2,
            label.Right - label.Left - 1, height);
  SetVisible(true);
  // Taking the focus matters: DoExit detaches the editor once the focus moves to another control.
  SetFocus();
}

void TvpYearEditor::Detach() {
  // As in the destructor, the navigator is released only if it still points at the calendar this
  // editor served.
  if (calendar_ != nullptr && YearNavigator().Calendar() == calendar_) YearNavigator().SetCalendar(nullptr);
  calendar_ = nullptr;
  SetVisible(false);
  // With no parent, the editor leaves the calendar's window until the next Attach.
  SetParent(nullptr);
}

void TvpYearEditor::SpinClick() {
  const TfvButtonClickKind kind = spin_vision_->ButtonClickKind();
  // The spin-down kinds, from the button or from a key, go one year back; every other click kind
  // goes one year forward.
  YearNavigator().Spin(kind != bckSpinDown && kind != bckKeySpinDown);
  // The year changed behind the data set, so it is read again and the new text is selected.
  data_set_->Reload();
  SelectAll();
}

void TvpYearEditor::DoExit() {
  TDBProdiEdit::DoExit();
  // Another control of the window took the focus (a press anywhere else on
  // the calendar does): the editor's work is done.
  const TControl* focus = FocusedControl();
  // The editor detaches only when the focus moved to another control on the same form; focus going
  // to another form, or to no control, leaves it on the calendar.
  if (calendar_ != nullptr && focus != nullptr && focus != this && focus->ParentForm() == ParentForm()) Detach();
}

TvpYearEditor* YearEditor() {
  // A form deleted outright takes the windows inside it along, the editor's
  // too while it stood on one of its calendars: that editor is replaced.
  if (g_year_editor != nullptr && g_year_editor->Widget() == nullptr) {
    TvpYearEditor* gone = g_year_editor;
    gone->Detach();
    g_year_editor = nullptr;
    gone->Free();
  }
  // Owned by the application, so no calendar frees it along with its children.
  if (g_year_editor == nullptr) g_year_editor = new TvpYearEditor(Application);
  return g_year_editor;
}

// ---- Calendar ---------------------------------------------------------------------

bool TProdiCalendar::NavRepeatDue(int n) {
  // The thresholds are 650 ms, 4 s and 6 s in 30 ms ticks.
  if (n >= 22 && n <= 133) return n % 3 == 0;
  // Example: ticks 22, 25 and 28 repeat and 23, 24 do not; from tick 134 every second tick
  // repeats, and from tick 201 every tick does. In times: 22 × 30 = 660 ms, 134 × 30 = 4020 ms,
  // 201 × 30 = 6030 ms.
  if (n >= 134 && n <= 200) return n % 2 == 0;
  // Ticks 0 to 21 never repeat, so a short click moves one month only.
  return n > 200;
}

const TClassInfo& TProdiCalendar::StaticClassInfo() {
  using C = TProdiCalendar;
  static const TClassInfo info(kClassOf<C>, "TProdiCalendar", &TComponent::StaticClassInfo(), [](TPublisher<C>& p) {
    // The defaults given here match what the constructor sets: clWindow, TabStop on and the Today
    // button shown.
    PublishControlProperty(p, "Color").WithDefault(clWindow);
    PublishControlProperties(p, "Font Enabled Visible TabOrder");
    PublishControlProperty(p, "TabStop").WithDefault(1);
    PublishControlProperties(p, "PopupMenu Anchors Constraints DragCursor DragKind DragMode");
    p.Ordinal("BorderStyle", TvpBorderStyleType(), &C::BorderStyle, &C::SetBorderStyle).WithDefault(bs3D);
    // Today at creation, so always written: a form read on another day keeps its date.
    p.Float("Date", TypeInfoTDate(), &C::Date, &C::SetDate);
    // NullDate hides the selection but keeps date_, so clearing the flag shows the old day again.
    p.Boolean("NullDate", &C::NullDate, &C::SetNullDate).WithDefault(0);
    // 0 is no bound.
    p.Float("MinDate", TypeInfoTDate(), &C::MinDate, &C::SetMinDate).StoredWhen([](const TPersistent& o) {
      return static_cast<const C&>(o).MinDate() != 0;
    });
    p.Float("MaxDate", TypeInfoTDate(), &C::MaxDate, &C::SetMaxDate).StoredWhen([](const TPersistent& o) {
      return static_cast<const C&>(o).MaxDate() != 0;
    });
    p.Boolean("ShowTodayButton", &C::ShowTodayButton, &C::SetShowTodayButton).WithDefault(1);
    p.Boolean("ShowClearButton", &C::ShowClearButton, &C::SetShowClearButton).WithDefault(0);
    p.Boolean("ShowYearNavigator", &C::ShowYearNavigator, &C::SetShowYearNavigator).WithDefault(1);
    p.Boolean("DisableClearButton", &C::DisableClearButton, &C::SetDisableClearButton).WithDefault(0);
    // PublishEvents is given an event type name first, then the events of that type.
    PublishEvents(p, "TNotifyEvent OnChange OnPickup OnEnter OnExit OnClick OnDblClick");
    PublishEvents(p, "TKeyEvent OnKeyDown OnKeyUp");
    PublishEvents(p, "TKeyPressEvent OnKeyPress");
    PublishEvents(p, "TMouseEvent OnMouseDown OnMouseUp");
    PublishEvents(p, "TMouseMoveEvent OnMouseMove");
  });
  return info;
}

TProdiCalendar::TProdiCalendar(TComponent* owner) : TCustomControl(owner) {
  SetColor(clWindow);
  SetTabStop(true);
  // Set directly rather than through SetDate, because RebuildView indexes the month menu's items
  // and the menu does not exist yet.
  date_ = DayNumber(::Date());
  month_menu_ = new TPopupMenu(this);
  month_menu_->SetSubComponent(true);
  for (int m = 1; m <= 12; ++m) {
    auto* item = new TMenuItem(month_menu_);
    // One menu item per month, in calendar order, so item m - 1 is month m; RebuildView relies on
    // that.
    item->SetCaption(FormatSettings().LongMonthNames[size_t(m - 1)]);
    item->OnClick = [this, m](TComponent*) {
      // Moves by the difference in months. Example: month 3 and item 11 gives +8. MoveMonths
      // passes the result through MoveTo, so the bounds still clamp it.
      MoveMonths(m - Month());
      SetFocus();
      DoChange();
    };
    month_menu_->Items().Add(item);
  }
  // ShowButton already runs UpdateMetrics and RebuildView; the calls below run them again with the
  // final state.
  SetShowTodayButton(true);
  UpdateMetrics();
  RebuildView();
}

TProdiCalendar::~TProdiCalendar() {
  // Stops any arrow repeat still running so that no tick arrives for a destroyed control.
  KillTimer(kNavTimer);
  // The shared editor is not ours to free with our children.
  if (g_year_editor != nullptr && g_year_editor->Calendar() == this) g_year_editor->Detach();
  // The navigator must not keep pointing at a destroyed calendar.
  if (YearNavigator().Calendar() == this) YearNavigator().SetCalendar(nullptr);
}

// ---- Properties ----------------------------------------------------------------

int TProdiCalendar::EffectiveMinDate() const { return min_date_ != 0 ? DayNumber(min_date_) : kNoMinDate; }
// Same rule as the minimum: 0 means no bound and gives kNoMaxDate; any other value becomes a whole
// day.
int TProdiCalendar::EffectiveMaxDate() const { return max_date_ != 0 ? DayNumber(max_date_) : kNoMaxDate; }

// The thickness of the frame on each side; every inner coordinate is offset by it.
int TProdiCalendar::BorderInset() const { return BorderFrameInset(border_style_); }

void TProdiCalendar::SetBorderStyle(TvpBorderStyle value) {
  if (value == border_style_) return;
  border_style_ = value;
  PlaceButtons();
  // SetBounds ignores the width and height passed, so this call recomputes the size for the new
  // frame.
  SetBounds(Left(), Top(), Width(), Height());
  Invalidate();
}

void TProdiCalendar::SetDate(TDateTime value) {
  const TDateTime day = DayNumber(value);
  // Setting any date on a null calendar, even the same day, clears the null state and rebuilds.
  if (day == date_ && !null_date_) return;
  date_ = day;
  null_date_ = false;
  RebuildView();
}

// Only the null flag changes; date_ stays, and RebuildView updates the clear button and repaints.
void TProdiCalendar::SetNullDate(bool value) {
  if (value == null_date_) return;
  null_date_ = value;
  RebuildView();
}

void TProdiCalendar::SetMinDate(TDateTime value) {
  value = DayNumber(value);
  // A minimum past the current maximum pushes the maximum one day past it. Example: maximum 100
  // and new minimum 200 give a maximum of 201.
  if (value != 0 && value > EffectiveMaxDate()) max_date_ = value + 1;
  if (value == min_date_) return;
  min_date_ = value;
  RebuildView();
}

void TProdiCalendar::SetMaxDate(TDateTime value) {
  value = DayNumber(value);
  // The mirror rule: a maximum below the minimum pulls the minimum one day before it.
  if (value != 0 && value < EffectiveMinDate()) min_date_ = value - 1;
  if (value == max_date_) return;
  max_date_ = value;
  RebuildView();
}

void TProdiCalendar::SetShowTodayButton(bool value) {
  // The caption comes from the string resource SToday; the click goes to TodayClick.
  ShowButton(today_button_, value, SToday, [this] { TodayClick(); });
}

void TProdiCalendar::SetShowClearButton(bool value) {
  ShowButton(clear_button_, value, SClear, [this] { ClearClick(); });
}

void TProdiCalendar::ShowButton(TButton*& button, bool value, int caption, std::function<void()> click) {
  // Asking for the state the button is already in does nothing.
  if (value == (button != nullptr)) return;
  if (value) {
    button = new TButton(this);
    button->SetSubComponent(true);
    button->SetCaption(rsLoadStr(caption));
    button->OnClick = [click](TComponent*) { click(); };
    button->SetParent(this);
  } else {
    // The button is deleted outright and the pointer cleared, since UpdateMetrics and PaintTo test
    // it for null.
    delete button;
    button = nullptr;
  }
  // The button row adds button_height_ + 3 to the needed height, so the control resizes before the
  // page is rebuilt.
  UpdateMetrics();
  RebuildView();
}

void TProdiCalendar::SetShowYearNavigator(bool value) {
  // The year editor is not detached here; the flag only decides whether a later press on the year
  // label opens it.
  if (value == show_year_navigator_) return;
  show_year_navigator_ = value;
  RebuildView();
  UpdateMetrics();
}

void TProdiCalendar::SetDisableClearButton(bool value) {
  disable_clear_button_ = value;
  // The same rule RebuildView applies: enabled only while a date shows and clearing is allowed.
  if (clear_button_) clear_button_->SetEnabled(!null_date_ && !disable_clear_button_);
}

int TProdiCalendar::Year() const {
  int y, m, d;
  DecodeDate(date_, y, m, d);
  return y;
}
int TProdiCalendar::Month() const {
  int y, m, d;
  DecodeDate(date_, y, m, d);
  return m;
}
int TProdiCalendar::Day() const {
  int y, m, d;
  DecodeDate(date_, y, m, d);
  return d;
}
// The other two parts are kept as they are, so the day must exist in the target month: EncodeDate
// must accept the combination.
void TProdiCalendar::SetYear(int value) { SetDate(EncodeDate(value, Month(), Day())); }
void TProdiCalendar::SetMonth(int value) { SetDate(EncodeDate(Year(), value, Day())); }
void TProdiCalendar::SetDay(int value) { SetDate(EncodeDate(Year(), Month(), value)); }

// ---- Metrics and layout -----------------------------------------------------------

void TProdiCalendar::ChangeScale(int numerator, int denominator) {
  // Factors that are zero or negative are ignored. Example: a button width of 16 scaled by 120 /
  // 96 becomes 20, and the metrics are then recomputed.
  if (numerator <= 0 || denominator <= 0) return;
  button_height_ = MulDiv(button_height_, numerator, denominator);
  button_width_ = MulDiv(button_width_, numerator, denominator);
  UpdateMetrics();
}

void TProdiCalendar::FontChanged() {
  TCustomControl::FontChanged();
  // Cell sizes depend on the font, so any font change re-measures and resizes the control.
  UpdateMetrics();
}

void TProdiCalendar::UpdateMetrics() {
  const int first_day = FirstDayOfWeek();
  for (int i = 0; i < 7; ++i) {
    // Example: with first_day 2, column 0 is (0 + 1) % 7 = 1, Monday, and column 6 is (6 + 1) % 7
    // = 0, Sunday.
    const int weekday = (i + first_day - 1) % 7;  // 0 = Sunday
    const AnsiString& name = FormatSettings().LongDayNames[size_t(weekday)];
    // Each weekday heading is the upper-cased first letter of the long day name; an empty name
    // stays empty.
    weekday_texts_[size_t(i)] = name.empty() ? AnsiString() : AnsiUpperCase(name.substr(0, 1));
  }
  TCanvas& canvas = Canvas();
  canvas.Font().Assign(Font());
  // Measured in bold, the style used for the weekday letters and header labels, so the cells hold
  // every drawn text.
  canvas.Font().SetStyle(Font().Style() + TFontStyles{fsBold});
  cell_width_ = canvas.TextWidth("99");
  cell_height_ = canvas.TextHeight("99");
  for (const AnsiString& text : weekday_texts_) {
    cell_width_ = std::max(cell_width_, canvas.TextWidth(text));
    cell_height_ = std::max(cell_height_, canvas.TextHeight(text));
  }
  for (const AnsiString& name : FormatSettings().LongMonthNames)
    cell_height_ = std::max(cell_height_, canvas.TextHeight(name));
  // The year label is given the width of eight nines, room for the year text and the year editor.
  year_label_width_ = canvas.TextWidth("99999999");
  canvas.Font().Assign(Font());
  // 7 cells + 6 gaps of 5 pixels + margins of 6 on each side: 7·cw + 30 + 12 = 7·cw + 42.
  needed_width_ = cell_width_ * 7 + 42;
  // The weekday row and six week rows, with the gaps of 5 and 1 pixels and a bottom margin, come
  // to 7·ch + 16.
  needed_height_ = cell_height_ * 7 + 14 + 2;
  if (today_button_ || clear_button_) needed_height_ += button_height_ + 3;
  // An even text height is cut by one, so the label height is always odd: 16 becomes 15, and 15
  // stays 15.
  label_height_ = cell_height_ % 2 == 0 ? cell_height_ - 1 : cell_height_;
  // Reapplies the current position; SetBounds derives the size from the new metrics.
  SetBounds(Left(), Top(), Width(), Height());
}

void TProdiCalendar::SetBounds(int left, int top, int, int) {
  const int frame = 2 * BorderInset();
  // The control is always exactly the drawn area plus the frame on both sides; a size the caller
  // asks for is ignored.
  TCustomControl::SetBounds(left, top, needed_width_ + frame, needed_height_ + HeaderHeight() + frame);
  PlaceButtons();
}

void TProdiCalendar::PlaceButtons() {
  const int inset = BorderInset();
  const int client_width = needed_width_;
  const int client_height = needed_height_ + HeaderHeight();
  // Example: client width 210 and inset 2 give margin 7 and button width (210 - 7 - 12) / 2 = 95;
  // Today starts at 9 and Clear at 2 + 210 - 7 - 95 = 110.
  const int margin = inset / 2 + 6;
  const int width = (client_width - margin - 12) / 2;
  const int top = client_height - 3 - button_height_;
  if (today_button_) today_button_->SetBounds(inset + margin, inset + top, width, button_height_);
  if (clear_button_)
    clear_button_->SetBounds(inset + client_width - margin - width, inset + top, width, button_height_);
}

// Rectangles inside the border, in bitmap coordinates: the previous arrow at the left, the year
// label against the right edge, the next arrow just left of it, and the month label between the
// two arrows.
TRect TProdiCalendar::HeaderPartRect(THeaderPart part) const {
  const int panel_width = needed_width_;
  const int panel_height = HeaderHeight();
  const int label_top = (panel_height - label_height_) / 2;
  const int year_left = panel_width - 2 - year_label_width_;
  const int next_left = year_left - button_width_;
  switch (part) {
    case hpPrevMonth: return Bounds(2, 2, button_width_, panel_height - 4);
    case hpNextMonth: return Bounds(next_left, 2, button_width_, panel_height - 4);
    case hpMonthLabel: return Rect(button_width_ + 2, label_top, next_left, label_top + label_height_);
    case hpYearLabel: return Bounds(year_left, label_top, year_label_width_, label_height_);
    case hpNone: break;
  }
  // hpNone, or a value outside the enumeration, gives an empty rectangle.
  return TRect{};
}

TProdiCalendar::THeaderPart TProdiCalendar::HeaderPart(int x, int y) const {
  for (THeaderPart part : {hpPrevMonth, hpNextMonth, hpMonthLabel, hpYearLabel}) {
    const TRect r = HeaderPartRect(part);
    // Half-open tests, so a point on the right or bottom edge belongs to no part.
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return part;
  }
  return hpNone;
}

TRect TProdiCalendar::CellRect(int column, int row) const {
  // Example: with a cell width of 16, column 2 starts at 6 + 2 × 21 = 48. Rows are one pixel
  // apart, below the weekday row.
  const int left = 6 + column * (cell_width_ + 5);
  const int top = HeaderHeight() + cell_height_ + 5 + row * (cell_height_ + 1);
  return Bounds(left, top, cell_width_, cell_height_);
}

bool TProdiCalendar::DateAt(int x, int y, TDateTime& date) const {
  // Floor division: a point left of or above the grid is no cell, not cell 0.
  if (x < 6) return false;
  // The 5-pixel gap right of a cell counts as part of that cell's column.
  const int column = (x - 6) / (cell_width_ + 5);
  if (column > 6) return false;
  const int dy = y - (HeaderHeight() + cell_height_ + 5);
  // Points above the first week row, or exactly on its top edge, are no cell.
  if (dy <= 0) return false;
  const int row = dy / (cell_height_ + 1);
  if (row > 5) return false;
  // cells_ runs row by row, seven days per row.
  date = cells_[size_t(row * 7 + column)];
  return true;
}

// ---- View ---------------------------------------------------------------------------

void TProdiCalendar::RebuildView() {
  const TDateTime first = FirstOfMonth(date_);
  const TDateTime min_first = FirstOfMonth(EffectiveMinDate());
  const TDateTime max_first = FirstOfMonth(EffectiveMaxDate());
  // The arrows are enabled by whole months. Example: a minimum of 10 March while April is shown
  // gives 1 March < 1 April, so previous stays enabled.
  prev_enabled_ = min_first < first;
  next_enabled_ = max_first > first;
  const int year = Year(), month = Month();
  for (int m = 1; m <= 12; ++m) {
    const TDateTime item_first = EncodeDate(year, m, 1);
    // The month already shown, and months whose first day lies outside the bounds' months, are
    // disabled in the menu.
    month_menu_->Items().Items(m - 1)->SetEnabled(m != month && item_first >= min_first &&
                                                   item_first <= max_first);
  }
  first_day_ = first;
  last_day_ = first + DaysInMonth(year, month) - 1;
  // The days shown before the 1st. DayOfWeek counts 1 for Sunday, so a Sunday 1st with Monday
  // first gives (1 - 2) % 7 = -1, then +7 % 7 = 6 leading days; the second modulo keeps the value
  // from going negative.
  const int lead = ((DayOfWeek(first) - FirstDayOfWeek()) % 7 + 7) % 7;
  // Year 1 starts on a Monday, so the leading days never pass the least date.
  for (int i = 0; i < 42; ++i) cells_[size_t(i)] = first - lead + i;
  const int today = DayNumber(::Date());
  // Today can be picked only while it lies within the bounds.
  if (today_button_) today_button_->SetEnabled(today >= EffectiveMinDate() && today <= EffectiveMaxDate());
  if (clear_button_) clear_button_->SetEnabled(!null_date_ && !disable_clear_button_);
  // Only a repaint is queued; the size does not depend on the month.
  Invalidate();
}

void TProdiCalendar::Paint() {
  const int inset = BorderInset();
  // The content is drawn off screen at its needed size and copied inside the frame in one step;
  // the frame is then drawn around the whole control.
  TBitmap bitmap;
  bitmap.SetSize(needed_width_, needed_height_ + HeaderHeight());
  PaintTo(bitmap.Canvas());
  TCanvas& canvas = Canvas();
  canvas.Draw(inset, inset, bitmap);
  TRect frame = Rect(0, 0, Width(), Height());
  switch (border_style_) {
    case bsNoBorder: break;
    case bs3D: DrawEdge(canvas, frame, EDGE_SUNKEN, BF_RECT); break;
    case bsSoft: DrawEdge(canvas, frame, BDR_SUNKENOUTER, BF_RECT); break;
    case bsSoftExt: DrawEdge(canvas, frame, EDGE_SUNKEN, BF_RECT | BF_SOFT); break;
    case bsFlat: Frame3D(canvas, frame, clBtnShadow, clBtnShadow, 1); break;
    // The extended flat and mono styles draw two frame passes with different colours.
    case bsFlatExt: Frame3D(canvas, frame, clBtnShadow, clBtnHighlight, 1), Frame3D(canvas, frame, clBtnShadow, clBtnShadow, 1); break;
    case bsMono: Frame3D(canvas, frame, clWindowFrame, clWindowFrame, 1); break;
    case bsMonoExt: Frame3D(canvas, frame, clWindowFrame, clWindowFrame, 1), Frame3D(canvas, frame, clWindow, clWindow, 1); break;
  }
}

void TProdiCalendar::PaintTo(TCanvas& canvas) {
  const int width = needed_width_;
  const int header = HeaderHeight();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(Color());
  canvas.FillRect(Rect(0, 0, width, needed_height_ + header));

  // Header panel with its raised outer bevel, the month buttons and labels.
  TRect panel = Rect(0, 0, width, header);
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(panel);
  DrawEdge(canvas, panel, BDR_RAISEDOUTER, BF_RECT);
  for (THeaderPart part : {hpPrevMonth, hpNextMonth}) {
    const bool enabled = part == hpPrevMonth ? prev_enabled_ : next_enabled_;
    // A held arrow looks pressed only while the pointer is over it, so dragging off it shows it
    // raised.
    const bool pressed = nav_pressed_ == part && nav_over_;
    TRect r = HeaderPartRect(part);
    if (pressed) DrawEdge(canvas, r, BDR_SUNKENOUTER, BF_RECT);
    const TRect glyph = Rect(r.Left + 2, r.Top + 2, r.Right - 2, r.Bottom - 2);
    // A pressed glyph moves one pixel right and down.
    const int cx = (glyph.Left + glyph.Right) / 2 + (pressed ? 1 : 0);
    const int cy = (glyph.Top + glyph.Bottom) / 2 + (pressed ? 1 : 0);
    const TColor color = enabled ? clBlack : clGrayText;
    canvas.Pen().SetColor(color);
    canvas.Brush().SetColor(color);
    const TPoint left_arrow[3] = {{cx - 2, cy}, {cx + 1, cy - 3}, {cx + 1, cy + 3}};
    const TPoint right_arrow[3] = {{cx + 2, cy}, {cx - 1, cy - 3}, {cx - 1, cy + 3}};
    canvas.Polygon(part == hpPrevMonth ? left_arrow : right_arrow, 3);
  }
  canvas.Font().Assign(Font());
  // Month, year and weekday texts are bold, as UpdateMetrics measured them.
  canvas.Font().SetStyle(Font().Style() + TFontStyles{fsBold});
  canvas.Brush().SetStyle(bsClear);
  TRect month_rect = HeaderPartRect(hpMonthLabel);
  DrawText(canvas, FormatSettings().LongMonthNames[size_t(Month() - 1)], month_rect,
           DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  TRect year_rect = HeaderPartRect(hpYearLabel);
  DrawText(canvas, IntToStr(Year()), year_rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);

  // Weekday texts and the line under them.
  for (int i = 0; i < 7; ++i) {
    // The weekday letters sit in the same columns as the day cells, in the row right under the
    // header.
    TRect r = Bounds(6 + i * (cell_width_ + 5), header, cell_width_, cell_height_);
    DrawText(canvas, weekday_texts_[size_t(i)], r, DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  canvas.Pen().SetColor(clBlack);
  const int line_y = header + cell_height_ + 2;
  canvas.MoveTo(6, line_y);
  canvas.LineTo(width - 6, line_y);

  // Day numbers use the plain font.
  canvas.Font().Assign(Font());
  for (int i = 0; i < 42; ++i) DrawDay(canvas, i);
  if (today_button_ || clear_button_) {
    // A separator under the last week, drawn only when a button row exists.
    const int y = CellRect(0, 5).Bottom + 2;
    canvas.Pen().SetColor(clBlack);
    canvas.MoveTo(6, y);
    canvas.LineTo(width - 6, y);
  }
  canvas.Brush().SetStyle(bsSolid);
}

void TProdiCalendar::DrawDay(TCanvas& canvas, int index) {
  const TDateTime day = cells_[size_t(index)];
  TRect r = CellRect(index % 7, index / 7);
  int y, m, d;
  DecodeDate(day, y, m, d);
  // The weeks of December 9999 run past the last date there is: no number.
  if (y == 0) return;
  const AnsiString text = IntToStr(d);
  const unsigned flags = DT_CENTER | DT_SINGLELINE | DT_NOPREFIX;
  // The shown date is highlighted unless the date is null; during a drag it is highlighted even
  // then, so the day under the pointer shows.
  const bool selected = day == date_ && (!null_date_ || tracking_);
  if (selected) {
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clBtnShadow);
    // The highlight reaches a third of a cell width past each side of the cell.
    canvas.FillRect(Rect(r.Left - cell_width_ / 3, r.Top, r.Right + cell_width_ / 3, r.Bottom));
  }
  // Today gets a dark red outline, only while the Today button is shown.
  if (ShowTodayButton() && DayNumber(day) == DayNumber(::Date())) {
    canvas.Brush().SetStyle(bsClear);
    canvas.Pen().SetColor(RGB(128, 0, 0));
    canvas.Rectangle(r.Left - cell_width_ / 3, r.Top, r.Right + cell_width_ / 3, r.Bottom);
  }
  canvas.Brush().SetStyle(bsClear);
  // Out-of-bounds days come first, even over the selection: the number is drawn once in highlight
  // colour shifted one pixel, then in shadow colour in place.
  if (day < EffectiveMinDate() || day > EffectiveMaxDate()) {
    TRect shifted = Rect(r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1);
    canvas.Font().SetColor(clBtnHighlight);
    DrawText(canvas, text, shifted, flags);
    canvas.Font().SetColor(clBtnShadow);
  } else if (selected) {
    canvas.Font().SetColor(clHighlightText);
  } else if (day < first_day_ || day > last_day_) {
    canvas.Font().SetColor(clGrayText);
  } else {
    canvas.Font().SetColor(Font().Color());
  }
  DrawText(canvas, text, r, flags);
}

// ---- User actions ---------------------------------------------------------------------

void TProdiCalendar::DoChange() {
  // OnChange fires only from user actions and the year navigator, never from the property setters.
  if (OnChange) OnChange(this);
}

void TProdiCalendar::DoPickup() {
  // OnPickup follows OnChange when the user has picked a day: a release on a day, Today or Clear.
  if (OnPickup) OnPickup(this);
}

void TProdiCalendar::MoveTo(TDateTime value, bool forward) {
  const TDateTime lo = EffectiveMinDate(), hi = EffectiveMaxDate();
  // Clamps into the bounds. If the bounds ever cross, forward moves end on the minimum and
  // backward moves on the maximum.
  if (forward) {
    value = std::min(value, hi);
    value = std::max(value, lo);
  } else {
    value = std::max(value, lo);
    value = std::min(value, hi);
  }
  SetDate(value);
}

void TProdiCalendar::MoveMonths(int months) {
  // Zero months neither rebuilds nor clamps.
  if (months == 0) return;
  // The toolkit's month increment fails past year 9999 or before year 1; the
  // bounds keep the date there anyway.
  TDateTime target;
  try {
    target = IncMonth(date_, months);
  } catch (const EConvertError&) {
    // On failure the date heads for the farthest limit in that direction, which MoveTo then clamps
    // into the bounds.
    target = months > 0 ? kNoMaxDate : kNoMinDate;
  }
  MoveTo(target, months > 0);
}

void TProdiCalendar::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  // The base handler or OnKeyDown may have consumed the key already.
  if (key == 0) return;
  const bool plain = !shift.Contains(ssShift) && !shift.Contains(ssAlt) && !shift.Contains(ssCtrl);
  const bool ctrl_only = shift.Contains(ssCtrl) && !shift.Contains(ssShift) && !shift.Contains(ssAlt);
  if (plain) {
    switch (key) {
      case VK_PRIOR: MoveMonths(-1); break;
      case VK_NEXT: MoveMonths(1); break;
      // End goes to the month's last day and Home to its first, both clamped into the bounds.
      case VK_END: MoveTo(FirstOfMonth(date_) + DaysInMonth(Year(), Month()) - 1, true); break;
      case VK_HOME: MoveTo(FirstOfMonth(date_), false); break;
      case VK_LEFT: MoveTo(date_ - 1, false); break;
      case VK_RIGHT: MoveTo(date_ + 1, true); break;
      case VK_UP: MoveTo(date_ - 7, false); break;
      case VK_DOWN: MoveTo(date_ + 7, true); break;
      default: break;
    }
  } else if (ctrl_only && (key == VK_PRIOR || key == VK_NEXT)) {
    // Ctrl+PgUp and Ctrl+PgDn move a whole year.
    MoveMonths(key == VK_PRIOR ? -12 : 12);
  } else {
    // Other modifier combinations leave the key alone and fire no OnChange.
    return;
  }
  DoChange();
  // Zeroing the key keeps it from being handled further.
  key = 0;
}

void TProdiCalendar::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseDown(button, shift, x, y);
  // From here on, coordinates are in the bitmap, inside the border.
  x -= BorderInset();
  y -= BorderInset();
  // Any button takes the focus; only the left button acts.
  SetFocus();
  if (button != mbLeft) return;
  if (y < HeaderHeight()) {
    const THeaderPart part = HeaderPart(x, y);
    // A press on a disabled arrow does nothing.
    if ((part == hpPrevMonth && prev_enabled_) || (part == hpNextMonth && next_enabled_)) {
      nav_pressed_ = part;
      nav_over_ = true;
      // The first month moves at once; the timer only repeats it, on the schedule of NavRepeatDue
      // counted from this reset.
      nav_ticks_ = 0;
      MoveMonths(part == hpPrevMonth ? -1 : 1);
      DoChange();
      SetTimer(kNavTimer, kNavPeriodMs);
      Invalidate();
    } else if (part == hpMonthLabel) {
      const TRect r = HeaderPartRect(hpMonthLabel);
      // The menu pops up centred under the label (Popup takes screen points).
      month_menu_->SetPopupComponent(this);
      // The label's centre and the header's bottom, back in control coordinates with the inset and
      // then in screen points.
      const TPoint at = ClientToScreen(TPoint{(r.Left + r.Right) / 2 + BorderInset(), HeaderHeight() + BorderInset()});
      month_menu_->Popup(at.x, at.y);
    } else if (part == hpYearLabel && show_year_navigator_) {
      YearEditor()->Attach(this);
    }
    return;
  }
  // The date to return to if the release falls on no valid day.
  saved_date_ = date_;
  tracking_ = true;
  // MouseMove expects control coordinates, so the inset is added back. ssLeft is added so the
  // pressed day is selected at once.
  MouseMove(shift + TShiftState{ssLeft}, x + BorderInset(), y + BorderInset());
}

void TProdiCalendar::MouseMove(TShiftState shift, int x, int y) {
  TCustomControl::MouseMove(shift, x, y);
  x -= BorderInset();
  y -= BorderInset();
  // While an arrow is held, moving only tracks whether the pointer is still over it.
  if (nav_pressed_ != hpNone) {
    const bool over = HeaderPart(x, y) == nav_pressed_;
    if (over != nav_over_) {
      nav_over_ = over;
      Invalidate();
    }
    return;
  }
  if (!tracking_ || !shift.Contains(ssLeft)) return;
  TDateTime under;
  TDateTime next = saved_date_;
  // Off the grid, or on a day outside the bounds, the saved date shows again.
  if (DateAt(x, y, under) && under >= EffectiveMinDate() && under <= EffectiveMaxDate()) next = under;
  if (next != date_) {
    // Set without RebuildView, so the page stays on the same month while dragging.
    date_ = next;
    Invalidate();
  }
}

void TProdiCalendar::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TCustomControl::MouseUp(button, shift, x, y);
  x -= BorderInset();
  y -= BorderInset();
  // Releasing anywhere ends the arrow repeat.
  if (nav_pressed_ != hpNone) {
    KillTimer(kNavTimer);
    nav_pressed_ = hpNone;
    nav_over_ = false;
    Invalidate();
    return;
  }
  if (!tracking_ || button != mbLeft) return;
  tracking_ = false;
  TDateTime under;
  // Tracking moved Date without rebuilding the view; put the saved day back
  // so that the setter sees the change and shows the picked day's month
  // (a grey day of the next month would otherwise stay on the old page).
  date_ = saved_date_;
  // A valid day commits with OnChange and OnPickup; anything else only repaints the restored date.
  if (DateAt(x, y, under) && under >= EffectiveMinDate() && under <= EffectiveMaxDate()) {
    SetDate(under);
    DoChange();
    DoPickup();
  } else {
    Invalidate();
  }
}

void TProdiCalendar::WMTimer(unsigned id) {
  if (id != kNavTimer || nav_pressed_ == hpNone) return;
  // Ticks are counted even while the pointer is off the arrow, so the repeat speed follows the
  // time held.
  const int n = nav_ticks_++;
  if (!nav_over_ || !NavRepeatDue(n)) return;
  const bool enabled = nav_pressed_ == hpPrevMonth ? prev_enabled_ : next_enabled_;
  // A bound month stops the repeat without ending the press.
  if (!enabled) return;
  MoveMonths(nav_pressed_ == hpPrevMonth ? -1 : 1);
  DoChange();
}

void TProdiCalendar::TodayClick() {
  // SetDate drops the time of day and clears a null date.
  SetDate(::Date());
  SetFocus();
  DoChange();
  DoPickup();
}

void TProdiCalendar::ClearClick() {
  // Only the null flag is set; date_ stays and is shown again once a date is set.
  SetNullDate(true);
  SetFocus();
  DoChange();
  DoPickup();
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Evaluated during static initialisation, so the class is registered before any form is read.
const bool kRsCtlClassesRegistered = RegisterClasses({&TProdiCalendar::StaticClassInfo()});
}  // namespace
