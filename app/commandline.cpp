/*
 * Decides from the arguments alone, before any display is opened, whether to start, and otherwise
 * what to print and with which exit code. readCommandLine registers help and version and, hidden,
 * the toolkit's own options, so that these are neither reported as unknown nor taken for file
 * names. The first problem found ends the reading with exit code 2, a message and the usage hint.
 * startApplication puts holdMessage in front of the toolkit's messages while the application
 * object is made, and then replays what it held.
 */
#include "app/commandline.h"

#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QVector>
#include <cstdio>

namespace {

QString helpText() {
  return QStringLiteral(
      u"用法：marlowen [数据库文件]\n"
      u"\n"
      u"Marlowen 从窗口中填写和选择的内容组合出 SQLite 的 SQL 语句，显示在输出框中并可复制；\n"
      u"按 F5 在 SQLite 中执行输出框中的语句。\n"
      u"\n"
      u"参数：\n"
      u"  数据库文件      在这个 SQLite 数据库文件中执行语句；不给出时使用内存中的示例数据库。\n"
      u"                  文件不存在时，第一条写入数据的语句会新建它。\n"
      u"\n"
      u"选项：\n"
      u"  -h, --help      显示这段说明并退出\n"
      u"  -v, --version   显示版本并退出\n"
      u"  --              其后的参数都是文件名（用于以“-”开头的文件名）\n"
      u"\n"
      u"没有图形界面时可以在虚拟显示器中启动：xvfb-run -a marlowen\n");
}

QString usageHint() {
  return QStringLiteral(u"用 marlowen --help 查看用法。");
}

}  // namespace

CommandLine readCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // -platform and the like are words after one dash, as the toolkit reads them.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
  parser.addOption(help);
  parser.addOption(version);
  // The toolkit's own options, which the application object takes out of the arguments.
  for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "display", "style",
                           "stylesheet", "session", "qwindowgeometry", "qwindowtitle", "qwindowicon"}) {
    // Taking a value keeps "-platform offscreen" from leaving "offscreen" behind as a database
    // file.
    QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    QCommandLineOption option(QString::fromLatin1(name));
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  CommandLine line;
  if (!parser.parse(arguments)) {
    line.exitCode = 2;
    const QStringList unknown = parser.unknownOptionNames();
    // Unknown names are listed together; other failures, such as an option missing its value, use
    // the parser's own text.
    const QString why = unknown.isEmpty()
                            ? parser.errorText()
                            : QStringLiteral(u"没有这个选项：%1").arg(unknown.join(QStringLiteral(u"、")));
    line.output = QStringLiteral(u"marlowen：") + why + u'\n' + usageHint() + u'\n';
    return line;
  }
  // Help is checked first, so with both options given only the help text is printed.
  if (parser.isSet(help)) {
    line.output = helpText();
    return line;
  }
  if (parser.isSet(version)) {
    line.output = QStringLiteral("marlowen %1\n").arg(QStringLiteral(MARLOWEN_VERSION));
    return line;
  }
  const QStringList files = parser.positionalArguments();
  // "a.db b.db" ends with exit code 2 and names both files.
  if (files.size() > 1) {
    line.exitCode = 2;
    line.output = QStringLiteral(u"marlowen：只能给出一个数据库文件，却给出了 %1 个：%2\n")
                      .arg(files.size())
                      .arg(files.join(QStringLiteral(u"、"))) +
                  usageHint() + u'\n';
    return line;
  }
  if (files.size() == 1) {
    // An empty argument ("") is refused rather than taken as a file name.
    if (files.front().isEmpty()) {
      line.exitCode = 2;
      line.output = QStringLiteral(u"marlowen：数据库文件名是空的。\n") + usageHint() + u'\n';
      return line;
    }
    line.file = files.front();
  }
  // With no file given, `file` stays empty and the sample database is used.
  line.start = true;
  return line;
}

namespace {

// Messages of the toolkit while the application object is made: held back, so that a display that cannot
// be reached is said in the program's one line and nothing else.
QVector<QPair<QtMsgType, QString>>* heldMessages = nullptr;
QtMessageHandler previousHandler = nullptr;

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) {
    const QByteArray line =
        QStringLiteral(
            u"marlowen：无法连接到图形界面（显示器）。没有显示器时可以这样启动：xvfb-run -a marlowen\n")
            .toLocal8Bit();
    // Written straight to descriptor 2, because _exit skips flushing the buffered streams and the
    // exit routines.
    [[maybe_unused]] const ssize_t written =
        ::write(2, line.constData(), static_cast<std::size_t>(line.size()));
    std::fflush(stdout);
    ::_exit(1);
  }
  // Once startApplication has cleared the list, messages go to the handler that was installed
  // before; with none, they are dropped.
  if (heldMessages) {
    heldMessages->append({type, message});
  } else if (previousHandler) {
    previousHandler(type, context, message);
  }
}

}  // namespace

QApplication* startApplication(int& argc, char** argv) {
  QVector<QPair<QtMsgType, QString>> held;
  // The list lives on this stack frame, so the pointer is cleared again before the function
  // returns.
  heldMessages = &held;
  previousHandler = qInstallMessageHandler(holdMessage);
  auto* application = new QApplication(argc, argv);
  heldMessages = nullptr;
  qInstallMessageHandler(previousHandler);
  // Replayed with an empty context, now through the restored handler.
  for (const auto& [type, message] : held) qt_message_output(type, QMessageLogContext(), message);
  return application;
}
