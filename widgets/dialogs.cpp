#include "widgets/dialogs.h"

#include <zstd.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QValidator>
#include <cstdio>
#include <deque>
#include <limits>
#include <memory>
#include <string>

#include "placement/placement.h"
#include "widgets/editbox.h"
#include "widgets/gbk.h"

namespace marlowen {

namespace {

std::deque<DialogAnswer> waitingAnswers;
DialogAnswer standingAnswer;

// The work area of the screen that the owner, or else the active window, is on.
QRect workArea(QWidget* owner) {
  if (!owner) owner = QApplication::activeWindow();
  QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

// A message box that stands centred on the work area, frame included. It knows its size only as it is
// shown, so it places itself then, before the window system maps it.
class CentredMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    placeCentred(this, workArea(parentWidget()));
  }
};

// Plain text on the clipboard that keeps the text's bytes and converts them only when a reader asks for
// them, a piece at a time: a statement of many megabytes is not held a second time in the toolkit's wider
// strings. A long text is kept compressed (zstd; statements repeat their fragments: the 26 MB INSERT of a
// million columns keeps 1.1 MB, packed in about a tenth of a second), so that the next statement built while
// the first is still on the clipboard, and the copy another program reads, fit beside it.
class PlainTextBytes : public QMimeData {
 public:
  explicit PlainTextBytes(Text bytes) : size_(bytes.size()) {
    if (bytes.size() < kPackFrom || !pack(bytes)) bytes_ = std::move(bytes);
  }

  QStringList formats() const override { return {QStringLiteral("text/plain")}; }
  bool hasFormat(const QString& type) const override { return type == QStringLiteral("text/plain"); }

 protected:
  // Another program reading the selection gets UTF-8 (a QByteArray: the toolkit sends it in chunks but
  // wants it whole); a reader inside the program gets the string.
  QVariant retrieveData(const QString& type, QMetaType as) const override {
    if (type != QStringLiteral("text/plain")) return QVariant();
    if (as.id() == QMetaType::QByteArray) {
      QByteArray utf8;
      // At most three UTF-8 bytes for two of the text's; what is not written is not resident either.
      utf8.reserve(static_cast<qsizetype>(size_ + size_ / 2 + 16));
      decodeInPieces([&utf8](const QString& piece) { utf8 += piece.toUtf8(); });
      return utf8;
    }
    QString text;
    text.reserve(static_cast<qsizetype>(size_));
    decodeInPieces([&text](const QString& piece) { text += piece; });
    return text;
  }

 private:
  static constexpr std::size_t kPackFrom = std::size_t{1} << 16;
  static constexpr int kPackingLevel = 1;  // the fastest of the ordinary levels
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  bool pack(const Text& bytes) {
    QByteArray out;
    // Room for the worst case; only what is written becomes resident, and the rest goes at the squeeze.
    out.resize(static_cast<qsizetype>(ZSTD_compressBound(bytes.size())));
    const std::size_t written = ZSTD_compress(out.data(), static_cast<std::size_t>(out.size()), bytes.data(),
                                              bytes.size(), kPackingLevel);
    if (ZSTD_isError(written)) return false;
    out.truncate(static_cast<qsizetype>(written));
    out.squeeze();
    packed_ = std::move(out);
    return true;
  }

  template <class Sink>
  void decodeInPieces(Sink&& sink) const {
    PieceDecoder decoder;
    if (packed_.isEmpty()) {
      for (std::size_t at = 0; at < bytes_.size(); at += kPiece)
        sink(decoder.next(TextView(bytes_).substr(at, kPiece)));
      return;
    }
    const std::unique_ptr<ZSTD_DStream, decltype(&ZSTD_freeDStream)> stream(ZSTD_createDStream(),
                                                                            ZSTD_freeDStream);
    std::string piece(kPiece, '\0');
    ZSTD_inBuffer in{packed_.constData(), static_cast<std::size_t>(packed_.size()), 0};
    for (;;) {
      ZSTD_outBuffer out{piece.data(), piece.size(), 0};
      const std::size_t left = ZSTD_decompressStream(stream.get(), &out, &in);
      if (ZSTD_isError(left)) return;
      sink(decoder.next(TextView(piece.data(), out.pos)));
      // Done once all input is read and the decompressor holds nothing back.
      if (in.pos == in.size && out.pos < out.size) return;
    }
  }

  Text bytes_;         // a short text, as it is
  QByteArray packed_;  // a long one, compressed
  std::size_t size_;
};

// The dialog's edit box: the toolkit's line edit (tests and tools find the dialog's box as one), holding
// one line as the window's boxes do. Its values are short; the window's boxes are the ones built for
// values of megabytes.
class OneLineEdit : public QLineEdit {
 public:
  explicit OneLineEdit(QWidget* parent) : QLineEdit(parent) {
    setMaxLength(std::numeric_limits<int>::max());  // the toolkit would cut typing at 32767 characters
    setValidator(new OneLine(this));
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { before_ = text; });
  }

 private:
  // The toolkit hands every change of the text (typing, paste, drop, input method) to the validator,
  // which may rewrite it.
  class OneLine : public QValidator {
   public:
    explicit OneLine(OneLineEdit* edit) : QValidator(edit), edit_(edit) {}
    State validate(QString& input, int& pos) const override {
      const auto [text, caret] = oneLineReplacing(edit_->before_, input);
      if (text != input) {
        input = text;
        pos = static_cast<int>(caret);
      }
      return Acceptable;
    }

   private:
    OneLineEdit* edit_;
  };

  QString before_;  // the text before the change being validated
};

QString captionOr(std::optional<TextView> title, const QString& fallback) {
  return title && !title->empty() ? toQString(*title) : fallback;
}

// The input dialog, laid out in dialog units of a 9-point font (one unit is 1.5 pixels at 96 dpi).
class InputDialog : public QDialog {
 public:
  InputDialog(const QString& caption, const QString& prompt, const QString& initial, QWidget* owner)
      : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint) {
    setObjectName(QStringLiteral("inputBox"));
    setWindowTitle(caption);
    setFixedSize(du(252), du(92));

    auto* frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setGeometry(du(7), du(7), du(238), du(35));

    auto* promptLabel = new QLabel(prompt, this);
    promptLabel->setObjectName(QStringLiteral("prompt"));
    promptLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    promptLabel->setWordWrap(true);
    promptLabel->setTextFormat(Qt::PlainText);
    promptLabel->setGeometry(du(12), du(11), du(229), du(27));

    edit_ = new OneLineEdit(this);
    edit_->setObjectName(QStringLiteral("edit"));
    edit_->setGeometry(du(7), du(45), du(238), du(12));
    edit_->setText(initial);

    auto* ok = new QPushButton(QStringLiteral("确认输入(&O)"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setGeometry(du(63), du(66), du(55), du(19));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("取消(&C)"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setGeometry(du(134), du(66), du(55), du(19));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(edit_, ok);
    setTabOrder(ok, cancel);

    edit_->setAccessibleName(prompt);
    edit_->selectAll();  // typing replaces the initial text; the caret stays in view at its end
    edit_->setFocus();
    placeCentred(this, workArea(owner));
  }

  QString text() const { return edit_->text(); }

 private:
  static int du(int units) { return units * 3 / 2; }
  QLineEdit* edit_;
};

}  // namespace

int runDialog(QDialog& dialog) {
  DialogAnswer answer = standingAnswer;
  if (!waitingAnswers.empty()) {
    answer = std::move(waitingAnswers.front());
    waitingAnswers.pop_front();
  }
  if (answer) QTimer::singleShot(0, &dialog, [&dialog, answer] { answer(dialog); });
  return dialog.exec();
}

bool inputBox(TextView prompt, std::optional<TextView> title, TextView initial, Text& target, int /*mode*/,
              QWidget* owner) {
  if (!owner) owner = QApplication::activeWindow();
  InputDialog dialog(captionOr(title, QStringLiteral("请输入：")), toQString(prompt), toQString(initial),
                     owner);
  dialog.setWindowModality(Qt::ApplicationModal);
  const bool confirmed = runDialog(dialog) == QDialog::Accepted;
  // The owner is active again afterwards also where no window manager hands the activation back.
  if (owner) owner->activateWindow();
  if (!confirmed) return false;
  target = fromQString(dialog.text());
  return true;
}

int messageBox(TextView text, int style, std::optional<TextView> title, QWidget* owner) {
  using B = QMessageBox::StandardButton;
  static const QMessageBox::StandardButtons kButtons[] = {
      B::Ok,          B::Ok | B::Cancel,   B::Abort | B::Retry | B::Ignore, B::Yes | B::No | B::Cancel,
      B::Yes | B::No, B::Retry | B::Cancel};
  static const QMessageBox::Icon kIcons[] = {QMessageBox::NoIcon, QMessageBox::Critical,
                                             QMessageBox::Question, QMessageBox::Warning,
                                             QMessageBox::Information};
  const int buttonStyle = style & 0xF;
  const int iconStyle = (style >> 4) & 0xF;
  CentredMessageBox box(iconStyle < 5 ? kIcons[iconStyle] : QMessageBox::NoIcon,
                        captionOr(title, QStringLiteral("信息：")), toQString(text),
                        buttonStyle < 6 ? kButtons[buttonStyle] : B::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);  // every window of the program waits for the box
  runDialog(box);
  switch (box.standardButton(box.clickedButton())) {
    case B::Cancel:
      return kButtonCancel;
    case B::Abort:
      return kButtonAbort;
    case B::Retry:
      return kButtonRetry;
    case B::Ignore:
      return kButtonIgnore;
    case B::Yes:
      return kButtonYes;
    case B::No:
      return kButtonNo;
    default:
      return kButtonOk;
  }
}

void answerNextDialog(DialogAnswer answer) {
  waitingAnswers.push_back(std::move(answer));
}

void answerEveryDialog(DialogAnswer answer) {
  standingAnswer = std::move(answer);
}

void clearDialogAnswers() {
  waitingAnswers.clear();
  standingAnswer = nullptr;
}

bool setClipboardText(Text text) {
  QClipboard* clipboard =
      qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
  if (!clipboard) return false;
  auto* data = new PlainTextBytes(std::move(text));
  clipboard->setMimeData(data, QClipboard::Clipboard);
  // The toolkit's clipboard reports nothing: it took the text when it hands back what it was given.
  return clipboard->mimeData(QClipboard::Clipboard) == data;
}

void showFatalReport(const Text& report) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    std::fwrite(report.data(), 1, report.size(), stderr);
    return;
  }
  CentredMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), toQString(report), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  runDialog(box);
}

}  // namespace marlowen
