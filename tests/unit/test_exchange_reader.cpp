/*
 * Feeds ImageReader with hand-built QMimeData objects and checks which offer it turns into a
 * picture, or that it refuses. Helpers paint plain colours, so the colour of the top left pixel
 * tells which source was decoded. ReadImage is used in two ways: with a null target it only
 * answers whether the data looks usable, with a holder it has to decode, and several cases pin
 * down where the two answers differ. The last tests cover OffersImageFormat, which judges by
 * format names without decoding anything. Files named in offers live in a ReaderFiles folder,
 * which has to outlast the read.
 */
#include <gtest/gtest.h>
#if defined(_WIN32)
#define NOMINMAX
#include <windows.h>
#else
#include <sys/mman.h>
#endif
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include "ExchangeFixtures.h"
#include "document/CBitmapHolder.h"
#include "exchange/ExchangeFormats.h"
#include "exchange/ImageReader.h"
#include "exchange/UriList.h"

using namespace ExchangeFixtures;

namespace {

// The first name in each list is the one used throughout; a separate case offers the same data
// under the bare names "FileGroupDescriptorW" and "FileContents".
const QString kDescriptor = ExchangeFormats::kFileGroupDescriptorW[0];
const QString kContents = ExchangeFormats::kFileContents[0];

// One flat colour makes any single pixel enough to identify the source. The default 6 x 4 size is
// not square, and small enough to encode many times over.
QImage Solid(QRgb colour, int w = 6, int h = 4) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// Compares channel by channel, limits included, and ignores alpha. Needed because JPEG is lossy:
// (0, 250, 0) against (5, 241, 3) differs by 5, 9 and 3 and still matches at the default tolerance
// of 12.
bool Near(QRgb a, QRgb b, int tolerance = 12) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Files the file-list offers name, written into a private temporary folder.
class ReaderFiles {
public:
  // Something under the name that is not a regular file and would block a reader: a pipe; on
  // Windows, whose folders hold no pipes, a folder.
  QString Fifo(const QString& name) {
    const QString path = m_dir.filePath(name);
#if defined(_WIN32)
    EXPECT_TRUE(QDir().mkdir(path));
#else
    // The pipe gets no writer, so a plain blocking open for reading would hang the test instead of
    // failing it.
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
    return path;
  }
  // Returns the full path for use in a file list. The QFile is closed by its destructor on return,
  // so the bytes are on disk before a reader opens the path. Writing the same name again replaces
  // the earlier content.
  QString Write(const QString& name, const QByteArray& bytes) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

private:
  // Deletes the folder and its content on destruction, so this object must live until the last
  // read of an offer that names one of its files.
  QTemporaryDir m_dir;
};

// Folds the reader's success flag and its target into one pointer: null means that the read
// failed, anything else is a holder the reader reported as filled.
std::shared_ptr<CBitmapHolder> Read(const QMimeData& data) {
  auto out = std::make_shared<CBitmapHolder>();
  if (!ImageReader::ReadImage(data, out)) return nullptr;
  return out;
}

// A null holder gives 0, fully transparent black. It cannot be mistaken for a test colour, since
// qRgb sets alpha to 255.
QRgb TopLeft(const std::shared_ptr<CBitmapHolder>& h) { return h ? h->Bitmap().pixel(0, 0) : 0; }

// --- Order of preference -----------------------------------------------------------------

// Every combination of the four kinds of offer, each carrying its own colour: the result must
// be the colour of the first kind in the order virtual file, file list, bitmap, DIB.
TEST(ExchangeReader, FirstOfferedKindWinsInEveryCombination) {
  ReaderFiles files;
  // The index is the rank of the kind of offer and also its bit in the mask below: 0 virtual file,
  // 1 file list, 2 bitmap, 3 DIB.
  const QRgb colours[4] = {qRgb(250, 0, 0), qRgb(0, 250, 0), qRgb(0, 0, 250), qRgb(250, 250, 0)};
  const QString listed = files.Write("listed.png", Encode(Solid(colours[1]), "PNG"));
  // Starts at 1 because mask 0 offers nothing and has no winner; 1 to 15 are the combinations with
  // at least one offer.
  for (int mask = 1; mask < 16; ++mask) {
    QMimeData data;
    if (mask & 1) {
      data.setData(kDescriptor, Descriptor(1, "virtual.png"));
      data.setData(kContents, Encode(Solid(colours[0]), "PNG"));
    }
    if (mask & 2) data.setData("text/uri-list", UriList::ForFile(listed));
    if (mask & 4) data.setImageData(Solid(colours[2]));
    // A BMP file is a 14-byte file header followed by a DIB. Dropping those bytes leaves the
    // headerless form that this offer is meant to test.
    if (mask & 8) data.setData("image/bmp", Encode(Solid(colours[3]), "BMP").mid(14));
    // The lowest set bit is the preferred kind. Mask 12 is binary 1100, which has two trailing
    // zeros, so colours[2], the bitmap, must win over the DIB.
    const int expected = std::countr_zero(unsigned(mask));
    EXPECT_TRUE(ImageReader::ReadImage(data, nullptr)) << "offer mask " << mask;
    const auto image = Read(data);
    ASSERT_TRUE(image) << "offer mask " << mask;
    // Exact equality is possible here because PNG and BMP keep the colours without loss.
    EXPECT_EQ(TopLeft(image), colours[expected]) << "offer mask " << mask;
  }
}

// --- Fall-through and refusals -------------------------------------------------------------

struct OfferCase {
  const char* label;
  // Fills an empty offer; files it needs are written to the folder passed in, which the running
  // test owns.
  std::function<void(QMimeData&, ReaderFiles&)> fill;
  bool testMode;              // what test mode answers
  std::optional<QRgb> yield;  // what reading yields (nothing: the read fails)
};

// The two colours separate the outcomes: blue means that the reader fell back to the bitmap, green
// that it decoded encoded bytes from a file or virtual file.
const QRgb kBitmap = qRgb(0, 0, 250);
const QRgb kFile = qRgb(0, 250, 0);

// The fill functions run after this function has returned, so they capture the PNG bytes and the
// list helper by value; references would dangle.
std::vector<OfferCase> OfferCases() {
  const QByteArray png = Encode(Solid(kFile), "PNG");
  // Writes the entries to disk and lets a temporary QMimeData serialise their URLs, which gives
  // the uri-list bytes in the order of the entries.
  const auto listOf = [](ReaderFiles& f, std::initializer_list<std::pair<const char*, QByteArray>> entries) {
    QList<QUrl> urls;
    for (const auto& [name, bytes] : entries) urls << QUrl::fromLocalFile(f.Write(name, bytes));
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data->data("text/uri-list");
  };
  return {
      {"nothing offered", [](QMimeData&, ReaderFiles&) {}, false, std::nullopt},
      {"text only", [](QMimeData& d, ReaderFiles&) { d.setText("hello"); }, false, std::nullopt},
      {"virtual file without its contents: test passes, read fails",
       [](QMimeData& d, ReaderFiles&) { d.setData(kDescriptor, Descriptor(1, "a.png")); }, true,
       std::nullopt},
      {"virtual file without its contents falls through to the bitmap",
       [](QMimeData& d, ReaderFiles&) {
         d.setData(kDescriptor, Descriptor(1, "a.png"));
         d.setImageData(Solid(kBitmap));
       },
       true, kBitmap},
      {"virtual file with undecodable contents falls through to the file list",
       [png, listOf](QMimeData& d, ReaderFiles& f) {
         d.setData(kDescriptor, Descriptor(1, "a.png"));
         d.setData(kContents, "not an image");
         // The listed file holds a real PNG, so the green result can come from nowhere but the
         // file list.
         d.setData("text/uri-list", listOf(f, {{"b.png", png}}));
       },
       true, kFile},
      {"virtual file with two items is ignored",
       [png](QMimeData& d, ReaderFiles&) {
         d.setData(kDescriptor, Descriptor(2, "a.png", 2));
         // The contents are a valid PNG, so the number of items alone causes the refusal.
         d.setData(kContents, png);
       },
       false, std::nullopt},
      {"virtual file named .txt is ignored",
       [png](QMimeData& d, ReaderFiles&) {
         // The last extension decides: ".png" in the middle of the name does not help, although
         // the contents would decode.
         d.setData(kDescriptor, Descriptor(1, "a.png.txt"));
         d.setData(kContents, png);
       },
       false, std::nullopt},
      {"virtual file under the bare format names",
       [png](QMimeData& d, ReaderFiles&) {
         // A name that is nothing but an extension is still accepted.
         d.setData("FileGroupDescriptorW", Descriptor(1, ".png"));
         d.setData("FileContents", png);
       },
       true, kFile},
      {"descriptor without terminator falls through to the bitmap",
       [png](QMimeData& d, ReaderFiles&) {
         // The name starts at byte 76: a 4-byte item count, then 72 bytes of descriptor fields.
         // "a.png" takes five UTF-16 units, 10 bytes, so cutting at 86 keeps the whole name and
         // loses just its terminating zero. A reader searching for that zero without a bound would
         // run past the block.
         d.setData(kDescriptor, Descriptor(1, "a.png").left(76 + 10));
         d.setData(kContents, png);
         d.setImageData(Solid(kBitmap));
       },
       true, kBitmap},
      {"one file named Photo.JPG holding a PNG",
       [png, listOf](QMimeData& d, ReaderFiles& f) {
         // Covers two rules at once: the extension is compared without regard to case, and the
         // format is taken from the bytes, not from the name.
         d.setData("text/uri-list", listOf(f, {{"Photo.JPG", png}}));
       },
       true, kFile},
      {"two image files",
       [png, listOf](QMimeData& d, ReaderFiles& f) {
         d.setData("text/uri-list", listOf(f, {{"a.png", png}, {"b.png", png}}));
       },
       false, std::nullopt},
      {"two image files and a bitmap",
       [png, listOf](QMimeData& d, ReaderFiles& f) {
         // Two files are no usable offer even when both are images, but they must not block the
         // bitmap behind them.
         d.setData("text/uri-list", listOf(f, {{"a.png", png}, {"b.png", png}}));
         d.setImageData(Solid(kBitmap));
       },
       true, kBitmap},
      {"one text file",
       [listOf](QMimeData& d, ReaderFiles& f) {
         d.setData("text/uri-list", listOf(f, {{"notes.txt", "hello"}}));
       },
       false, std::nullopt},
      {"an image under an unlisted extension",
       [png, listOf](QMimeData& d, ReaderFiles& f) {
         // The bytes are a readable PNG, so the refusal rests on the extension alone.
         d.setData("text/uri-list", listOf(f, {{"photo.webp", png}}));
       },
       false, std::nullopt},
      {"an image without extension",
       [png, listOf](QMimeData& d, ReaderFiles& f) {
         d.setData("text/uri-list", listOf(f, {{"photo", png}}));
       },
       false, std::nullopt},
      {"text under an image extension falls through to the bitmap",
       [listOf](QMimeData& d, ReaderFiles& f) {
         d.setData("text/uri-list", listOf(f, {{"fake.png", "just text"}}));
         d.setImageData(Solid(kBitmap));
       },
       true, kBitmap},
      {"a pipe under an image extension is not opened, the bitmap is used",
       [](QMimeData& d, ReaderFiles& f) {
         // Test mode still says yes because of the bitmap; the read has to notice that the path is
         // no regular file before opening it.
         d.setData("text/uri-list", UriList::ForFile(f.Fifo("pipe.png")));
         d.setImageData(Solid(kBitmap));
       },
       true, kBitmap},
      {"a file list naming a missing file: test passes, read fails",
       [](QMimeData& d, ReaderFiles&) { d.setData("text/uri-list", "file:///nonexistent/dir/a.png\r\n"); },
       true, std::nullopt},
      {"GNOME's copied-files list",
       [png](QMimeData& d, ReaderFiles& f) {
         d.setData("x-special/gnome-copied-files", UriList::GnomeCopiedFiles(f.Write("c.png", png)));
       },
       true, kFile},
      {"a whole BMP file",
       [](QMimeData& d, ReaderFiles&) { d.setData("image/bmp", Encode(Solid(kFile), "BMP")); }, true, kFile},
      {"a DIB whose colour count lies",
       [](QMimeData& d, ReaderFiles&) {
         // An 8-bit image needs at most 256 palette entries, but the header claims 0x40000000. At
         // four bytes each that is 4 GiB, which wraps to 0 in 32-bit arithmetic, so a size check
         // done in 32 bits would let it through. Test mode accepts the offer; the read must fail.
         d.setData("image/bmp", Dib({40, 1, 1, 8, 0, 0x40000000}, {}, Bgra(1, 2, 3)));
       },
       true, std::nullopt},
  };
}

// Checks both answers per case. They may differ: test mode can accept an offer whose decoding
// later fails, as with a missing file.
TEST(ExchangeReader, UnusableOffersFallThroughToTheNextKind) {
  for (const OfferCase& c : OfferCases()) {
    // A new folder per case, because cases reuse names such as "a.png" and must not see each
    // other's files.
    ReaderFiles files;
    QMimeData data;
    c.fill(data, files);
    EXPECT_EQ(ImageReader::ReadImage(data, nullptr), c.testMode) << c.label;
    const auto image = Read(data);
    EXPECT_EQ(bool(image), c.yield.has_value()) << c.label;
    if (image && c.yield) {
      EXPECT_TRUE(Near(TopLeft(image), *c.yield)) << c.label;
    }
  }
}

// A source claiming a 5 GiB file: refused from its size alone. The bytes lie in memory that may
// not be touched, so reading any of them would crash the test.
class HugeContents : public QMimeData {
public:
  // The cast comes before the shift because 5 << 30 does not fit a 32-bit int. The size also
  // exceeds 32 bits: cut down to them it would look like 1 GiB.
  static constexpr qsizetype kSize = qsizetype(5) << 30;
  // Address space only: reserved and never committed on Windows, mapped without access elsewhere.
#if defined(_WIN32)
  HugeContents() { m_pMemory = VirtualAlloc(nullptr, SIZE_T(kSize), MEM_RESERVE, PAGE_NOACCESS); }
  ~HugeContents() override {
    // MEM_RELEASE demands a size of 0 and gives back the whole reservation.
    if (m_pMemory) VirtualFree(m_pMemory, 0, MEM_RELEASE);
  }
  bool Mapped() const { return m_pMemory != nullptr; }
#else
  HugeContents() {
    m_pMemory = mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure with MAP_FAILED, not null. Turning it into null lets Mapped() and the
    // destructor use the same simple check.
    if (m_pMemory == MAP_FAILED) m_pMemory = nullptr;
  }
  ~HugeContents() override {
    if (m_pMemory) munmap(m_pMemory, kSize);
  }
  bool Mapped() const { return m_pMemory != nullptr; }
#endif
  // Nothing is stored with setData, so the formats must be listed here for the reader to find
  // them; retrieveData then supplies the values on request.
  QStringList formats() const override { return {kDescriptor, kContents, "application/x-qt-image"}; }

protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    if (format == kDescriptor) return Descriptor(1, "huge.png");
    // fromRawData wraps the memory without copying it; an ordinary QByteArray would read the pages
    // and crash. The array is valid only as long as this object lives.
    if (format == kContents) return QByteArray::fromRawData(static_cast<const char*>(m_pMemory), kSize);
    if (format == "application/x-qt-image") return Solid(kBitmap);
    return QMimeData::retrieveData(format, type);
  }

private:
  void* m_pMemory = nullptr;
};

TEST(ExchangeReader, FiveGibibyteVirtualFileIsRefusedWithoutReadingIt) {
  HugeContents data;
  // Without the reservation the contents would be a null pointer with a huge size, and the test
  // would prove nothing.
  ASSERT_TRUE(data.Mapped());
  const auto image = Read(data);
  ASSERT_TRUE(image);
  // Blue shows that the oversized file was passed over and the bitmap behind it used, not that the
  // whole read was given up.
  EXPECT_EQ(TopLeft(image), kBitmap);
}

// --- Orientation ---------------------------------------------------------------------------

// Stored 16 x 8: left half red, right half blue. With orientation 6 (turn 90° clockwise) the
// upright picture is 8 x 16, red on top.
QImage LeftRedRightBlue() {
  QImage image(16, 8, QImage::Format_ARGB32);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) image.setPixel(x, y, x < 8 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
  }
  return image;
}

TEST(ExchangeReader, OrientationIsAppliedToFilesButNotToBitmaps) {
  ReaderFiles files;
  // The pixels are stored unturned; only the orientation tag asks for the turn, so a reader
  // ignoring the tag yields 16 x 8.
  const QByteArray jpeg = JpegWithOrientation(LeftRedRightBlue(), 6);
  const QString path = files.Write("turned.jpg", jpeg);

  QMimeData virtualFile;
  virtualFile.setData(kDescriptor, Descriptor(1, "turned.jpg"));
  virtualFile.setData(kContents, jpeg);
  QMimeData fileList;
  fileList.setData("text/uri-list", UriList::ForFile(path));
  for (const QMimeData* data : {&virtualFile, &fileList}) {
    const auto image = Read(*data);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->Bitmap().size(), QSize(8, 16));
    // A clockwise turn moves stored (x, y) to (7 - y, x). So (4, 3) comes from (3, 3) in the red
    // half and (4, 12) from (12, 3) in the blue half. Both lie well away from the colour border at
    // row 8, where JPEG smears, and the wider tolerance of 40 absorbs the remaining loss.
    EXPECT_TRUE(Near(image->Bitmap().pixel(4, 3), qRgb(255, 0, 0), 40));
    EXPECT_TRUE(Near(image->Bitmap().pixel(4, 12), qRgb(0, 0, 255), 40));
  }

  // The same picture as a bitmap or as a DIB is used as it stands.
  QMimeData bitmap;
  bitmap.setImageData(LeftRedRightBlue());
  QMimeData dib;
  dib.setData("image/bmp", Encode(LeftRedRightBlue(), "BMP"));
  for (const QMimeData* data : {&bitmap, &dib}) {
    const auto image = Read(*data);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Bitmap().size(), QSize(16, 8));
    // Still red at the left and still 16 x 8, so no turn took place.
    EXPECT_TRUE(Near(image->Bitmap().pixel(3, 4), qRgb(255, 0, 0)));
  }
}

// --- Encoded images offered by other programs ----------------------------------------------

// Each offered image type goes through our own bounded decoder, PNG first, the next type when
// one is unusable, then the DIB step; types our decoder refuses are never decoded by anyone.
TEST(ExchangeReader, OfferedImageBytesGoThroughOurDecoder) {
  const QByteArray png = Encode(Solid(kBitmap), "PNG");
  const QByteArray jpeg = Encode(Solid(kFile, 32, 16), "JPEG");
  const QRgb kBmp = qRgb(250, 0, 0);
  const QByteArray bmp = Encode(Solid(kBmp), "BMP");
  // Keeps the start of the JPEG, with its signature, but loses the end. A decoder that accepts
  // partial pictures would return an image here, while the cases below expect a failure or the
  // next type.
  const QByteArray cutJpeg = jpeg.left(jpeg.size() / 2);
  struct Case {
    const char* label;
    QList<std::pair<const char*, QByteArray>> offer;  // in the order the source lists them
    std::optional<QRgb> yield;
  };
  const Case cases[] = {
      {"PNG", {{"image/png", png}}, kBitmap},
      {"PNG wins over an earlier JPEG", {{"image/jpeg", jpeg}, {"image/png", png}}, kBitmap},
      {"damaged PNG, then JPEG", {{"image/png", "\x89PNG\r\n\x1a\n broken"}, {"image/jpeg", jpeg}}, kFile},
      {"JPEG cut short alone", {{"image/jpeg", cutJpeg}}, std::nullopt},
      {"JPEG cut short, then BMP", {{"image/jpeg", cutJpeg}, {"image/bmp", bmp}}, kBmp},
      {"XPM",
       {{"image/x-xpm", "/* XPM */\nstatic char *x[] = {\"1 1 1 1\", \"a c #FF0000\", \"a\"};\n"}},
       std::nullopt},
      {"PPM", {{"image/ppm", "P6\n1 1\n255\n\xFF\x00\x00"}}, std::nullopt},
      {"SVG",
       {{"image/svg+xml",
         "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'>"
         "<rect width='4' height='4' fill='red'/></svg>"}},
       std::nullopt},
      {"PNG bytes under a type we do not read", {{"image/x-portable-anymap", png}}, std::nullopt},
  };
  for (const Case& c : cases) {
    QMimeData data;
    // Added in the listed order, which matters to the case where an earlier JPEG must lose to a
    // PNG.
    for (const auto& [type, bytes] : c.offer) data.setData(QString::fromLatin1(type), bytes);
    const auto image = Read(data);
    EXPECT_EQ(bool(image), c.yield.has_value()) << c.label;
    if (image && c.yield) {
      EXPECT_TRUE(Near(TopLeft(image), *c.yield)) << c.label;
    }
  }
}

// Qt's own image reading stops at 128 MB (about 33.5 megapixels); a larger photograph offered
// as image/png by another program still pastes.
TEST(ExchangeReader, LargePhotographOfferedAsPngPastes) {
  // 6000 x 6000 pixels at 4 bytes are 144,000,000 bytes, just above the limit of 134,217,728.
  QImage large(6000, 6000, QImage::Format_RGB32);
  large.fill(qRgb(10, 120, 200));
  // The last pixel differs from the rest, so finding it again shows that the picture was decoded
  // to its very end and not scaled or cut.
  large.setPixel(5999, 5999, qRgb(250, 10, 10));
  QMimeData data;
  data.setData("image/png", Encode(large, "PNG"));
  const auto image = Read(data);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Bitmap().size(), QSize(6000, 6000));
  EXPECT_EQ(image->Bitmap().pixel(5999, 5999), qRgb(250, 10, 10));
}

// --- The cheap test that enables Paste -------------------------------------------------------

TEST(ExchangeReader, PasteTestLooksAtFormatNamesOnly) {
  // The values are deliberately unusable in places. Two items, two files, a text file or garbage
  // under image/bmp all count as an offer here, though reading them would fail; the price of a
  // cheap test is that Paste may be enabled in vain.
  struct Case {
    const char* label;
    std::function<void(QMimeData&)> fill;
    bool offers;
  };
  const Case cases[] = {
      {"empty", [](QMimeData&) {}, false},
      {"text only", [](QMimeData& d) { d.setText("hello"); }, false},
      {"contents without descriptor", [](QMimeData& d) { d.setData(kContents, "x"); }, false},
      {"descriptor of two items", [](QMimeData& d) { d.setData(kDescriptor, Descriptor(2, "a.png", 2)); },
       true},
      {"file list of two files",
       [](QMimeData& d) { d.setData("text/uri-list", "file:///a.png\r\nfile:///b.png\r\n"); }, true},
      {"one text file", [](QMimeData& d) { d.setData("text/uri-list", "file:///notes.txt\r\n"); }, true},
      {"GNOME copied files",
       [](QMimeData& d) { d.setData("x-special/gnome-copied-files", "copy\nfile:///a"); }, true},
      {"bitmap", [](QMimeData& d) { d.setImageData(Solid(kBitmap)); }, true},
      {"BMP bytes", [](QMimeData& d) { d.setData("image/bmp", "garbage"); }, true},
  };
  // No data at all is a valid question and answers no.
  EXPECT_FALSE(ImageReader::OffersImageFormat(nullptr));
  for (const Case& c : cases) {
    QMimeData data;
    c.fill(data);
    EXPECT_EQ(ImageReader::OffersImageFormat(&data), c.offers) << c.label;
  }
}

// The names other programs list, as the window sees them: only what the reader can use
// enables Paste.
TEST(ExchangeReader, PasteTestCountsOnlyFormatsTheReaderUses) {
  // Needs no labels, since a failure prints the format names themselves.
  const struct {
    QStringList formats;
    bool offers;
  } cases[] = {
      {{}, false},
      {{"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/plain"}, false},
      {{"TARGETS", "text/x-moz-url", "text/html", "UTF8_STRING"}, false},  // a browser's link
      {{"image/x-xpm", "image/ppm", "PIXMAP", "image/svg+xml"}, false},    // types we do not decode
      {{"TARGETS", "image/png"}, true},
      {{"image/jpeg"}, true},
      {{"image/bmp"}, true},
      {{"text/uri-list", "text/plain"}, true},
      {{"x-special/gnome-copied-files"}, true},
      {{"FileGroupDescriptorW", "FileContents"}, true},
      {{"application/x-qt-image"}, true},
  };
  // Uses the overload that takes names alone, so no value could be fetched even by mistake.
  for (const auto& c : cases)
    EXPECT_EQ(ImageReader::OffersImageFormat(c.formats), c.offers) << c.formats.join(' ').toStdString();
}

}  // namespace
