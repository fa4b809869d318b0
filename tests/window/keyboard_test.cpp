// The window without a mouse: Tab reaches every control that takes focus, Space and Enter press buttons and
// toggle boxes, Ctrl+Tab and Ctrl+PgDn switch pages, and every control has a name for screen readers.
#include <QAccessible>
#include <QSet>

#include "tests/support/window_fixture.h"
#include "widgets/controls.h"

using namespace marlowen;

namespace {

class KeyboardTest : public WindowTest {
 protected:
  // Controls on the current page and below it that take focus by Tab.
  QList<QWidget*> tabStops() {
    QList<QWidget*> stops;
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // Only widgets that are visible as far as the window is concerned, enabled, accept Tab
      // focus, are not windows themselves and hand focus to no proxy are kept. Widgets on a page
      // that is not in front are not visible to the window, so the list changes with the current
      // page.
      if (w->isVisibleTo(window.get()) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
          w->isWindow() == false && !w->focusProxy())
        stops.append(w);
    }
    return stops;
  }

  QString accessibleName(QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    // A widget without an accessibility interface gets an empty name, which the name test then
    // reports as missing.
    return a ? a->text(QAccessible::Name) : QString();
  }
};

TEST_F(KeyboardTest, TabReachesEveryControlThatTakesFocusOnEveryPage) {
  for (int page = 0; page < 3; ++page) {
    setCurrentPage(ui().高级选择夹1, page);
    drainEvents();
    const QList<QWidget*> stops = tabStops();
    // The output box and 复制 lie below every page, so a count of two or fewer would mean the page
    // itself gave no stops.
    ASSERT_GT(stops.size(), 2) << "page " << page;
    // Focus starts on 复制, the last control of the form order, so the first Tab wraps round to the
    // page.
    ui().按钮_复制->setFocus();
    QSet<QWidget*> reached;
    // Three rounds of the expected length leave room for widgets outside the list; a wrapping
    // focus chain still passes every stop within them.
    for (int i = 0; i < 3 * stops.size(); ++i) {
      key(nullptr, Qt::Key_Tab);
      reached.insert(QApplication::focusWidget());
    }
    for (QWidget* w : stops)
      EXPECT_TRUE(reached.contains(w)) << "page " << page << ": " << w->objectName().toStdString();
    // Labels, group boxes and the tab control itself are not stops.
    for (QWidget* w : reached) {
      // qobject_cast gives null for other types, so this fails only for a reached label, group box
      // or the tab control itself.
      EXPECT_FALSE(qobject_cast<QLabel*>(w) || qobject_cast<QGroupBox*>(w) || w == ui().高级选择夹1)
          << w->objectName().toStdString();
    }
  }
}

// Tab visits the controls in the order of the form, the page's then the output box and "复制", also on the
// pages made after the window's first frame.
TEST_F(KeyboardTest, TabFollowsTheOrderOfTheForm) {
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    setCurrentPage(ui().高级选择夹1, page);
    drainEvents();
    QList<QWidget*> expected;
    // The page's descendants, in the order findChildren returns them and filtered to the current
    // tab stops, are taken as the form order; tabStops is scanned again for each child.
    for (QWidget* w : ui().高级选择夹1->widget(page)->findChildren<QWidget*>())
      if (tabStops().contains(w)) expected.append(w);
    expected.append(ui().编辑框_输出);
    expected.append(ui().按钮_复制);
    ui().按钮_复制->setFocus();
    QList<QWidget*> visited;
    // Exactly as many Tabs as expected stops, so the order is compared and not only the set: an
    // extra widget or a swap shows up in the names.
    for (int i = 0; i < expected.size(); ++i) {
      key(nullptr, Qt::Key_Tab);
      visited.append(QApplication::focusWidget());
    }
    QStringList names, expectedNames;
    for (QWidget* w : visited) names.append(w->objectName());
    for (QWidget* w : expected) expectedNames.append(w->objectName());
    // The object names are joined into one string each, so a mismatch prints both orders in full.
    EXPECT_EQ(names.join(u' ').toStdString(), expectedNames.join(u' ').toStdString());
  }
}

TEST_F(KeyboardTest, SpaceAndEnterPressButtonsAndToggleBoxes) {
  setCurrentPage(ui().高级选择夹1, 1);
  // The delete and update boxes still hold their start texts, so the statements are built from 表名,
  // 字段名 and 字段值.
  ui().按钮_生成SQL_删除->setFocus();
  key(nullptr, Qt::Key_Space);
  EXPECT_EQ(output(), "DELETE FROM 表名 WHERE 字段名='字段值'");

  ui().按钮_生成SQL_修改->setFocus();
  key(nullptr, Qt::Key_Return);
  EXPECT_EQ(output(), "UPDATE 表名 SET 字段名1='字段值1'");

  // The first-condition box: Space ticks it and its handler enables the second condition; Enter unticks it.
  ui().选择框_select1->setFocus();
  key(nullptr, Qt::Key_Space);
  EXPECT_EQ(isChecked(ui().选择框_select1), 1);
  EXPECT_TRUE(ui().选择框_select2->isEnabled());
  // Key_Enter is the keypad key and Key_Return the main one; the box must toggle on either.
  key(nullptr, Qt::Key_Enter);
  EXPECT_EQ(isChecked(ui().选择框_select1), 0);
  EXPECT_FALSE(ui().选择框_select2->isEnabled());
}

TEST_F(KeyboardTest, EnterInAnEditBoxPressesNothing) {
  setCurrentPage(ui().高级选择夹1, 1);
  ui().编辑框_delete1->setFocus();
  // The output stays at its empty start text, so Return in the box pressed neither a 生成SQL button
  // nor a default button.
  key(nullptr, Qt::Key_Return);
  EXPECT_EQ(output(), "");
}

TEST_F(KeyboardTest, CtrlTabAndCtrlPageKeysSwitchPages) {
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int page;
  };
  // The steps run in order, each from the page the last one left: 0 to 1, 1 to 2, 2 to 1, 1 to 0.
  // The run ends on page 0 again, so the loop below can repeat it.
  const Step steps[] = {{Qt::Key_Tab, Qt::ControlModifier, 1},
                        {Qt::Key_PageDown, Qt::ControlModifier, 2},
                        {Qt::Key_PageUp, Qt::ControlModifier, 1},
                        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 0}};
  ASSERT_EQ(ui().高级选择夹1->currentIndex(), 0);
  for (const Step& s : steps) {
    // Recomputed on every step, so the key goes to a control on the page now in front.
    QWidget* inside = tabStops().first();
    key(inside, s.key, s.modifiers);
    EXPECT_EQ(ui().高级选择夹1->currentIndex(), s.page) << "from " << inside->objectName().toStdString();
  }
  // Also from the controls below the pages.
  for (QWidget* below : {static_cast<QWidget*>(ui().编辑框_输出), static_cast<QWidget*>(ui().按钮_复制)}) {
    for (const Step& s : steps) {
      key(below, s.key, s.modifiers);
      EXPECT_EQ(ui().高级选择夹1->currentIndex(), s.page) << "from " << below->objectName().toStdString();
    }
  }
}

TEST_F(KeyboardTest, DropDownListsAreNamedByTheirLabelAndValuedByTheirItem) {
  for (DropDownList* box : window->findChildren<DropDownList*>()) {
    SCOPED_TRACE(box->objectName().toStdString());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    EXPECT_EQ(a->text(QAccessible::Name), box->accessibleName());
    // The name must differ from the shown item, so it comes from the label and not from the
    // current text.
    EXPECT_NE(a->text(QAccessible::Name), box->currentText());
    EXPECT_EQ(a->text(QAccessible::Value), box->currentText());
  }
}

TEST_F(KeyboardTest, TheTableNameDialogsEditBoxIsNamedByItsPrompt) {
  answerNextDialog([](QWidget* dialog) {
    // While the dialog is open, the focus is expected in its edit box, which is what a screen
    // reader then announces.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral(u"请输入表名，例如test"));
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    QTest::keyClick(dialog, Qt::Key_Escape);
  });
  setText(ui().编辑框_字段名, "id");
  // A field is listed first; with it, 生成SQL opens the table-name prompt, which the answer above
  // inspects and then cancels with Esc.
  click(ui().按钮_增加字段);
  click(ui().按钮_生成SQL);
  EXPECT_TRUE(dialogAnswered());
}

TEST_F(KeyboardTest, EveryControlThatTakesFocusHasAnAccessibleName) {
  QSet<QWidget*> controls;
  // tabStops sees only the current page, so stops are gathered page by page. The set keeps the
  // output box and 复制, which every page repeats, only once.
  for (int page = 0; page < 3; ++page) {
    setCurrentPage(ui().高级选择夹1, page);
    for (QWidget* w : tabStops()) controls.insert(w);
  }
  QSet<QString> buttonNames;
  for (QWidget* w : controls) {
    {
      const QString name = accessibleName(w);
      EXPECT_FALSE(name.trimmed().isEmpty()) << w->objectName().toStdString();
      // Several buttons share the caption 生成SQL, so unique accessible names are what let a screen
      // reader tell them apart.
      if (qobject_cast<QPushButton*>(w)) {
        EXPECT_FALSE(buttonNames.contains(name)) << "two buttons named " << name.toStdString();
        buttonNames.insert(name);
      }
    }
  }
  EXPECT_TRUE(accessibleName(ui().编辑框_输出).startsWith(QStringLiteral("输出")));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(ui().编辑框_输出)->role(), QAccessible::EditableText);
}

}  // namespace
