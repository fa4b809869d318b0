// The binding table: the one place where the events and keys of the main window meet their handlers.
//
// - The window's `created` event and the thirteen control events: one handler each (bindHandlers).
// - The window's own keys, on top of what the controls do with them: Esc without Ctrl, Shift or Alt closes
//   the main window from the window or any of its controls (Esc in an open drop-down list or a dialog stays
//   there); Enter or Return on a focused push button or check box presses it, as Space does; Ctrl+PgDn,
//   Ctrl+PgUp, Ctrl+Tab and Ctrl+Shift+Tab switch the pages from any control (bindMainWindow).
// - Running the output box in SQLite: F5, Ctrl+Return and the output box's menu entry, which the runner
//   installs (bindRunner).
//
// The shell binds bindMainWindow before `created` is raised, and bindRunner once the window is shown.
#pragma once

#include <QString>
#include <optional>

class MainWindow;

// Connects the window's `created` event and the thirteen control events to their handlers.
void bindHandlers(MainWindow& window);

// The handlers, and the window's own keys for as long as the window lives.
void bindMainWindow(MainWindow& window);

// Installs the runner of statements on the shown window. `file`, named on the command line, is the database
// file to run statements in; when it cannot be used, the result window opens at once over the main window and
// says why.
void bindRunner(MainWindow& window, const std::optional<QString>& file);
