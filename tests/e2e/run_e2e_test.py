#!/usr/bin/env python3
"""End-to-end tests of running the output box in SQLite, with the built program under its own Xvfb.

The program is driven with xdotool and read from outside only: the result window's title, and what Ctrl+A
and Ctrl+C in it put on the X clipboard (xclip). The rows expected are what the sqlite3 shell prints for the
same statements against the same sample script (run/sample.sql) or database file.

usage: run_e2e_test.py <marlowen binary> <folder for screenshots>
"""
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import e2e_test  # noqa: E402
from e2e_test import Display, Program, on_page  # noqa: E402

SAMPLE_SQL = os.path.join(HERE, "..", "..", "run", "sample.sql")
# What the result window's title says while a run goes on.
RUNNING = "正在执行"
# A statement that runs until it is stopped.
RUNAWAY = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c"

# A screen wide enough for the result window to open beside the main window.
e2e_test.SCREEN_W, e2e_test.SCREEN_H = 2560, 1080
e2e_test.CONTROLS.update({
    "insert_table": on_page(130, 45, 72, 20),
    "select_table": on_page(143, 208, 72, 20),
    "select_build": on_page(544, 287, 70, 28),
})


def shell(database, statements):
    """What the sqlite3 shell prints: a header line, rows, tab-separated."""
    result = subprocess.run(["sqlite3", "-batch", "-bail", "-header", "-separator", "\t", "-nullvalue", "", database],
                            input=statements.encode("utf-8"), capture_output=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(result.stderr.decode("utf-8", "replace"))
    return result.stdout


def sample_rows(statement):
    with open(SAMPLE_SQL, encoding="utf-8") as f:
        return shell(":memory:", f.read() + "\n" + statement + ";\n")


class RunProgram(Program):
    """The program, started with arguments of its own through a small script that execs it."""

    def __init__(self, display, *arguments):
        self.launcher = None
        if arguments:
            fd, self.launcher = tempfile.mkstemp(suffix=".sh")
            with os.fdopen(fd, "w") as f:
                f.write("#!/bin/sh\nexec " + " ".join(f"'{a}'" for a in [BINARY, *arguments]) + "\n")
            os.chmod(self.launcher, stat.S_IRWXU)
        e2e_test.BINARY = self.launcher or BINARY
        super().__init__(display)

    def run_output(self, wait=True):
        """F5 with the pointer and the keyboard in the main window; returns the result window once the run has
        ended (its title no longer says that it runs), or at once without `wait`."""
        self.x("windowfocus", "--sync", self.window)
        self.pointer_to("main")
        self.key("F5")
        window = self.result_window()
        if wait:
            self.wait_until(lambda: RUNNING not in self.x("getwindowname", window), "the run ends", timeout=30)
        return window

    def result_window(self, title="^执行结果"):
        return self.wait_for_window(title)

    def pointer_to(self, which):
        window = self.window if which == "main" else self.result_window()
        geometry = dict(line.strip().split(": ", 1) for line in
                        self.x("getwindowgeometry", window).splitlines()[1:])
        x, y = (int(v) for v in geometry["Position"].split()[0].split(","))
        w, h = (int(v) for v in geometry["Geometry"].split("x"))
        self.move_pointer(x + w // 2, y + h * 3 // 4)

    def move_pointer(self, x, y):
        # "mousemove --sync" waits for a motion, which never comes when the pointer is there already.
        where = dict(item.split(":") for item in self.x("getmouselocation").split())
        if (int(where["x"]), int(where["y"])) != (x, y):
            self.x("mousemove", "--sync", str(x), str(y))

    def copy_result_table(self):
        """Ctrl+A and Ctrl+C in the result window, whose table has the focus after a run."""
        window = self.result_window()
        self.x("windowfocus", "--sync", window)
        self.pointer_to("result")
        self.clear_clipboard()
        self.key("ctrl+a", "ctrl+c")
        return self.wait_clipboard()

    def result_report(self):
        """The report above the table, as text: selected and copied like the table."""
        window = self.result_window()
        geometry = dict(line.strip().split(": ", 1) for line in
                        self.x("getwindowgeometry", window).splitlines()[1:])
        x, y = (int(v) for v in geometry["Position"].split()[0].split(","))
        w, h = (int(v) for v in geometry["Geometry"].split("x"))
        self.x("windowfocus", "--sync", window)
        self.move_pointer(x + w // 2, y + h // 4)  # in the report, below the buttons and the database line
        self.x("click", "1")
        self.clear_clipboard()
        self.key("ctrl+a", "ctrl+c")
        return self.wait_clipboard().decode("utf-8")

    def clear_clipboard(self):
        subprocess.run(["xclip", "-selection", "clipboard", "-i", "/dev/null"], env=self.display.env, timeout=10)

    def wait_clipboard(self, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.clipboard()
            if text:
                return text
            time.sleep(0.05)
        raise AssertionError("nothing reached the clipboard")

    def kill(self):
        super().kill()
        if self.launcher:
            os.unlink(self.launcher)
            self.launcher = None


class RunInSqlite(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Wide enough for the result window to stand beside the main window rather than over it.
        cls.display = Display(size=(2560, 1080))

    @classmethod
    def tearDownClass(cls):
        cls.display.close()

    def start(self, *arguments):
        self.app = RunProgram(self.display, *arguments)
        self.addCleanup(self.app.kill)
        return self.app

    def test_catalogue_entry_2_runs_and_its_rows_copy(self):
        app = self.start()
        app.click("tab2")
        app.click("catalogue", dy=35)
        app.key("Home", "Down")  # the second entry
        statement = "SELECT * FROM STUDENT WHERE FEES LIKE '200%'"
        self.assertEqual(app.copy_and_read_clipboard(), statement.encode("utf-8"))
        app.run_output()
        rows = app.copy_result_table()
        self.assertEqual(rows, sample_rows(statement))
        self.assertGreater(rows.count(b"\n"), 1)
        app.screenshot("e2e-run-result.png")

    def test_create_table_then_insert_then_select(self):
        app = self.start()
        # Fields named as the INSERT builder's placeholders, so that its statement runs as it is built.
        for name in ("字段1", "字段2"):
            app.click("field_name")
            app.type(name)
            app.click("add_field")
        app.click("create_table")
        app.wait_for_window("^请输入：$")
        app.pointer_to_screen_centre()
        app.type("users")
        app.key("Return")
        app.run_output()
        report = app.result_report()
        self.assertIn("CREATE TABLE users(字段1 INTEGER,字段2 INTEGER)", report)
        self.assertIn("执行成功，0 行受影响", report)

        app.click("tab1")
        app.replace_text("insert_table", "users")
        app.replace_text("insert_count", "2")
        app.click("insert_build")
        app.run_output()
        report = app.result_report()
        self.assertIn("执行成功，1 行受影响", report)
        self.assertIn("已略去备注", report)

        app.replace_text("select_table", "users")
        app.click("select_build")
        app.run_output()
        self.assertEqual(app.copy_result_table(), "字段1\t字段2\n字段值1\t字段值2\n".encode("utf-8"))

    def test_database_file_named_on_the_command_line(self):
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, "school.db")
        shell(path, "CREATE TABLE t(a INTEGER PRIMARY KEY, b TEXT); INSERT INTO t VALUES(1,'一'),(2,NULL);")
        app = self.start(path)
        app.click("output")
        app.type("SELECT * FROM t ORDER BY a DESC")
        app.run_output()
        app.result_window("^执行结果 - school.db$")
        self.assertEqual(app.copy_result_table(), shell(path, "SELECT * FROM t ORDER BY a DESC;"))
        app.kill()
        os.unlink(path)
        os.rmdir(folder)

    def test_esc_closes_the_result_window_only(self):
        app = self.start()
        app.click("output")
        app.type("SELECT 1")
        result = app.run_output()
        app.x("windowfocus", "--sync", result)
        app.pointer_to("result")
        app.key("Escape")
        deadline = time.monotonic() + 10
        while app.window_title_exists("^执行结果") and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertFalse(app.window_title_exists("^执行结果"))
        self.assertIsNone(app.process.poll())
        self.assertTrue(app.window_title_exists("^Marlowen "))
        app.x("windowfocus", "--sync", app.window)
        app.pointer_to("main")
        app.key("Escape")
        self.assertEqual(app.wait_exit(), 0)


    def test_closing_the_main_window_while_a_statement_runs_stops_it_and_ends_the_program(self):
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, "school.db")
        shell(path, "CREATE TABLE t(a); INSERT INTO t VALUES(1);")
        app = self.start(path)
        app.click("output")
        app.type("BEGIN; DELETE FROM t; " + RUNAWAY)
        window = app.run_output(wait=False)
        app.wait_until(lambda: RUNNING in app.x("getwindowname", window), "the statement runs")
        app.x("windowfocus", "--sync", app.window)
        app.pointer_to("main")
        app.key("Escape")
        self.assertEqual(app.wait_exit(timeout=10), 0)
        # The open transaction was rolled back and no journal is left.
        self.assertEqual(shell(path, "SELECT * FROM t;"), b"a\n1\n")
        self.assertEqual(sorted(os.listdir(folder)), ["school.db"])

    def test_a_lost_display_while_a_statement_runs_ends_the_program(self):
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, "school.db")
        shell(path, "CREATE TABLE t(a); INSERT INTO t VALUES(1);")
        display = Display()
        self.addCleanup(display.close)
        app = RunProgram(display, path)
        self.addCleanup(app.kill)
        app.click("output")
        app.type("BEGIN; DELETE FROM t; " + RUNAWAY)
        window = app.run_output(wait=False)
        app.wait_until(lambda: RUNNING in app.x("getwindowname", window), "the statement runs")
        display.server.kill()
        display.server.wait(10)
        app.process.wait(10)  # raises when the program stays behind
        # The program closed its database on the way out: the transaction rolled back, no journal left.
        self.assertEqual(sorted(os.listdir(folder)), ["school.db"])
        self.assertEqual(shell(path, "SELECT * FROM t;"), b"a\n1\n")


class WindowThatFits(unittest.TestCase):
    """The result window on users' screens under a window manager: wholly on the screen, off the output box."""

    def check_on(self, size):
        display = Display(size=size, desktop=True)
        self.addCleanup(display.close)
        app = RunProgram(display)
        self.addCleanup(app.kill)
        app.click("output")
        app.type("SELECT 1")
        window = app.run_output()
        x, y, w, h = app.outer_rect(window)
        self.assertGreaterEqual(x, 0)
        self.assertGreaterEqual(y, 0)
        self.assertLessEqual(x + w, size[0])
        self.assertLessEqual(y + h, size[1])
        self.assertTrue(w >= 640 and h >= 420, (w, h))
        box_x, box_y = app.point("output", 0, 0)
        _, _, box_w, box_h = e2e_test.CONTROLS["output"]
        apart = x + w <= box_x or box_x + box_w <= x or y + h <= box_y or box_y + box_h <= y
        self.assertTrue(apart, f"result window {(x, y, w, h)} covers the output box {(box_x, box_y, box_w, box_h)}")
        app.screenshot(f"e2e-result-window-{size[0]}x{size[1]}.png")

    def test_1280_by_1024(self):
        self.check_on((1280, 1024))

    def test_1366_by_768(self):
        self.check_on((1366, 768))


class CommandLine(unittest.TestCase):
    """The command line, read before any window: answers that need no display and touch no file."""

    def launch(self, *arguments, env=None):
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        result = subprocess.run([BINARY, *arguments], cwd=folder, capture_output=True, timeout=30,
                                env=env if env is not None else dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        return result, sorted(os.listdir(folder))

    def test_help_and_version_print_and_end(self):
        for option, says in (("--help", "用法：marlowen [数据库文件]"), ("-h", "用法"), ("--version", "marlowen 1.")):
            with self.subTest(option):
                result, files = self.launch(option)
                self.assertEqual(result.returncode, 0)
                self.assertIn(says, result.stdout.decode("utf-8"))
                self.assertEqual(files, [])

    def test_mistakes_are_said_and_end_with_2(self):
        for arguments, says in ((["--bogus"], "没有这个选项：bogus"), (["a.db", "b.db"], "只能给出一个数据库文件")):
            with self.subTest(arguments):
                result, files = self.launch(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(says, result.stderr.decode("utf-8"))
                self.assertEqual(files, [])

    def test_without_a_display_one_line_says_how_to_start(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        result, files = self.launch(env=env)
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.decode("utf-8").strip().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertIn("xvfb-run", lines[0])

    def test_a_missing_file_is_made_only_by_a_statement_that_writes(self):
        display = Display()
        self.addCleanup(display.close)
        folder = tempfile.mkdtemp()
        path = os.path.join(folder, "new.db")
        app = RunProgram(display, path)
        self.addCleanup(app.kill)
        self.assertFalse(os.path.exists(path))
        app.click("output")
        app.type("SELECT 1")
        app.run_output()
        self.assertFalse(os.path.exists(path))
        app.x("windowfocus", "--sync", app.window)
        app.click("output")
        app.key("ctrl+a")
        app.type("CREATE TABLE x(a)")
        app.run_output()
        self.assertEqual(shell(path, "SELECT name FROM sqlite_schema;"), b"name\nx\n")


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    e2e_test.BINARY = BINARY
    e2e_test.SHOTS = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    if e2e_test.SHOTS:
        os.makedirs(e2e_test.SHOTS, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
    total = result.testsRun
    failed = len(result.failures) + len(result.errors)
    print(f"{total - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
