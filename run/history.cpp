/*
 * Keeps the session's runs in a deque with the newest at index 0 and serves them to views as a Qt
 * table model. begin() copies up to kKeptBytes of a run's text, puts the entry at the front and
 * trims older texts through keepWithinBudget(). finish() later finds the entry by the number
 * begin() returned and fills in its outcome. wholeFrom_ marks where the cut entries start and
 * moves with each insertion, and keptBytes_ counts every byte of text held.
 */
#include "run/history.h"

#include "run/resultmodel.h"
#include "run/resultwindow.h"
#include "widgets/gbk.h"

namespace marlowen {

RunHistory::RunHistory(QObject* parent) : QAbstractTableModel(parent) {}

namespace {

// The length of the first `bytes` of a GBK text or fewer, cut where a character begins: a byte of 0x80 or
// more opens a two-byte character.
std::size_t cutAtCharacter(TextView text, std::size_t bytes) {
  if (text.size() <= bytes) return text.size();
  // Steps one character at a time and backs out a two-byte character that would end past bytes.
  // Example: bytes 5 over a, b and two two-byte characters gives cut 1, 2, 4, then 6; 6 is over 5,
  // so 4 is returned.
  std::size_t cut = 0;
  while (cut < bytes) cut += static_cast<unsigned char>(text[cut]) >= 0x80 ? 2 : 1;
  return cut > bytes ? cut - 2 : cut;
}

// The beginning of a run's text on one line, as the list shows it: line breaks as ⏎.
QString shownLine(const Text& text) {
  // At most 4 bytes per shown character are converted, and one character beyond kShownCharacters
  // is kept so the next line can tell whether there was more.
  QString shown = shortened(toQString(TextView(text).substr(0, 4 * RunHistory::kShownCharacters))
                                .left(RunHistory::kShownCharacters + 1),
                            false);
  if (shown.size() > RunHistory::kShownCharacters) shown = shown.left(RunHistory::kShownCharacters) + u'…';
  return shown;
}

}  // namespace

int RunHistory::begin(const QString& database, TextView text) {
  Row row;
  // Numbers only grow, so a number stays with its run however the rows shift.
  row.number = next_++;
  row.entry.started = QTime::currentTime();
  row.entry.database = database;
  // size is the full length, so whole() is false when the copy below is cut.
  row.entry.size = text.size();
  row.entry.text = Text(text.substr(0, cutAtCharacter(text, kKeptBytes)));
  keptBytes_ += row.entry.text.size();
  // The insertion at row 0 is announced before the push, as Qt models require.
  beginInsertRows(QModelIndex(), 0, 0);
  entries_.push_front(std::move(row));
  // Every older entry moved down one row, so the first cut entry did too.
  ++wholeFrom_;
  endInsertRows();
  keepWithinBudget();
  return entries_.front().number;
}

void RunHistory::keepWithinBudget() {
  // The newest run stays whole, however long: it may be put back or run again at once.
  while (keptBytes_ > kHistoryBytes && wholeFrom_ > 1) {
    // wholeFrom_ - 1 is the oldest entry not yet cut; each pass cuts it and moves the boundary one
    // row newer.
    Text& text = entries_[--wholeFrom_].entry.text;
    keptBytes_ -= text.size();
    // shrink_to_fit is what gives the memory back; resize alone need not.
    text.resize(cutAtCharacter(text, kBeginningBytes));
    text.shrink_to_fit();
    keptBytes_ += text.size();
  }
}

void RunHistory::finish(int number, std::chrono::nanoseconds elapsed, const QString& outcome, bool failed) {
  // A number not found here changes nothing.
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].number != number) continue;
    HistoryEntry& entry = entries_[i].entry;
    entry.elapsed = elapsed;
    entry.outcome = outcome;
    entry.failed = failed;
    // Elapsed and Outcome are adjacent columns, so one change covers both.
    emit dataChanged(index(static_cast<int>(i), Elapsed), index(static_cast<int>(i), Outcome));
    return;
  }
}

int RunHistory::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

int RunHistory::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumns;
}

QVariant RunHistory::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= size()) return {};
  const Row& row = entries_[static_cast<std::size_t>(index.row())];
  const HistoryEntry& entry = row.entry;
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case Started:
        return entry.started.toString(QStringLiteral("HH:mm:ss"));
      case Database:
        return entry.database;
      case Statements:
        return shownLine(entry.text);
      case Elapsed:
        // A negative elapsed time marks a run still going; its Elapsed and Outcome cells show
        // placeholders until finish().
        return entry.elapsed.count() < 0 ? QStringLiteral(u"…") : secondsText(entry.elapsed);
      case Outcome:
        return entry.elapsed.count() < 0 ? QStringLiteral(u"正在执行") : entry.outcome;
      default:
        return {};
    }
  }
  if (role == Qt::ToolTipRole && index.column() == Statements) {
    // A cut entry's tooltip gives its full size from entry.size.
    if (!entry.whole())
      return QStringLiteral(u"共 %1 字节，历史中只留下了开头：不能放回输出框或再次执行。").arg(entry.size);
    return QStringLiteral(u"双击放回输出框；回车或 F5 再次执行");
  }
  if (role == Qt::ForegroundRole && index.column() == Outcome && entry.failed) return QColor(0xc0, 0, 0);
  return {};
}

QVariant RunHistory::headerData(int section, Qt::Orientation orientation, int role) const {
  // Only horizontal display headers have text; rows have none.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Started:
      return QStringLiteral(u"时间");
    case Database:
      return QStringLiteral(u"数据库");
    case Statements:
      return QStringLiteral(u"语句");
    case Elapsed:
      return QStringLiteral(u"用时");
    case Outcome:
      return QStringLiteral(u"结果");
    default:
      return {};
  }
}

}  // namespace marlowen
