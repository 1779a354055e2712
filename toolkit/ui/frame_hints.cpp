#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

#include "toolkit/ui/qt_host.h"

namespace {

// The window system's frame hints (the _MOTIF_WM_HINTS property), as window
// managers read them.
constexpr uint32_t kHintFunctions = 1, kHintDecorations = 2;
constexpr uint32_t kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32;
constexpr uint32_t kDecorBorder = 2, kDecorResizeHandle = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32,
                   kDecorMaximize = 64;

// Writes the hints of a window the moment it is shown: the GUI library has
// made the native window by then and the window manager has not yet taken it.
class FrameHintsKeeper : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      auto* window = qobject_cast<QWidget*>(object);
      if (window && window->isWindow()) Write(*window);
    }
    return false;
  }

 private:
  static void Write(QWidget& window) {
    const std::optional<TFrameHints> hints =
        FrameHintsOf(window.windowFlags(), window.minimumSize() != window.maximumSize());
    if (!hints || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return;
    static const char kName[] = "_MOTIF_WM_HINTS";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(kName)), kName), nullptr);
    if (!atom) return;
    const uint32_t data[5] = {hints->Flags, hints->Functions, hints->Decorations, 0, 0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window.winId()), atom->atom, atom->atom, 32, 5,
                        data);
    xcb_flush(connection);
    std::free(atom);
  }
};

}  // namespace

std::optional<TFrameHints> FrameHintsOf(Qt::WindowFlags flags, bool sizable) {
  const auto type = Qt::WindowType(int(flags & Qt::WindowType_Mask));
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return std::nullopt;
  // Only a frame whose buttons are spelled out, as every form and dialog of
  // the program spells them; the GUI library's defaults stay its own.
  if (!flags.testFlag(Qt::CustomizeWindowHint) || !flags.testFlag(Qt::WindowTitleHint) ||
      flags.testFlag(Qt::FramelessWindowHint))
    return std::nullopt;
  TFrameHints h;
  h.Flags = kHintFunctions | kHintDecorations;
  h.Functions = kFuncMove;
  h.Decorations = kDecorBorder | kDecorTitle;
  if (sizable) {
    h.Functions |= kFuncResize;
    h.Decorations |= kDecorResizeHandle;
  }
  if (flags.testFlag(Qt::WindowSystemMenuHint)) h.Decorations |= kDecorMenu;
  if (flags.testFlag(Qt::WindowCloseButtonHint)) h.Functions |= kFuncClose;
  if (flags.testFlag(Qt::WindowMinimizeButtonHint)) {
    h.Functions |= kFuncMinimize;
    h.Decorations |= kDecorMinimize;
  }
  if (flags.testFlag(Qt::WindowMaximizeButtonHint)) {
    h.Functions |= kFuncMaximize;
    h.Decorations |= kDecorMaximize;
  }
  return h;
}

void KeepFrameHints(QWidget* window) {
  // The window owns its keeper, which goes with it.
  window->installEventFilter(new FrameHintsKeeper(window));
}
