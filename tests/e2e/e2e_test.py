#!/usr/bin/env python3
"""End-to-end tests of the built program under its own Xvfb, driven only from outside.

The program is driven with xdotool (mouse clicks at the places of the layout, typing, keys) and read only
from outside: the X clipboard through xclip, the windows' titles, places and frames, the process exit code.
The tests run twice: on a bare X server, where keyboard input goes to the window under the pointer, and on a
desktop as users have it: the openbox window manager, a dark colour scheme and an 11-point font set through
qt6ct in a private home folder. Nothing waits for a fixed time: every step that reads waits for what it
reads (a window, the clipboard, the process's end).

usage: e2e_test.py <marlowen binary> <folder for screenshots>
XVFB_LOG=<file> keeps the X server's own messages.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time
import unittest

BINARY = None
SHOTS = None
SCREEN_W, SCREEN_H = 1280, 800

# Client-area rectangles (left, top, width, height) of the controls the tests use.
TAB = (18, 12)
GROUP1 = (TAB[0] + 18, TAB[1] + 44)
GROUP2 = (TAB[0] + 17, TAB[1] + 223)


def on_page(x, y, w, h):
    return (TAB[0] + x, TAB[1] + y, w, h)


def in_group(group, x, y, w, h):
    return (group[0] + x, group[1] + y, w, h)


CONTROLS = {
    "tab0": (TAB[0] + 20, TAB[1] + 4, 30, 20),
    "tab1": (TAB[0] + 95, TAB[1] + 4, 30, 20),
    "tab2": (TAB[0] + 180, TAB[1] + 4, 30, 20),
    "output": (18, 352, 656, 71),
    "copy": (309, 434, 70, 28),
    "field_name": in_group(GROUP1, 13, 65, 80, 20),
    "primary_key": in_group(GROUP1, 249, 33, 22, 24),
    "auto_increment": in_group(GROUP1, 249, 65, 22, 24),
    "add_field": in_group(GROUP1, 96, 106, 70, 28),
    "create_table": in_group(GROUP1, 192, 106, 70, 28),
    "insert_count": on_page(225, 45, 80, 20),
    "insert_build": on_page(544, 39, 70, 28),
    "delete_table": on_page(129, 86, 72, 20),
    "delete_column": on_page(263, 86, 80, 20),
    "delete_value": on_page(416, 87, 80, 20),
    "delete_build": on_page(544, 80, 70, 28),
    "catalogue": on_page(14, 36, 632, 280),
}

# The characters beyond ASCII that the tests type.
TYPED_CHARACTERS = "学生姓名张字段"
INSERT_NOTE = "\r\n备注：如果要向表中的所有列添加值，则不需要指定列名称。"


class Display:
    """An Xvfb of our own on a free display number; with desktop=True also a window manager (openbox) and a
    user's colour scheme and font (qt6ct, configured in a private home folder)."""

    def __init__(self, size=(SCREEN_W, SCREEN_H), desktop=False):
        self.width, self.height = size
        read, write = os.pipe()
        self.server = subprocess.Popen(
            # -noreset: the server keeps its state, the keyboard map given below included, when its last client
            # goes, as a desktop's server does.
            ["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", f"{self.width}x{self.height}x24",
             "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=open(os.environ.get("XVFB_LOG", os.devnull), "ab"))
        os.close(write)
        with os.fdopen(read) as f:
            self.name = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.name, QT_QPA_PLATFORM="xcb")
        self.env.setdefault("XDG_RUNTIME_DIR", tempfile.mkdtemp())
        self.map_keys(TYPED_CHARACTERS)
        self.window_manager = None
        if desktop:
            self.home = tempfile.mkdtemp()
            config = os.path.join(self.home, ".config")
            os.makedirs(os.path.join(config, "qt6ct"))
            with open(os.path.join(config, "qt6ct", "qt6ct.conf"), "w") as f:
                f.write("[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\n"
                        "style=Fusion\n\n[Fonts]\ngeneral=\"DejaVu Sans,11,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n")
            self.env.update(HOME=self.home, XDG_CONFIG_HOME=config, QT_QPA_PLATFORMTHEME="qt6ct")
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until(self.window_manager_runs, "openbox manages the screen", timeout=30)

    def map_keys(self, characters):
        """Gives characters that the keyboard map lacks keys of their own, before any program starts. Otherwise
        xdotool changes the map for each such character while the program runs, and a program that reads the
        changed map late takes the key for another or none, and may miss a click that follows."""
        table = subprocess.run(["xmodmap", "-pke"], env=self.env, capture_output=True, text=True,
                               timeout=10).stdout
        free = [int(line.split()[1]) for line in table.splitlines() if line.strip().endswith("=")]
        free = [code for code in free if code > 8]
        assert len(free) >= len(characters), "not enough free keys for the characters typed"
        expressions = []
        for code, character in zip(free, characters):
            expressions += ["-e", f"keycode {code} = U{ord(character):04X}"]
        subprocess.run(["xmodmap", *expressions], env=self.env, check=True, timeout=10)

    def window_manager_runs(self):
        found = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                               text=True, timeout=10).stdout
        return "window id" in found

    def close(self):
        if self.window_manager:
            self.window_manager.terminate()
            self.window_manager.wait(10)
        self.server.terminate()
        self.server.wait(10)


def wait_until(condition, what, timeout=10):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError(f"not within {timeout} s: {what}")
        time.sleep(0.02)


class Program:
    """The program running on the display, and the user's mouse and keyboard."""

    def __init__(self, display, address_space=None):
        """address_space: an address-space limit (bytes) for the program, as `ulimit -v` sets one."""
        self.display = display
        limit = None
        if address_space:
            def limit():
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
        # Now and then the X server refuses a new client for a moment (Qt then aborts with "could not connect
        # to display"); that says nothing about the program, so such a start is tried again, twice at most.
        for attempt in range(3):
            self.errors = tempfile.TemporaryFile()
            self.process = subprocess.Popen([BINARY], env=display.env, stdout=subprocess.DEVNULL,
                                            stderr=self.errors, preexec_fn=limit)
            try:
                self.window = self.wait_for_window("^Marlowen ")
                # The outer rectangle as first seen, right after the window was mapped.
                self.first_seen = self.outer_rect(self.window)
                left, top, _, _ = self.client_rect(self.window)
                self.origin = (left, top)
                return
            except AssertionError:
                refused = "could not connect to display" in self.stderr() or "xvfb-run" in self.stderr()
                if attempt == 2 or not refused:
                    raise
                print(f"note: X server refused the program's connection, starting again", file=sys.stderr)
                time.sleep(0.5)

    def x(self, *args, timeout=10):
        return subprocess.run(["xdotool", *args], env=self.display.env, capture_output=True, text=True,
                              timeout=timeout).stdout.strip()

    def wait_for_window(self, title, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            # Only this program's windows: the window of one killed just before may not be gone yet.
            found = self.x("search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name", title)
            if found:
                return found.split()[0]
            if self.process.poll() is not None:
                raise AssertionError(f"program ended with {self.process.returncode} waiting for {title}: "
                                     f"{self.stderr()}")
            time.sleep(0.05)
        raise AssertionError(f"no window {title!r} within {timeout} s")

    def wait_until(self, condition, what, timeout=10):
        wait_until(condition, what, timeout)

    def client_rect(self, window):
        """Left, top, width and height of a window's client area on the screen (xwininfo: xdotool counts the
        frame's offset in twice once a window manager has reparented the window)."""
        info = subprocess.run(["xwininfo", "-id", window], env=self.display.env, capture_output=True, text=True,
                              timeout=10).stdout
        values = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        return tuple(int(values[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))

    def frame_extents(self, window):
        """The frame the window manager draws around a window: left, right, top, bottom (none without one)."""
        found = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], env=self.display.env,
                               capture_output=True, text=True, timeout=10).stdout
        if "=" not in found:
            return 0, 0, 0, 0
        return tuple(int(v) for v in found.split("=", 1)[1].split(","))

    def outer_rect(self, window):
        """Left, top, width and height of a window with its frame."""
        x, y, w, h = self.client_rect(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, w + left + right, h + top + bottom

    def window_title_exists(self, title):
        return bool(self.x("search", "--all", "--onlyvisible", "--pid", str(self.process.pid), "--name", title))

    def point(self, name, dx=None, dy=None):
        left, top, w, h = CONTROLS[name]
        return (self.origin[0] + left + (w // 2 if dx is None else dx),
                self.origin[1] + top + (h // 2 if dy is None else dy))

    def click(self, name, dx=None, dy=None, repeat=1):
        x, y = self.point(name, dx, dy)
        self.x("mousemove", "--sync", str(x), str(y))
        self.x("click", "--repeat", str(repeat), "--delay", "60", "1")

    def type(self, text):
        missing = {c for c in text if ord(c) > 127 and c not in TYPED_CHARACTERS}
        assert not missing, f"add {''.join(sorted(missing))} to TYPED_CHARACTERS"
        self.x("type", "--delay", "30", text)

    def key(self, *keys):
        self.x("key", "--delay", "40", *keys)

    def replace_text(self, name, text):
        """Clicks into a one-line box, selects all of it and types over it."""
        self.click(name)
        self.key("ctrl+a")
        self.type(text)

    def copy_and_read_clipboard(self):
        """Clicks "复制", answers the confirmation and returns the clipboard's bytes."""
        self.click("copy")
        self.wait_for_window("^信息：$")
        self.pointer_to_screen_centre()
        self.key("Return")
        return self.clipboard()

    def clipboard(self):
        return self.selection("clipboard")

    def selection(self, name):
        return subprocess.run(["xclip", "-o", "-selection", name], env=self.display.env,
                              capture_output=True, timeout=10).stdout

    def pointer_to_screen_centre(self):
        self.x("mousemove", "--sync", str(self.display.width // 2), str(self.display.height // 2))

    def screenshot(self, name):
        if SHOTS:
            subprocess.run(["import", "-display", self.display.name, "-window", "root",
                            os.path.join(SHOTS, name)], timeout=30, check=False)

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")[-2000:]

    def wait_exit(self, timeout=10):
        return self.process.wait(timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)


class EndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Display()

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.app = Program(self.display)

    def tearDown(self):
        self.app.kill()

    def test_delete_from_typed_chinese_values_reaches_the_clipboard(self):
        app = self.app
        app.click("tab1")
        app.replace_text("delete_table", "学生")
        app.replace_text("delete_column", "姓名")
        app.replace_text("delete_value", "O'张")
        app.click("delete_build")
        self.assertEqual(app.copy_and_read_clipboard(),
                         "DELETE FROM 学生 WHERE 姓名='O''张'".encode("utf-8"))

    def test_insert_note_line_reaches_the_clipboard_with_its_cr_lf(self):
        app = self.app
        app.click("tab1")
        app.replace_text("insert_count", "2")
        app.click("insert_build")
        expected = "INSERT INTO 表名(字段1,字段2) VALUES('字段值1','字段值2')" + INSERT_NOTE
        self.assertEqual(app.copy_and_read_clipboard(), expected.encode("utf-8"))

    def test_create_table_through_the_table_name_dialog(self):
        app = self.app
        app.click("field_name")
        app.type("id")
        app.click("primary_key")
        app.click("auto_increment")
        app.click("add_field")
        app.click("primary_key")  # unticks it, and with it the auto-increment box
        app.click("field_name")
        app.type("name")
        app.click("add_field")
        app.click("create_table")
        app.wait_for_window("^请输入：$")
        app.pointer_to_screen_centre()
        app.type("users")  # replaces the selected "test"
        app.key("Return")
        app.wait_until(lambda: not app.window_title_exists("^请输入：$"), "the dialog closed")
        self.assertEqual(app.copy_and_read_clipboard(),
                         b"CREATE TABLE users(id INTEGER PRIMARY KEY AUTOINCREMENT,name INTEGER)")

    def test_catalogue_row_by_click_and_by_down_arrow(self):
        app = self.app
        app.click("tab2")
        app.click("catalogue", dy=70)
        first = app.copy_and_read_clipboard().decode("utf-8")
        self.assertIn("FROM STUDENT", first)
        app.click("catalogue", dy=70)  # the current row again: focus back in the list, no event
        app.key("Down")
        second = app.copy_and_read_clipboard().decode("utf-8")
        self.assertNotEqual(first, second)
        statements = catalogue_statements()
        self.assertEqual(statements.index(second), statements.index(first) + 1)

    def test_selecting_with_the_keyboard_in_the_output_box_sets_the_primary_selection(self):
        app = self.app
        app.click("tab1")
        app.click("delete_build")
        app.click("output")
        app.key("ctrl+Home", "shift+End")
        app.wait_until(lambda: app.selection("primary") == "DELETE FROM 表名 WHERE 字段名='字段值'".encode("utf-8"),
                       "the selected line offered as the primary selection")

    def test_esc_closes_with_exit_code_zero_and_shift_esc_does_not(self):
        app = self.app
        app.click("output")
        app.type("some text")
        app.key("shift+Escape")
        # The window still answers after Shift+Esc: the copy confirmation comes up, and goes with Return.
        app.click("copy")
        app.wait_for_window("^信息：$")
        app.pointer_to_screen_centre()
        app.key("Return")
        app.wait_until(lambda: not app.window_title_exists("^信息：$"), "the confirmation closed")
        self.assertIsNone(app.process.poll(), "Shift+Esc closed the window")
        x, y = app.point("output")
        app.x("mousemove", "--sync", str(x), str(y))
        app.key("Escape")
        self.assertEqual(app.wait_exit(), 0)

    def test_run_time_error_report_ends_with_255(self):
        # Under an address-space limit of 4 GiB the statement of 2147483647 columns (about 55 GB) cannot be
        # held, on a machine of any size.
        self.app.kill()
        self.app = app = Program(self.display, address_space=4 << 30)
        app.click("tab1")
        app.replace_text("insert_count", "2147483647")
        app.click("insert_build")
        app.wait_for_window("^错误$", timeout=30)
        app.pointer_to_screen_centre()
        app.key("Return")
        self.assertEqual(app.wait_exit(), 255)

    def test_screenshots_of_every_page(self):
        app = self.app
        for page in range(3):
            app.click(f"tab{page}")
            app.screenshot(f"e2e-page{page}.png")
        if SHOTS:
            for page in range(3):
                self.assertTrue(os.path.getsize(os.path.join(SHOTS, f"e2e-page{page}.png")) > 0)


class OnADesktop(unittest.TestCase):
    """Under a window manager, with a dark colour scheme and an 11-point font, as users run it."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display(size=(1280, 1024), desktop=True)

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def setUp(self):
        self.app = Program(self.display)

    def tearDown(self):
        self.app.kill()

    def assertCentred(self, rect, size=None):
        x, y, w, h = rect
        if size:
            self.assertEqual((w, h), size, "outer size, frame included")
        self.assertEqual((x, y), ((self.display.width - w) // 2, (self.display.height - h) // 2), "centred")

    def test_main_window_is_704_by_506_with_its_frame_and_centred_from_the_start(self):
        app = self.app
        self.assertNotEqual(app.frame_extents(app.window), (0, 0, 0, 0), "openbox draws a frame")
        self.assertCentred(app.first_seen, (704, 506))
        self.assertEqual(app.outer_rect(app.window), app.first_seen, "the window moved after it was mapped")
        # The window manager offers to minimise it, but neither to maximise nor to resize it.
        actions = subprocess.run(["xprop", "-id", app.window, "_NET_WM_ALLOWED_ACTIONS"], env=self.display.env,
                                 capture_output=True, text=True, timeout=10).stdout
        self.assertIn("_NET_WM_ACTION_MINIMIZE", actions)
        for action in ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"):
            self.assertNotIn(action, actions)

    def test_dialogs_stand_centred(self):
        app = self.app
        app.click("field_name")
        app.type("id")
        app.click("add_field")
        app.click("create_table")
        dialog = app.wait_for_window("^请输入：$")
        self.assertCentred(app.outer_rect(dialog))
        app.key("Escape")
        app.wait_until(lambda: not app.window_title_exists("^请输入：$"), "the dialog closed")
        app.click("tab1")
        app.click("delete_build")
        app.click("copy")
        box = app.wait_for_window("^信息：$")
        self.assertCentred(app.outer_rect(box))
        app.key("Return")
        app.wait_until(lambda: not app.window_title_exists("^信息：$"), "the confirmation closed")

    def test_statement_reaches_the_clipboard(self):
        app = self.app
        app.click("tab1")
        app.replace_text("delete_value", "张'")
        app.click("delete_build")
        self.assertEqual(app.copy_and_read_clipboard(), "DELETE FROM 表名 WHERE 字段名='张'''".encode("utf-8"))
        app.key("Escape")
        self.assertEqual(app.wait_exit(), 0)

    def test_screenshots_of_every_page(self):
        app = self.app
        for page in range(3):
            app.click(f"tab{page}")
            app.screenshot(f"e2e-desktop-page{page}.png")
        if SHOTS:
            for page in range(3):
                self.assertTrue(os.path.getsize(os.path.join(SHOTS, f"e2e-desktop-page{page}.png")) > 0)


def catalogue_statements():
    """The statement column of the catalogue, as the program's source holds it."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "..", "entries", "texts.cpp"), encoding="utf-8") as f:
        # The note mark is spelled once there and put into the last entry's statement by name.
        source = f.read().replace('" MARLOWEN_NOTE_MARK "', "备注：")
    statements = []
    for line in source.splitlines():
        if line.lstrip().startswith("/*") and '"@@"' in line:
            statements.append(line.split('"@@"')[1].split('"')[1])
    return statements


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    SHOTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    total = result.testsRun
    failed = len(result.failures) + len(result.errors)
    print(f"{total - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
