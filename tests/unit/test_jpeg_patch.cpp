// A JPEG saved from a JPEG: every block outside the MCUs that hold a pixel the corrections
// changed is the original's, bit for bit, and the changed MCUs decode to the corrected picture
// within a JPEG round trip. The files are made here with libjpeg, and read back with libjpeg's
// coefficient reader, independently of the code under test.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <vector>

#include "DocumentFakes.h"
#include "RedEyeFixtures.h"
#include "TestImages.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "platform/ImageIO.h"
#include "platform/JpegPatch.h"
#include "platform/Orientation.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

using docfakes::FakePrompt;
using TestImages::ReadFile;
using TestImages::WriteFile;

namespace {

// How a test photograph is stored.
struct JpegKind {
  const char* name;
  int lumaH = 2, lumaV = 2;  // the luma's sampling factors; chroma is 1 x 1
  bool progressive = false;
  int restartRows = 0;  // 0: no restart markers
  bool grey = false;
  bool arithmetic = false;
  int orientation = 0;  // 0: no tag
  int quality = 95;
  bool optimised = false;  // Huffman tables with codes for the symbols used only
  // The standard tables with their symbols in reverse order: the commonest get the longest codes,
  // which are mostly ones, so that the entropy-coded data holds many stuffed FF bytes.
  bool reversedTables = false;
};

void PrintTo(const JpegKind& kind, std::ostream* os) { *os << kind.name; }

// The turn that takes an upright picture back to how orientation `value` stores it.
int Inverse(int value) { return value == 6 ? 8 : value == 8 ? 6 : value; }

// An EXIF segment's payload whose IFD0 holds orientation `value`.
QByteArray ExifWithOrientation(int value) {
  const char tiff[] = {'I', 'I', 42, 0, 8, 0,           0, 0, 1, 0, 0x12, 0x01, 3,
                       0,   1,   0,  0, 0, char(value), 0, 0, 0, 0, 0,    0,    0};
  return QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff);
}

const QByteArray kComment = "made by the patch test";

// `stored` encoded by libjpeg as `kind` says, with a comment and, when asked, the orientation tag.
QByteArray EncodeStored(const QImage& stored, const JpegKind& kind) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = JDIMENSION(stored.width());
  info.image_height = JDIMENSION(stored.height());
  info.input_components = kind.grey ? 1 : 4;
  info.in_color_space = kind.grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, kind.quality, TRUE);
  if (!kind.grey) {
    info.comp_info[0].h_samp_factor = kind.lumaH;
    info.comp_info[0].v_samp_factor = kind.lumaV;
  }
  if (kind.progressive) jpeg_simple_progression(&info);
  info.restart_in_rows = kind.restartRows;
  info.arith_code = kind.arithmetic ? TRUE : FALSE;
  info.optimize_coding = kind.optimised ? TRUE : FALSE;
  if (kind.reversedTables)
    for (JHUFF_TBL* table : {info.dc_huff_tbl_ptrs[0], info.dc_huff_tbl_ptrs[1], info.ac_huff_tbl_ptrs[0],
                             info.ac_huff_tbl_ptrs[1]}) {
      int symbols = 0;
      for (int length = 1; length <= 16; ++length) symbols += table->bits[length];
      std::reverse(table->huffval, table->huffval + symbols);
    }
  jpeg_start_compress(&info, TRUE);
  if (kind.orientation) {
    const QByteArray exif = ExifWithOrientation(kind.orientation);
    jpeg_write_marker(&info, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.constData()),
                      unsigned(exif.size()));
  }
  jpeg_write_marker(&info, JPEG_COM, reinterpret_cast<const JOCTET*>(kComment.constData()),
                    unsigned(kComment.size()));
  const QImage grey = stored.convertToFormat(QImage::Format_Grayscale8);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(kind.grey ? grey.constScanLine(int(info.next_scanline))
                                                  : stored.constScanLine(int(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  return bytes;
}

// What libjpeg reads of a file without decoding its pixels.
struct Coefficients {
  int width = 0, height = 0, maxH = 1, maxV = 1;
  bool progressive = false, arithmetic = false;
  unsigned restartInterval = 0;
  long warnings = 0;  // what libjpeg had to repair on reading
  struct Component {
    int h, v, widthInBlocks, heightInBlocks;
    std::array<UINT16, 64> quant;
    std::vector<JCOEF> blocks;  // row by row, 64 each
  };
  std::vector<Component> components;
  std::vector<std::pair<int, QByteArray>> markers;  // APPn and COM, in order
};

Coefficients ReadCoefficients(const QByteArray& jpeg) {
  Coefficients result;
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()), (unsigned long)jpeg.size());
  jpeg_save_markers(&info, JPEG_COM, 0xFFFF);
  for (int m = 0; m < 16; ++m) jpeg_save_markers(&info, JPEG_APP0 + m, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
  result.width = int(info.image_width);
  result.height = int(info.image_height);
  result.maxH = info.max_h_samp_factor;
  result.maxV = info.max_v_samp_factor;
  result.progressive = info.progressive_mode;
  result.arithmetic = info.arith_code;
  result.restartInterval = info.restart_interval;
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next)
    result.markers.emplace_back(
        m->marker, QByteArray(reinterpret_cast<const char*>(m->data), qsizetype(m->data_length)));
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    Coefficients::Component out{comp.h_samp_factor,
                                comp.v_samp_factor,
                                int(comp.width_in_blocks),
                                int(comp.height_in_blocks),
                                {},
                                {}};
    std::copy_n(comp.quant_table->quantval, 64, out.quant.begin());
    for (JDIMENSION by = 0; by < comp.height_in_blocks; ++by) {
      JBLOCKARRAY row =
          info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[c], by, 1, FALSE);
      for (JDIMENSION bx = 0; bx < comp.width_in_blocks; ++bx)
        out.blocks.insert(out.blocks.end(), row[0][bx], row[0][bx] + 64);
    }
    result.components.push_back(std::move(out));
  }
  jpeg_finish_decompress(&info);
  result.warnings = error.num_warnings;
  jpeg_destroy_decompress(&info);
  return result;
}

// A face-like picture with two red pupils, the second near the right edge (its MCUs reach past it).
constexpr int kUprightWidth = 203, kUprightHeight = 141;
const std::array<redeyefixtures::EyeLook, 2> kEyes = {redeyefixtures::Eye(60, 60, 7),
                                                      redeyefixtures::Eye(188, 70, 7)};
EyeRect EyeArea(int i) { return EyeRect{kEyes[size_t(i)].cx - 20, kEyes[size_t(i)].cy - 20, 40, 40}; }

QImage UprightFace() {
  QImage image = redeyefixtures::MakeSkin(kUprightWidth, kUprightHeight, QColor(205, 150, 125));
  const QImage grain = TestImages::Photo(kUprightWidth, kUprightHeight);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb s = image.pixel(x, y), g = grain.pixel(x, y);
      image.setPixel(
          x, y,
          qRgb((qRed(s) * 3 + qRed(g)) / 4, (qGreen(s) * 3 + qGreen(g)) / 4, (qBlue(s) * 3 + qBlue(g)) / 4));
    }
  for (const auto& eye : kEyes) redeyefixtures::DrawEye(image, eye);
  return image;
}

int Distance(QRgb a, QRgb b) { return TestImages::ColourDistance(a, b); }

class JpegPatchSave : public ::testing::Test {
public:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  QString Path(const QString& name) const { return dir.filePath(name); }

  // Writes the face stored as `kind` says and opens it.
  void Open(const JpegKind& kind) {
    this->kind = kind;
    const QImage stored = ApplyOrientation(UprightFace(), Inverse(kind.orientation));
    original = EncodeStored(stored, kind);
    ASSERT_TRUE(WriteFile(Path("original.jpg"), original));
    ASSERT_TRUE(doc.OnOpenDocument(Path("original.jpg")));
    doc.SendInitialUpdate();
    opened = doc.Image()->Bitmap().copy();
    ASSERT_TRUE(doc.HasJpegSource());
  }
  void Correct(int eye) {
    doc.AddRect(EyeArea(eye));
    ASSERT_TRUE(doc.CorrectRedEye());
  }
  QByteArray Save(const QString& name) {
    prompt.saveAnswers.push_back(Path(name));
    EXPECT_TRUE(doc.SaveImageAs());
    return ReadFile(Path(name));
  }
  // The file the full re-encode writes of the document's picture.
  QByteArray Reencoded() {
    EXPECT_TRUE(
        WriteImageFile(doc.Image()->Bitmap(), Path("reencoded.jpg"), std::nullopt, nullptr, doc.Metadata()));
    return ReadFile(Path("reencoded.jpg"));
  }

  // The MCUs (in stored coordinates, MCU units) that hold a pixel the document changed.
  std::set<std::pair<int, int>> ChangedMcus(const Coefficients& file, const QImage& now) const {
    QImage mask(now.size(), QImage::Format_ARGB32);
    mask.fill(0xFF000000);
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x)
        if (now.pixel(x, y) != opened.pixel(x, y)) mask.setPixel(x, y, 0xFFFFFFFF);
    const QImage stored = ApplyOrientation(mask, Inverse(kind.orientation));
    const int mcuW = file.components.size() == 1 ? 8 : 8 * file.maxH;
    const int mcuH = file.components.size() == 1 ? 8 : 8 * file.maxV;
    std::set<std::pair<int, int>> mcus;
    for (int y = 0; y < stored.height(); ++y)
      for (int x = 0; x < stored.width(); ++x)
        if (stored.pixel(x, y) == 0xFFFFFFFF) mcus.insert({x / mcuW, y / mcuH});
    return mcus;
  }

  // Every block outside `changed` is the original's; the number of blocks that differ.
  int ExpectBlocksKept(const Coefficients& was, const Coefficients& now,
                       const std::set<std::pair<int, int>>& changed) {
    EXPECT_EQ(now.width, was.width);
    EXPECT_EQ(now.height, was.height);
    EXPECT_EQ(now.components.size(), was.components.size());
    EXPECT_EQ(now.progressive, was.progressive);
    EXPECT_EQ(now.arithmetic, was.arithmetic);
    EXPECT_EQ(now.restartInterval, was.restartInterval);
    if (now.components.size() != was.components.size()) return 0;
    const bool single = was.components.size() == 1;
    int differing = 0, wrong = 0;
    for (size_t c = 0; c < was.components.size(); ++c) {
      const auto &a = was.components[c], &b = now.components[c];
      EXPECT_EQ(a.h, b.h);
      EXPECT_EQ(a.v, b.v);
      EXPECT_EQ(a.quant, b.quant);
      if (a.blocks.size() != b.blocks.size()) return 0;
      for (int by = 0; by < a.heightInBlocks; ++by)
        for (int bx = 0; bx < a.widthInBlocks; ++bx) {
          const size_t at = (size_t(by) * size_t(a.widthInBlocks) + size_t(bx)) * 64;
          if (std::equal(a.blocks.begin() + ptrdiff_t(at), a.blocks.begin() + ptrdiff_t(at) + 64,
                         b.blocks.begin() + ptrdiff_t(at)))
            continue;
          ++differing;
          const std::pair<int, int> mcu = single ? std::pair{bx, by} : std::pair{bx / a.h, by / a.v};
          if (!changed.count(mcu)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "blocks changed outside the MCUs of the changed pixels";
    return differing;
  }

  // Inside the changed MCUs the saved file decodes (upright, as Open shows it) to the corrected
  // picture about as closely as a JPEG of it in the same form does.
  void ExpectCorrectedPixels(const QByteArray& saved, const Coefficients& file,
                             const std::set<std::pair<int, int>>& changed, const QImage& corrected) {
    const QImage decoded = DecodeImageBytes(saved, true);
    ASSERT_EQ(decoded.size(), corrected.size());
    JpegKind plain = kind;
    plain.orientation = 0;
    const QImage roundTrip = ApplyOrientation(
        DecodeImageBytes(EncodeStored(ApplyOrientation(corrected, Inverse(kind.orientation)), plain), false),
        kind.orientation);
    ASSERT_EQ(roundTrip.size(), corrected.size());
    // The changed MCUs marked on the stored picture, turned upright.
    const int mcuW = file.components.size() == 1 ? 8 : 8 * file.maxH;
    const int mcuH = file.components.size() == 1 ? 8 : 8 * file.maxV;
    QImage stored(file.width, file.height, QImage::Format_ARGB32);
    for (int y = 0; y < file.height; ++y)
      for (int x = 0; x < file.width; ++x)
        stored.setPixel(x, y, changed.count({x / mcuW, y / mcuH}) ? 0xFFFFFFFF : 0xFF000000);
    const QImage inside = ApplyOrientation(stored, kind.orientation);
    ASSERT_EQ(inside.size(), corrected.size());
    long long savedSum = 0, tripSum = 0, count = 0;
    int savedMax = 0, tripMax = 0;
    for (int y = 0; y < corrected.height(); ++y)
      for (int x = 0; x < corrected.width(); ++x) {
        if (inside.pixel(x, y) != 0xFFFFFFFF) continue;
        const int d = Distance(decoded.pixel(x, y), corrected.pixel(x, y));
        const int t = Distance(roundTrip.pixel(x, y), corrected.pixel(x, y));
        savedSum += d, tripSum += t, ++count;
        savedMax = std::max(savedMax, d), tripMax = std::max(tripMax, t);
      }
    ASSERT_GT(count, 0);
    EXPECT_LE(double(savedSum) / double(count), double(tripSum) / double(count) * 1.5 + 1.0);
    EXPECT_LE(savedMax, tripMax + 16);
  }

  // The whole check after the document's edits: blocks kept outside, pixels right inside, the
  // markers the original's.
  void ExpectPatched(const QByteArray& saved) { ExpectPatched(saved, doc.Image()->Bitmap()); }
  void ExpectPatched(const QByteArray& saved, const QImage& corrected) {
    const Coefficients was = ReadCoefficients(original), now = ReadCoefficients(saved);
    const std::set<std::pair<int, int>> changed = ChangedMcus(was, corrected);
    const int differing = ExpectBlocksKept(was, now, changed);
    EXPECT_EQ(now.warnings, 0) << "the saved file reads with repairs (its scan's data or padding)";
    EXPECT_EQ(now.markers, was.markers);
    if (changed.empty()) {
      EXPECT_EQ(differing, 0);
      return;
    }
    EXPECT_GT(differing, 0);
    ExpectCorrectedPixels(saved, was, changed, corrected);
  }

  QTemporaryDir dir;
  FakePrompt prompt;
  CKestrinDoc doc{&prompt};
  JpegKind kind;
  QByteArray original;
  QImage opened;
};

// --- Every kind of file, both eyes corrected ---------------------------------------------------

class JpegPatchKinds : public JpegPatchSave, public ::testing::WithParamInterface<JpegKind> {};

TEST_P(JpegPatchKinds, KeepsEveryBlockButTheCorrectedMcus) {
  Open(GetParam());
  Correct(0);
  Correct(1);
  // A grey picture has no red pupil: nothing changes, and every block is kept.
  EXPECT_EQ(doc.Image()->Bitmap() == opened, GetParam().grey);
  ExpectPatched(Save("saved.jpg"));
}

// The patch on its own, over pixels painted here: a dark disc and a bright bar across MCU
// borders, the bar reaching the bottom edge.
TEST_P(JpegPatchKinds, PaintedAreasAreEncodedFromThePixels) {
  Open(GetParam());
  QImage painted = opened.copy();
  const QRect bar(97, 120, 40, kUprightHeight - 120);
  std::vector<QRect> areas;  // each painted pixel
  for (int y = 0; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x) {
      if (std::hypot(x - 41, y - 28) <= 8) painted.setPixel(x, y, qRgb(20, 20, 25));
      if (bar.contains(x, y)) painted.setPixel(x, y, qRgb(250, 240, 90 + (x % 7) * 20));
      if (painted.pixel(x, y) != opened.pixel(x, y)) areas.emplace_back(x, y, 1, 1);
    }
  const QByteArray patched = JpegPatch::Patch({original, true, nullptr}, painted, areas);
  ExpectPatched(patched, painted);
  // The index of the scan (where its MCUs begin) spares reading and changes nothing; a file of
  // restart intervals needs none.
  const JpegKind& k = GetParam();
  const auto index = JpegPatch::IndexScan(original);
  EXPECT_EQ(index != nullptr, !k.progressive && !k.arithmetic && k.restartRows == 0);
  if (index) {
    EXPECT_EQ(JpegPatch::Patch({original, true, index}, painted, areas), patched);
  }
}

JpegKind Kind(const char* name, int h, int v) {
  JpegKind k;
  k.name = name;
  k.lumaH = h;
  k.lumaV = v;
  return k;
}

std::vector<JpegKind> Kinds() {
  std::vector<JpegKind> kinds = {Kind("Baseline420", 2, 2), Kind("Baseline444", 1, 1),
                                 Kind("Baseline422", 2, 1)};
  JpegKind k = Kind("Progressive420", 2, 2);
  k.progressive = true;
  kinds.push_back(k);
  k = Kind("Progressive444", 1, 1);
  k.progressive = true;
  kinds.push_back(k);
  k = Kind("Restarts420", 2, 2);
  k.restartRows = 1;
  kinds.push_back(k);
  k = Kind("Grey", 1, 1);
  k.grey = true;
  kinds.push_back(k);
  k = Kind("GreyProgressive", 1, 1);
  k.grey = true;
  k.progressive = true;
  kinds.push_back(k);
  k = Kind("Arithmetic420", 2, 2);
  k.arithmetic = true;
  kinds.push_back(k);
  k = Kind("OptimisedTables420", 2, 2);
  k.optimised = true;
  k.restartRows = 2;
  kinds.push_back(k);
  k = Kind("Quality80", 2, 2);
  k.quality = 80;
  kinds.push_back(k);
  // Blocks whose last coefficient is coded end without an end-of-block code: the next block's
  // bits follow at once, and the scan must not read them as more of this one.
  k = Kind("Quality100Baseline444", 1, 1);
  k.quality = 100;
  kinds.push_back(k);
  // Every orientation: the patched area is turned back to how the pixels are stored.
  static const char* const kTurned[] = {"Orientation2", "Orientation3", "Orientation4", "Orientation5",
                                        "Orientation6", "Orientation7", "Orientation8"};
  for (int o = 2; o <= 8; ++o) {
    k = Kind(kTurned[o - 2], 2, 2);
    k.orientation = o;
    kinds.push_back(k);
  }
  k = Kind("Orientation6Progressive444", 1, 1);
  k.orientation = 6;
  k.progressive = true;
  kinds.push_back(k);
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Files, JpegPatchKinds, ::testing::ValuesIn(Kinds()),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Where in the scan the change lies ---------------------------------------------------------
// A file without restart markers is one run of entropy-coded data: what follows the last
// changed MCU is carried on as the file has it, in line with the new bits before it or shifted
// to them, and must still end on the file's last block with its padding right.

struct PlaceCase {
  const char* name;
  JpegKind kind;
  std::vector<QRect> painted;  // upright pixels painted over
  bool keepsTail = false;      // the scan's last bytes are expected to be the file's own
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

// How many stuffed FF bytes the file's entropy-coded data holds.
int StuffedBytes(const QByteArray& jpeg) {
  const qsizetype scan = jpeg.indexOf(QByteArray("\xFF\xDA", 2));
  return scan < 0 ? 0 : int(jpeg.mid(scan).count(QByteArray("\xFF\x00", 2)));
}

class JpegPatchPlaces : public JpegPatchSave, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(JpegPatchPlaces, CarriesTheRestOfTheScanOn) {
  const PlaceCase& place = GetParam();
  Open(place.kind);
  if (place.kind.reversedTables) {
    EXPECT_GT(StuffedBytes(original), original.size() / 20) << "the fixture should hold many FF bytes";
  }
  QImage painted = opened.copy();
  std::vector<QRect> areas;
  for (const QRect& r : place.painted) {
    for (int y = r.top(); y <= r.bottom(); ++y)
      for (int x = r.left(); x <= r.right(); ++x)
        painted.setPixel(x, y, qRgb(30 + (x * 37 + y * 11) % 200, 200 - (x * 13) % 150, (y * 29) % 256));
    areas.push_back(r);
  }
  const QByteArray saved = JpegPatch::Patch({original, true, nullptr}, painted, areas);
  ASSERT_FALSE(saved.isEmpty());
  ExpectPatched(saved, painted);
  const auto index = JpegPatch::IndexScan(original);
  ASSERT_TRUE(index);
  EXPECT_EQ(JpegPatch::Patch({original, true, index}, painted, areas), saved);
  if (place.keepsTail) {
    EXPECT_EQ(saved.right(200), original.right(200));
  }
}

JpegKind Plain(const char* name, int h, int v, bool grey = false, bool reversed = false) {
  JpegKind k;
  k.name = name;
  k.lumaH = h;
  k.lumaV = v;
  k.grey = grey;
  k.reversedTables = reversed;
  return k;
}

std::vector<PlaceCase> Places() {
  const QRect middle(90, 60, 9, 7), first(0, 0, 1, 1), last(kUprightWidth - 1, kUprightHeight - 1, 1, 1);
  const QRect lastRow(20, kUprightHeight - 3, 150, 3);
  const JpegKind b420 = Plain("Baseline420", 2, 2), b444 = Plain("Baseline444", 1, 1);
  const JpegKind grey = Plain("Grey", 1, 1, true), ff420 = Plain("ManyFF420", 2, 2, false, true);
  const JpegKind ff444 = Plain("ManyFF444", 1, 1, false, true);
  // Blocks coded to their last coefficient or near it: no room for zero-run codes, so that the
  // changed blocks' own rounding must bring the output back in line with the file.
  JpegKind dense444 = Plain("Quality100Baseline444", 1, 1), dense420 = Plain("Quality100Baseline420", 2, 2);
  dense444.quality = dense420.quality = 100;
  return {
      {"MiddleOf420", b420, {middle}, true},
      {"MiddleOf444", b444, {middle}, true},
      {"MiddleOfGrey", grey, {middle}, true},
      {"FirstMcuOf420", b420, {first}, true},
      {"FirstMcuOfGrey", grey, {first}},
      {"LastMcuOf420", b420, {last}},
      {"LastMcuOf444", b444, {last}},
      {"LastMcuOfGrey", grey, {last}},
      {"LastRowOf444", b444, {lastRow}},
      {"FirstAndLastMcuOf444", b444, {first, last}},
      {"TwoPlacesOf420", b420, {QRect(10, 10, 30, 20), middle}, true},
      {"MiddleOfManyFF420", ff420, {middle}},
      {"MiddleOfManyFF444", ff444, {middle}},
      {"FirstMcuOfManyFF444", ff444, {first}},
      {"LastMcuOfManyFF420", ff420, {last}},
      {"MiddleOfQuality100444", dense444, {middle}, true},
      {"TwoPlacesOfQuality100420", dense420, {QRect(10, 10, 30, 20), middle}, true},
  };
}

INSTANTIATE_TEST_SUITE_P(Scan, JpegPatchPlaces, ::testing::ValuesIn(Places()),
                         [](const auto& info) { return std::string(info.param.name); });

// An index made of another file is not followed.
TEST_F(JpegPatchSave, IndexOfAnotherFileIsNotUsed) {
  Open(Kind("Baseline444", 1, 1));
  JpegKind other = kind;
  other.quality = 90;
  const QByteArray otherFile = EncodeStored(UprightFace(), other);
  QImage painted = opened.copy();
  for (int x = 150; x < 160; ++x) painted.setPixel(x, 120, qRgb(0, 0, 0));
  const std::vector<QRect> areas{QRect(150, 120, 10, 1)};
  const auto index = JpegPatch::IndexScan(otherFile);
  ASSERT_TRUE(index);
  const QByteArray patched = JpegPatch::Patch({original, true, nullptr}, painted, areas);
  EXPECT_EQ(JpegPatch::Patch({original, true, index}, painted, areas), patched);
  ExpectPatched(patched, painted);
}

// A file whose DC coefficients climb past what 8-bit samples give (each difference codes, but
// two of them apart do not) is encoded in full: libjpeg would write such blocks as garbage.
TEST_F(JpegPatchSave, CoefficientsOutOfRangeAreEncodedInFull) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 32;
  info.image_height = 8;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jvirt_barray_ptr arrays[1] = {info.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&info),
                                                               JPOOL_IMAGE, TRUE, 4, 1, 1)};
  jpeg_write_coefficients(&info, arrays);
  JBLOCKARRAY row = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), arrays[0], 0, 1, TRUE);
  for (int x = 0; x < 4; ++x) {
    std::fill_n(row[0][x], 64, JCOEF(0));
    row[0][x][0] = JCOEF(2000 * x);  // 0, 2000, 4000, 6000
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const QByteArray file(reinterpret_cast<const char*>(out), qsizetype(size));
  std::free(out);
  ASSERT_EQ(ReadCoefficients(file).components.at(0).blocks.at(64 * 3), 6000);
  ASSERT_TRUE(WriteFile(Path("climbing.jpg"), file));
  ASSERT_TRUE(doc.OnOpenDocument(Path("climbing.jpg")));
  doc.SendInitialUpdate();
  // The second block painted: the third's DC would be coded against a sound one some 3000 away.
  QImage painted = doc.Image()->Bitmap().copy();
  painted.setPixel(10, 3, qRgb(0, 0, 0));
  EXPECT_TRUE(JpegPatch::Patch({file, true, nullptr}, painted, std::vector<QRect>{QRect(10, 3, 1, 1)}).isEmpty());
}

// Bytes after the scan's last MCU, which the decoder takes unawares when they fit in what it
// reads ahead of the last bits, and counts as damage when they do not: the patched file reads as
// soundly as the original, with the index and without, though new bits before them move where
// the decoder's reading ahead ends.
TEST_F(JpegPatchSave, BytesAfterTheLastMcuAreNotCarriedIntoANewWarning) {
  Open(Kind("Baseline444", 1, 1));
  ASSERT_TRUE(JpegPatch::IndexScan(original));
  EXPECT_TRUE(JpegPatch::IndexScan(original)->bareEnd);
  int unnoticed = 0;
  for (int n = 1; n <= 12; ++n) {
    QByteArray file = original;
    ASSERT_TRUE(file.endsWith("\xFF\xD9"));
    file.insert(file.size() - 2, QByteArray(n, '\x55'));
    const auto index = JpegPatch::IndexScan(file);
    ASSERT_TRUE(index);
    EXPECT_FALSE(index->bareEnd);
    const Coefficients was = ReadCoefficients(file);
    if (was.warnings == 0) ++unnoticed;
    // In the middle, and in the last MCU, whose new bits come right before those bytes.
    for (const QRect& area : {QRect(90, 60, 10, 1), QRect(kUprightWidth - 6, kUprightHeight - 1, 6, 1)}) {
      QImage painted = opened.copy();
      for (int x = area.left(); x <= area.right(); ++x) painted.setPixel(x, area.top(), qRgb(0, 0, 0));
      const std::vector<QRect> areas{area};
      const QByteArray plain = JpegPatch::Patch({file, true, nullptr}, painted, areas);
      EXPECT_EQ(JpegPatch::Patch({file, true, index}, painted, areas), plain);
      const Coefficients now = ReadCoefficients(plain);
      if (was.warnings == 0) {
        EXPECT_EQ(now.warnings, 0) << n << " bytes after the last MCU";
      }
      ExpectBlocksKept(was, now, ChangedMcus(was, painted));
    }
  }
  EXPECT_GT(unnoticed, 0) << "the decoder should take a few bytes unawares";
}

// The same, found by fuzzing: a 40 x 20 file whose scan goes on a few bytes past its last MCU,
// which the decoder takes unawares; its last MCU painted, new bits come right before them.
TEST_F(JpegPatchSave, BytesAfterTheLastMcuFoundByFuzzing) {
  const QByteArray file = ReadFile(QStringLiteral(KESTRIN_TEST_DATA "/jpeg-bytes-after-last-mcu.jpg"));
  ASSERT_FALSE(file.isEmpty());
  ASSERT_EQ(ReadCoefficients(file).warnings, 0);
  const QImage decoded = DecodeImageBytes(file, true);
  ASSERT_FALSE(decoded.isNull());
  QImage painted = decoded.copy();
  const std::vector<QRect> areas{QRect(decoded.width() / 2, decoded.height() / 2, 5, 3),
                                 QRect(decoded.width() - 1, decoded.height() - 1, 1, 1)};
  for (const QRect& area : areas)
    for (int y = area.top(); y <= std::min(area.bottom(), decoded.height() - 1); ++y)
      for (int x = area.left(); x <= std::min(area.right(), decoded.width() - 1); ++x)
        painted.setPixel(x, y, ~painted.pixel(x, y) | 0xFF000000);
  for (const auto& index : {std::shared_ptr<const JpegPatch::ScanIndex>(), JpegPatch::IndexScan(file)}) {
    const QByteArray patched = JpegPatch::Patch({file, true, index}, painted, areas);
    ASSERT_FALSE(patched.isEmpty());
    EXPECT_EQ(ReadCoefficients(patched).warnings, 0) << (index ? "with" : "without") << " the index";
  }
}

// A Huffman table that gives one symbol twice has two codes for it: such a file is not spliced
// (the transcoder refuses its tables too), and whatever comes out reads.
TEST_F(JpegPatchSave, TableWithASymbolTwiceIsNotSpliced) {
  QByteArray file = EncodeStored(UprightFace(), Kind("Baseline444", 1, 1));
  // libjpeg writes each table in its own segment: the luma's DC table, then its AC table.
  const qsizetype dcTable = file.indexOf(QByteArray("\xFF\xC4", 2));
  const qsizetype acTable = file.indexOf(QByteArray("\xFF\xC4", 2), dcTable + 2);
  ASSERT_GT(acTable, 0);
  const qsizetype huffval = acTable + 4 + 1 + 16;
  file[huffval + 1] = file[huffval];
  const QImage decoded = DecodeImageBytes(file, true);
  ASSERT_FALSE(decoded.isNull());
  QImage painted = decoded.copy();
  painted.setPixel(100, 70, qRgb(0, 0, 0));
  const QByteArray patched = JpegPatch::Patch({file, true, nullptr}, painted, std::vector<QRect>{QRect(100, 70, 1, 1)});
  if (!patched.isEmpty()) {
    EXPECT_EQ(ReadCoefficients(patched).width, kUprightWidth);
  }
}

// --- What counts as changed: undo, redo and steps that left the history -----------------------

struct HistoryCase {
  const char* name;
  void (*edit)(JpegPatchSave&);
};

void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }

class JpegPatchHistory : public JpegPatchSave, public ::testing::WithParamInterface<HistoryCase> {
public:
  static void CorrectBothUndoOne(JpegPatchSave& t) {
    t.Correct(0);
    t.Correct(1);
    t.doc.OnEditUndo();
  }
  static void CorrectAndUndo(JpegPatchSave& t) {
    t.Correct(0);
    t.doc.OnEditUndo();
    t.doc.OnEditUndo();
  }
  static void UndoThenRedo(JpegPatchSave& t) {
    t.Correct(0);
    t.Correct(1);
    t.doc.OnEditUndo();
    t.doc.OnEditUndo();
    t.doc.OnEditRedo();
    t.doc.OnEditRedo();
  }
  // The first correction falls out of the twenty entries; its pixels stay changed.
  static void FirstStepLeavesTheHistory(JpegPatchSave& t) {
    t.Correct(0);
    for (int i = 0; i < CUndoHistory::kMaxEntries; ++i) {
      t.doc.AddRect(EyeArea(1));
      t.doc.CorrectRedEye();
    }
  }
};

TEST_P(JpegPatchHistory, CountsThePixelsChangedSinceOpening) {
  JpegKind k = Kind("Baseline420", 2, 2);
  Open(k);
  GetParam().edit(*this);
  ExpectPatched(Save("saved.jpg"));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, JpegPatchHistory,
    ::testing::Values(HistoryCase{"UndoneStepNoLongerCounts", JpegPatchHistory::CorrectBothUndoOne},
                      HistoryCase{"EverythingUndoneKeepsEveryBlock", JpegPatchHistory::CorrectAndUndo},
                      HistoryCase{"RedoneStepsCountAgain", JpegPatchHistory::UndoThenRedo},
                      HistoryCase{"StepsOutOfTheHistoryStillCount",
                                  JpegPatchHistory::FirstStepLeavesTheHistory}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Everything else is encoded in full, as before ----------------------------------------------

TEST_F(JpegPatchSave, PastedPictureIsEncodedInFull) {
  Open(Kind("Baseline444", 1, 1));
  ASSERT_TRUE(doc.ReplaceImage(std::make_shared<CBitmapHolder>(opened)));
  EXPECT_FALSE(doc.HasJpegSource());
  EXPECT_EQ(Save("saved.jpg"), Reencoded());
}

TEST_F(JpegPatchSave, ForgottenSourceIsEncodedInFull) {
  Open(Kind("Baseline444", 1, 1));
  Correct(0);
  doc.ForgetJpegSource();
  EXPECT_EQ(Save("saved.jpg"), Reencoded());
}

TEST_F(JpegPatchSave, StrippedMetadataDropsTheMarkersButKeepsTheBlocks) {
  JpegKind k = Kind("Baseline420", 2, 2);
  k.orientation = 1;
  Open(k);
  Correct(0);
  doc.DropMetadata();
  const QByteArray saved = Save("saved.jpg");
  const Coefficients was = ReadCoefficients(original), now = ReadCoefficients(saved);
  ExpectBlocksKept(was, now, ChangedMcus(was, doc.Image()->Bitmap()));
  ASSERT_EQ(now.markers.size(), 1u);
  EXPECT_EQ(now.markers[0].first, JPEG_APP0);
  EXPECT_TRUE(now.markers[0].second.startsWith(QByteArray("JFIF\0", 5)));
}

// Without its tag a turned picture would no longer stand upright: it is encoded upright in full.
TEST_F(JpegPatchSave, StrippedMetadataOfATurnedPictureIsEncodedInFull) {
  JpegKind k = Kind("Baseline420", 2, 2);
  k.orientation = 6;
  Open(k);
  Correct(0);
  doc.DropMetadata();
  EXPECT_EQ(Save("saved.jpg"), Reencoded());
}

// A CMYK photograph cannot be carried on from RGB pixels.
TEST_F(JpegPatchSave, CmykPhotographIsEncodedInFull) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 32;
  info.image_height = 16;
  info.input_components = 4;
  info.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, JCS_CMYK);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(32 * 4, 60);
  while (info.next_scanline < info.image_height) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  ASSERT_TRUE(WriteFile(Path("cmyk.jpg"), QByteArray(reinterpret_cast<const char*>(out), qsizetype(size))));
  std::free(out);
  ASSERT_TRUE(doc.OnOpenDocument(Path("cmyk.jpg")));
  doc.SendInitialUpdate();
  doc.AddRect({2, 2, 10, 10});
  doc.CorrectRedEye();
  EXPECT_EQ(Save("saved.jpg"), Reencoded());
}

// A file whose blocks are whole but whose data the decoder had to repair is written as seen.
TEST_F(JpegPatchSave, RepairedFileIsEncodedInFull) {
  JpegKind k = Kind("Restarts420", 2, 2);
  k.restartRows = 1;
  QByteArray damaged = EncodeStored(UprightFace(), k);
  // The second restart marker changed into another: libjpeg resynchronises with a warning.
  const qsizetype rst = damaged.indexOf(QByteArray("\xFF\xD1", 2));
  ASSERT_GT(rst, 0);
  damaged[rst + 1] = char(0xD5);
  ASSERT_TRUE(WriteFile(Path("damaged.jpg"), damaged));
  ASSERT_TRUE(doc.OnOpenDocument(Path("damaged.jpg")));
  doc.SendInitialUpdate();
  Correct(0);
  EXPECT_EQ(Save("saved.jpg"), Reencoded());
}

}  // namespace
