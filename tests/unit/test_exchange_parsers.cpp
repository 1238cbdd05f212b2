/*
 * Checks the readers of clipboard and drag blocks against hand-built input: file group
 * descriptors, device-independent bitmaps and lists of file addresses. Tables of labelled cases
 * drive the checks, with an empty optional as the expected refusal. Bitmap cases are checked in
 * two steps, first the offset worked out from the header and then the decoded pixels, so a wrong
 * offset shows both as a number and as a wrong colour. Sizes in the cases are exact to the byte,
 * so a change to how the fixtures build a block means working them out again.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <climits>

#include "ExchangeFixtures.h"
#include "exchange/FileGroupDescriptor.h"
#include "exchange/UriList.h"
#include "platform/DibBlock.h"
#include "platform/NativePath.h"

using namespace ExchangeFixtures;

namespace {

// --- File group descriptor -------------------------------------------------------------

struct DescriptorCase {
  const char* label;
  QByteArray block;
  // Empty when the block must be refused. An empty QString is a different answer: a well-formed
  // block whose name has no characters, as in the last case.
  std::optional<QString> name;
};

// The name starts at byte 76 and each unit takes two bytes, so a cut can fall at an exact
// character: 76 + 2 * 4 = 84 bytes leave `phot`, and 76 + 2 * 9 = 94 leave `photo.png` without its
// terminator.
QByteArray WithoutTail(QByteArray b, int keep) { return b.left(keep); }

std::vector<DescriptorCase> DescriptorCases() {
  const QString longest(259, QChar(u'a'));
  const QString tooLong(260, QChar(u'a'));
  return {
      {"one item", Descriptor(1, "photo.png"), QString("photo.png")},
      {"non-ASCII name", Descriptor(1, QString::fromUtf8("写真.JPG")), QString::fromUtf8("写真.JPG")},
      {"count 0", Descriptor(0, "photo.png"), std::nullopt},
      {"count 2", Descriptor(2, "photo.png", 2), std::nullopt},
      {"count lies far past the block", Descriptor(0xFFFFFFFF, "photo.png"), std::nullopt},
      {"259 units and terminator", Descriptor(1, longest), longest},
      // 260 units fill the buffer; the zero after it belongs to the next field, not the name.
      {"260 units, no terminator in the buffer", Descriptor(1, tooLong, 2), std::nullopt},
      {"block ends inside the name", WithoutTail(Descriptor(1, "photo.png"), 76 + 2 * 4), std::nullopt},
      {"block ends right before the terminator", WithoutTail(Descriptor(1, "photo.png"), 76 + 2 * 9),
       std::nullopt},
      {"block ends at the name", WithoutTail(Descriptor(1, "photo.png"), 76), std::nullopt},
      {"block shorter than the count", QByteArray("\x01\0", 2), std::nullopt},
      {"empty block", QByteArray(), std::nullopt},
      {"empty name", Descriptor(1, QString()), QString()},
  };
}

TEST(ExchangeDescriptor, CountAndNameAreReadWithinTheirBounds) {
  for (const DescriptorCase& c : DescriptorCases()) {
    EXPECT_EQ(FileGroupDescriptor::SingleFileName(c.block), c.name) << c.label;
  }
}

// --- DIB colour table and bit offset -----------------------------------------------------

struct ColorTableCase {
  int bitCount;
  uint32_t compression;
  uint32_t clrUsed;
  // Four-byte entries between header and pixels, bit-field masks included. It is 64 bits wide
  // because biClrUsed comes straight from the block: 0xFFFFFFFF + 3 would wrap to 2 in 32 bits.
  int64_t entries;
};

TEST(ExchangeDib, ColorTableEntriesFollowBitCountAndCompression) {
  // At 1 bit there are 2 entries whatever biClrUsed says; at 4 and 8 bits biClrUsed counts, or the
  // full 16 or 256 when it is 0. At 16 and 32 bits BI_BITFIELDS adds 3 to biClrUsed, so 2 gives 5.
  // An unsupported bit count or compression gives 0 here; refusing the block is left to
  // ReadLayout.
  const ColorTableCase cases[] = {
      {1, DibBlock::kBiRgb, 0, 2},
      {1, DibBlock::kBiRgb, 1, 2},
      {1, DibBlock::kBiRgb, 7, 2},
      {4, DibBlock::kBiRgb, 0, 16},
      {4, DibBlock::kBiRgb, 5, 5},
      {8, DibBlock::kBiRgb, 0, 256},
      {8, DibBlock::kBiRgb, 3, 3},
      {16, DibBlock::kBiRgb, 0, 0},
      {16, DibBlock::kBiBitfields, 0, 3},
      {16, DibBlock::kBiBitfields, 2, 5},
      {32, DibBlock::kBiRgb, 0, 0},
      {32, DibBlock::kBiRgb, 4, 4},
      {32, DibBlock::kBiBitfields, 0, 3},
      {32, 1 /* RLE8 */, 9, 0},
      {24, DibBlock::kBiRgb, 0, 0},
      {24, DibBlock::kBiRgb, 2, 2},
      {2, DibBlock::kBiRgb, 9, 0},
      {0, DibBlock::kBiRgb, 9, 0},
      {32, DibBlock::kBiBitfields, 0xFFFFFFFF, int64_t(0xFFFFFFFF) + 3},
  };
  for (const ColorTableCase& c : cases) {
    EXPECT_EQ(DibBlock::ColorTableEntries(c.bitCount, c.compression, c.clrUsed), c.entries)
        << c.bitCount << " bits, compression " << c.compression << ", biClrUsed " << c.clrUsed;
  }
}

// Each DIB is 2 x 1 pixels whose colours are known only when the bits are read from the right
// place: the table (or masks) comes first, and a wrong offset lands in it.
struct DibDecodeCase {
  const char* label;
  QByteArray dib;
  // Counted from the start of the DIB, not of the BMP file made from it: header size plus four
  // bytes per entry, such as 40 + 2 * 4 = 48 for the 1-bit case.
  int64_t bitsOffset;
  QRgb left;
  QRgb right;
};

std::vector<DibDecodeCase> DibDecodeCases() {
  std::vector<DibDecodeCase> cases;
  {
    // 1 bit, biClrUsed 1: still two entries. Pixels 0 then 1 (bits 01xxxxxx).
    const QByteArray table = Bgra(0, 0, 255) + Bgra(255, 0, 0);
    // Rows are padded to a multiple of four bytes, hence the zeros after the byte that carries
    // both pixels. Skipping only the one entry that biClrUsed names would read the bits from byte
    // 44, inside the table.
    cases.push_back({"1-bit, biClrUsed 1", Dib({40, 2, 1, 1, 0, 1}, table, QByteArray("\x40\0\0\0", 4)), 48,
                     qRgb(255, 0, 0), qRgb(0, 0, 255)});
  }
  {
    // 4 bits, biClrUsed 0: 16 entries; pixels 15 then 1.
    QByteArray table;
    // Each entry has its own blue, so a pixel shows which index was read: the high nibble of 0xF1
    // comes first and picks entry 15, blue 15 * 16 = 240.
    for (int i = 0; i < 16; ++i) table += Bgra(uint8_t(i * 16), 0, 0);
    cases.push_back({"4-bit, biClrUsed 0", Dib({40, 2, 1, 4, 0, 0}, table, QByteArray("\xF1\0\0\0", 4)), 104,
                     qRgb(0, 0, 240), qRgb(0, 0, 16)});
  }
  {
    // 8 bits, biClrUsed 0: 256 entries; pixels 200 then 3.
    QByteArray table;
    // Green equals the index, so byte 0xC8 must come out as green 200. The bits start at 40 + 256
    // * 4 = 1064.
    for (int i = 0; i < 256; ++i) table += Bgra(0, uint8_t(i), 0);
    cases.push_back({"8-bit, biClrUsed 0", Dib({40, 2, 1, 8, 0, 0}, table, QByteArray("\xC8\x03\0\0", 4)),
                     1064, qRgb(0, 200, 0), qRgb(0, 3, 0)});
  }
  {
    // 16 bits, BI_RGB: 5-5-5 right after the header. 0x7C00 red, 0x001F blue.
    cases.push_back({"16-bit BI_RGB",
                     Dib({40, 2, 1, 16, DibBlock::kBiRgb, 0}, {}, QByteArray("\x00\x7C\x1F\x00", 4)), 40,
                     qRgb(255, 0, 0), qRgb(0, 0, 255)});
  }
  {
    // 16 bits, BI_BITFIELDS: 5-6-5 masks, then the bits. 0xF800 red, 0x07E0 green.
    QByteArray masks;
    masks += QByteArray("\x00\xF8\0\0", 4);
    masks += QByteArray("\xE0\x07\0\0", 4);
    masks += QByteArray("\x1F\x00\0\0", 4);
    cases.push_back({"16-bit BI_BITFIELDS",
                     Dib({40, 2, 1, 16, DibBlock::kBiBitfields, 0}, masks, QByteArray("\x00\xF8\xE0\x07", 4)),
                     52, qRgb(255, 0, 0), qRgb(0, 255, 0)});
  }
  {
    // Pixels are stored blue, green, red, so bytes 1, 2, 3 read as qRgb(3, 2, 1). The two zeros
    // pad the six bytes of the row to eight.
    cases.push_back({"24-bit", Dib({40, 2, 1, 24, 0, 0}, {}, QByteArray("\x01\x02\x03\x04\x05\x06\0\0", 8)),
                     40, qRgb(3, 2, 1), qRgb(6, 5, 4)});
  }
  {
    // 32 bits, BI_RGB: the bits follow the header directly.
    cases.push_back({"32-bit BI_RGB",
                     Dib({40, 2, 1, 32, DibBlock::kBiRgb, 0}, {}, Bgra(10, 20, 30) + Bgra(40, 50, 60)), 40,
                     qRgb(30, 20, 10), qRgb(60, 50, 40)});
  }
  {
    // 32 bits, BI_BITFIELDS, biClrUsed 0: the bits start 12 bytes after the header.
    const QByteArray masks = Bgra(0, 0, 255) + Bgra(0, 255, 0) + Bgra(255, 0, 0);
    cases.push_back(
        {"32-bit BI_BITFIELDS",
         Dib({40, 2, 1, 32, DibBlock::kBiBitfields, 0}, masks, Bgra(10, 20, 30) + Bgra(40, 50, 60)), 52,
         qRgb(30, 20, 10), qRgb(60, 50, 40)});
  }
  {
    // A larger header carries the masks inside it; the three entries are still skipped.
    QByteArray dib = Dib({124, 2, 1, 32, DibBlock::kBiBitfields, 0}, QByteArray(12, '\x77'),
                         Bgra(10, 20, 30) + Bgra(40, 50, 60));
    // These masks lie at bytes 40 to 51, within the 124-byte header. The twelve 0x77 bytes after
    // the header fill the three skipped entries, so reading the pixels from 124 instead of 136
    // would give grey.
    PutU32(dib, 40, 0x00FF0000);
    PutU32(dib, 44, 0x0000FF00);
    PutU32(dib, 48, 0x000000FF);
    cases.push_back({"32-bit BI_BITFIELDS, 124-byte header", dib, 136, qRgb(30, 20, 10), qRgb(60, 50, 40)});
  }
  return cases;
}

// 5- and 6-bit channels widen to 8 bits with the low bits clear, so allow one step of them.
bool NearRgb(QRgb a, QRgb b) {
  // A full 5-bit channel widens to 31 * 8 = 248, which is 7 below 255; a full 6-bit one to 63 * 4
  // = 252.
  return std::abs(qRed(a) - qRed(b)) <= 7 && std::abs(qGreen(a) - qGreen(b)) <= 7 &&
         std::abs(qBlue(a) - qBlue(b)) <= 7;
}

// The pixels go through Qt's own BMP codec, a second opinion on the offset that does not rest on
// ReadLayout's result.
TEST(ExchangeDib, BitsAreFoundAfterTheColourTableAndDecode) {
  for (const DibDecodeCase& c : DibDecodeCases()) {
    const auto layout = DibBlock::ReadLayout(c.dib);
    ASSERT_TRUE(layout) << c.label;
    EXPECT_EQ(layout->bitsOffset, c.bitsOffset) << c.label;
    const auto file = DibBlock::ToBmpFile(c.dib);
    ASSERT_TRUE(file) << c.label;
    EXPECT_TRUE(DibBlock::IsBmpFile(*file)) << c.label;
    const QImage image = QImage::fromData(*file, "BMP");
    // ASSERT, because a failed decode gives a null image and pixel() below needs coordinates
    // inside it.
    ASSERT_EQ(image.size(), QSize(2, 1)) << c.label;
    EXPECT_TRUE(NearRgb(image.pixel(0, 0), c.left)) << c.label << ": " << std::hex << image.pixel(0, 0);
    EXPECT_TRUE(NearRgb(image.pixel(1, 0), c.right)) << c.label << ": " << std::hex << image.pixel(1, 0);
  }
}

// Plain 24- and 32-bit DIBs are read without the codecs, and must give what the codecs give:
// rows short and long (sixteen pixels are converted at a time), padded, bottom-up and top-down,
// after a colour table, a 32-bit one whatever its fourth bytes hold; as a header-only DIB and as
// a whole file.
TEST(ExchangeDib, PlainPixelsDecodeAsTheCodecsDecodeThem) {
  struct Case {
    int32_t width, height;
    uint16_t bitCount;
    uint32_t clrUsed;
  };
  // A negative height stores the rows top-down. Widths 17, 18, 33, 35 and 50 leave 1, 2, 1, 3 and
  // 2 pixels over after whole groups of sixteen; 1, 5 and 7 do not fill one group.
  for (const Case& c : {Case{1, 1, 24, 0}, Case{5, 3, 24, 0}, Case{17, 2, 24, 0}, Case{18, 2, 24, 0},
                        Case{35, 4, 24, 2}, Case{50, -3, 24, 0}, Case{7, -2, 32, 0}, Case{33, 3, 32, 1}}) {
    const std::string label = std::to_string(c.width) + " x " + std::to_string(c.height) + ", " +
                              std::to_string(c.bitCount) + " bits, " + std::to_string(c.clrUsed) + " entries";
    // Rounded up to a multiple of four bytes: 5 pixels at 24 bits are 120 bits, and (120 + 31) /
    // 32 * 4 = 16 bytes, the last one padding.
    const int64_t rowBytes = (int64_t(c.width) * c.bitCount + 31) / 32 * 4;
    QByteArray bits(qsizetype(rowBytes * std::abs(c.height)), '\0');
    // Padding and the fourth bytes of 32-bit pixels get changing values too, such as (3 * 131 + 7)
    // % 251 = 149 at i = 3, so letting them into a pixel would show in the comparison.
    for (qsizetype i = 0; i < bits.size(); ++i) bits[i] = char((i * 131 + 7) % 251);
    QByteArray table;
    for (uint32_t i = 0; i < c.clrUsed; ++i) table += Bgra(9, 9, 9, 9);
    const QByteArray dib = Dib({40, c.width, c.height, c.bitCount, DibBlock::kBiRgb, c.clrUsed}, table, bits);
    const auto file = DibBlock::ToBmpFile(dib);
    ASSERT_TRUE(file) << label;
    // Converted because two QImages compare equal only in the same format.
    const QImage codecs = QImage::fromData(*file, "BMP").convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(codecs.size(), QSize(c.width, std::abs(c.height))) << label;

    const auto layout = DibBlock::ReadLayout(dib);
    ASSERT_TRUE(layout) << label;
    const auto direct = DibBlock::DecodeUncompressed(dib, *layout);
    ASSERT_TRUE(direct) << label;
    EXPECT_EQ(*direct, codecs) << label;
    // Keep each layout with the block it was read from: in the file the pixels lie 14 bytes
    // further on, behind the file header.
    const auto fileLayout = DibBlock::ReadFileLayout(*file);
    ASSERT_TRUE(fileLayout) << label;
    const auto fromFile = DibBlock::DecodeUncompressed(*file, *fileLayout);
    ASSERT_TRUE(fromFile) << label;
    EXPECT_EQ(*fromFile, codecs) << label;
  }
}

struct BadDibCase {
  const char* label;
  QByteArray dib;
};

std::vector<BadDibCase> BadDibCases() {
  const QByteArray px = Bgra(1, 2, 3) + Bgra(4, 5, 6);
  QByteArray hugeHeader = Dib({40, 2, 1, 32, 0, 0}, {}, px);
  // So near the top of 32 bits that adding 16 wraps to 0; a bounds check in 32-bit arithmetic
  // would let it pass.
  PutU32(hugeHeader, 0, 0xFFFFFFF0);
  QByteArray headerPastEnd = Dib({40, 2, 1, 32, 0, 0}, {}, px);
  PutU32(headerPastEnd, 0, uint32_t(headerPastEnd.size() + 1));
  // Several cases miss by very little: three entries need 40 + 12 = 52 bytes where 48 are present,
  // and a 1-bit DIB needs two entries where one is present. INT_MIN has no positive counterpart,
  // so negating it as a row count would overflow.
  return {
      {"empty", QByteArray()},
      {"shorter than a header", QByteArray(20, '\0')},
      {"header size below 40", Dib({12, 2, 1, 32, 0, 0}, {}, px)},
      {"header size near 4 GiB", hugeHeader},
      {"header size one past the block", headerPastEnd},
      {"colour count far past the block", Dib({40, 2, 1, 8, 0, 0xFFFFFFFF}, {}, px)},
      {"colour count one entry past the block", Dib({40, 1, 1, 8, 0, 3}, Bgra(0, 0, 0) + Bgra(0, 0, 0), {})},
      {"1-bit with one entry present", Dib({40, 2, 1, 1, 0, 1}, Bgra(0, 0, 0), {})},
      {"bit fields without their masks", Dib({40, 2, 1, 32, DibBlock::kBiBitfields, 0}, {}, px)},
      {"rows cut short", Dib({40, 2, 2, 32, 0, 0}, {}, px)},
      {"bottom-up rows cut short", Dib({40, 2, -2, 32, 0, 0}, {}, px)},
      {"width 0", Dib({40, 0, 1, 32, 0, 0}, {}, px)},
      {"negative width", Dib({40, -2, 1, 32, 0, 0}, {}, px)},
      {"height 0", Dib({40, 2, 0, 32, 0, 0}, {}, px)},
      {"height INT_MIN", Dib({40, 2, INT_MIN, 32, 0, 0}, {}, px)},
      {"too large for a working image", Dib({40, 70000, 70000, 32, 0, 0}, {}, px)},
      {"7 bits per pixel", Dib({40, 2, 1, 7, 0, 0}, {}, px)},
  };
}

TEST(ExchangeDib, LyingHeadersAreRefused) {
  for (const BadDibCase& c : BadDibCases()) {
    EXPECT_FALSE(DibBlock::ReadLayout(c.dib)) << c.label;
    EXPECT_FALSE(DibBlock::ToBmpFile(c.dib)) << c.label;
  }
}

TEST(ExchangeDib, BmpFileHeaderMustPointInsideTheFile) {
  QImage image(3, 2, QImage::Format_RGB32);
  image.fill(qRgb(1, 2, 3));
  const QByteArray bmp = Encode(image, "BMP");
  ASSERT_TRUE(DibBlock::IsBmpFile(bmp));
  // Byte 10 of a BMP file holds the offset of the pixels and byte 14 the size of the header that
  // starts there. An offset equal to the file size points just past the last byte, 20 points into
  // the header, and a header as long as the whole file ends 14 bytes beyond it.
  QByteArray offsetPastEnd = bmp;
  PutU32(offsetPastEnd, 10, uint32_t(bmp.size()));
  QByteArray offsetInsideHeader = bmp;
  PutU32(offsetInsideHeader, 10, 20);
  QByteArray headerPastEnd = bmp;
  PutU32(headerPastEnd, 14, uint32_t(bmp.size()));
  for (const QByteArray& bad :
       {offsetPastEnd, offsetInsideHeader, headerPastEnd, bmp.left(30), QByteArray("BM")}) {
    EXPECT_FALSE(DibBlock::IsBmpFile(bad));
  }
  EXPECT_FALSE(DibBlock::IsBmpFile(bmp.mid(14)));  // a header-only DIB is not a file
}

// --- uri-list --------------------------------------------------------------------------

struct UriCase {
  const char* label;
  QByteArray block;
  // Set only when the list names exactly one local file, while `first` accepts more after it; the
  // two differ only in the case with two files.
  std::optional<QString> single;
  std::optional<QString> first;
};

TEST(ExchangeUriList, OnlyOneLocalFileCounts) {
  // The explicit length 18 keeps the NUL behind the 17 characters of the address. An encoded NUL
  // must refuse the entry rather than cut the path short at `/tmp/a`.
  const UriCase cases[] = {
      {"one file", "file:///tmp/a.png\r\n", QString("/tmp/a.png"), QString("/tmp/a.png")},
      {"no final line break", "file:///tmp/a.png", QString("/tmp/a.png"), QString("/tmp/a.png")},
      {"LF only, comment", "# from a file manager\nfile:///tmp/a.png\n", QString("/tmp/a.png"),
       QString("/tmp/a.png")},
      {"percent-encoded", "file:///tmp/a%20b%E5%86%99.JPG\r\n", QString::fromUtf8("/tmp/a b写.JPG"),
       QString::fromUtf8("/tmp/a b写.JPG")},
      {"localhost", "file://localhost/tmp/a.png\r\n", QString("/tmp/a.png"), QString("/tmp/a.png")},
      {"trailing NUL", QByteArray("file:///tmp/a.png\0", 18), QString("/tmp/a.png"), QString("/tmp/a.png")},
      {"two files", "file:///tmp/a.png\r\nfile:///tmp/b.png\r\n", std::nullopt, QString("/tmp/a.png")},
      {"web address", "https://example.org/a.png\r\n", std::nullopt, std::nullopt},
      {"file on another host", "file://server/share/a.png\r\n", std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt},
      {"only a comment", "# nothing\r\n", std::nullopt, std::nullopt},
      {"encoded NUL", "file:///tmp/a%00.png\r\n", std::nullopt, std::nullopt},
      // What file managers and browsers really write besides proper URIs.
      {"unencoded space", "file:///tmp/my photo.png\r\n", QString("/tmp/my photo.png"),
       QString("/tmp/my photo.png")},
      {"unencoded UTF-8", "file:///tmp/\xE5\x86\x99.png\n", QString::fromUtf8("/tmp/写.png"),
       QString::fromUtf8("/tmp/写.png")},
#ifndef Q_OS_WIN  // no drive: not a full path on Windows
      {"bare path", "/tmp/a b.png\n", QString("/tmp/a b.png"), QString("/tmp/a b.png")},
#endif
      {"bare relative name", "a.png\n", std::nullopt, std::nullopt},
#ifndef Q_OS_WIN  // names on Windows are UTF-16: no bytes that are not a name
      {"name that is not UTF-8", "file:///tmp/caf%E9.png\n", PathFromNative("/tmp/caf\xE9.png"),
       PathFromNative("/tmp/caf\xE9.png")},
#endif
  };
  for (const UriCase& c : cases) {
    EXPECT_EQ(UriList::SingleLocalFile(c.block), c.single) << c.label;
    EXPECT_EQ(UriList::FirstLocalFile(c.block), c.first) << c.label;
  }
}

// The path has spaces and braces, which a URI must encode, so writer and reader have to agree on
// the encoding. Exactly two GNOME lines also rule out a line break at the end.
TEST(ExchangeUriList, WrittenListsReadBack) {
  const QString path = QString::fromUtf8("/tmp/dir with space/{5DE6EE95}.tmp.png");
  EXPECT_EQ(UriList::SingleLocalFile(UriList::ForFile(path)), path);
  const QList<QByteArray> gnome = UriList::GnomeCopiedFiles(path).split('\n');
  ASSERT_EQ(gnome.size(), 2);
  EXPECT_EQ(gnome[0], "copy");
  EXPECT_EQ(UriList::LocalPath(gnome[1]), path);
}

}  // namespace
