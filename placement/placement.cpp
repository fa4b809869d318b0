#include "placement/placement.h"

#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <cstring>
#include <memory>

namespace marlowen {

namespace {

// How long to wait for the window manager to announce a frame before placing without one.
constexpr int kAnnounceWaitMs = 250;

xcb_connection_t* x11() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) return nullptr;
  auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return native ? native->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie =
      xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

xcb_window_t root(xcb_connection_t* c) {
  return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

// A window manager that follows the desktop conventions names its check window on the root window.
bool windowManagerRuns(xcb_connection_t* c) {
  const xcb_get_property_cookie_t cookie =
      xcb_get_property(c, 0, root(c), atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, cookie, nullptr), &std::free);
  return reply && reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply.get()) >= 4;
}

// The window's _NET_FRAME_EXTENTS, when the window manager has set it.
std::optional<QMargins> readExtents(xcb_connection_t* c, xcb_window_t window, xcb_atom_t extents) {
  const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4);
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, cookie, nullptr), &std::free);
  if (!reply || reply->type != XCB_ATOM_CARDINAL || xcb_get_property_value_length(reply.get()) < 16)
    return std::nullopt;
  const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
  return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]),
                  static_cast<int>(v[3]));
}

// Hears the window manager set a window's _NET_FRAME_EXTENTS, for as long as it exists.
class FrameAnnouncement : public QAbstractNativeEventFilter {
 public:
  FrameAnnouncement(xcb_window_t window, xcb_atom_t extents, QEventLoop& loop)
      : window_(window), extents_(extents), loop_(loop) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~FrameAnnouncement() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
  FrameAnnouncement(const FrameAnnouncement&) = delete;
  FrameAnnouncement& operator=(const FrameAnnouncement&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
    const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    if (notify->window == window_ && notify->atom == extents_ && notify->state == XCB_PROPERTY_NEW_VALUE)
      loop_.quit();
    return false;
  }

 private:
  xcb_window_t window_;
  xcb_atom_t extents_;
  QEventLoop& loop_;
};

// Asks the window manager what frame it will give the window, and waits for the answer as the event of the
// property being set. The event loop goes on meanwhile with everything but the user's input, which waits
// until the window is placed: timers, posted events, paints, as a modal dialog's loop does. A manager that
// does not answer within kAnnounceWaitMs is not waited for any longer.
std::optional<QMargins> askForFrame(xcb_connection_t* c, xcb_window_t window, xcb_atom_t extents) {
  QEventLoop loop;
  const FrameAnnouncement answer(window, extents, loop);
  QTimer::singleShot(kAnnounceWaitMs, &loop, &QEventLoop::quit);

  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = window;
  request.type = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
  xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&request));
  xcb_flush(c);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return readExtents(c, window, extents);
}

struct Placement {
  QPointer<QWidget> window;
  QRect area;
  std::optional<QSize> outer;
  QSize client;  // the client size when the window keeps its own
  QMargins frame;
};

void apply(Placement& p) {
  QWidget* w = p.window;
  const QSize client = p.outer ? QSize(p.outer->width() - p.frame.left() - p.frame.right(),
                                       p.outer->height() - p.frame.top() - p.frame.bottom())
                               : p.client;
  if (p.outer) w->setFixedSize(client);
  const QSize outer(client.width() + p.frame.left() + p.frame.right(),
                    client.height() + p.frame.top() + p.frame.bottom());
  const QPoint frameAt(p.area.x() + (p.area.width() - outer.width()) / 2,
                       p.area.y() + (p.area.height() - outer.height()) / 2);
  // The client's own rectangle, with the frame around it: the window manager leaves the client where it is
  // (static gravity) rather than reading the position as the frame's, which window managers do differently.
  const QRect rect(frameAt + QPoint(p.frame.left(), p.frame.top()), client);
  if (QWindow* handle = w->windowHandle()) handle->setGeometry(rect);
  w->setGeometry(rect);
}

// Puts a window right once when the window manager gives it a frame other than the one it announced. The
// frame it gives is known once it has mapped the window (it sets the frame before it maps it, or at the
// latest after): changes of the frame before the map are its answer to the program's request, or early news,
// and are read at the map instead.
class FrameWatch : public QAbstractNativeEventFilter {
 public:
  static FrameWatch& instance() {
    static FrameWatch* watch = [] {
      auto* w = new FrameWatch;
      QCoreApplication::instance()->installNativeEventFilter(w);
      return w;
    }();
    return *watch;
  }

  void watch(xcb_window_t id, Placement placement) { watched_.insert(id, Watched{std::move(placement)}); }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (watched_.isEmpty() || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7F;
    xcb_window_t id = XCB_WINDOW_NONE;
    if (kind == XCB_MAP_NOTIFY) id = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
    if (kind == XCB_PROPERTY_NOTIFY) id = reinterpret_cast<const xcb_property_notify_event_t*>(event)->window;
    const auto found = watched_.find(id);
    if (found == watched_.end()) return false;
    xcb_connection_t* c = x11();
    if (!c) return false;
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (kind == XCB_PROPERTY_NOTIFY) {
      if (reinterpret_cast<const xcb_property_notify_event_t*>(event)->atom != extents || !found->mapped)
        return false;
    }
    const std::optional<QMargins> frame = readExtents(c, id, extents);
    if (kind == XCB_MAP_NOTIFY && (!frame || *frame == found->placement.frame)) {
      // As announced so far; a window manager that sets the frame after the map is heard below.
      found->mapped = true;
      return false;
    }
    Placement placement = found->placement;
    watched_.erase(found);
    if (placement.window && frame && *frame != placement.frame) {
      placement.frame = *frame;
      apply(placement);
    }
    return false;
  }

 private:
  struct Watched {
    Placement placement;
    bool mapped = false;
  };
  QHash<xcb_window_t, Watched> watched_;
};

}  // namespace

QMargins frameExtents(QWidget* window) {
  const auto id = static_cast<xcb_window_t>(window->winId());
  xcb_connection_t* c = x11();
  // Elsewhere the platform knows the frame as soon as the window exists.
  if (!c) return window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
  if (!windowManagerRuns(c)) return QMargins();
  const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
  if (std::optional<QMargins> known = readExtents(c, id, extents)) return *known;
  return askForFrame(c, id, extents).value_or(QMargins());
}

void placeCentred(QWidget* window, const QRect& area, std::optional<QSize> outer) {
  // A window of fixed size gets a frame without the handles for resizing: it is fixed before the window
  // manager is asked, so that the frame it announces is the one it gives.
  if (outer) window->setFixedSize(*outer);
  const QPointer<QWidget> placed(window);
  const QMargins frame = frameExtents(window);
  if (!placed) return;  // gone while the window manager was asked
  Placement placement{window, area, outer, window->size(), frame};
  apply(placement);
  if (xcb_connection_t* c = x11(); c && windowManagerRuns(c))
    FrameWatch::instance().watch(static_cast<xcb_window_t>(window->winId()), placement);
}

}  // namespace marlowen
