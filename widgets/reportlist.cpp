#include "widgets/reportlist.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <optional>

#include "widgets/gbk.h"

using namespace marlowen;

namespace {
// A cell keeps its exact bytes; the shown text is made from them when it is first asked for, so that a list
// filled before it is ever shown (the catalogue, on a page of its own) converts nothing at start-up.
class BytesCell : public QTableWidgetItem {
 public:
  explicit BytesCell(TextView bytes) : QTableWidgetItem(QTableWidgetItem::UserType), bytes_(bytes) {}

  const Text& bytes() const { return bytes_; }

  QVariant data(int role) const override {
    if (role != Qt::DisplayRole && role != Qt::EditRole) return QTableWidgetItem::data(role);
    if (!shown_) shown_ = toQString(bytes_);
    return *shown_;
  }

  QTableWidgetItem* clone() const override { return new BytesCell(*this); }

 private:
  Text bytes_;
  mutable std::optional<QString> shown_;
};

// Extra height of a row above the height of its text.
constexpr int kRowMargin = 5;

// A cell whose text is cut short shows the whole text as its tooltip.
class CellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() != QEvent::ToolTip || !index.isValid()) {
      return QStyledItemDelegate::helpEvent(event, view, option, index);
    }
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QRect text = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &cell, view);
    if (cell.fontMetrics.horizontalAdvance(cell.text) > text.width()) {
      QToolTip::showText(event->globalPos(), cell.text, view, option.rect);
    } else {
      QToolTip::hideText();
    }
    return true;
  }
};

}  // namespace

ReportList::ReportList(QWidget* parent) : QTableWidget(parent) {
  setItemDelegate(new CellDelegate(this));
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  fitRowsToFont();
  verticalHeader()->hide();
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  setSortingEnabled(false);
  setMouseTracking(false);
  setWordWrap(false);
  setTabKeyNavigation(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setMinimumSectionSize(0);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { onCurrentChanged(current); });
  // Without a current index set once, the first focus would make row 0 current silently.
  setCurrentIndex(QModelIndex());
}

void ReportList::fitRowsToFont() {
  const int height = fontMetrics().height() + kRowMargin;
  verticalHeader()->setMinimumSectionSize(height);
  verticalHeader()->setDefaultSectionSize(height);
}

void ReportList::changeEvent(QEvent* event) {
  QTableWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) fitRowsToFont();
}

void ReportList::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
  viewport()->update();
}

void ReportList::focusOutEvent(QFocusEvent* event) {
  QTableWidget::focusOutEvent(event);
  viewport()->update();
}

void ReportList::setColumnLayout(int column, int width, Qt::Alignment alignment) {
  if (column < 0 || column >= columnCount()) return;
  horizontalHeader()->setSectionResizeMode(column, QHeaderView::Fixed);
  horizontalHeader()->resizeSection(column, width);
  if (QTableWidgetItem* header = horizontalHeaderItem(column)) header->setTextAlignment(alignment);
  while (alignments_.size() < columnCount()) alignments_.append(Qt::AlignLeft | Qt::AlignVCenter);
  alignments_[column] = alignment | Qt::AlignVCenter;
}

int ReportList::appendRow() {
  const QScopedValueRollback program(programChange_, true);
  const int row = rowCount();
  insertRow(row);
  return row;
}

void ReportList::setCellText(int row, int column, TextView text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  const QScopedValueRollback program(programChange_, true);
  auto* cell = new BytesCell(text);
  cell->setTextAlignment(column < alignments_.size() ? alignments_[column]
                                                     : (Qt::AlignLeft | Qt::AlignVCenter));
  setItem(row, column, cell);
}

Text ReportList::cellText(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return Text();
  const auto* cell = dynamic_cast<const BytesCell*>(item(row, column));
  return cell ? cell->bytes() : Text();
}

void ReportList::removeRowAt(int row) {
  if (row < 0 || row >= rowCount()) return;
  const QScopedValueRollback program(programChange_, true);
  const bool wasSelected = selectedRowIndex() == row;
  // Removing the current row would otherwise make the next row current and selected.
  if (currentIndex().isValid() && currentIndex().row() == row) selectionModel()->clearCurrentIndex();
  removeRow(row);
  if (wasSelected) clearSelection();
  lastCurrentRow_ = currentIndex().isValid() ? currentIndex().row() : -1;
}

int ReportList::selectedRowIndex() const {
  const QModelIndexList rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void ReportList::onCurrentChanged(const QModelIndex& current) {
  const int row = current.isValid() ? current.row() : -1;
  const bool gained = row >= 0 && row != lastCurrentRow_;
  lastCurrentRow_ = row;
  if (!gained || programChange_) return;
  // During a click the list makes the row current before it selects it: raise the event once the click
  // has been handled, so that the row is then both current and selected.
  if (userEventDepth_ > 0) {
    rowEventPending_ = true;
    return;
  }
  emit currentRowChanged();
}

void ReportList::raisePendingRowEvent() {
  if (userEventDepth_ == 0 && rowEventPending_) {
    rowEventPending_ = false;
    emit currentRowChanged();
  }
}

void ReportList::mousePressEvent(QMouseEvent* event) {
  if (!indexAt(event->position().toPoint()).isValid()) {
    // A click on the empty area clears the selection and keeps the current row.
    setFocus(Qt::MouseFocusReason);
    clearSelection();
    return;
  }
  ++userEventDepth_;
  QTableWidget::mousePressEvent(event);
  --userEventDepth_;
  raisePendingRowEvent();
}

void ReportList::mouseMoveEvent(QMouseEvent* event) {
  // Dragging with a button held would move the selection from row to row.
  if (event->buttons() != Qt::NoButton) return;
  QTableWidget::mouseMoveEvent(event);
}

void ReportList::keyPressEvent(QKeyEvent* event) {
  ++userEventDepth_;
  QTableWidget::keyPressEvent(event);
  --userEventDepth_;
  raisePendingRowEvent();
}

QModelIndex ReportList::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  if (action != MoveHome && action != MoveEnd) return QTableWidget::moveCursor(action, modifiers);
  // Home and End go to the first and the last row, as in a list; a table would only move along the row.
  const QModelIndex target = QTableWidget::moveCursor(action, modifiers | Qt::ControlModifier);
  if (!target.isValid()) return target;
  return model()->index(target.row(), currentIndex().isValid() ? currentIndex().column() : 0);
}
