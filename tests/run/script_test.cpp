// What of the output box's text goes to SQLite: notes left out, explanations not run. Inputs are GBK as the
// output box holds them (this file's narrow literals are GBK).
#include "run/script.h"

#include <gtest/gtest.h>

#include <set>

#include "builders/compose.h"
#include "entries/entries.h"
#include "run/runner.h"
#include "widgets/gbk.h"

using namespace marlowen;

namespace {

Script prepare(TextView output) {
  return prepareScript(toUtf8(output), scriptConventions());
}

QStringList notesOf(const Script& script) {
  QStringList notes;
  for (const std::string& note : script.notes) notes << QString::fromStdString(note);
  return notes;
}

}  // namespace

TEST(PrepareScript, NotesAreLeftOut) {
  const struct {
    const char* name;
    Text output;
    QString sql;
    QStringList notes;
  } cases[] = {
      {"the INSERT builder's note line",
       composeInsert({.table = "t", .count = 2}),
       QStringLiteral(u"INSERT INTO t(字段1,字段2) VALUES('字段值1','字段值2')\r\n"),
       {QStringLiteral(u"备注：如果要向表中的所有列添加值，则不需要指定列名称。")}},
      {"a note line ends the text, whatever follows it",
       "SELECT 1\n备注：x\nSELECT 2",
       QStringLiteral(u"SELECT 1\n"),
       {QStringLiteral(u"备注：x\nSELECT 2")}},
      {"a note on the first line leaves nothing", "备注：only", QString(), {QStringLiteral(u"备注：only")}},
      {"the mark inside a line is no note", "SELECT '备注：x'", QStringLiteral(u"SELECT '备注：x'"), {}},
      {"a bracketed note closing the text",
       catalogueEntries().at(22).statement,
       QStringLiteral(u"SELECT DISTINCT NAME FROM STUDENT"),
       {QStringLiteral(u"(备注：也可加 WHERE [CONDITION])")}},
      {"bracketed notes closing each statement",
       "SELECT 1(备注：a); SELECT 2 (备注：b) ;",
       QStringLiteral(u"SELECT 1; SELECT 2  ;"),
       {QStringLiteral(u"(备注：a)"), QStringLiteral(u"(备注：b)")}},
      {"blanks after a bracketed note stay",
       "SELECT 1(备注：a)  \r\n",
       QStringLiteral(u"SELECT 1  \r\n"),
       {QStringLiteral(u"(备注：a)")}},
      {"a bracketed note inside a statement stays",
       "SELECT 1(备注：a) FROM t",
       QStringLiteral(u"SELECT 1(备注：a) FROM t"),
       {}},
      {"both kinds",
       "SELECT 1(备注：a)\r\n备注：b",
       QStringLiteral(u"SELECT 1\r\n"),
       {QStringLiteral(u"备注：b"), QStringLiteral(u"(备注：a)")}},
      {"no note", "DELETE FROM t WHERE id='5'", QStringLiteral(u"DELETE FROM t WHERE id='5'"), {}},
      {"nothing", "", QString(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Script script = prepare(c.output);
    EXPECT_EQ(QString::fromStdString(script.sql), c.sql);
    EXPECT_EQ(notesOf(script), c.notes);
    EXPECT_FALSE(script.explanationOnly);
  }
}

TEST(PrepareScript, ExplanationsInPlaceOfAStatementRunNothing) {
  const std::set<int> explanationOnly = {1, 9, 20, 21, 22};
  const std::vector<CatalogueEntry> entries = catalogueEntries();
  ASSERT_EQ(entries.size(), 23u);
  for (int number = 1; number <= 23; ++number) {
    SCOPED_TRACE(number);
    const CatalogueEntry& entry = entries[static_cast<std::size_t>(number - 1)];
    const bool only = explanationOnly.count(number) > 0;
    EXPECT_EQ(prepare(entry.statement).explanationOnly, only);
    // Also when the user has added a line break or blanks at its end.
    EXPECT_EQ(prepare(entry.statement + "\r\n ").explanationOnly, only);
    // The explanation of an entry that has a statement of its own is no statement either, but it is not one
    // of these: SQLite says what it makes of it.
    if (!only) {
      EXPECT_FALSE(prepare(entry.explanation).explanationOnly);
    }
  }
  EXPECT_FALSE(prepare(entries[0].statement + "x").explanationOnly);
}
