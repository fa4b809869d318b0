#include "run/resultmodel.h"

#include <QBrush>
#include <QByteArray>
#include <QFont>
#include <QPalette>

namespace marlowen {

namespace {

using Type = ResultRows::Type;

QString hex(std::string_view bytes) {
  return QString::fromLatin1(
             QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())).toHex())
      .toUpper();
}

bool isLong(const QString& text) {
  if (text.size() > ResultModel::kShownCharacters) return true;
  for (QChar c : text) {
    if (c == u'\n' || c == u'\r' || c == u'\t') return true;
  }
  return false;
}

// The beginning of a long text on one line: line breaks as ⏎, tabs as blanks.
QString shortened(const QString& text) {
  qsizetype cut = std::min<qsizetype>(text.size(), ResultModel::kShownCharacters);
  if (cut > 0 && cut < text.size() && text[cut - 1].isHighSurrogate()) --cut;
  QString shown = text.left(cut);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral(u"⏎"));
  shown.replace(u'\n', u'⏎');
  shown.replace(u'\r', u'⏎');
  shown.replace(u'\t', u' ');
  if (cut < text.size()) shown += u'…';
  return shown;
}

// A tooltip that wraps, holding the value whole up to the tooltip limit.
QString toolTip(const QString& value) {
  QString shown = value.left(ResultModel::kToolTipCharacters);
  if (shown.size() < value.size())
    shown += QStringLiteral(u"…（共 %1 个字符，复制可得全文）").arg(value.size());
  return QStringLiteral("<p style='white-space:pre-wrap'>") + shown.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

ResultModel::ResultModel(std::unique_ptr<ResultRows> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)), shown_(static_cast<int>(rows_->rowCount())) {}

ResultModel::~ResultModel() = default;

int ResultModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : shown_;
}

int ResultModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_->columnCount();
}

QString ResultModel::value(int row, int column) const {
  const ResultRows::Cell cell = rows_->cell(static_cast<std::size_t>(row), column);
  switch (cell.type) {
    case Type::Null:
      return QString();
    case Type::Blob:
      return QStringLiteral("X'") + hex(cell.bytes) + u'\'';
    default:
      return QString::fromUtf8(cell.bytes.data(), static_cast<qsizetype>(cell.bytes.size()));
  }
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= shown_ || index.column() >= columnCount()) return {};
  const ResultRows::Cell cell = rows_->cell(static_cast<std::size_t>(index.row()), index.column());
  switch (role) {
    case Qt::DisplayRole:
      switch (cell.type) {
        case Type::Null:
          return QStringLiteral("NULL");
        case Type::Blob: {
          const std::size_t shown = std::min<std::size_t>(cell.bytes.size(), kShownBlobBytes);
          if (shown == cell.bytes.size()) return value(index.row(), index.column());
          return QStringLiteral(u"X'%1…'（%2 字节）")
              .arg(hex(cell.bytes.substr(0, shown)))
              .arg(cell.bytes.size());
        }
        case Type::Text: {
          const QString text = value(index.row(), index.column());
          return isLong(text) ? shortened(text) : text;
        }
        default:
          return value(index.row(), index.column());
      }
    case Qt::ToolTipRole:
      if (cell.type == Type::Null) return QStringLiteral(u"NULL（空值）");
      if (cell.type == Type::Blob && cell.bytes.size() > kShownBlobBytes)
        return toolTip(value(index.row(), index.column()));
      if (cell.type == Type::Text) {
        const QString text = value(index.row(), index.column());
        if (isLong(text)) return toolTip(text);
      }
      return {};
    case Qt::FontRole:
      if (cell.type == Type::Null) {
        QFont font;
        font.setItalic(true);
        return font;
      }
      return {};
    case Qt::ForegroundRole:
      if (cell.type == Type::Null) return QBrush(QPalette().color(QPalette::Disabled, QPalette::Text));
      return {};
    case Qt::TextAlignmentRole:
      if (cell.type == Type::Integer || cell.type == Type::Real)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case kValueRole:
      return value(index.row(), index.column());
    case kTypeRole:
      return static_cast<int>(cell.type);
    default:
      return {};
  }
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || section < 0) return {};
  if (orientation == Qt::Vertical) return section + 1;
  if (section >= columnCount()) return {};
  return QString::fromUtf8(rows_->columnName(section));
}

bool ResultModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !rows_->atEnd();
}

void ResultModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || rows_->atEnd()) return;
  rows_->fetch(kBatch);
  showFetched();
  emit progressed();
}

void ResultModel::fetchAll() {
  while (!rows_->atEnd()) rows_->fetch(std::size_t{1} << 16);
  showFetched();
  emit progressed();
}

void ResultModel::close() {
  rows_->close();
  emit progressed();
}

void ResultModel::showFetched() {
  const int total = static_cast<int>(rows_->rowCount());
  if (total <= shown_) return;
  beginInsertRows(QModelIndex(), shown_, total - 1);
  shown_ = total;
  endInsertRows();
}

QString ResultModel::quoted(const QString& cell) {
  if (!cell.contains(u'\t') && !cell.contains(u'\n') && !cell.contains(u'\r') && !cell.contains(u'"'))
    return cell;
  QString text = cell;
  text.replace(u'"', QStringLiteral("\"\""));
  return u'"' + text + u'"';
}

}  // namespace marlowen
