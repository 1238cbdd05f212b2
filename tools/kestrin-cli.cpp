// kestrin-cli: the red-eye correction without a window, for scripts and batch work.
//
//   kestrin-cli correct INPUT -o OUTPUT [--eye X,Y,W,H ...] [--auto] [--strip-metadata] [--reencode]
//   kestrin-cli correct --auto --output-dir DIR INPUT... [--jobs N] [--max-memory MB] [--strip-metadata]
//                       [--reencode]
//   kestrin-cli detect INPUT
//   kestrin-cli --version
//
// It drives the same document as the window program, so that INPUT is loaded exactly as Open
// loads it, the correction is the "赤目直し" command's, the search the "赤目を探す" command's, and
// OUTPUT is written exactly as Save As writes that file name. Nothing is written unless every
// step succeeded.

#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QString>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "platform/ConsoleText.h"
#include "platform/FileIdentity.h"
#include "platform/IPrompt.h"
#include "platform/ImageExtensions.h"
#include "platform/ImageIO.h"
#include "platform/IoFailure.h"
#include "platform/JpegPatch.h"
#include "platform/NativePath.h"
#include "redeye/EyeRect.h"
#include "redeye/RedEyeDetect.h"

namespace {

constexpr int kExitCorrection = 1;  // the correction could not be made (out of memory)
constexpr int kExitUsage = 2;       // the command line is wrong
constexpr int kExitInput = 3;       // the input could not be read or decoded
constexpr int kExitOutput = 4;      // the output could not be written

const char kUsage[] =
    "Usage: kestrin-cli correct INPUT -o OUTPUT --eye X,Y,W,H [--eye X,Y,W,H ...] [--strip-metadata]\n"
    "                   [--reencode]\n"
    "       kestrin-cli correct INPUT -o OUTPUT --auto [--eye X,Y,W,H ...] [--strip-metadata]\n"
    "                   [--reencode]\n"
    "       kestrin-cli correct --auto --output-dir DIR INPUT... [--jobs N] [--max-memory MB]\n"
    "                   [--strip-metadata] [--reencode]\n"
    "       kestrin-cli detect INPUT\n"
    "       kestrin-cli --help | --version\n"
    "\n"
    "Removes the red-eye effect from photographs, as the window program's red-eye button does,\n"
    "in the rectangles given with --eye and/or around the red pupils it finds itself (--auto).\n"
    "\n"
    "  INPUT            the image to read (JPEG, PNG, BMP, GIF, TIFF, ...); its orientation tag\n"
    "                   is applied\n"
    "  -o, --output OUTPUT\n"
    "                   the file to write; the format follows its extension: .jpg or .jpeg\n"
    "                   JPEG, .bmp BMP, anything else PNG (with alpha when the image has\n"
    "                   transparent pixels); another extension (.webp, .gif, ...) is noted on\n"
    "                   standard error. An existing file is replaced only once the new one is\n"
    "                   completely written; a symbolic link to a missing file is refused.\n"
    "                   A JPEG written from a JPEG INPUT keeps INPUT's compressed picture: only\n"
    "                   the blocks (MCUs: 8 x 8 or 16 x 16 pixels in most photographs) that\n"
    "                   hold a corrected pixel are compressed again, with INPUT's own quality,\n"
    "                   chroma sampling and baseline or progressive mode; every other block,\n"
    "                   INPUT's segments (EXIF with its orientation tag and thumbnail, XMP,\n"
    "                   IPTC, colour profile) and comments stay as they were. A CMYK or damaged\n"
    "                   JPEG is compressed again in full, as any other picture is.\n"
    "  --eye X,Y,W,H    a rectangle around one red pupil, in image pixels: left, top, width and\n"
    "                   height. Give one per eye; they are corrected in the order given. X and Y\n"
    "                   may be negative and the rectangle may reach past the image.\n"
    "  --auto           find the red pupils (as the window's 赤目を探す does) and correct them;\n"
    "                   with --eye as well, both are corrected (a found pupil that an --eye\n"
    "                   rectangle already holds is not taken twice). A photograph in which\n"
    "                   nothing is found is written unchanged.\n"
    "  --output-dir DIR many photographs at once (needs --auto, takes no -o or --eye): each\n"
    "                   INPUT is written into DIR (made if missing) under its own name; a name\n"
    "                   that is not .jpg, .jpeg, .png or .bmp gets .png instead of its\n"
    "                   extension. A folder given as INPUT stands for the image files in it (not\n"
    "                   its subfolders). The photographs are done on every processor core; a\n"
    "                   progress line is shown when standard error is a terminal, and a summary\n"
    "                   line on standard output at the end. A file that fails is reported and\n"
    "                   the others go on. An input file is never overwritten, also not through\n"
    "                   a symbolic link or another spelling of its name: that file fails. Two\n"
    "                   inputs with the same output name: the first in order is written, the\n"
    "                   other fails. Large photographs wait for memory: the photographs in\n"
    "                   work at once claim no more than --max-memory together (one alone\n"
    "                   always runs).\n"
    "  --jobs N         with --output-dir: at most N photographs at once (default: one per\n"
    "                   processor core)\n"
    "  --max-memory MB  with --output-dir: the memory the photographs in work may claim\n"
    "                   together, in megabytes (default: half of the machine's memory)\n"
    "  --strip-metadata write none of INPUT's metadata. Without it, OUTPUT keeps INPUT's EXIF\n"
    "                   (camera, date, place), XMP, IPTC, colour profile and resolution as far\n"
    "                   as its format can hold them (BMP: the resolution only); a picture\n"
    "                   compressed in full gets them with the orientation set to upright, the\n"
    "                   pixel size updated and the EXIF thumbnail left out. A JPEG written from\n"
    "                   a JPEG then keeps its compressed picture without any of INPUT's segments\n"
    "                   and comments (only a JFIF header), unless INPUT's orientation tag turns\n"
    "                   it: without the tag it would no longer stand upright, so it is\n"
    "                   compressed again in full, upright.\n"
    "  --reencode       compress a JPEG written from a JPEG again in full (quality 90, 4:2:0\n"
    "                   chroma, the metadata as for any other picture), instead of keeping\n"
    "                   INPUT's compressed picture outside the corrected blocks.\n"
    "  --               ends the options: what follows is a file name even if it starts with '-'\n"
    "                   (a file named --help, say)\n"
    "  -h, --help       show this help\n"
    "  --version        show the version\n"
    "\n"
    "detect INPUT prints the rectangles --auto would correct, one a line as X,Y,W,H in the\n"
    "coordinates of --eye (the upright image): each is centred on a red pupil and about three\n"
    "times its diameter. Nothing is printed when no red eye is found. It writes no file.\n"
    "\n"
    "Exit status:\n"
    "  0  the corrected image was written (detect: the search ran, whatever it found)\n"
    "  1  the correction could not be made (out of memory)\n"
    "  2  the command line is wrong\n"
    "  3  the input could not be read: not found, permission denied, a folder, not an image or\n"
    "     damaged, too large, out of memory\n"
    "  4  the output could not be written: folder not found, permission denied, a folder, disk\n"
    "     full, a symbolic link to a missing file, the output would replace an input\n"
    "With --output-dir, the status is that of the first file (in the order given) that failed,\n"
    "0 when none did.\n"
    "Each failure is one line on standard error, naming the file and the reason. Nothing is\n"
    "written on failure, and an existing output file is left as it was. Messages of the image\n"
    "libraries are shown only when KESTRIN_CLI_VERBOSE is set.\n";

// While library output is silenced (see QuietLibraryOutput), our own lines still go to the real
// standard error. One line at a time: batch workers print too.
std::FILE* g_pRealStderr = nullptr;
// Set while a batch holds the silence for all its workers: they must not swap the stream.
bool g_bHeldQuiet = false;
std::mutex g_printMutex;

std::FILE* ErrorStream() { return g_pRealStderr ? g_pRealStderr : stderr; }

// Set while a batch's progress line is on the terminal: a message first clears it.
bool g_bProgressLine = false;

void PrintError(const QString& text) {
  const std::lock_guard lock(g_printMutex);
  if (g_bProgressLine) std::fputs("\r\033[K", ErrorStream());
  WriteText(ErrorStream(), QStringLiteral("kestrin-cli: ") + text + QLatin1Char('\n'));
}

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
    g_pRealStderr = m_pSaved;
    stderr = m_pNull;
#endif
  }
  ~QuietLibraryOutput() {
#if defined(__GLIBC__)
    if (!m_pSaved) return;
    stderr = m_pSaved;
    g_pRealStderr = nullptr;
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
  if (g_bHeldQuiet) return step();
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

enum class Mode { Correct, Detect };

struct Options {
  bool help = false;
  bool version = false;
  Mode mode = Mode::Correct;
  bool stripMetadata = false;
  bool reencode = false;
  bool autoDetect = false;
  QStringList inputs;
  QString output;
  QString outputDir;
  int jobs = 0;          // 0: one per core
  qint64 maxMemory = 0;  // bytes; 0: half of the machine's
  std::vector<EyeRect> eyes;
};

// Fills `options` or returns what is wrong with the command line.
std::optional<QString> ParseArguments(const QStringList& args, Options& options) {
  if (args.isEmpty()) return QStringLiteral("no command given (try --help)");
  // Help and the version wherever they are asked for among the options; after "--" they are file
  // names.
  for (const QString& arg : args) {
    if (arg == QLatin1String("--")) break;
    if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
      options.help = true;
      return std::nullopt;
    }
    if (arg == QLatin1String("--version")) {
      options.version = true;
      return std::nullopt;
    }
  }
  if (args[0] == QLatin1String("detect")) {
    options.mode = Mode::Detect;
  } else if (args[0] != QLatin1String("correct")) {
    return QStringLiteral("unknown command '%1' (try --help)").arg(args[0]);
  }
  const bool detect = options.mode == Mode::Detect;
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
    } else if (!optionsEnded && !detect &&
               (arg == QLatin1String("-o") || arg == QLatin1String("--output") ||
                arg.startsWith(QLatin1String("--output=")))) {
      const std::optional<QString> v = arg.startsWith(QLatin1String("--output=")) ? arg.mid(9) : value();
      if (!v || v->isEmpty())
        return QStringLiteral("%1 needs a file name").arg(arg.section(QLatin1Char('='), 0, 0));
      if (!options.output.isEmpty()) return QStringLiteral("more than one output file given");
      options.output = *v;
    } else if (!optionsEnded && !detect &&
               (arg == QLatin1String("--output-dir") || arg.startsWith(QLatin1String("--output-dir=")))) {
      const std::optional<QString> v = arg.startsWith(QLatin1String("--output-dir=")) ? arg.mid(13) : value();
      if (!v || v->isEmpty()) return QStringLiteral("--output-dir needs a folder");
      if (!options.outputDir.isEmpty()) return QStringLiteral("more than one output folder given");
      options.outputDir = *v;
    } else if (!optionsEnded && !detect &&
               (arg == QLatin1String("--eye") || arg.startsWith(QLatin1String("--eye=")))) {
      const std::optional<QString> v = arg.startsWith(QLatin1String("--eye=")) ? arg.mid(6) : value();
      if (!v) return QStringLiteral("--eye needs a rectangle X,Y,W,H");
      const std::optional<EyeRect> eye = ParseEye(*v);
      if (!eye)
        return QStringLiteral("bad rectangle '%1': expected X,Y,W,H (integers, width and height above 0)")
            .arg(*v);
      options.eyes.push_back(*eye);
    } else if (!optionsEnded && !detect &&
               (arg == QLatin1String("--jobs") || arg.startsWith(QLatin1String("--jobs=")))) {
      const std::optional<QString> v = arg.startsWith(QLatin1String("--jobs=")) ? arg.mid(7) : value();
      bool ok = false;
      const int jobs = v ? v->toInt(&ok) : 0;
      if (!ok || jobs < 1) return QStringLiteral("--jobs needs a number of photographs, 1 or more");
      options.jobs = jobs;
    } else if (!optionsEnded && !detect &&
               (arg == QLatin1String("--max-memory") || arg.startsWith(QLatin1String("--max-memory=")))) {
      const std::optional<QString> v = arg.startsWith(QLatin1String("--max-memory=")) ? arg.mid(13) : value();
      bool ok = false;
      const qint64 megabytes = v ? v->toLongLong(&ok) : 0;
      if (!ok || megabytes < 1 || megabytes > (qint64(1) << 40))
        return QStringLiteral("--max-memory needs a number of megabytes, 1 or more");
      options.maxMemory = megabytes << 20;
    } else if (!optionsEnded && !detect && arg == QLatin1String("--auto")) {
      options.autoDetect = true;
    } else if (!optionsEnded && !detect && arg == QLatin1String("--strip-metadata")) {
      options.stripMetadata = true;
    } else if (!optionsEnded && !detect && arg == QLatin1String("--reencode")) {
      options.reencode = true;
    } else if (!optionsEnded && arg.startsWith(QLatin1Char('-')) && arg.size() > 1) {
      return QStringLiteral("unknown option '%1' (try --help)").arg(arg);
    } else if (options.inputs.isEmpty() || (!detect && !options.outputDir.isEmpty())) {
      options.inputs << arg;
    } else if (!detect) {
      // Several inputs are a batch; whether --output-dir came is known only at the end.
      options.inputs << arg;
    } else {
      return QStringLiteral("unexpected argument '%1'").arg(arg);
    }
  }
  if (options.inputs.isEmpty()) return QStringLiteral("no input file given");
  if (detect) return std::nullopt;
  if (!options.outputDir.isEmpty()) {
    if (!options.output.isEmpty()) return QStringLiteral("-o and --output-dir cannot be used together");
    if (!options.eyes.empty()) return QStringLiteral("--eye cannot be used with --output-dir");
    if (!options.autoDetect) return QStringLiteral("--output-dir needs --auto");
    return std::nullopt;
  }
  if (options.jobs) return QStringLiteral("--jobs needs --output-dir");
  if (options.maxMemory) return QStringLiteral("--max-memory needs --output-dir");
  if (options.inputs.size() > 1) return QStringLiteral("unexpected argument '%1'").arg(options.inputs[1]);
  if (options.output.isEmpty()) return QStringLiteral("no output file given (-o OUTPUT)");
  if (options.eyes.empty() && !options.autoDetect)
    return QStringLiteral("no eye rectangle given (--eye X,Y,W,H, or --auto)");
  return std::nullopt;
}

// The outcome of one photograph: 0 or an exit status, and how many pupils were found.
struct FileResult {
  int status = 0;
  int found = 0;
};

// Opens `input` in `doc`; a failure is printed.
bool OpenInput(CKestrinDoc& doc, const QString& input) {
  if (Quietly([&] { return doc.OpenDocumentFile(input); })) return true;
  PrintError(
      QStringLiteral("cannot read '%1': %2").arg(input, QLatin1String(IoFailureText(doc.LastFailure()))));
  return false;
}

// True when `output` has an extension that Save As does not write as such: it gets PNG data
// (SaveFormatForPath), which a script that asked for .webp would not expect unless told.
bool WrittenAsOtherFormat(const QString& output) {
  const QString name = QFileInfo(output).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == name.size() - 1) return false;  // no extension (".name" is hidden, not one)
  for (const char* ext : {"jpg", "jpeg", "png", "bmp"})
    if (HasExtension(name, QLatin1StringView(ext))) return false;
  return true;
}

// Reads `input`, finds and/or corrects, writes `output`. Failures are printed.
FileResult CorrectOne(const QString& input, const QString& output, const std::vector<EyeRect>& eyes,
                      bool autoDetect, bool stripMetadata, bool reencode) {
  FileResult result;
  ConsolePrompt prompt(output);
  CKestrinDoc doc(&prompt);
  if (!OpenInput(doc, input)) {
    result.status = kExitInput;
    return result;
  }
  auto outOfMemory = [&] {
    PrintError(QStringLiteral("cannot correct '%1': out of memory").arg(input));
    result.status = kExitCorrection;
    return result;
  };
  if (stripMetadata) doc.DropMetadata();
  if (reencode) doc.ForgetJpegSource();
  for (const EyeRect& eye : eyes) doc.AddRect(eye);
  if (autoDetect) {
    const std::optional<FoundRedEyes> found = doc.FindRedEyes();
    if (!found) return outOfMemory();
    result.found = found->added;
  }
  // A photograph without a red eye found is written as it is.
  if (!doc.Rects().empty() && !doc.CorrectRedEye()) return outOfMemory();
  if (!Quietly([&] { return doc.SaveImageAs(); })) {
    PrintError(
        QStringLiteral("cannot write '%1': %2").arg(output, QLatin1String(IoFailureText(doc.LastFailure()))));
    result.status = kExitOutput;
  } else if (WrittenAsOtherFormat(output)) {
    PrintError(QStringLiteral("'%1' is written as PNG").arg(output));
  }
  return result;
}

int Detect(const QString& input) {
  ConsolePrompt prompt(QString{});
  CKestrinDoc doc(&prompt);
  if (!OpenInput(doc, input)) return kExitInput;
  const std::optional<std::vector<EyeRect>> found = DetectRedEyes(doc.Image()->Bitmap());
  if (!found) {
    PrintError(QStringLiteral("cannot search '%1': out of memory").arg(input));
    return kExitCorrection;
  }
  QByteArray lines;
  for (const EyeRect& r : *found) lines += QByteArray::number(r.X) + ',' + QByteArray::number(r.Y) + ',' +
                                           QByteArray::number(r.Width) + ',' + QByteArray::number(r.Height) + '\n';
  WriteData(stdout, lines);
  return 0;
}

// --- Batch

// The output name of an input in the batch's folder: its own name, with .png instead of an
// extension we do not write.
QString BatchOutputName(const QString& input) {
  const QString name = QFileInfo(input).fileName();
  for (const char* ext : {"jpg", "jpeg", "png", "bmp"})
    if (HasExtension(name, QLatin1StringView(ext))) return name;
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  return (dot > 0 ? name.left(dot) : name) + QStringLiteral(".png");
}

// --- Memory for a batch

// The machine's memory; 0 when it cannot be told.
qint64 PhysicalMemory() {
#if defined(_WIN32)
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  return GlobalMemoryStatusEx(&status) ? qint64(status.ullTotalPhys) : 0;
#else
  const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 0;
#endif
}

// What one photograph holds at its peak: its file, and about three copies of its pixels (the
// decoder's, the working image, the encoder's output or the coefficients a JPEG is patched
// with). Measured on a 24-megapixel picture: 137 MB at the peak from a JPEG, 240 MB from a PNG,
// 284 MB from a progressive JPEG saved as JPEG (this estimate: 295 to 320 MB).
// A header that tells no size counts as pixels of 8 times the file's bytes, more than a
// compressed photograph's.
qint64 EstimatedCost(const QString& path, qint64 fileBytes) {
  QFile file(path);
  std::optional<QSize> size;
  if (file.open(QIODevice::ReadOnly)) size = ClaimedImageSize(file.read(256 * 1024));
  const qint64 pixelBytes = size ? 4 * qint64(size->width()) * size->height() : 8 * fileBytes;
  return fileBytes + pixelBytes * 3;
}

// The photographs in work at once claim no more than the budget; one alone always runs, however
// large, so that a batch never stalls.
class CMemoryBudget {
public:
  explicit CMemoryBudget(qint64 bytes) : m_nFree(bytes) {}
  void Take(qint64 bytes) {
    std::unique_lock lock(m_mutex);
    m_freed.wait(lock, [&] { return m_nInWork == 0 || bytes <= m_nFree; });
    m_nFree -= bytes;
    ++m_nInWork;
  }
  void Give(qint64 bytes) {
    {
      const std::lock_guard lock(m_mutex);
      m_nFree += bytes;
      --m_nInWork;
    }
    m_freed.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_freed;
  qint64 m_nFree;
  int m_nInWork = 0;
};

// --- Batch

int Batch(const Options& options) {
  // The inputs: files as given, folders as the image files in them, by name.
  QStringList inputs;
  for (const QString& in : options.inputs) {
    if (!IsExistingFolder(in)) {
      inputs << in;
      continue;
    }
    QDir folder(in);
    const QStringList names = folder.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
      if (HasImageExtension(name)) inputs << folder.filePath(name);
  }
  const QDir outDir(options.outputDir);
  if (!QDir().mkpath(options.outputDir) || !IsExistingFolder(options.outputDir)) {
    PrintError(QStringLiteral("cannot write into '%1': cannot make the folder").arg(options.outputDir));
    return kExitOutput;
  }
  // Every input's identity, so that no output lands on one, whatever its name.
  std::vector<FileIdentity> inputIds;
  for (const QString& in : inputs)
    if (const auto id = IdentityOfFile(in)) inputIds.push_back(*id);
  QStringList outputs;
  for (const QString& in : inputs) outputs << outDir.filePath(BatchOutputName(in));

  const int total = static_cast<int>(inputs.size());
  std::vector<FileResult> results(static_cast<size_t>(total));
  std::atomic<int> next{0};
  std::atomic<int> done{0};
  const bool progress = ::isatty(STDERR_FILENO) != 0;
  g_bProgressLine = progress;
  const QuietLibraryOutput quiet;  // for all workers at once: the stream is one for the process
  g_bHeldQuiet = true;
  // The largest files first: a core that finishes early then takes small ones instead of the
  // whole batch waiting at the end for one large photograph.
  std::vector<int> order(static_cast<size_t>(total));
  std::vector<qint64> sizes;
  for (const QString& in : inputs) sizes.push_back(QFileInfo(in).size());
  for (int i = 0; i < total; ++i) order[static_cast<size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return sizes[size_t(a)] > sizes[size_t(b)]; });
  const qint64 memory = PhysicalMemory();
  CMemoryBudget budget(options.maxMemory ? options.maxMemory
                       : memory > 0      ? memory / 2
                                         : std::numeric_limits<qint64>::max());
  auto work = [&] {
    for (int k = next++; k < total; k = next++) {
      const int i = order[static_cast<size_t>(k)];
      FileResult& r = results[static_cast<size_t>(i)];
      const QString& out = outputs[i];
      const auto outId = IdentityOfFile(out);
      if (const qsizetype first = outputs.indexOf(out); first != i) {
        PrintError(QStringLiteral("cannot write '%1' for '%2': '%3' has the same output name")
                       .arg(out, inputs[i], inputs[first]));
        r.status = kExitOutput;
      } else if (outId && std::find(inputIds.begin(), inputIds.end(), *outId) != inputIds.end()) {
        PrintError(QStringLiteral("cannot write '%1' for '%2': it is one of the inputs").arg(out, inputs[i]));
        r.status = kExitOutput;
      } else {
        const qint64 cost = EstimatedCost(inputs[i], sizes[size_t(i)]);
        budget.Take(cost);
        r = CorrectOne(inputs[i], out, {}, true, options.stripMetadata, options.reencode);
        budget.Give(cost);
      }
      const int n = ++done;
      if (progress) {
        const std::lock_guard lock(g_printMutex);
        std::fprintf(ErrorStream(), "\r%d of %d photographs done", n, total);
        if (n == total) std::fputs("\r\033[K", ErrorStream());
        std::fflush(ErrorStream());
      }
    }
  };
  // Qt finds its image plugins the first time a reader or writer is made, under a lock of its
  // own: done here, before the workers start, rather than by whichever worker comes first.
  QImageReader::supportedImageFormats();
  QImageWriter::supportedImageFormats();
  const int cores = options.jobs > 0 ? options.jobs : QThread::idealThreadCount();
  const int threads = std::clamp(cores, 1, std::max(1, total));
  std::vector<std::thread> workers;
  for (int t = 1; t < threads; ++t) workers.emplace_back(work);
  work();
  for (std::thread& t : workers) t.join();
  g_bHeldQuiet = false;
  g_bProgressLine = false;

  int status = 0, failed = 0, eyes = 0;
  for (const FileResult& r : results) {
    eyes += r.found;
    if (r.status == 0) continue;
    ++failed;
    if (status == 0) status = r.status;
  }
  WriteText(stdout, QStringLiteral("%1 of %2 photographs written to %3, %4 red eyes corrected, %5 failed\n")
                        .arg(total - failed)
                        .arg(total)
                        .arg(QDir::toNativeSeparators(options.outputDir))
                        .arg(eyes)
                        .arg(failed));
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(FilterLibraryMessages);
  QCoreApplication app(argc, argv);
  const QStringList args = ArgumentsFromNative(argc, argv);
  // Every file here is saved right after it is opened: a scan index made beside it would only be
  // waited for, and a batch would start a thread for every file.
  JpegPatch::SetIndexInBackground(false);

  Options options;
  if (const std::optional<QString> error = ParseArguments(args, options)) {
    PrintError(*error);
    return kExitUsage;
  }
  if (options.help) {
    WriteText(stdout, QString::fromUtf8(kUsage));
    return 0;
  }
  if (options.version) {
    WriteText(stdout, QStringLiteral("kestrin-cli " KESTRIN_VERSION "\n"));
    return 0;
  }
  if (options.mode == Mode::Detect) return Detect(options.inputs[0]);
  if (!options.outputDir.isEmpty()) return Batch(options);
  return CorrectOne(options.inputs[0], options.output, options.eyes, options.autoDetect,
                    options.stripMetadata, options.reencode)
      .status;
}
