/*
 * Turns the cells of a RowList into what Qt views show and what copying puts on the clipboard, and
 * feeds further rows of an open query into a table model. cellValue gives a cell's copy form,
 * which data() reuses for the value role, for numbers and for short blobs; textPrefix converts
 * only the head of a long text, so drawing a cell or its tooltip costs the same whatever the
 * value's size. ResultModel starts with the rows it is given. After setSource it listens to the
 * session's rowsArrived; fetchMore and readAll ask the session for rows, reading_ keeps one
 * request pending at a time, arrived() appends each batch, and release() closes the query once
 * reading ends or the model goes. copyRows walks the merged row spans of a selection and stops at
 * a character limit or when the stop flag is raised.
 */
#include "run/resultmodel.h"

#include <QBrush>
#include <QByteArray>
#include <QFont>
#include <QPalette>
#include <algorithm>

namespace marlowen {

namespace {

// Upper-case hexadecimal, two digits a byte: the bytes 0x0A 0xFF give "0AFF". fromRawData wraps
// the bytes without copying them, and toHex builds its own array, so nothing keeps the view past
// the call.
QString hex(std::string_view bytes) {
  return QString::fromLatin1(
             QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex())
      .toUpper();
}

// The first `characters` characters of UTF-8 text, or fewer when it has fewer; converts no more than the
// bytes those characters can take.
QString textPrefix(std::string_view bytes, qsizetype characters) {
  // A character takes at most four bytes of UTF-8, so characters × 4 bytes hold the first
  // `characters` characters: asking for 81 characters reads at most 324 bytes, even of a text of
  // megabytes.
  const std::size_t take = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(characters) * 4);
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(take));
  // size() counts UTF-16 units, and the bytes taken can decode to more units than asked for (324
  // ASCII bytes give 324), so the text is cut back to `characters` units.
  if (text.size() > characters) {
    qsizetype cut = characters;
    // A cut between the two halves of a surrogate pair would leave a lone high surrogate; the cut
    // moves back one unit and drops the pair whole, giving characters − 1 units.
    if (text[cut - 1].isHighSurrogate()) --cut;
    text.truncate(cut);
  }
  return text;
}

// A tab or line break does not show on one line of a cell, so data() draws such a text through
// shortened() and gives it a tooltip even when it is short.
bool breaksLine(const QString& text) {
  return std::any_of(text.begin(), text.end(),
                     [](QChar c) { return c == u'\n' || c == u'\r' || c == u'\t'; });
}

// A tooltip that wraps, holding the beginning of the value.
QString toolTip(const QString& shown, const QString& more) {
  // pre-wrap keeps the value's line breaks and runs of blanks while still wrapping long lines;
  // both parts are escaped, so a value holding "<" shows as text.
  return QStringLiteral("<p style='white-space:pre-wrap'>") + shown.toHtmlEscaped() + more.toHtmlEscaped() +
         QStringLiteral("</p>");
}

// Spreadsheet quoting for copied cells and column names: a"b becomes "a""b", a value holding a tab
// or line break is put in quotes, and any other value is left as it is.
QString quoted(const QString& cell) {
  if (!cell.contains(u'\t') && !cell.contains(u'\n') && !cell.contains(u'\r') && !cell.contains(u'"'))
    return cell;
  QString text = cell;
  text.replace(u'"', QStringLiteral("\"\""));
  return u'"' + text + u'"';
}

}  // namespace

// NULL gives the empty text, so a copy cannot tell NULL from an empty text; integers, reals and
// texts give their UTF-8 bytes. When the cell holds only its beginning (cut()), "…" marks it,
// inside the quote for a blob: X'0A0B…'.
QString cellValue(const Cell& cell) {
  QString value;
  switch (cell.type) {
    case CellType::Null:
      return value;
    case CellType::Blob:
      value = QStringLiteral("X'") + hex(cell.bytes);
      if (cell.cut()) value += u'…';
      return value + u'\'';
    default:
      value = QString::fromUtf8(cell.bytes.data(), static_cast<qsizetype>(cell.bytes.size()));
      if (cell.cut()) value += u'…';
      return value;
  }
}

CopiedText copyRows(const std::vector<std::string>& columnNames, const RowList& rows,
                    const CopySelection& selection, bool withHeader, std::size_t limit,
                    const std::atomic<bool>* stop) {
  CopiedText copied;
  if (selection.ranges.empty()) return copied;
  // The rows and columns spanned, in order.
  std::vector<std::pair<int, int>> spans;
  // One flag per column: every column any range touches is marked, so the text holds the union of
  // the selected columns in the table's order, whatever order they were selected in.
  std::vector<char> columnMarked(columnNames.size(), 0);
  for (const CopySelection::Range& range : selection.ranges) {
    spans.emplace_back(range.top, range.bottom);
    for (int c = range.left; c <= range.right; ++c) columnMarked[static_cast<std::size_t>(c)] = 1;
  }
  // Sorting spans by top and merging those that overlap or touch gives each row once: spans 0–4,
  // 3–9 and 10–12 merge into 0–12, whose 13 rows make rowsAsked.
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& span : spans) {
    if (!merged.empty() && span.first <= merged.back().second + 1) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  std::vector<int> columns;
  for (std::size_t c = 0; c < columnMarked.size(); ++c) {
    if (columnMarked[c]) columns.push_back(static_cast<int>(c));
  }
  for (const auto& span : merged) copied.rowsAsked += static_cast<std::size_t>(span.second - span.first + 1);

  // With one range every cell of the spanned rows and marked columns lies in it, so the per-cell
  // search is skipped; with several, a cell is filled only when some range holds it.
  const bool oneRange = selection.ranges.size() == 1;
  auto selected = [&](int row, int column) {
    if (oneRange) return true;
    return std::any_of(selection.ranges.begin(), selection.ranges.end(), [&](const CopySelection::Range& r) {
      return row >= r.top && row <= r.bottom && column >= r.left && column <= r.right;
    });
  };

  QString& text = copied.text;
  // The header counts towards `limit` like any other line.
  if (withHeader) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i) text += u'\t';
      text += quoted(QString::fromStdString(columnNames[static_cast<std::size_t>(columns[i])]));
    }
    text += u'\n';
  }
  for (const auto& span : merged) {
    for (int row = span.first; row <= span.second; ++row) {
      // The limit is checked before each row, so the row that crosses it is written whole and
      // copying stops after it; rows then stays below rowsAsked, which copied() reports.
      if (static_cast<std::size_t>(text.size()) >= limit) return copied;
      // The flag is read between rows; a raised flag ends the copy with stopped set, and copied()
      // then leaves the clipboard as it was.
      if (stop && stop->load(std::memory_order_relaxed)) {
        copied.stopped = true;
        return copied;
      }
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i) text += u'\t';
        // The tab is written before the cell is skipped, so an unselected cell keeps its column's
        // place as an empty field.
        if (!selected(row, columns[i])) continue;
        const Cell cell = rows.cell(static_cast<std::size_t>(row), columns[i]);
        if (cell.cut()) ++copied.cutValues;
        text += quoted(cellValue(cell));
      }
      text += u'\n';
      ++copied.rows;
    }
  }
  return copied;
}

// Every row given is shown at once; atEnd marks a result with nothing left to read until setSource
// says otherwise.
ResultModel::ResultModel(std::vector<std::string> columnNames, RowList rows, QObject* parent)
    : QAbstractTableModel(parent),
      names_(std::move(columnNames)),
      rows_(std::move(rows)),
      shown_(static_cast<int>(rows_.rowCount())) {
  state_.atEnd = true;
}

ResultModel::~ResultModel() {
  release();
}

// worker_ is kept even when nothing is left to read, so large copies can still run on the session;
// session_, query_ and the connection are set only while rows remain (a non-zero query not at its
// end).
void ResultModel::setSource(DatabaseSession* session, int query, const ReadState& state) {
  state_ = state;
  worker_ = session;
  if (!session || query == 0 || state.atEnd) return;
  session_ = session;
  query_ = query;
  connect(session, &DatabaseSession::rowsArrived, this, &ResultModel::arrived);
}

int ResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

QString ResultModel::value(int row, int column) const {
  return cellValue(rows_.cell(static_cast<std::size_t>(row), column));
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  // Indexes past the rows announced to the views, or past the last column, give no data.
  if (!index.isValid() || index.row() >= shown_ || index.column() >= columnCount()) return {};
  const Cell cell = rows_.cell(static_cast<std::size_t>(index.row()), index.column());
  switch (role) {
    case Qt::DisplayRole:
      switch (cell.type) {
        case CellType::Null:
          return QStringLiteral("NULL");
        case CellType::Blob: {
          // A blob of up to 16 bytes shows whole; a longer one shows its first 16 bytes as 32 hex
          // digits, "…" and its size, e.g. 100 for a 100-byte blob.
          if (cell.size <= kShownBlobBytes) return cellValue(cell);
          return QStringLiteral(u"X'%1…'（%2 字节）")
              .arg(hex(cell.bytes.substr(0, kShownBlobBytes)))
              .arg(cell.size);
        }
        case CellType::Text: {
          // Converting one character more than is shown tells whether the text goes on without
          // counting it all: 81 units back, or a cell holding only its beginning, means more. A
          // short text on one line shows as it is; any other goes through shortened() with its
          // first 80 characters.
          const QString prefix = textPrefix(cell.bytes, kShownCharacters + 1);
          const bool more = prefix.size() > kShownCharacters || cell.cut();
          if (!more && !breaksLine(prefix)) return prefix;
          return shortened(more ? textPrefix(cell.bytes, kShownCharacters) : prefix, more);
        }
        default:
          return cellValue(cell);
      }
    case Qt::ToolTipRole: {
      if (cell.type == CellType::Null) return QStringLiteral(u"NULL（空值）");
      if (cell.type == CellType::Blob && cell.size > kShownBlobBytes) {
        // 20000 / 2 − 3 = 9997 bytes, so "X'", two hex digits a byte and the closing part stay
        // near kToolTipCharacters. Blobs of 16 bytes or fewer fall through and, not being text,
        // get no tooltip.
        const std::size_t shownBytes = kToolTipCharacters / 2 - 3;
        if (cell.size <= shownBytes) return toolTip(cellValue(cell), QString());
        return toolTip(QStringLiteral("X'") + hex(cell.bytes.substr(0, shownBytes)),
                       QStringLiteral(u"…'（共 %1 字节）").arg(cell.size));
      }
      if (cell.type != CellType::Text) return {};
      const QString prefix = textPrefix(cell.bytes, kToolTipCharacters + 1);
      // No tooltip when the cell already shows the whole text: at most 80 units, not cut, and on
      // one line.
      if (prefix.size() <= kShownCharacters && !cell.cut() && !breaksLine(prefix)) return {};
      // Up to 20000 units the tooltip holds the whole text; past that it holds the first 20000 and
      // a note, for a cut cell the full size and the bytes kept, otherwise the character count,
      // which characterCount takes from the bytes without converting them.
      if (prefix.size() <= kToolTipCharacters && !cell.cut()) return toolTip(prefix, QString());
      const QString more =
          cell.cut()
              ? QStringLiteral(u"…（共 %1 字节，复制可得前 %2 字节）").arg(cell.size).arg(cell.bytes.size())
              : QStringLiteral(u"…（共 %1 个字符，复制可得全文）").arg(characterCount(cell.bytes));
      return toolTip(prefix.left(kToolTipCharacters), more);
    }
    case Qt::FontRole:
      // NULL is slanted and greyed so that it differs from a text that reads "NULL".
      if (cell.type == CellType::Null) {
        QFont font;
        font.setItalic(true);
        return font;
      }
      return {};
    case Qt::ForegroundRole:
      if (cell.type == CellType::Null) return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
      return {};
    case Qt::TextAlignmentRole:
      // Integers and reals stand right-aligned so that their digits line up; everything else
      // stands left.
      if (cell.type == CellType::Integer || cell.type == CellType::Real)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case kValueRole:
      return cellValue(cell);
    case kTypeRole:
      return static_cast<int>(cell.type);
    default:
      return {};
  }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || section < 0) return {};
  // Rows are numbered from 1 in the vertical header.
  if (orientation == Qt::Vertical) return section + 1;
  if (section >= columnCount()) return {};
  return QString::fromStdString(names_[static_cast<std::size_t>(section)]);
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const {
  // False while a read is pending, so a view that keeps scrolling does not ask again for the same
  // query before the first answer comes.
  return !parent.isValid() && session_ && !state_.atEnd && !reading_;
}

// Asks for kBatch (512) rows more; they come later through arrived(), not in this call, and
// progressed lets the window show that reading runs.
void ResultModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  reading_ = true;
  session_->read(query_, kBatch);
  emit progressed();
}

void ResultModel::readAll() {
  if (!session_ || state_.atEnd || reading_) return;
  reading_ = true;
  // SIZE_MAX asks for every row that is left, in one request.
  session_->read(query_, SIZE_MAX);
  emit progressed();
}

void ResultModel::close() {
  release();
  emit progressed();
}

// Rows still left when the query is closed mark the result truncated, so the status says only the
// first rows were read. Clearing session_ after disconnecting makes canFetchMore false and makes
// arrived() ignore batches still on their way.
void ResultModel::release() {
  if (session_ && !state_.atEnd) {
    session_->closeQuery(query_);
    state_.truncated = true;
  }
  state_.atEnd = true;
  reading_ = false;
  if (session_) disconnect(session_, nullptr, this, nullptr);
  session_ = nullptr;
}

void ResultModel::arrived(int query, const SharedBatch& batch, const ReadState& state) {
  // A session can read for several models; batches of other queries are ignored.
  if (query != query_ || !session_) return;
  if (batch && batch->rowCount() > 0) {
    // Qt counts rows in int, so the total is clamped to INT_MAX; with 1000 rows shown and 512
    // arriving, rows 1000 to 1511 are inserted.
    const int total = static_cast<int>(
        std::min<std::size_t>(rows_.rowCount() + batch->rowCount(), static_cast<std::size_t>(INT_MAX)));
    // The rows are appended between beginInsertRows and endInsertRows, so views learn of them only
    // once they are there.
    beginInsertRows(QModelIndex(), shown_, total - 1);
    rows_.append(batch);
    shown_ = total;
    endInsertRows();
  }
  state_ = state;
  // reading_ is cleared only when the session marks the request done, which lets the next
  // fetchMore ask again.
  if (state.done) reading_ = false;
  // state_ is set first, so release() at the end finds atEnd and neither closes the query nor
  // marks the result truncated.
  if (state.atEnd) release();
  emit progressed();
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), one for each character:
// "aé€", 1 + 2 + 3 bytes, gives 3.
std::size_t characterCount(std::string_view bytes) {
  return static_cast<std::size_t>(std::count_if(
      bytes.begin(), bytes.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

QString shortened(const QString& prefix, bool more) {
  QString shown = prefix;
  // CRLF is replaced first so that it gives one ⏎, not two.
  shown.replace(QStringLiteral("\r\n"), QStringLiteral(u"⏎"));
  shown.replace(u'\n', u'⏎');
  shown.replace(u'\r', u'⏎');
  shown.replace(u'\t', u' ');
  if (more) shown += u'…';
  return shown;
}

}  // namespace marlowen
