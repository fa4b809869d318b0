// The one-line box's layout, laid out a block at a time, against the toolkit's text layout of the whole line
// as the line edit makes it: the same places to the 64th of a pixel, the same width, the same characters
// under a place, the same cursor steps. Texts are chosen for where the blocks are cut: long runs of one
// script (cut every 4,096 units, sometimes before characters without a script of their own), characters
// without a script before the first with one, tabs (whose width depends on where they stand), surrogate
// pairs, combining marks, characters shown as blanks.
#include "widgets/editbox_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QRandomGenerator>
#include <QTextLayout>
#include <functional>

using namespace marlowen;

namespace {

QString repeated(const QString& unit, qsizetype length) {
  QString text;
  while (text.size() < length) text += unit;
  text.truncate(length);
  return text;
}

QString numbered(const QString& unit, qsizetype length) {
  QString text;
  for (int i = 0; text.size() < length; ++i) text += QString::number(i) + unit;
  text.truncate(length);
  return text;
}

// Every position is looked at near the boundaries of the toolkit's runs, every seventh elsewhere.
bool nearRunBoundary(qsizetype pos) {
  const qsizetype offset = pos % 4096;
  return pos < 200 || offset < 40 || offset > 4096 - 40;
}

struct Sample {
  const char* what;
  QString text;
};

std::vector<Sample> samples() {
  return {
      {"ascii", repeated(QStringLiteral("value_42, "), 13000)},
      {"letters only", repeated(QStringLiteral("AVTo"), 9000)},
      {"chinese and digits", numbered(QStringLiteral(u"字段值,"), 13000)},
      {"digits only", numbered(QString(), 9000)},
      {"digits, then letters", numbered(QString(), 6000) + repeated(QStringLiteral("abc "), 3000)},
      {"mixed scripts", repeated(QStringLiteral(u"abc字段123ДЖщ한글 "), 12000)},
      {"tabs", repeated(QStringLiteral("a\tbc\t\tdef ghij\t"), 9000)},
      {"surrogate pairs", repeated(QStringLiteral(u"😀𠀀a"), 9001)},
      {"combining marks", repeated(QStringLiteral(u"e\u0301a\u0308 "), 9000)},
      {"shown as blanks", repeated(QStringLiteral(u"a\r\nb\x01c\u2028d\uFFFC"), 9000)},
      {"short", QStringLiteral("table")},
      {"empty", QString()},
  };
}

// The line as the line edit lays it out.
struct WholeLine {
  explicit WholeLine(const QString& text, const QFont& font) {
    QString shown = text;
    for (QChar& c : shown) {
      const char16_t u = c.unicode();
      if ((u < 0x20 && u != u'\t') || u == QChar::LineSeparator || u == QChar::ParagraphSeparator ||
          u == QChar::ObjectReplacementCharacter)
        c = QChar(u' ');
    }
    layout.setText(shown);
    layout.setFont(font);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    layout.beginLayout();
    line = layout.createLine();
    layout.endLayout();
  }
  Fixed x(qsizetype pos) const { return realToFixed(line.cursorToX(static_cast<int>(pos))); }
  QTextLayout layout;
  QTextLine line;
};

class LineLayoutTest : public ::testing::Test {
 protected:
  QFont font = QApplication::font();
};

TEST_F(LineLayoutTest, PlacesAreTheWholeLinesToTheSixtyFourthOfAPixel) {
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.what);
    const QString text = s.text;
    LineLayout layout;
    layout.setFont(font);
    layout.setText(&text);
    const WholeLine whole(text, font);
    ASSERT_FALSE(layout.isWhole());
    for (qsizetype pos = 0; pos <= text.size(); pos += nearRunBoundary(pos) ? 1 : 7) {
      if (layout.x(pos) != whole.x(pos)) {
        ADD_FAILURE() << "position " << pos << ": " << layout.x(pos) << " against " << whole.x(pos);
        break;
      }
    }
    EXPECT_EQ(layout.width(), realToFixed(whole.line.naturalTextWidth()));
    EXPECT_EQ(layout.ascent(), realToFixed(whole.line.ascent()));
    EXPECT_EQ(layout.descent(), realToFixed(whole.line.descent()));
    EXPECT_EQ(layout.height(), qRound(whole.line.height()));
    // The character under a place, and the nearest place between characters, every few pixels. Where a
    // mark opens one of the toolkit's runs, the whole line's own answer lies thousands of characters away;
    // those places are left out.
    const Fixed end = layout.width() + 64 * 20;
    const Fixed reach = 4 * (layout.ascent() + layout.descent());
    for (Fixed x = -64 * 3; x < end; x += 64 * 23 + 17) {
      for (const auto mode : {QTextLine::CursorBetweenCharacters, QTextLine::CursorOnCharacter}) {
        const int expected = whole.line.xToCursor(fixedToReal(x), mode);
        if (x > 0 && x < layout.width() && std::abs(whole.x(expected) - x) > reach) continue;
        if (layout.positionAt(x, mode) != expected) {
          ADD_FAILURE() << "x " << x << " mode " << mode << ": " << layout.positionAt(x, mode) << " against "
                        << expected;
          x = end;
          break;
        }
      }
    }
    // Steps by characters and by words.
    for (qsizetype pos = 0; pos <= text.size(); pos += 7) {
      for (const auto mode : {QTextLayout::SkipCharacters, QTextLayout::SkipWords}) {
        EXPECT_EQ(layout.nextCursorPosition(pos, mode),
                  whole.layout.nextCursorPosition(static_cast<int>(pos), mode))
            << "next from " << pos;
        EXPECT_EQ(layout.previousCursorPosition(pos, mode),
                  whole.layout.previousCursorPosition(static_cast<int>(pos), mode))
            << "previous from " << pos;
      }
    }
  }
}

// Far from the start only the blocks around what is shown are measured, the others estimated: the places
// around a position are still exact among themselves.
TEST_F(LineLayoutTest, EstimatedBlocksLeaveThePlacesAroundWhatIsShownExact) {
  for (const Sample& s : samples()) {
    if (s.text.size() < 8000) continue;
    SCOPED_TRACE(s.what);
    const QString text = s.text;
    LineLayout exact;
    exact.setFont(font);
    exact.setText(&text);
    for (const qsizetype at : {qsizetype{0}, text.size() / 3, text.size() / 2 + 5, text.size()}) {
      SCOPED_TRACE(at);
      LineLayout lazy(0);
      lazy.setFont(font);
      lazy.setText(&text);
      const Fixed reach = 64 * 400;
      lazy.measureAround(at, reach, reach);
      const Fixed origin = lazy.x(at) - exact.x(at);
      for (qsizetype pos = std::max<qsizetype>(0, at - 30); pos <= std::min(text.size(), at + 30); ++pos)
        ASSERT_EQ(lazy.x(pos) - origin, exact.x(pos)) << "position " << pos;
      for (Fixed dx = -64 * 200; dx <= 64 * 200; dx += 64 * 7 + 3) {
        const Fixed x = exact.x(at) + dx;
        if (x <= 0 || x >= exact.width()) continue;
        ASSERT_EQ(lazy.positionAt(x + origin, QTextLine::CursorBetweenCharacters),
                  exact.positionAt(x, QTextLine::CursorBetweenCharacters))
            << "x " << x;
      }
    }
  }
}

// Edits cut only the blocks they touch, and the places stay the whole line's but where the toolkit would have
// cut a long run anew; laid out afresh they are exact again.
TEST_F(LineLayoutTest, EditsKeepThePlacesOfTheWholeLine) {
  QRandomGenerator random(19);
  for (const Sample& s : samples()) {
    SCOPED_TRACE(s.what);
    QString text = s.text;
    LineLayout layout;
    layout.setFont(font);
    layout.setText(&text);
    const QString pieces[] = {QStringLiteral("x"),  QStringLiteral(u"字段"),
                              QStringLiteral("\t"), QStringLiteral("12, "),
                              QStringLiteral(u"😀"), QStringLiteral("longer words here")};
    for (int edit = 0; edit < 40; ++edit) {
      const qsizetype from = random.bounded(static_cast<int>(text.size()) + 1);
      qsizetype removed =
          random.bounded(3) == 0 ? random.bounded(static_cast<int>(text.size() - from) + 1) : 0;
      removed = std::min<qsizetype>(removed, 600);
      // Surrogate pairs stay whole.
      const auto whole = [&text](qsizetype pos) {
        return pos > 0 && pos < text.size() && text.at(pos).isLowSurrogate() ? pos - 1 : pos;
      };
      const qsizetype start = whole(from);
      const qsizetype stop = whole(start + removed);
      const QString inserted = pieces[random.bounded(6)];
      const QString gone = text.mid(start, stop - start);
      text.replace(start, stop - start, inserted);
      layout.replaced(start, gone, inserted.size());
    }
    // Where a block was cut otherwise than the toolkit would cut the line now, the two can differ by the
    // kerning of the two characters there: a step of less than a pixel, nowhere more.
    const WholeLine whole(text, font);
    Fixed before = 0;
    for (qsizetype pos = 0; pos <= text.size(); ++pos) {
      const Fixed difference = layout.x(pos) - whole.x(pos);
      ASSERT_LE(std::abs(difference - before), 64) << "position " << pos;
      before = difference;
    }
    layout.reset();
    for (qsizetype pos = 0; pos <= text.size(); ++pos)
      ASSERT_EQ(layout.x(pos), whole.x(pos)) << "position " << pos;
  }
}

// Text being composed is shown at the caret, in the block that holds it.
TEST_F(LineLayoutTest, ComposedTextStandsAtTheCaret) {
  const QString text = numbered(QStringLiteral(u"字段值,"), 9000);
  LineLayout layout;
  layout.setFont(font);
  layout.setText(&text);
  for (const qsizetype at : {qsizetype{0}, qsizetype{4096}, qsizetype{4500}, text.size()}) {
    SCOPED_TRACE(at);
    const QString composed = QStringLiteral(u"输入法");
    layout.setPreedit(at, composed, {});
    QTextLayout whole(text);
    whole.setFont(font);
    whole.setPreeditArea(static_cast<int>(at), composed);
    QTextOption option;
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    whole.setTextOption(option);
    whole.beginLayout();
    const QTextLine line = whole.createLine();
    whole.endLayout();
    EXPECT_EQ(layout.length(), text.size() + composed.size());
    for (qsizetype pos = std::max<qsizetype>(0, at - 50); pos <= std::min(layout.length(), at + 50); ++pos)
      ASSERT_EQ(layout.x(pos), realToFixed(line.cursorToX(static_cast<int>(pos)))) << "position " << pos;
    EXPECT_EQ(layout.shownText(at, at + composed.size()), composed);
    layout.setPreedit(-1, QString(), {});
    EXPECT_EQ(layout.length(), text.size());
  }
}

}  // namespace
