// The widgets that host the toolkit's controls: a GUI-library widget class
// that tells its control of resizes, close requests, changes of activation and
// its own end. Only the
// toolkit's own units include this header.
#pragma once

#include <optional>

#include <QCloseEvent>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWidget>

#include <cstdint>
#include <utility>

#include "toolkit/gfx/qt_canvas.h"
#include "toolkit/ui/controls.h"

// The window system's pointer shape of a classic cursor number.
Qt::CursorShape CursorShape(int cursor);

// The printable character a key press types, in 1251 (false for none): the
// keypad's decimal key types the locale's decimal separator. *unmappable is
// set when the key typed a character 1251 lacks.
bool PrintableCharFrom(const QKeyEvent& event, char& ch, bool* unmappable = nullptr);

// The link from a hosting widget back to its control.
class HostLink {
 public:
  virtual ~HostLink() = default;
  TControl* control_ = nullptr;
};

template <class W>
class Hosted : public W, public HostLink {
 public:
  template <class... Args>
  explicit Hosted(TControl* control, Args&&... args) : W(std::forward<Args>(args)...) {
    control_ = control;
  }
  ~Hosted() override {
    if (control_) control_->WidgetDestroyed();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    W::resizeEvent(event);
    if (control_) control_->WidgetResized();
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (control_ && control_->WidgetKeyDown(event->key()))
      event->accept();
    else
      W::keyPressEvent(event);
  }
  void showEvent(QShowEvent* event) override {
    W::showEvent(event);
    if (control_) control_->WidgetShown();
  }
  void changeEvent(QEvent* event) override {
    W::changeEvent(event);
    if (control_ && event->type() == QEvent::ActivationChange) control_->WidgetActivationChanged(W::isActiveWindow());
  }
  void closeEvent(QCloseEvent* event) override {
    if (control_ && control_->WidgetCloseRequested())
      event->ignore();
    else
      W::closeEvent(event);
  }
};

// A window of the GUI library's dialogs (message boxes, file, colour, input
// and page dialogs) as a dialog border: a close box, no minimise or maximise.
// A dialog made without an owner gets the window it blocks as its owner.
void SetDialogFrame(QWidget* dialog);

// The window a modal box or dialog shown now blocks, which it must belong to
// (WM_TRANSIENT_FOR): the modal window on top, else the active window, else
// the main form's; never `except` (the box itself) nor a hidden window.
// nullptr when no window is shown. A box that belongs to no shown window is
// given the GUI library's hidden leader window instead, and a window manager
// then minimises the box alone, leaving a blocked window with no way back.
QWidget* BlockedWindow(const QWidget* except);

// The frame hints a window manager reads (_MOTIF_WM_HINTS): which functions
// the frame offers (move, resize, minimise, maximise, close) and which parts
// it draws. The GUI library states them only partly for some windows (for a
// title without any button it states no decorations at all, and a window
// manager then draws every button), so the program writes them itself.
struct TFrameHints {
  uint32_t Flags = 0;
  uint32_t Functions = 0;
  uint32_t Decorations = 0;
};
// The hints of a window with these flags: exactly the buttons the flags ask
// for, a resize handle only when sizable. Nothing for windows whose frame the
// flags do not spell out (frameless, pop-up and tool-tip windows).
std::optional<TFrameHints> FrameHintsOf(Qt::WindowFlags flags, bool sizable);
// Gives the window its frame hints every time it is shown (on the X window
// system; elsewhere the flags are all there is).
void KeepFrameHints(QWidget* window);

// Gives a widget its background colour; with fill it paints it itself
// instead of showing its parent through.
void SetWidgetBackground(QWidget* widget, TColor color, bool fill);

// The running drag (dragdrop.cpp), as the hosts' mouse forwarding meets it.
namespace drag_host {
// Where the pointer is on the screen, as the last mouse event said.
void NotePointer(const QPoint& global, uint64_t shift_bits);
// A move of the mouse the control holds: true when a drag of the control
// used it (the control hears nothing of it).
bool MouseMove(TControl* control, const QPoint& global);
// The release of the mouse the control holds: true when it ended a started
// drag of the control (dropped or not).
bool MouseRelease(TControl* control);
// A control that goes away leaves the drag.
void Forget(TControl* control);
}  // namespace drag_host

// Detaches and deletes the widget a control hosted.
void DeleteHostedWidget(QWidget* widget);
