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

# A screen wide enough for the result window to open beside the main window.
e2e_test.SCREEN_W, e2e_test.SCREEN_H = 1920, 1080
e2e_test.WIN_X, e2e_test.WIN_Y = (1920 - 704) // 2, (1080 - 506) // 2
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

    def run_output(self):
        """F5 with the pointer and the keyboard in the main window; returns the result window."""
        self.x("windowfocus", "--sync", self.window)
        self.pointer_to("main")
        self.key("F5")
        return self.result_window()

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
        cls.display = Display(size=(1920, 1080))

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
