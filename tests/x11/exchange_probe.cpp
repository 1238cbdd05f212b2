// A small real clipboard client over the core library, for the real-window exchange tests: it
// runs on the X server like the program and calls the same Copy, Paste and clean-up code, so
// that xclip (another real client) can check what other programs see.
//
//   kestrin-exchange-probe copy IMAGE READY_FILE   open IMAGE, Copy, create READY_FILE, then
//                                                  serve the clipboard until terminated
//   kestrin-exchange-probe paste OUT.png           Paste, write the working image (exit 1: nothing)
//   kestrin-exchange-probe canpaste                print 1 when Paste would be enabled, else 0
//                                                  (exit 1: no answer in time)
//   kestrin-exchange-probe cleanup                 the main window's temporary-file clean-up
//   kestrin-exchange-probe path                    print the temporary file's path
//   kestrin-exchange-probe formats                 print the formats the clipboard offers, as Qt
//                                                  names them

#include <QApplication>
#include <QImage>
#include <QGuiApplication>
#include <QMimeData>
#include <QClipboard>
#include <QEventLoop>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "exchange/CClipboardWatcher.h"
#include "exchange/ClipboardTempFile.h"
#include "exchange/CopyCommand.h"
#include "exchange/PasteCommand.h"
#include "platform/IPrompt.h"

namespace {

// Answers "No" to the save-changes question; there are no other dialogs here.
class CNoPrompt : public IPrompt {
public:
  void Message(const QString& text) override { std::fprintf(stderr, "message: %s\n", qPrintable(text)); }
  Answer AskYesNoCancel(const QString&) override { return Answer::No; }
  std::optional<QString> SaveFileName(const QString&, const QString&, const QString&, int) override {
    return std::nullopt;
  }
  std::optional<QString> OpenFileName(const QString&) override { return std::nullopt; }
};

int Usage() {
  std::fprintf(
      stderr,
      "usage: kestrin-exchange-probe copy IMAGE READY_FILE | paste OUT.png | canpaste | cleanup | path\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return Usage();
  CNoPrompt prompt;
  CKestrinDoc doc(&prompt);
  const QString command = args[0];

  if (command == "copy" && args.size() == 3) {
    if (!doc.OpenDocumentFile(args[1]) || !CopyCommand::CopyToClipboard(doc)) return 1;
    QFile ready(args[2]);
    if (!ready.open(QIODevice::WriteOnly)) return 1;
    ready.close();
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
  }
  if (command == "formats" && args.size() == 1) {
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
      for (const QString& format : data->formats()) {
        std::printf("%s", qPrintable(format));
        if (format == QLatin1String("application/x-qt-image")) {
          const QImage image = qvariant_cast<QImage>(data->imageData());
          std::printf(" %dx%d", image.width(), image.height());
        }
        std::printf("\n");
      }
    return 0;
  }
  if (command == "paste" && args.size() == 2) {
    const PasteCommand::Outcome outcome = PasteCommand::PasteFromClipboard(doc);
    if (outcome == PasteCommand::Outcome::NoAnswer) std::fprintf(stderr, "no answer\n");
    if (outcome != PasteCommand::Outcome::Replaced || !doc.HasImage()) return 1;
    return doc.Image()->Bitmap().save(args[1], "PNG") ? 0 : 1;
  }
  if (command == "canpaste" && args.size() == 1) {
    // As the window works it out: once, off the UI thread, with the owner's own format names.
    CClipboardWatcher watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &CClipboardWatcher::Changed, &loop, [&] {
      if (watcher.IsSettled()) loop.quit();
    });
    QTimer::singleShot(CClipboardWatcher::kTimeoutMs + 5000, &loop, &QEventLoop::quit);
    if (!watcher.IsSettled()) loop.exec();
    if (!watcher.IsSettled()) return 1;
    std::printf("%d\n", watcher.CanPaste() ? 1 : 0);
    return 0;
  }
  if (command == "cleanup" && args.size() == 1) {
    ClipboardTempFile::CleanUpClipboardTempFile();
    return 0;
  }
  if (command == "path" && args.size() == 1) {
    std::printf("%s\n", qPrintable(ClipboardTempFile::GetClipboardTempFilePath()));
    return 0;
  }
  return Usage();
}
