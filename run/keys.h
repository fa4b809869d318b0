// The keys that run statements, wherever they are offered: F5 (and Ctrl+Return, Ctrl+Enter) runs the output
// box, or its selection; Shift+F5 the statement at the caret.
#pragma once

#include <QKeySequence>
#include <QList>

namespace marlowen {

inline QList<QKeySequence> runKeys() {
  return {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_Return),
          QKeySequence(Qt::CTRL | Qt::Key_Enter)};
}

inline QKeySequence runStatementKey() {
  return QKeySequence(Qt::SHIFT | Qt::Key_F5);
}

}  // namespace marlowen
