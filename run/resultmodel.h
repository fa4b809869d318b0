// The rows of a query as a table model. Rows still in SQLite are read on the database's worker when a view
// scrolls to them (or all of them, on request) and arrive in batches, so that a result of a million rows
// shows as fast as one of ten and the window answers while rows are read.
//
// Cells show their value; NULL shows as a grey, slanted "NULL", unlike the text "NULL"; long texts and blobs
// show shortened, with the value as the tooltip. Showing a cell converts only its beginning, whatever its
// size. Copying takes the values as tab-separated text; a value longer than the program keeps
// (RowBatch::kKeptCellBytes) is copied as its beginning and "…".
#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "run/rows.h"
#include "run/session.h"

namespace marlowen {

// Cells picked for copying: the rows and columns spanned, and the rectangles selected among them.
struct CopySelection {
  struct Range {
    int top, left, bottom, right;
  };
  std::vector<Range> ranges;
};

// Spreadsheet text of a selection: a header line with the column names (unless left out), then one line
// per row spanned, cells separated by tabs, every line ending in a line feed; cells of the spanned rows and
// columns that are not selected stay empty. A cell holding a tab, a line break or a double quote is put in
// double quotes, its own double quotes doubled. Stops after the row that reaches `limit` characters.
struct CopiedText {
  QString text;
  std::size_t rows = 0;       // rows copied
  std::size_t rowsAsked = 0;  // rows spanned by the selection
  std::size_t cutValues = 0;  // values copied as their beginning only
  bool stopped = false;       // the stop flag was raised
};
CopiedText copyRows(const std::vector<std::string>& columnNames, const RowList& rows,
                    const CopySelection& selection, bool withHeader, std::size_t limit,
                    const std::atomic<bool>* stop = nullptr);

class ResultModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The value of a cell, as copying gives it: the text or number, X'…' in hexadecimal for a blob, and the
  // empty text for NULL.
  static constexpr int kValueRole = Qt::UserRole;
  // The value's type: a CellType as int.
  static constexpr int kTypeRole = Qt::UserRole + 1;

  // Characters of a text shown in its cell before it is cut off; bytes of a blob shown.
  static constexpr int kShownCharacters = 80;
  static constexpr int kShownBlobBytes = 16;
  // Characters of a tooltip at most.
  static constexpr int kToolTipCharacters = 20000;
  // Rows read when a view asks for more.
  static constexpr std::size_t kBatch = 512;

  // A result whose rows are all there.
  ResultModel(std::vector<std::string> columnNames, RowList rows, QObject* parent = nullptr);
  ~ResultModel() override;

  // Further rows come from a query of a session (the query is released with the model). `state` is how
  // reading stood after the rows given to the constructor.
  void setSource(DatabaseSession* session, int query, const ReadState& state);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // Reads every row that is left, in the background; progressed() as they arrive.
  void readAll();
  // Rows are being read.
  bool reading() const { return reading_; }
  // Stops reading: the query is released, the rows read so far stay.
  void close();

  bool atEnd() const { return state_.atEnd; }
  bool truncated() const { return state_.truncated; }
  bool stopped() const { return state_.stopped; }
  // SQLite's message when reading further rows failed.
  QString error() const { return QString::fromStdString(state_.error); }

  const RowList& rows() const { return rows_; }
  // The statement whose rows these are (kept to its beginning when long: `whole` says whether it is all).
  void setStatement(std::string statement, bool whole) {
    statement_ = std::move(statement);
    statementWhole_ = whole;
  }
  const std::string& statement() const { return statement_; }
  bool statementWhole() const { return statementWhole_; }
  const std::vector<std::string>& columnNames() const { return names_; }
  // The session the rows came from, also once they are all read: where large copies are made.
  DatabaseSession* worker() const { return worker_; }
  // The value of a cell, as kValueRole gives it.
  QString value(int row, int column) const;

 signals:
  // Rows arrived, or reading ended.
  void progressed();

 private:
  void arrived(int query, const SharedBatch& batch, const ReadState& state);
  // Ends reading, without a word to the views.
  void release();

  std::vector<std::string> names_;
  RowList rows_;
  int shown_ = 0;  // rows the views know of
  ReadState state_;
  QPointer<DatabaseSession> session_;  // while rows are left
  QPointer<DatabaseSession> worker_;
  int query_ = 0;
  bool reading_ = false;
  std::string statement_;
  bool statementWhole_ = false;
};

// A cell's value as copying gives it (also the value role).
QString cellValue(const Cell& cell);
// Characters of UTF-8 text, without converting it.
std::size_t characterCount(std::string_view bytes);
// The beginning of a long text on one line: line breaks as ⏎, tabs as blanks, and "…" when `more` follows.
QString shortened(const QString& prefix, bool more);

}  // namespace marlowen
