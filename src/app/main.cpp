#include <QApplication>
#include <cstdio>

#include "app/CKestrinApp.h"
#include "app/CommandLine.h"
#include "document/CKestrinDoc.h"
#include "platform/ConsoleText.h"
#include "platform/ImageIO.h"
#include "platform/NativePath.h"
#include "texts/AppTexts.h"

int main(int argc, char** argv) {
  // Usage and version are answered before Qt starts, so that they need no display.
  {
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(raw);
    // A file named on the command line is read and decoded while Qt starts and the window is
    // built; the open in InitInstance takes the result, so that its messages and order stay.
    // (Qt's own options are still among the arguments here: a word that is no file is only a
    // failed read that no open takes.)
    if (line.action == CommandLine::Action::Run && !line.files.isEmpty()) {
      HoldQtImageReaders();
      CKestrinDoc::PreloadFile(line.files.first());
    }
    if (line.action != CommandLine::Action::Run) {
      const QString text = line.action == CommandLine::Action::Help
                               ? CommandLineUsage()
                               : AppTexts::kCommandLineVersion.arg(AppTexts::kVersion);
      return WriteText(stdout, text) ? 0 : 1;
    }
  }
  QApplication application(argc, argv);  // removes the arguments Qt itself understands
  ReleaseQtImageReaders();
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrin"));
  int code = 1;
  {
    CKestrinApp kestrin;
    const CommandLine line = ParseCommandLine(ArgumentsFromNative(argc, argv));
    if (kestrin.InitInstance(line.files)) code = QApplication::exec();
    code = kestrin.ExitInstance(code);
  }
  return code;
}
