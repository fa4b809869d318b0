// The floor for start-up: the least a Qt program that shows Chinese text does. A window of the main window's
// size with one label of Chinese text in the installed Chinese font, shown centred and closed like it.
#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral(u"建表语句"));
  window.setFixedSize(704, 506);
  QLabel label(QStringLiteral(u"字段名称、类型和主键"), &window);
  label.setFont(QFont(QStringLiteral("WenQuanYi Micro Hei")));
  label.move(24, 24);
  label.adjustSize();
  const QRect screen = window.screen()->geometry();
  window.move((screen.width() - 704) / 2, (screen.height() - 506) / 2);
  window.show();
  return application.exec();
}
