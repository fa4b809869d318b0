// The rows of a query as a table model that reads further rows from SQLite only when a view scrolls to
// them, so that a result of a million rows shows as fast as one of ten.
//
// Cells show their value; NULL shows as a grey, slanted "NULL", unlike the text "NULL"; long texts and blobs
// show shortened, with the whole value as the tooltip. Copying takes the whole values as tab-separated
// text.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <memory>
#include <vector>

#include "run/database.h"

namespace marlowen {

class ResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The value of a cell whole, as copying gives it: the text or number, X'…' in hexadecimal for a blob, and
  // the empty text for NULL.
  static constexpr int kValueRole = Qt::UserRole;
  // The value's type: a ResultRows::Type as int.
  static constexpr int kTypeRole = Qt::UserRole + 1;

  // Characters of a text shown in its cell before it is cut off; bytes of a blob shown.
  static constexpr int kShownCharacters = 80;
  static constexpr int kShownBlobBytes = 16;
  // Characters of a tooltip at most.
  static constexpr int kToolTipCharacters = 20000;
  // Rows read when a view asks for more.
  static constexpr std::size_t kBatch = 512;

  explicit ResultModel(std::unique_ptr<ResultRows> rows, QObject* parent = nullptr);
  ~ResultModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Reads every row that is left.
  void fetchAll();
  // Stops reading: SQLite's statement is released, the rows read so far stay.
  void close();

  bool atEnd() const { return rows_->atEnd(); }
  bool truncated() const { return rows_->truncated(); }
  // SQLite's message when reading further rows failed.
  QString error() const { return QString::fromUtf8(rows_->error()); }

  // The whole value of a cell, as kValueRole gives it.
  QString value(int row, int column) const;

  // Spreadsheet text of the given rows and columns: a header line with the column names, then one line per
  // row, cells separated by tabs, every line ending in a line feed. Only cells for which `selected` is true
  // are filled. A cell holding a tab, a line break or a double quote is put in double quotes, its own double
  // quotes doubled.
  template <class Selected>
  QString copyText(const std::vector<int>& rows, const std::vector<int>& columns, Selected selected) const {
    QString text;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) text += u'\t';
      text += quoted(QString::fromUtf8(rows_->columnName(columns[i])));
    }
    text += u'\n';
    for (int row : rows) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) text += u'\t';
        if (selected(row, columns[i])) text += quoted(value(row, columns[i]));
      }
      text += u'\n';
    }
    return text;
  }

 signals:
  // Rows arrived, or reading ended.
  void progressed();

 private:
  static QString quoted(const QString& cell);
  void showFetched();

  std::unique_ptr<ResultRows> rows_;
  int shown_ = 0;  // rows the views know of
};

}  // namespace marlowen
