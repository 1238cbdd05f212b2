// kestrin-cli: the red-eye correction without a window, for scripts and batch work.
//
//   kestrin-cli correct INPUT -o OUTPUT --eye X,Y,W,H [--eye X,Y,W,H ...] [--strip-metadata]
//
// It drives the same document as the window program, so that INPUT is loaded exactly as Open
// loads it, the correction is the "赤目直し" command's, and OUTPUT is written exactly as Save As
// writes that file name. Nothing is written unless every step succeeded.

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <vector>

#include "document/CKestrinDoc.h"
#include "platform/IPrompt.h"
#include "platform/IoFailure.h"
#include "platform/NativePath.h"
#include "redeye/EyeRect.h"

namespace {

constexpr int kExitCorrection = 1;  // the correction could not be made (out of memory)
constexpr int kExitUsage = 2;       // the command line is wrong
constexpr int kExitInput = 3;       // the input could not be read or decoded
constexpr int kExitOutput = 4;      // the output could not be written

const char kUsage[] =
    "Usage: kestrin-cli correct INPUT -o OUTPUT --eye X,Y,W,H [--eye X,Y,W,H ...] [--strip-metadata]\n"
    "       kestrin-cli --help\n"
    "\n"
    "Removes the red-eye effect from a photograph, as the window program's red-eye button does.\n"
    "\n"
    "  INPUT            the image to read (JPEG, PNG, BMP, GIF, TIFF, ...); its orientation tag\n"
    "                   is applied\n"
    "  -o, --output OUTPUT\n"
    "                   the file to write; the format follows its extension: .jpg or .jpeg\n"
    "                   JPEG, .bmp BMP, anything else PNG (with alpha when the image has\n"
    "                   transparent pixels). An existing file is replaced only once the new one\n"
    "                   is completely written; a symbolic link to a missing file is refused.\n"
    "  --eye X,Y,W,H    a rectangle around one red pupil, in image pixels: left, top, width and\n"
    "                   height. Give one per eye; they are corrected in the order given. X and Y\n"
    "                   may be negative and the rectangle may reach past the image.\n"
    "  --strip-metadata write none of INPUT's metadata. Without it, OUTPUT keeps INPUT's EXIF\n"
    "                   (camera, date, place), XMP, IPTC, colour profile and resolution as far\n"
    "                   as its format can hold them (BMP: the resolution only), with the\n"
    "                   orientation set to upright, the pixel size updated and the EXIF\n"
    "                   thumbnail left out.\n"
    "  --               ends the options: what follows is a file name even if it starts with '-'\n"
    "                   (a file named --help, say)\n"
    "  -h, --help       show this help\n"
    "\n"
    "Exit status:\n"
    "  0  the corrected image was written\n"
    "  1  the correction could not be made (out of memory)\n"
    "  2  the command line is wrong\n"
    "  3  the input could not be read: not found, permission denied, a folder, not an image or\n"
    "     damaged, too large, out of memory\n"
    "  4  the output could not be written: folder not found, permission denied, a folder, disk\n"
    "     full, a symbolic link to a missing file\n"
    "Each failure is one line on standard error, naming the file and the reason. Nothing is\n"
    "written on failure, and an existing output file is left as it was. Messages of the image\n"
    "libraries are shown only when KESTRIN_CLI_VERBOSE is set.\n";

void PrintError(const QString& text) { std::fprintf(stderr, "kestrin-cli: %s\n", qPrintable(text)); }

bool Verbose() {
  static const bool verbose = qEnvironmentVariableIsSet("KESTRIN_CLI_VERBOSE");
  return verbose;
}

// Qt's image readers report damaged data through its message log; a script wants our plain
// sentence on stderr, so that chatter is dropped unless asked for.
void FilterLibraryMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (Verbose() || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
}

// Some image libraries (libpng's default error handler) print to the C standard error stream
// themselves. While one of them runs, that stream points at the null device, unless asked for.
// The descriptor itself stays open and in place, so that a crash report written to it (by the
// runtime or a sanitizer) still reaches the user.
class QuietLibraryOutput {
public:
  QuietLibraryOutput() {
#if defined(__GLIBC__)
    if (Verbose()) return;
    m_pNull = std::fopen("/dev/null", "we");
    if (!m_pNull) return;
    std::fflush(stderr);
    m_pSaved = stderr;
    stderr = m_pNull;
#endif
  }
  ~QuietLibraryOutput() {
#if defined(__GLIBC__)
    if (!m_pSaved) return;
    stderr = m_pSaved;
    std::fclose(m_pNull);
#endif
  }
  QuietLibraryOutput(const QuietLibraryOutput&) = delete;
  QuietLibraryOutput& operator=(const QuietLibraryOutput&) = delete;

private:
  std::FILE* m_pSaved = nullptr;
  std::FILE* m_pNull = nullptr;
};

// Runs a step that may call such a library, with its output kept off stderr.
template <typename Step>
bool Quietly(Step step) {
  const QuietLibraryOutput quiet;
  return step();
}

// Answers the document's dialogs without a person: the save dialog names the output file and
// nothing is ever asked. The window's messages are not shown; the reason for a failure is told
// in plain words instead.
class ConsolePrompt : public IPrompt {
public:
  explicit ConsolePrompt(QString output) : m_output(std::move(output)) {}

  void Message(const QString&) override {}
  Answer AskYesNoCancel(const QString&) override { return Answer::Cancel; }
  std::optional<QString> SaveFileName(const QString&, const QString&, const QString&, int) override {
    return m_output;
  }
  std::optional<QString> OpenFileName(const QString&) override { return std::nullopt; }

private:
  QString m_output;
};

// "X,Y,W,H": four integers, the width and height positive.
std::optional<EyeRect> ParseEye(const QString& text) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != 4) return std::nullopt;
  int values[4];
  for (int i = 0; i < 4; ++i) {
    bool ok = false;
    values[i] = parts[i].trimmed().toInt(&ok);
    if (!ok) return std::nullopt;
  }
  if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
  return EyeRect{values[0], values[1], values[2], values[3]};
}

struct Options {
  bool help = false;
  bool stripMetadata = false;
  QString input;
  QString output;
  std::vector<EyeRect> eyes;
};

// Fills `options` or returns what is wrong with the command line.
std::optional<QString> ParseArguments(const QStringList& args, Options& options) {
  if (args.isEmpty()) return QStringLiteral("no command given (try --help)");
  // Help wherever it is asked for among the options; after "--" it is a file name.
  for (const QString& arg : args) {
    if (arg == QLatin1String("--")) break;
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      options.help = true;
      return std::nullopt;
    }
  }
  if (args[0] != QLatin1String("correct"))
    return QStringLiteral("unknown command '%1' (try --help)").arg(args[0]);
  bool optionsEnded = false;
  for (int i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    // The option's value: the next argument, taken whatever it looks like ("-12,40,60,60").
    auto value = [&]() -> std::optional<QString> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (!optionsEnded && arg == QLatin1String("--")) {
      optionsEnded = true;
    } else if (!optionsEnded && (arg == QLatin1String("-o") || arg == QLatin1String("--output") ||
                                 arg.startsWith(QLatin1String("--output=")))) {
      const std::optional<QString> v = arg.startsWith(QLatin1String("--output=")) ? arg.mid(9) : value();
      if (!v || v->isEmpty())
        return QStringLiteral("%1 needs a file name").arg(arg.section(QLatin1Char('='), 0, 0));
      if (!options.output.isEmpty()) return QStringLiteral("more than one output file given");
      options.output = *v;
    } else if (!optionsEnded && (arg == QLatin1String("--eye") || arg.startsWith(QLatin1String("--eye=")))) {
      const std::optional<QString> v = arg.startsWith(QLatin1String("--eye=")) ? arg.mid(6) : value();
      if (!v) return QStringLiteral("--eye needs a rectangle X,Y,W,H");
      const std::optional<EyeRect> eye = ParseEye(*v);
      if (!eye)
        return QStringLiteral("bad rectangle '%1': expected X,Y,W,H (integers, width and height above 0)")
            .arg(*v);
      options.eyes.push_back(*eye);
    } else if (!optionsEnded && arg == QLatin1String("--strip-metadata")) {
      options.stripMetadata = true;
    } else if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
      return QStringLiteral("unknown option '%1' (try --help)").arg(arg);
    } else if (options.input.isEmpty()) {
      options.input = arg;
    } else {
      return QStringLiteral("unexpected argument '%1'").arg(arg);
    }
  }
  if (options.input.isEmpty()) return QStringLiteral("no input file given");
  if (options.output.isEmpty()) return QStringLiteral("no output file given (-o OUTPUT)");
  if (options.eyes.empty()) return QStringLiteral("no eye rectangle given (--eye X,Y,W,H)");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(FilterLibraryMessages);
  QCoreApplication app(argc, argv);
  const QStringList args = ArgumentsFromNative(argc, argv);

  Options options;
  if (const std::optional<QString> error = ParseArguments(args, options)) {
    PrintError(*error);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }

  ConsolePrompt prompt(options.output);
  CKestrinDoc doc(&prompt);
  if (!Quietly([&] { return doc.OpenDocumentFile(options.input); })) {
    PrintError(QStringLiteral("cannot read '%1': %2")
                   .arg(options.input, QLatin1String(IoFailureText(doc.LastFailure()))));
    return kExitInput;
  }
  if (options.stripMetadata) doc.DropMetadata();
  for (const EyeRect& eye : options.eyes) doc.AddRect(eye);
  if (!doc.CorrectRedEye()) {
    PrintError(QStringLiteral("cannot correct '%1': out of memory").arg(options.input));
    return kExitCorrection;
  }
  if (!Quietly([&] { return doc.SaveImageAs(); })) {
    PrintError(QStringLiteral("cannot write '%1': %2")
                   .arg(options.output, QLatin1String(IoFailureText(doc.LastFailure()))));
    return kExitOutput;
  }
  return 0;
}
