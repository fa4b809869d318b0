#include "run/script.h"

#include "catalogue/catalogue.h"
#include "widgets/gbk.h"

namespace marlowen {

namespace {

// The catalogue entries that repeat their explanation where the others have a statement.
const QStringList& explanationsWithoutStatement() {
  static const QStringList explanations = [] {
    QStringList found;
    const PieceList entries = splitText(kCatalogueText, "\r\n");
    for (const Text& entry : entries.pieces()) {
      const PieceList pieces = splitText(entry, "@@");
      if (pieces.count() == 2 && pieces.pieces()[0] == pieces.pieces()[1])
        found.push_back(toQString(pieces.pieces()[0]).trimmed());
    }
    return found;
  }();
  return explanations;
}

}  // namespace

Script prepareScript(TextView output) {
  Script script;
  QString sql = toQString(output);
  if (explanationsWithoutStatement().contains(sql.trimmed())) {
    script.explanationOnly = true;
    return script;
  }

  const QString mark = QStringLiteral(u"备注：");
  for (qsizetype at = sql.indexOf(mark); at >= 0; at = sql.indexOf(mark, at + 1)) {
    if (at == 0 || sql[at - 1] == u'\n') {
      script.notes.push_back(sql.mid(at).trimmed());
      sql.truncate(at);
      break;
    }
  }

  // A bracketed note closes its statement: after its ")" come only blanks, then ";" or the end.
  const QString bracketed = u'(' + mark;
  qsizetype at = 0;
  while ((at = sql.indexOf(bracketed, at)) >= 0) {
    qsizetype end = sql.indexOf(u';', at);
    if (end < 0) end = sql.size();
    while (end > at && sql[end - 1].isSpace()) --end;
    if (sql[end - 1] == u')') {
      script.notes.push_back(sql.mid(at, end - at));
      sql.remove(at, end - at);
    } else {
      at += bracketed.size();
    }
  }
  script.sql = sql;
  return script;
}

}  // namespace marlowen
