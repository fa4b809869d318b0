// Times a program from process start to its first top-level window mapped and to the first frame shown in
// it, then asks that window to close and times the exit; prints the program's peak resident memory.
//
// Everything is taken from the X server's events, without polling the window: MapNotify on the root window
// for the map, and DAMAGE for the frame. Every top-level window gets a damage object as soon as it is
// created (CreateNotify on the root window), so it exists before the window is mapped; the first frame is
// the damage event after which every pixel of the mapped window has been drawn at least once. That event
// ends the first paint: a program draws its whole window once after the map.
//
// usage: map_watch <program> [arguments...]   (DISPLAY must name an X server with DAMAGE)
// Prints one line: mapped_ms, first_damage_ms, frame_ms, exit_ms, maxrss_kib, exit_code, damage_events
// (up to the frame) and late (1 when the window was mapped before its damage object could be created, and
// a paint may have been missed). With MAP_WATCH_TRACE set, every event goes to stderr; with
// MAP_WATCH_SMAPS=<file>, the program's /proc/<pid>/smaps at the first frame is copied there; with
// MAP_WATCH_LINGER=<ms>, events are still read (and traced) that long after the first frame before the
// window is asked to close.
//
// A window moved after its map is copied to its new place by the X server, which reports the whole window
// damaged: for such a program the "first frame" is that copy, not its own paint, which MAP_WATCH_LINGER
// with MAP_WATCH_TRACE shows coming later.
//
// Under a window manager the program's window is mapped inside a frame of the manager's: the window watched
// is the first one mapped that carries the program's process id (_NET_WM_PID), whichever window it is mapped
// in.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return a;
}

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Which pixels of a window have been drawn since it was mapped.
class Coverage {
 public:
  // Marks a drawn rectangle of a window of the given size; true once every pixel has been drawn.
  bool add(int width, int height, int x, int y, int w, int h) {
    if (width != width_ || height != height_) {  // a new size starts afresh
      width_ = width;
      height_ = height;
      drawn_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
      left_ = drawn_.size();
    }
    for (int row = std::max(y, 0); row < std::min(y + h, height_); ++row) {
      for (int col = std::max(x, 0); col < std::min(x + w, width_); ++col) {
        unsigned char& pixel = drawn_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                                      static_cast<std::size_t>(col)];
        if (!pixel) {
          pixel = 1;
          --left_;
        }
      }
    }
    return left_ == 0 && !drawn_.empty();
  }

 private:
  int width_ = -1;
  int height_ = -1;
  std::vector<unsigned char> drawn_;
  std::size_t left_ = 0;
};

// Copies the program's memory map with the resident size of each mapping, as it stands at the first frame.
void copySmaps(pid_t pid, const char* to) {
  char from[64];
  std::snprintf(from, sizeof from, "/proc/%d/smaps", static_cast<int>(pid));
  std::FILE* in = std::fopen(from, "r");
  std::FILE* out = std::fopen(to, "w");
  char buffer[4096];
  for (std::size_t n; in && out && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    std::fwrite(buffer, 1, n, out);
  if (in) std::fclose(in);
  if (out) std::fclose(out);
}

// Whether a window carries the process id of the program (a window manager's frame does not).
bool ownedBy(xcb_connection_t* c, xcb_window_t window, xcb_atom_t wmPid, pid_t pid) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr);
  const bool owned =
      reply && xcb_get_property_value_length(reply) == 4 &&
      *static_cast<const uint32_t*>(xcb_get_property_value(reply)) == static_cast<uint32_t>(pid);
  std::free(reply);
  return owned;
}

struct Watched {
  xcb_window_t window;
  uint16_t request;  // the sequence number of the request that made its damage object
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_watch <program> [arguments...]\n");
    return 2;
  }
  const bool trace = std::getenv("MAP_WATCH_TRACE") != nullptr;
  const char* lingerText = std::getenv("MAP_WATCH_LINGER");
  const double lingerMs = lingerText ? std::atof(lingerText) : 0;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "map_watch: cannot open the display\n");
    return 2;
  }
  const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(c, &xcb_damage_id);
  if (!damageExtension || !damageExtension->present) {
    std::fprintf(stderr, "map_watch: the X server has no DAMAGE extension\n");
    return 2;
  }
  std::free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
  const uint8_t damageNotify = damageExtension->first_event + XCB_DAMAGE_NOTIFY;

  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
  const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
  const xcb_atom_t wmPid = atom(c, "_NET_WM_PID");
  xcb_flush(c);

  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }

  std::vector<Watched> created;
  xcb_window_t window = XCB_WINDOW_NONE;  // the mapped one
  bool late = false;
  double mappedMs = -1, firstDamageMs = -1, frameMs = -1;
  int damageEvents = 0;
  Coverage coverage;
  int status = 0;
  rusage usage{};
  bool exited = false;
  const auto deadline = t0 + std::chrono::seconds(60);
  const pollfd socket{xcb_get_file_descriptor(c), POLLIN, 0};

  while ((frameMs < 0 || msSince(t0) < frameMs + lingerMs) && !exited && Clock::now() < deadline) {
    xcb_generic_event_t* e = xcb_poll_for_event(c);
    if (!e) {
      if (xcb_connection_has_error(c)) break;
      pollfd p = socket;
      poll(&p, 1, frameMs < 0 ? 100 : 5);
      exited = wait4(pid, &status, WNOHANG, &usage) == pid;  // ended before showing a frame
      continue;
    }
    const double now = msSince(t0);
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      const auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
      if (!ev->override_redirect && ev->parent == screen->root) {
        // Windows that draw nothing (input only) refuse a damage object; the error is passed over below.
        const xcb_void_cookie_t request =
            xcb_damage_create(c, xcb_generate_id(c), ev->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        // Its own map is reported also once a window manager has put it into a frame.
        const uint32_t structure = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, ev->window, XCB_CW_EVENT_MASK, &structure);
        xcb_flush(c);
        created.push_back({ev->window, static_cast<uint16_t>(request.sequence)});
      }
    } else if (type == XCB_MAP_NOTIFY) {
      const auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
      if (!ev->override_redirect && window == XCB_WINDOW_NONE && ownedBy(c, ev->window, wmPid, pid)) {
        window = ev->window;
        mappedMs = now;
        // An event carries the sequence number of the last of our requests the server had carried out when
        // it sent the event: the damage object came first when that is its request or a later one.
        late = true;
        for (const Watched& w : created)
          if (w.window == window) late = static_cast<uint16_t>(ev->sequence - w.request) >= 0x8000;
      }
    } else if (type == damageNotify) {
      const auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
      if (window != XCB_WINDOW_NONE && ev->drawable == window) {
        if (firstDamageMs < 0) firstDamageMs = now;
        if (frameMs < 0) {
          ++damageEvents;
          if (coverage.add(ev->geometry.width, ev->geometry.height, ev->area.x, ev->area.y, ev->area.width,
                           ev->area.height))
            frameMs = now;
        }
      }
    }
    if (trace) {
      std::fprintf(stderr, "%8.2f ms  event %u", now, type);
      if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        std::fprintf(stderr, " configure 0x%x %d,%d %ux%u", ev->window, ev->x, ev->y, ev->width, ev->height);
      } else if (type == damageNotify) {
        const auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        std::fprintf(stderr, " damage 0x%x %d,%d %ux%u", ev->drawable, ev->area.x, ev->area.y, ev->area.width,
                     ev->area.height);
      }
      std::fputc('\n', stderr);
    }
    std::free(e);
  }

  if (frameMs >= 0) {
    if (const char* copy = std::getenv("MAP_WATCH_SMAPS")) copySmaps(pid, copy);
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = window;
    close.type = protocols;
    close.data.data32[0] = deleteWindow;
    close.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
    xcb_flush(c);
  } else if (!exited) {
    kill(pid, SIGKILL);
  }
  if (!exited) wait4(pid, &status, 0, &usage);
  const double exitMs = msSince(t0);
  std::printf(
      "mapped_ms=%.2f first_damage_ms=%.2f frame_ms=%.2f exit_ms=%.1f maxrss_kib=%ld exit_code=%d "
      "damage_events=%d late=%d\n",
      mappedMs, firstDamageMs, frameMs, exitMs, usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1,
      damageEvents, late ? 1 : 0);
  xcb_disconnect(c);
  return frameMs < 0 ? 1 : 0;
}
