// Times a program from process start to its first top-level window mapped and to the first frame shown in
// it, then asks that window to close and times the exit; prints the program's peak resident memory. With
// MAP_WATCH_DIALOGS set, it first opens Marlowen's two dialogs the way a user does and times each from the
// click to the dialog mapped and to its first frame.
//
// Everything is taken from the X server's events, without polling the window: MapNotify on the root window
// for the map, and DAMAGE for the frame. Every top-level window gets a damage object as soon as it is
// created (CreateNotify on the root window), so it exists before the window is mapped; the first frame is
// the damage event after which every pixel of the mapped window has been drawn at least once. That event
// ends the first paint: a program draws its whole window once after the map. Under a window manager the
// window mapped on the root window is the manager's frame around the program's window; the first frame is
// then the program's window drawn whole once the frame is mapped (the manager draws its frame itself).
//
// usage: map_watch <program> [arguments...]   (DISPLAY must name an X server with DAMAGE, and XTEST for
// MAP_WATCH_DIALOGS)
// Prints one line: mapped_ms, first_damage_ms, frame_ms, exit_ms, maxrss_kib, exit_code, damage_events
// (up to the frame) and late (1 when the window was mapped before its damage object could be created, and
// a paint may have been missed). With MAP_WATCH_DIALOGS, after typing a field name and adding the field,
// also input_mapped_ms, input_frame_ms and input_late (from the click on "生成SQL" beside "增加字段" to the
// table-name dialog mapped and shown; Return accepts it), and box_mapped_ms, box_frame_ms and box_late (from
// the click on "复制" to the confirmation's message box; Return closes it). With MAP_WATCH_TRACE set, every
// event goes to stderr (with the windows' property changes and the messages to the root window, such as a
// request for a window's frame and the window manager's answer); with MAP_WATCH_SMAPS=<file>, the program's
// /proc/<pid>/smaps at the first frame is copied there; with MAP_WATCH_LINGER=<ms>, events are still read
// (and traced) that long after the first frame before the window is asked to close.
//
// A window moved after its map is copied to its new place by the X server, which reports the whole window
// damaged: for such a program the "first frame" is that copy, not its own paint, which MAP_WATCH_LINGER
// with MAP_WATCH_TRACE shows coming later.
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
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

struct Created {
  xcb_window_t window;
  uint16_t request;  // the sequence number of the request that made its damage object
};

// A top-level window as it was mapped on the root window, times from the start of the program.
struct TopLevel {
  xcb_window_t window = XCB_WINDOW_NONE;  // as mapped on the root window
  xcb_window_t client = XCB_WINDOW_NONE;  // the program's own: the window, or the one in the manager's frame
  double mappedMs = -1;
  double firstDamageMs = -1;
  double frameMs = -1;
  int damageEvents = 0;  // up to the frame
  int damageAfterFrame = 0;
  bool late = false;
  bool unmapped = false;
  Coverage coverage;
};

// The program and its windows, as the X server's events tell of them.
class Watch {
 public:
  Watch(xcb_connection_t* c, xcb_window_t root, uint8_t damageNotify, pid_t pid, Clock::time_point t0,
        bool trace)
      : c_(c), root_(root), damageNotify_(damageNotify), pid_(pid), t0_(t0), trace_(trace) {}

  // Reads events until `done` holds, the program has ended, or the deadline has passed; returns `done()`.
  bool until(const std::function<bool()>& done, Clock::time_point deadline, const char* what = nullptr) {
    if (trace_ && what) std::fprintf(stderr, "%8.2f ms  waiting: %s\n", msSince(t0_), what);
    const pollfd socket{xcb_get_file_descriptor(c_), POLLIN, 0};
    while (!done() && !exited && Clock::now() < deadline) {
      xcb_generic_event_t* e = xcb_poll_for_event(c_);
      if (!e) {
        if (xcb_connection_has_error(c_)) break;
        pollfd p = socket;
        poll(&p, 1, 5);
        exited = wait4(pid_, &status, WNOHANG, &usage) == pid_;  // ended before it was expected to
        continue;
      }
      handle(e);
      std::free(e);
    }
    return done();
  }

  xcb_window_t clientOf(std::size_t top) const { return tops[top].client; }

  // A rectangle of a window drawn after the first frame of the first top-level window.
  struct Damage {
    xcb_window_t window;
    int x, y, width, height;
  };

  // Whether a damage since the `from`th one lay within a rectangle of a window (not the whole window drawn
  // again).
  bool damagedSince(std::size_t from, xcb_window_t window, int x, int y, int width, int height) const {
    for (std::size_t i = from; i < damage.size(); ++i) {
      const Damage& d = damage[i];
      if (d.window == window && d.x >= x && d.y >= y && d.x + d.width <= x + width &&
          d.y + d.height <= y + height)
        return true;
    }
    return false;
  }

  std::vector<TopLevel> tops;  // in the order they were mapped
  std::vector<Damage> damage;
  bool exited = false;
  int status = 0;
  rusage usage{};

 private:
  void handle(xcb_generic_event_t* e) {
    const double now = msSince(t0_);
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CREATE_NOTIFY) {
      const auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
      if (!ev->override_redirect && ev->parent == root_) {
        // Windows that draw nothing (input only) refuse a damage object; the error is passed over.
        const xcb_void_cookie_t request =
            xcb_damage_create(c_, xcb_generate_id(c_), ev->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(c_);
        created_.push_back({ev->window, static_cast<uint16_t>(request.sequence)});
        if (trace_) {
          // The trace also shows the window's properties being set (by the program or the window manager).
          const uint32_t properties = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c_, ev->window, XCB_CW_EVENT_MASK, &properties);
          xcb_flush(c_);
        }
      }
    } else if (type == XCB_REPARENT_NOTIFY) {
      const auto* ev = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
      if (ev->parent != root_ && !ev->override_redirect) reparented_.push_back(ev->window);
    } else if (type == XCB_MAP_NOTIFY) {
      const auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
      if (!ev->override_redirect && ev->event == root_) {
        TopLevel top;
        top.window = ev->window;
        // A window manager puts the program's windows into its frames in the order they are mapped.
        top.client = tops.size() < reparented_.size() ? reparented_[tops.size()] : ev->window;
        top.mappedMs = now;
        // An event carries the sequence number of the last of our requests the server had carried out when
        // it sent the event: the damage object came first when that is its request or a later one.
        top.late = true;
        for (const Created& w : created_)
          if (w.window == top.client) top.late = static_cast<uint16_t>(ev->sequence - w.request) >= 0x8000;
        tops.push_back(std::move(top));
      }
    } else if (type == XCB_UNMAP_NOTIFY || type == XCB_DESTROY_NOTIFY) {
      const xcb_window_t window = type == XCB_UNMAP_NOTIFY
                                      ? reinterpret_cast<xcb_unmap_notify_event_t*>(e)->window
                                      : reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window;
      for (TopLevel& top : tops)
        if (top.window == window) top.unmapped = true;
    } else if (type == damageNotify_) {
      const auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
      if (!tops.empty() && tops[0].frameMs >= 0)
        damage.push_back({ev->drawable, ev->area.x, ev->area.y, ev->area.width, ev->area.height});
      for (TopLevel& top : tops) {
        if (top.client != ev->drawable || top.unmapped) continue;
        if (top.firstDamageMs < 0) top.firstDamageMs = now;
        if (top.frameMs >= 0) {
          ++top.damageAfterFrame;
        } else {
          ++top.damageEvents;
          if (top.coverage.add(ev->geometry.width, ev->geometry.height, ev->area.x, ev->area.y,
                               ev->area.width, ev->area.height))
            top.frameMs = now;
        }
      }
    }
    if (trace_) {
      std::fprintf(stderr, "%8.2f ms  event %u", now, type);
      if (type == XCB_CONFIGURE_NOTIFY) {
        const auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        std::fprintf(stderr, " configure 0x%x %d,%d %ux%u", ev->window, ev->x, ev->y, ev->width, ev->height);
      } else if (type == damageNotify_) {
        const auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        std::fprintf(stderr, " damage 0x%x %d,%d %ux%u", ev->drawable, ev->area.x, ev->area.y, ev->area.width,
                     ev->area.height);
      } else if (type == XCB_MAP_NOTIFY) {
        std::fprintf(stderr, " map 0x%x", reinterpret_cast<xcb_map_notify_event_t*>(e)->window);
      } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
        std::fprintf(stderr, " property 0x%x %s", ev->window, atomName(ev->atom).c_str());
      } else if (type == XCB_CLIENT_MESSAGE) {
        const auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
        std::fprintf(stderr, " message 0x%x %s", ev->window, atomName(ev->type).c_str());
      }
      std::fputc('\n', stderr);
    }
  }

  std::string atomName(xcb_atom_t atom) {
    xcb_get_atom_name_reply_t* reply = xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr);
    std::string name = reply ? std::string(xcb_get_atom_name_name(reply),
                                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply)))
                             : std::string();
    std::free(reply);
    return name;
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  uint8_t damageNotify_;
  pid_t pid_;
  Clock::time_point t0_;
  bool trace_;
  std::vector<Created> created_;
  std::vector<xcb_window_t> reparented_;
};

// The user's mouse and keyboard, through XTEST.
class User {
 public:
  User(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {}

  // Moves the pointer to a place of a window's client area.
  void moveTo(xcb_window_t window, int x, int y) {
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        c_, xcb_translate_coordinates(c_, window, root_, static_cast<int16_t>(x), static_cast<int16_t>(y)),
        nullptr);
    if (!at) return;
    xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, at->dst_x, at->dst_y, 0);
    std::free(at);
  }

  // Clicks at a place of a window's client area; returns once the server has the button released.
  void click(xcb_window_t window, int x, int y) {
    moveTo(window, x, y);
    xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root_, 0, 0, 0);
    // The release has reached the server once a request after it has been answered.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  // Whether the keyboard goes to the window: it has the input focus, or the window under the pointer does.
  bool focusIn(xcb_window_t window) {
    xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr);
    const bool in = focus && (focus->focus == window || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT);
    std::free(focus);
    return in;
  }

  void press(xcb_keysym_t keysym) {
    const xcb_keycode_t key = keycodeOf(keysym);
    xcb_test_fake_input(c_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_test_fake_input(c_, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, root_, 0, 0, 0);
    xcb_flush(c_);
  }

 private:
  xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    const uint8_t count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    xcb_get_keyboard_mapping_reply_t* map =
        xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, setup->min_keycode, count), nullptr);
    xcb_keycode_t found = 0;
    if (map) {
      const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
      const int perCode = map->keysyms_per_keycode;
      for (int i = 0; i < count * perCode && !found; ++i)
        if (syms[i] == keysym) found = static_cast<xcb_keycode_t>(setup->min_keycode + i / perCode);
      std::free(map);
    }
    return found;
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
};

constexpr xcb_keysym_t kReturn = 0xff0d;
constexpr xcb_keysym_t kLetterA = 0x61;
constexpr xcb_keysym_t kShift = 0xffe1;

struct DialogTimes {
  double mappedMs = -1;
  double frameMs = -1;
  bool late = false;
};

// Clicks at a place of the main window and waits for the dialog that opens to be shown, then presses Return
// in it and waits for it to close. Times from the click, as the server has it.
DialogTimes openDialog(Watch& watch, User& user, int x, int y, Clock::time_point t0,
                       Clock::time_point deadline) {
  const std::size_t index = watch.tops.size();
  user.click(watch.clientOf(0), x, y);
  const double clickedMs = msSince(t0);
  DialogTimes times;
  if (!watch.until([&] { return watch.tops.size() > index && watch.tops[index].frameMs >= 0; }, deadline,
                   "dialog shown"))
    return times;
  times.mappedMs = watch.tops[index].mappedMs - clickedMs;
  times.frameMs = watch.tops[index].frameMs - clickedMs;
  times.late = watch.tops[index].late;
  // The keyboard goes to the dialog once it has the input focus, or, without a window manager, when the
  // pointer is over it.
  const xcb_window_t dialog = watch.clientOf(index);
  user.moveTo(dialog, 4, 4);
  watch.until([&] { return user.focusIn(dialog); }, deadline, "dialog focused");
  user.press(kReturn);
  watch.until([&] { return watch.tops[index].unmapped; }, deadline, "dialog closed");
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_watch <program> [arguments...]\n");
    return 2;
  }
  const bool trace = std::getenv("MAP_WATCH_TRACE") != nullptr;
  const bool dialogs = std::getenv("MAP_WATCH_DIALOGS") != nullptr;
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
  xcb_flush(c);

  // XTEST has a keyboard of its own, and the first key it sends makes the server tell every client of a new
  // keyboard map; a program that reads that map while the keys and clicks that follow arrive loses some of
  // them. The keyboard is switched before the program starts.
  User user(c, screen->root);
  if (dialogs) user.press(kShift);

  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }

  Watch watch(c, screen->root, damageNotify, pid, t0, trace);
  const auto deadline = t0 + std::chrono::seconds(60);
  auto framed = [&] { return !watch.tops.empty() && watch.tops[0].frameMs >= 0; };
  watch.until([&] { return framed() && msSince(t0) >= watch.tops[0].frameMs + lingerMs; }, deadline);

  DialogTimes input, box;
  if (framed()) {
    if (const char* copy = std::getenv("MAP_WATCH_SMAPS")) copySmaps(pid, copy);
    if (dialogs) {
      // Places in the main window's client area, on the page that shows first.
      // Each step waits until the place it changes has been drawn again.
      const xcb_window_t window = watch.clientOf(0);
      auto step = [&](const std::function<void()>& act, int x, int y, int width, int height) {
        const std::size_t from = watch.damage.size();
        act();
        watch.until([&] { return watch.damagedSince(from, window, x, y, width, height); }, deadline,
                    "step drawn");
      };
      watch.until([&] { return user.focusIn(window); }, deadline, "main window focused");
      step([&] { user.click(window, 89, 131); }, 49, 121, 80, 20);  // into the field name box
      step([&] { user.press(kLetterA); }, 49, 121, 80, 20);
      step([&] { user.click(window, 167, 176); }, 399, 64, 265, 120);  // "增加字段": a row in the field list
      input = openDialog(watch, user, 263, 176, t0, deadline);  // "生成SQL": Return takes the name "test"
      box = openDialog(watch, user, 344, 448, t0, deadline);    // "复制": the statement is copied
    }
    xcb_client_message_event_t close{};
    close.response_type = XCB_CLIENT_MESSAGE;
    close.format = 32;
    close.window = watch.clientOf(0);
    close.type = protocols;
    close.data.data32[0] = deleteWindow;
    close.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, close.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
    xcb_flush(c);
  } else if (!watch.exited) {
    kill(pid, SIGKILL);
  }
  // A program that does not end (a dialog left open, say) is ended after a while.
  watch.until([] { return false; }, Clock::now() + std::chrono::seconds(10));
  if (!watch.exited) {
    kill(pid, SIGKILL);
    wait4(pid, &watch.status, 0, &watch.usage);
  }
  const double exitMs = msSince(t0);
  const TopLevel none;
  const TopLevel& main = watch.tops.empty() ? none : watch.tops[0];
  std::printf(
      "mapped_ms=%.2f first_damage_ms=%.2f frame_ms=%.2f exit_ms=%.1f maxrss_kib=%ld exit_code=%d "
      "damage_events=%d late=%d",
      main.mappedMs, main.firstDamageMs, main.frameMs, exitMs, watch.usage.ru_maxrss,
      WIFEXITED(watch.status) ? WEXITSTATUS(watch.status) : -1, main.damageEvents, main.late ? 1 : 0);
  if (dialogs)
    std::printf(
        " input_mapped_ms=%.2f input_frame_ms=%.2f input_late=%d box_mapped_ms=%.2f box_frame_ms=%.2f "
        "box_late=%d",
        input.mappedMs, input.frameMs, input.late ? 1 : 0, box.mappedMs, box.frameMs, box.late ? 1 : 0);
  std::printf("\n");
  xcb_disconnect(c);
  return framed() ? 0 : 1;
}
