/*
 * Free functions that forward handler calls to the widgets' own methods, so handlers work in the
 * program's byte texts and integer flags rather than toolkit types.
 */
#include "widgets/controls.h"

#include "widgets/gbk.h"

namespace marlowen {

Text getText(const EditBox* box) {
  return box->bytes();
}

Text getText(const OutputBox* box) {
  return box->bytes();
}

Text getText(const QComboBox* box) {
  // A negative index means nothing is selected, and the empty text is returned rather than
  // whatever currentText holds.
  if (box->currentIndex() < 0) return Text();
  return fromQString(box->currentText());
}

void setText(EditBox* box, TextView text) {
  box->setBytes(text);
}

void setText(OutputBox* box, TextView text) {
  box->setBytes(text);
}

// Flags travel as int: 1 or 0 out, and any nonzero value in counts as true.
int isChecked(const QCheckBox* box) {
  return box->isChecked() ? 1 : 0;
}

void setChecked(QCheckBox* box, int checked) {
  box->setChecked(checked != 0);
}

void setDisabled(QWidget* control, int disabled) {
  control->setDisabled(disabled != 0);
}

int selectedIndex(const QComboBox* box) {
  return box->currentIndex();
}

void setCurrentPage(QTabWidget* pages, int index) {
  pages->setCurrentIndex(index);
}

int insertRow(ReportList* list) {
  return list->appendRow();
}

void setCell(ReportList* list, int row, int column, TextView text) {
  list->setCellText(row, column, text);
}

Text getCell(const ReportList* list, int row, int column) {
  return list->cellText(row, column);
}

int rowCount(const ReportList* list) {
  return list->rowCount();
}

void deleteRow(ReportList* list, int row) {
  list->removeRowAt(row);
}

int selectedRow(const ReportList* list) {
  return list->selectedRowIndex();
}

void setFocus(QWidget* control) {
  // OtherFocusReason keeps EditBox::focusInEvent from selecting all of the text, which it does
  // only for tab, backtab and shortcut focus.
  control->setFocus(Qt::OtherFocusReason);
}

}  // namespace marlowen
