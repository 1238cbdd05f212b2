#include <QApplication>
#include <cstdio>
#include <optional>
#include <system_error>
#include <thread>
#ifdef KESTRIN_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "app/CKestrinApp.h"
#include "app/CommandLine.h"
#include "document/CKestrinDoc.h"
#include "platform/ConsoleText.h"
#include "platform/ImageIO.h"
#include "platform/NativePath.h"
#include "texts/AppTexts.h"

namespace {

// Work the first frame needs from a library that is slow at it the first time, done on a thread
// of its own meanwhile; joined by the destructor at the latest.
class CWarming {
public:
  template <typename Work>
  explicit CWarming(Work&& work) {
    try {
      m_thread = std::thread(std::forward<Work>(work));
    } catch (const std::system_error&) {
      // no thread: the work is done where it is first needed
    }
  }
  ~CWarming() { Join(); }
  CWarming(const CWarming&) = delete;
  CWarming& operator=(const CWarming&) = delete;
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }

private:
  std::thread m_thread;
};

// fontconfig's set-up (its configuration parsed and its caches read, about 3.5 ms), which the
// toolbars' first text otherwise waits for (3 ms less to the first paint of a small picture):
// done while Qt starts, and joined before the window is built, where Qt first uses fontconfig.
void SetUpFonts() {
#ifdef KESTRIN_FONTCONFIG
  FcInit();
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<CWarming> fonts;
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
    if (line.action == CommandLine::Action::Run) fonts.emplace(SetUpFonts);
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
    if (fonts) fonts->Join();
    const CommandLine line = ParseCommandLine(ArgumentsFromNative(argc, argv));
    if (kestrin.InitInstance(line.files)) code = QApplication::exec();
    code = kestrin.ExitInstance(code);
  }
  return code;
}
