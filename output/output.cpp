/*
 * Copies the output box's text to the clipboard and confirms with a message box when the clipboard
 * takes it.
 */
#include "output/output.h"

#include <optional>

#include "widgets/controls.h"
#include "widgets/dialogs.h"

namespace marlowen {

void copyOutput(Ui::MainWindow& ui) {
  if (textEquals(getText(ui.编辑框_输出), "")) return;
  if (setClipboardText(getText(ui.编辑框_输出))) messageBox("SQL语句已成功复制。", 0, std::nullopt, nullptr);
}

}  // namespace marlowen
