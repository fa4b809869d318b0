// The modal dialogs and the clipboard that handlers use, and the run-time error report's message box.
#pragma once

#include <QDialog>
#include <functional>
#include <optional>

#include "text/text.h"

namespace marlowen {

// Asks for one line of text in a modal dialog owned by `owner` (the active window when null), with the
// caption `title` ("请输入：" when absent or empty), the prompt, and `initial` in the edit box, all of it
// selected. On confirmation (the default button, Enter, Alt+O) stores the edit text unchanged into `target`
// and returns true; on Cancel, Esc, Alt+C or the close box returns false and leaves `target` as it was.
// `mode` 1 is plain text, the only mode there is.
bool inputBox(TextView prompt, std::optional<TextView> title, TextView initial, Text& target, int mode,
              QWidget* owner);

// Message box button codes.
enum MessageButton {
  kButtonOk = 0,
  kButtonCancel,
  kButtonAbort,
  kButtonRetry,
  kButtonIgnore,
  kButtonYes,
  kButtonNo
};

// Shows a task-modal message box with the caption `title` ("信息：" when absent). The style selects buttons
// and icon as a message box style does: low four bits 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore,
// 3 Yes/No/Cancel, 4 Yes/No, 5 Retry/Cancel; icon 0x10 stop, 0x20 question, 0x30 warning, 0x40 information.
// Returns the code of the button that closed it.
int messageBox(TextView text, int style, std::optional<TextView> title, QWidget* owner);

// Replaces the clipboard's contents with the text as plain text, line breaks unchanged. Returns false, and
// changes nothing, when there is no clipboard to write to. The clipboard keeps the text's bytes (a long text
// compressed) and converts them only when a reader asks, a piece at a time, so a caller that hands its text
// over does not hold it twice.
bool setClipboardText(Text text);

// Answers for the program's dialogs in place of the user, for tests and benchmarks that drive handlers which
// ask. Each dialog that inputBox, messageBox or showFatalReport opens takes the first waiting answer; it runs
// once the dialog is up (shown, modal, its own event loop running) and gets the dialog to read and to answer
// with keys or clicks. With no waiting answer the standing answer runs, if one is set; otherwise the dialog
// waits for the user.
using DialogAnswer = std::function<void(QDialog& dialog)>;
void answerNextDialog(DialogAnswer answer);
void answerEveryDialog(DialogAnswer answer);
// Drops the waiting answers and the standing one.
void clearDialogAnswers();

// Shows the run-time error report in a message box captioned "错误" with the stop icon and waits for the
// user; without a running application it writes the report to stderr.
void showFatalReport(const Text& report);

// Runs a dialog of the caller's modally, answered as the program's own dialogs are when an answer waits
// (answerNextDialog); returns what QDialog::exec returns.
int runDialog(QDialog& dialog);

}  // namespace marlowen
