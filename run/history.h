// The session's history: every run, newest first, with when it started, the database, the statements, how
// long it took and what came of it. Kept in memory only, while the program runs.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QTime>
#include <chrono>
#include <deque>

#include "text/text.h"

namespace marlowen {

struct HistoryEntry {
  QTime started;
  QString database;
  // The text run (GBK, as the output box holds it), whole up to kKeptBytes; a longer one keeps its
  // beginning, and `size` says how long it was.
  Text text;
  std::size_t size = 0;
  std::chrono::nanoseconds elapsed{-1};  // -1 while it runs
  QString outcome;
  bool failed = false;

  bool whole() const { return text.size() == size; }
};

class RunHistory : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Bytes of a run's text kept for putting it back or running it again.
  static constexpr std::size_t kKeptBytes = 64 * 1024;
  // Bytes of text the whole history keeps; beyond it the oldest runs keep only the beginning the list shows.
  static constexpr std::size_t kHistoryBytes = 6 * 1024 * 1024;
  // What an entry cut for the history's sake keeps: enough for the list's line.
  static constexpr std::size_t kBeginningBytes = 512;
  // Characters of the text shown in the list.
  static constexpr int kShownCharacters = 120;

  enum Column { Started, Database, Statements, Elapsed, Outcome, kColumns };

  explicit RunHistory(QObject* parent = nullptr);

  // Adds a run that begins now; returns its number, by which it is finished. Only the part of the text that
  // is kept is copied.
  int begin(const QString& database, TextView text);
  // What came of a run.
  void finish(int number, std::chrono::nanoseconds elapsed, const QString& outcome, bool failed);

  const HistoryEntry& entry(int row) const { return entries_[static_cast<std::size_t>(row)].entry; }
  int size() const { return static_cast<int>(entries_.size()); }
  // Bytes of text the entries keep.
  std::size_t keptBytes() const { return keptBytes_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct Row {
    int number;
    HistoryEntry entry;
  };
  // Cuts the oldest entries' texts to their beginnings while the history keeps more than kHistoryBytes.
  void keepWithinBudget();

  // Newest first.
  std::deque<Row> entries_;
  int next_ = 1;
  std::size_t keptBytes_ = 0;
  std::size_t wholeFrom_ = 0;  // entries from here on (the oldest) are cut already
};

}  // namespace marlowen
