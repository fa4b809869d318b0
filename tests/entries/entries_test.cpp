// The catalogue's entries as data and the note mark, without Qt: reading a line as an entry, the run-time
// error report for a line that lacks a piece, and which entries stand in for a statement.
//
// This file is compiled with GB18030 narrow literals, so a Chinese narrow literal is its GBK bytes.
#include "entries/entries.h"

#include <gtest/gtest.h>

#include <set>

#include "text/fatal.h"

using namespace marlowen;

namespace {

TEST(NoteMarkTest, IsTheGbkBytesOfTheMarkAndOpensTheCataloguesNote) {
  EXPECT_EQ(Text(kNoteMark), "\xB1\xB8\xD7\xA2\xA3\xBA");  // 备注：
  EXPECT_EQ(Text(kNoteMark), "备注：");
  EXPECT_EQ(catalogueEntries().back().statement,
            joinText("SELECT DISTINCT NAME FROM STUDENT(", kNoteMark, "也可加 WHERE [CONDITION])"));
}

TEST(ReadEntryTest, ExplanationBeforeTheFirstSeparatorStatementUpToTheSecond) {
  struct Case {
    TextView line;
    TextView explanation;
    TextView statement;
  };
  const Case cases[] = {
      {"a@@b", "a", "b"},
      {"说明@@SELECT 1", "说明", "SELECT 1"},
      {"@@SELECT 1", "", "SELECT 1"},  // an empty explanation is still a first piece
      {"x@@y@@z", "x", "y"},
      {"x@@@@z", "x", ""},
      // The separator is found by characters: 丂 is 81 40, and its second byte with the first @ is no "@@".
      {"\x81\x40@@b", "\x81\x40", "b"},
  };
  for (const Case& c : cases) {
    const CatalogueEntry entry = readEntry(c.line);
    EXPECT_EQ(entry.explanation, Text(c.explanation)) << c.line;
    EXPECT_EQ(entry.statement, Text(c.statement)) << c.line;
  }
}

// The report names the check that failed in its last line: "<routine>, <check>".
TEST(ReadEntryDeathTest, ALineWithoutAPieceEndsWithTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string explanation =
      "\r\n" + std::to_string(kLoadCatalogueRoutine) + ", " + std::to_string(kCheckExplanation) + "\r\n$";
  const std::string statement =
      "\r\n" + std::to_string(kLoadCatalogueRoutine) + ", " + std::to_string(kCheckStatement) + "\r\n$";
  EXPECT_EXIT(readEntry(""), ::testing::ExitedWithCode(255), explanation);
  EXPECT_EXIT(readEntry("only an explanation"), ::testing::ExitedWithCode(255), statement);
  EXPECT_EXIT(readEntry("nothing after the separator@@"), ::testing::ExitedWithCode(255), statement);
}

TEST(CatalogueEntriesTest, TheCatalogueHasTwentyThreeAndFiveStandInForAStatement) {
  const std::vector<CatalogueEntry> entries = catalogueEntries();
  ASSERT_EQ(entries.size(), 23u);
  std::set<int> explanationOnly;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].explanationOnly()) explanationOnly.insert(static_cast<int>(i) + 1);
    EXPECT_FALSE(entries[i].explanation.empty()) << "entry " << i + 1;
  }
  EXPECT_EQ(explanationOnly, (std::set<int>{1, 9, 20, 21, 22}));
  EXPECT_EQ(entries[1].statement, "SELECT * FROM STUDENT WHERE FEES LIKE '200%'");
}

TEST(CatalogueEntriesTest, AnyTextInTheSameFormat) {
  const std::vector<CatalogueEntry> entries = catalogueEntries("a@@a\r\nb@@SELECT 2");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(entries[0].explanationOnly());
  EXPECT_FALSE(entries[1].explanationOnly());
  EXPECT_EQ(entries[1].statement, "SELECT 2");
  EXPECT_TRUE(catalogueEntries("").empty());
}

}  // namespace
