/*
 * Builds the toolkit's control tree on top of Qt widgets. TControl holds the geometry, caption,
 * color, font, hint and cursor of one control, and pushes them onto its QWidget once AttachWidget
 * gives it one. Parent-following flags (color, font, show-hint) are passed down the tree through
 * PassOn. TWinControl keeps its children and a separate tab list, orders Qt's focus chain from
 * that list, and lays out aligned and anchored children in AlignControls, which runs again
 * whenever a child's bounds, visibility, alignment or membership change. Event handlers go through
 * RunGuarded, which hands any exception to Application->HandleException.
 */
#include "toolkit/ui/controls.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>

#include "toolkit/core/scope.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/qt_host.h"

void DeleteHostedWidget(QWidget* widget) {
  if (!widget) return;
  // The widget's link to its control is cleared before deletion, so anything the widget does while
  // being destroyed finds no control.
  if (auto* link = dynamic_cast<HostLink*>(widget)) link->control_ = nullptr;
  delete widget;
}

void SetWidgetBackground(QWidget* widget, TColor color, bool fill) {
  if (!widget) return;
  // Both the Window and Button roles take the color. With fill false, the palette still changes,
  // but the widget does not paint its background itself.
  widget->setAutoFillBackground(fill);
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, ToQColor(color));
  palette.setColor(QPalette::Button, ToQColor(color));
  widget->setPalette(palette);
}

void RunGuarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // Any exception, including non-standard ones, is passed on here instead of leaving the caller.
    Application->HandleException(std::current_exception());
  }
}

TNotifyEvent Guarded(TNotifyEvent handler) {
  // The handler is moved into the returned callable. An empty handler makes the call a no-op.
  return [handler = std::move(handler)](TComponent* sender) {
    RunGuarded([&] {
      if (handler) handler(sender);
    });
  };
}

// ---- TControl ----------------------------------------------------------------

TControl::TControl(TComponent* owner) : TComponent(owner) {
  // Any change to font_ goes through FontAssigned, which also decides whether the control still
  // follows its parent's font.
  font_.OnChange = [this] { FontAssigned(); };
}

TControl::~TControl() {
  // The order matters: leaving the parent lets it realign the remaining children before the widget
  // is deleted.
  drag_host::Forget(this);
  if (parent_) parent_->RemoveControl(this);
  parent_ = nullptr;
  DeleteHostedWidget(widget_);
  widget_ = nullptr;
}

void TControl::AttachWidget(QWidget* widget) {
  // Pushes all stored state onto the new widget, because setters called earlier found no widget
  // and only stored their values.
  widget_ = widget;
  widget_->setEnabled(enabled_);
  CaptionChanged();
  FontChanged();
  ColorChanged();
  ApplyGeometry();
}

void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  parent_ = parent;
  if (widget_) {
    // The widget goes under the parent's ClientWidget, not necessarily the parent's own widget.
    widget_->setParent(parent_ ? parent_->ClientWidget() : nullptr);
    ApplyGeometry();
    ApplyVisible();
  }
  // Last, so that a parent may still move the widget where it keeps such children.
  if (parent_) parent_->InsertControl(this);
  // Inherited color, font and hint are taken only after insertion, and only when the matching
  // parent flag is set.
  if (parent_ && parent_color_) ApplyColor(parent_->Color());
  if (parent_ && parent_font_) TakeParentFont();
  if (parent_ && parent_show_hint_) ApplyShowHint(parent_->ShowHint());
  if (parent_ && align_ != alNone) parent_->AlignControls();
}

void TControl::SetBounds(int left, int top, int width, int height) {
  // Constraints may change width and height before they are stored; negative sizes are then
  // clamped to 0.
  constraints_.Constrain(width, height);
  left_ = left;
  top_ = top;
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  ApplyGeometry();
  // A change to an aligned control makes its parent lay out all its children again.
  if (parent_ && align_ != alNone) parent_->AlignControls();
}

// Records the bounds only, without touching the widget or realigning the parent.
void TControl::StoreBounds(int left, int top, int width, int height) {
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
}

void TControl::ApplyGeometry() {
  // Skipped while in_widget_resize_ is set, so geometry that came from the widget is not pushed
  // back to it.
  if (widget_ && !in_widget_resize_) widget_->setGeometry(left_, top_, width_, height_);
}

void TControl::ApplyVisible() {
  // An unparented widget keeps its own visibility; SetParent calls this again once a parent
  // exists.
  if (widget_ && parent_) widget_->setVisible(visible_);
}

void TControl::SetVisible(bool value) {
  if (value == visible_) return;
  visible_ = value;
  ApplyVisible();
  // AlignControls skips hidden children, so showing or hiding an aligned child changes its
  // siblings' layout.
  if (parent_ && align_ != alNone) parent_->AlignControls();
}

// Follows Qt visibility, which is false while any ancestor widget is hidden, even if visible_ is
// true.
bool TControl::Showing() const { return widget_ && widget_->isVisible(); }

void TControl::SetEnabled(bool value) {
  enabled_ = value;
  if (widget_) widget_->setEnabled(value);
}

void TControl::SetCaption(const AnsiString& value) {
  if (value == caption_) return;
  caption_ = value;
  CaptionChanged();
}

void TControl::SetHint(const AnsiString& value) {
  hint_ = value;
  // The hint text is kept when hints are off; only the tooltip is emptied, and it comes back when
  // ApplyShowHint turns hints on.
  if (widget_) widget_->setToolTip(show_hint_ ? ToQString(value) : QString());
}

void TControl::SetShowHint(bool value) {
  // An explicit value ends following the parent, so later parent changes do not override it.
  parent_show_hint_ = false;
  ApplyShowHint(value);
}

void TControl::ApplyShowHint(bool value) {
  show_hint_ = value;
  SetHint(hint_);
  // Passes the value on only to children that follow their parent's hint setting, recursively down
  // the tree.
  PassOn(&TControl::parent_show_hint_, [value](TControl& child) { child.ApplyShowHint(value); });
}

void TControl::SetParentShowHint(bool value) {
  parent_show_hint_ = value;
  if (value && parent_) ApplyShowHint(parent_->ShowHint());
}

void TControl::SetParentFont(bool value) {
  parent_font_ = value;
  if (value && parent_) TakeParentFont();
}

void TControl::TakeParentFont() {
  // The scoped flag tells FontAssigned that this assignment comes from the parent, so parent_font_
  // stays set.
  TScopedValue<bool> taking(taking_parent_font_, true);
  font_.Assign(parent_->Font());
}

void TControl::FontAssigned() {
  // An assignment made directly, not taken from the parent, ends following the parent's font.
  if (!taking_parent_font_) parent_font_ = false;
  FontChanged();
  // Children that follow this control's font take the new one in turn.
  PassOn(&TControl::parent_font_, [](TControl& child) { child.TakeParentFont(); });
}

void TControl::SetColor(TColor value) {
  parent_color_ = false;
  ApplyColor(value);
}

void TControl::ApplyColor(TColor value) {
  // An unchanged color stops here, so it is neither applied again nor passed on.
  if (value == color_) return;
  color_ = value;
  ColorChanged();
  PassOn(&TControl::parent_color_, [value](TControl& child) { child.ApplyColor(value); });
}

void TControl::PassOn(bool TControl::*follows, const std::function<void(TControl&)>& take) {
  // Only a TWinControl has children; for any other control this does nothing.
  auto* self = dynamic_cast<TWinControl*>(this);
  if (self == nullptr) return;
  for (TControl* child : self->controls_) {
    // The member pointer picks which follow flag a child must have set to be passed the change.
    if (child->*follows) take(*child);
  }
}

void TControl::SetParentColor(bool value) {
  parent_color_ = value;
  if (value && parent_) ApplyColor(parent_->Color());
}

void TControl::SetAlign(TAlign value) {
  if (value == align_) return;
  align_ = value;
  if (parent_) parent_->AlignControls();
}

void TControl::SetPopupMenu(TPopupMenu* menu) {
  popup_menu_ = menu;
  if (!menu || !widget_) return;
  // The signal is connected only once, guarded by the policy check. The lambda reads popup_menu_
  // when the menu is requested, so a later SetPopupMenu only changes the member.
  if (widget_->contextMenuPolicy() != Qt::CustomContextMenu) {
    widget_->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(widget_, &QWidget::customContextMenuRequested, widget_, [this](const QPoint& at) {
      // The menu is skipped when the control handles its own context menu (OwnsContextMenu).
      if (!popup_menu_ || !widget_ || OwnsContextMenu()) return;
      const QPoint global = widget_->mapToGlobal(at);
      popup_menu_->SetPopupComponent(this);
      popup_menu_->Popup(global.x(), global.y());
    });
  }
}

Qt::CursorShape CursorShape(int cursor) {
  switch (cursor) {
    case crHSplit: return Qt::SplitHCursor;
    case crDrag: return Qt::DragMoveCursor;
    case crNoDrop: return Qt::ForbiddenCursor;
    case crHelp: return Qt::WhatsThisCursor;
    // Cursors not listed map to the arrow.
    default: return Qt::ArrowCursor;
  }
}

void TControl::SetCursor(int value) {
  cursor_ = value;
  if (!widget_) return;
  // crDefault and crArrow unset the cursor, so the widget shows its parent's cursor.
  if (value == crDefault || value == crArrow)
    widget_->unsetCursor();
  else
    widget_->setCursor(CursorShape(value));
}

void TControl::Click() {
  RunGuarded([this] {
    if (OnClick) OnClick(this);
  });
}

void TControl::Repaint() {
  if (widget_) widget_->repaint();
}

void TControl::Invalidate() {
  if (widget_) widget_->update();
}

TForm* TControl::ParentForm() const {
  const TControl* control = this;
  while (control->parent_) control = control->parent_;
  // Climbs to the root of the tree and gives nullptr when that root is not a TForm.
  return dynamic_cast<TForm*>(const_cast<TControl*>(control));
}

TPoint TControl::ClientToScreen(const TPoint& point) const {
  // Without a widget, the point comes back unchanged.
  if (!widget_) return point;
  const QPoint at = widget_->mapToGlobal(QPoint(point.x, point.y));
  return TPoint{at.x(), at.y()};
}

namespace {
QRect ScreenGeometry() {
  // With no application or no primary screen, the rectangle is empty, so ScreenWidth and
  // ScreenHeight give 0.
  if (!QGuiApplication::instance()) return QRect();
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}
}  // namespace

int ScreenWidth() { return ScreenGeometry().width(); }
int ScreenHeight() { return ScreenGeometry().height(); }

int GetSystemMetrics(int index) {
  // Only the scroll bar extents are answered; any other index gives 0. Without a QApplication, 16
  // is used, since there is no widget style to ask.
  if (index != SM_CXVSCROLL && index != SM_CYHSCROLL) return 0;
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return 16;
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void TControl::WidgetResized() {}

void TControl::CaptionChanged() {
  // Only buttons and group boxes show the caption here.
  if (auto* button = qobject_cast<QAbstractButton*>(widget_))
    button->setText(ToQString(caption_));
  else if (auto* group = qobject_cast<QGroupBox*>(widget_))
    group->setTitle(ToQString(caption_));
}

void TControl::ColorChanged() {}

void TControl::FontChanged() {
  if (!widget_) return;
  widget_->setFont(ToQFont(font_));
  QPalette palette = widget_->palette();
  // The font color goes into both text roles, for plain widgets and for buttons.
  palette.setColor(QPalette::WindowText, ToQColor(font_.Color()));
  palette.setColor(QPalette::ButtonText, ToQColor(font_.Color()));
  widget_->setPalette(palette);
}

// ---- TWinControl -------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

int TWinControl::TabOrder() const {
  // An unparented control reports the order it asked for; a parented one reports its index in the
  // parent's tab list (the list size if it is absent).
  if (Parent() == nullptr) return tab_order_;
  const auto& list = Parent()->tab_list_;
  return int(std::find(list.begin(), list.end(), this) - list.begin());
}

void TWinControl::SetTabOrder(int value) {
  if (Parent() == nullptr) {
    tab_order_ = value;
    return;
  }
  auto& list = Parent()->tab_list_;
  std::erase(list, this);
  // A negative or too-large value puts the control last. Example: with two other entries after
  // erasing this one, a value of 10 gives index 2.
  const size_t at = value < 0 ? list.size() : std::min(size_t(value), list.size());
  list.insert(list.begin() + ptrdiff_t(at), this);
  Parent()->ApplyTabOrder();
}

void TWinControl::ApplyTabOrder() {
  QWidget* previous = nullptr;
  for (TWinControl* control : tab_list_) {
    QWidget* widget = control->Widget();
    if (widget == nullptr) continue;
    // Qt's focus chain is linked only between widgets in the same top-level window. Controls
    // without a widget are skipped and do not break the chain.
    if (previous != nullptr && previous->window() == widget->window()) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

TWinControl::~TWinControl() {
  // The children outlive their parent only as controls without a place.
  for (TControl* control : controls_) control->parent_ = nullptr;
  controls_.clear();
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
  // TControl::SetBounds realigns the parent; this then lays out this control's own children at the
  // new size.
  TControl::SetBounds(left, top, width, height);
  AlignControls();
}

void TWinControl::InsertControl(TControl* control) {
  controls_.push_back(control);
  if (auto* windowed = dynamic_cast<TWinControl*>(control)) {
    // The place asked for before it had a parent.
    const int wanted = windowed->tab_order_;
    // A tab_order_ of -1 marks a parented control, whose order is its place in tab_list_. The
    // wanted place is then applied through SetTabOrder.
    windowed->tab_order_ = -1;
    tab_list_.push_back(windowed);
    if (wanted >= 0) windowed->SetTabOrder(wanted);
  }
}

void TWinControl::RemoveControl(TControl* control) {
  std::erase(controls_, control);
  if (auto* windowed = dynamic_cast<TWinControl*>(control)) std::erase(tab_list_, windowed);
  // The remaining children are laid out again without the removed one.
  AlignControls();
}

void TWinControl::WidgetResized() { AlignControls(); }

void TWinControl::AlignControls() {
  // Child SetBounds calls below call back into their parent's AlignControls; the flag turns those
  // calls into no-ops.
  if (aligning_) return;
  aligning_ = true;
  // Anchored children follow the sides they are anchored to.
  const int dw = anchored_width_ < 0 ? 0 : ClientWidth() - anchored_width_;
  const int dh = anchored_height_ < 0 ? 0 : ClientHeight() - anchored_height_;
  anchored_width_ = ClientWidth();
  anchored_height_ = ClientHeight();
  if (dw != 0 || dh != 0) {
    for (TControl* c : controls_) {
      if (c->Align() != alNone) continue;
      const TAnchors a = c->Anchors();
      int left = c->Left(), top = c->Top(), width = c->Width(), height = c->Height();
      if (a.Contains(akRight)) (a.Contains(akLeft) ? width : left) += dw;
      if (a.Contains(akBottom)) (a.Contains(akTop) ? height : top) += dh;
      if (left != c->Left() || top != c->Top() || width != c->Width() || height != c->Height())
        c->SetBounds(left, top, width, height);
    }
  }
  TRect rest = Rect(0, 0, ClientWidth(), ClientHeight());
  // Each kind takes its slice from what is left, in this order. Example: in a 300x200 client area,
  // a top child of height 30 gets (0, 0, 300, 30), and an alClient child then gets (0, 30, 300,
  // 170). Several alClient children all get the same remaining rectangle.
  for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
    for (TControl* c : controls_) {
      if (c->Align() != kind || !c->Visible()) continue;
      switch (kind) {
        case alTop:
          c->SetBounds(rest.Left, rest.Top, rest.Width(), c->Height());
          rest.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(rest.Left, rest.Bottom - c->Height(), rest.Width(), c->Height());
          rest.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(rest.Left, rest.Top, c->Width(), rest.Height());
          rest.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(rest.Right - c->Width(), rest.Top, c->Width(), rest.Height());
          rest.Right -= c->Width();
          break;
        default:
          c->SetBounds(rest.Left, rest.Top, rest.Width(), rest.Height());
          break;
      }
    }
  }
  aligning_ = false;
}
