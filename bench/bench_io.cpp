// Image I/O and the document on a 6000 x 4000 photograph-like JPEG (quality 90) made here:
// decoding alone against opening a document, saving against the encoders alone, and the
// transparency test; and what refusing two hostile files costs.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <vector>

#include "PhotoLike.h"
#include "SavePrompt.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "platform/IPrompt.h"
#include "platform/ImageIO.h"
#include "platform/Orientation.h"
#include "platform/PngEncoder.h"
#include "platform/TurboJpeg.h"

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

QImage MakePhoto() { return MakePhotoLike(kWidth, kHeight); }

// Inserts an APPn segment right after SOI.
QByteArray WithSegment(const QByteArray& jpeg, char marker, const QByteArray& payload) {
  QByteArray segment("\xFF", 1);
  // The length is big-endian and counts its own two bytes but not the marker: a 32-byte payload
  // gives 34, stored as 0x00 0x22. A payload may have at most 65533 bytes, or the two-byte field
  // wraps.
  segment.append(marker).append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
  return jpeg.left(2) + segment + payload + jpeg.mid(2);
}

// Inserts an EXIF segment whose IFD0 holds orientation `value`.
QByteArray WithOrientation(const QByteArray& jpeg, int value) {
  const char tiff[] = {'I', 'I', 42, 0, 8, 0,           0, 0, 1, 0, 0x12, 0x01, 3,
                       0,   1,   0,  0, 0, char(value), 0, 0, 0, 0, 0,    0,    0};
  // The explicit length 6 keeps both zero bytes of the prefix; without it the string would end at
  // the first one. With the 26 bytes of tiff the payload comes to 32.
  return WithSegment(jpeg, '\xE1', QByteArray("Exif\0\0", 6) + QByteArray(tiff, sizeof tiff));
}

// What a camera and a photo manager leave in a file: EXIF, an XMP packet and an ICC profile.
QByteArray WithMetadata(const QByteArray& jpeg) {
  const QByteArray xmp =
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
      "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about=''"
      " xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:tiff='http://ns.adobe.com/tiff/1.0/'"
      " tiff:Orientation='1'><dc:title><rdf:Alt><rdf:li xml:lang='x-default'>Dinner</rdf:li></rdf:Alt>"
      "</dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
  const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
  // The 14 bytes are the name, its zero and the chunk numbers 1 of 1, so the whole profile must
  // fit in this one segment: at most 65519 bytes.
  const QByteArray withIcc = WithSegment(jpeg, '\xE2', QByteArray("ICC_PROFILE\0\1\1", 14) + icc);
  const QByteArray withXmp =
      WithSegment(withIcc, '\xE1', QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + xmp);
  // Each insertion lands directly after SOI, ahead of the earlier ones, so the file's order is the
  // reverse of the calls: EXIF, XMP, ICC.
  return WithOrientation(withXmp, 1);
}

// Input shared by the benchmarks: the picture, its JPEG bytes and three files with the same
// compressed pixels but different segments. The photo is made by its initializer, before the
// constructor body encodes it.
struct Fixture {
  QTemporaryDir dir;
  QImage photo = MakePhoto();
  QByteArray jpeg;
  QString path, rotatedPath, metadataPath;

  Fixture() {
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    TurboJpeg::Encode(photo, buffer);
    path = dir.filePath("photo.jpg");
    rotatedPath = dir.filePath("rotated.jpg");
    Write(path, jpeg);
    Write(rotatedPath, WithOrientation(jpeg, 6));
    metadataPath = dir.filePath("metadata.jpg");
    Write(metadataPath, WithMetadata(jpeg));
  }
  // The file is closed when f leaves scope, so the bytes are written out before a benchmark opens
  // the path.
  static void Write(const QString& p, const QByteArray& bytes) {
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
  }
};

// Built on the first call and kept until the program exits, when the temporary directory goes too.
// Benchmarks share this one object, so they must leave the photo, jpeg and source files unchanged.
Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_DecodeOnly(benchmark::State& state) {
  const QByteArray& jpeg = Data().jpeg;
  const auto* bytes = reinterpret_cast<const uchar*>(jpeg.constData());
  // Allocated once, outside the timing: 6000 x 4000 x 4 = 96,000,000 bytes, with rows of 24,000
  // bytes. The size is passed to the decoder from the constants, so they must match the encoded
  // picture.
  std::vector<uchar> pixels(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    TurboJpeg::DecodeInto(bytes, jpeg.size(), pixels.data(), kWidth, kHeight, kWidth * 4);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["fileMB"] = double(jpeg.size()) / 1e6;
}
BENCHMARK(BM_DecodeOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Unlike BM_DecodeOnly, each pass also opens and reads the file and allocates the image.
void BM_DecodeQt(benchmark::State& state) {
  for (auto _ : state) {
    QImageReader reader(Data().path);
    // The limit is in megabytes; this picture needs about 92 at four bytes a pixel.
    reader.setAllocationLimit(4096);
    QImage image = reader.read();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_DecodeQt)->Unit(benchmark::kMillisecond);

void OpenDocument(benchmark::State& state, const QString& path) {
  // Declared before the document, which holds a pointer to it, and so destroyed after it.
  SavePrompt prompt;
  CKestrinDoc doc(&prompt);
  for (auto _ : state) {
    if (!doc.OnOpenDocument(path)) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(doc.Image());
  }
}

void BM_OpenDocument(benchmark::State& state) { OpenDocument(state, Data().path); }
BENCHMARK(BM_OpenDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_OpenDocumentRotated(benchmark::State& state) { OpenDocument(state, Data().rotatedPath); }
BENCHMARK(BM_OpenDocumentRotated)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The turn alone, for seeing where the rotated open spends its time.
void BM_ApplyOrientation6(benchmark::State& state) {
  const QImage& photo = Data().photo;
  for (auto _ : state) {
    QImage turned = ApplyOrientation(photo, 6);
    benchmark::DoNotOptimize(turned.constBits());
  }
}
BENCHMARK(BM_ApplyOrientation6)->Unit(benchmark::kMillisecond);

void BM_HasTransparentPixel(benchmark::State& state) {
  // MakePhotoLike writes opaque pixels only, so there is no transparent one at which a search
  // could stop early.
  const QImage& photo = Data().photo;
  for (auto _ : state) benchmark::DoNotOptimize(HasTransparentPixel(photo));
  state.SetBytesProcessed(int64_t(state.iterations()) * photo.sizeInBytes());
}
BENCHMARK(BM_HasTransparentPixel)->Unit(benchmark::kMillisecond);

// The JPEG and PNG saves differ only in the suffix of name. Each pass writes the same path, so
// from the second one on the target already exists.
void SaveAs(benchmark::State& state, const char* name) {
  SavePrompt prompt;
  CKestrinDoc doc(&prompt);
  doc.ReplaceImage(std::make_shared<CBitmapHolder>(Data().photo));
  prompt.target = Data().dir.filePath(QString::fromLatin1(name));
  for (auto _ : state)
    if (!doc.SaveImageAs()) state.SkipWithError("save failed");
}

void BM_SaveJpeg(benchmark::State& state) { SaveAs(state, "saved.jpg"); }
BENCHMARK(BM_SaveJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same save of an opened photograph that carries EXIF, XMP and an ICC profile, all kept:
// encoded in full, as a JPEG saved from a JPEG is only when asked (bench_jpeg_patch.cpp measures
// the patched save).
void BM_SaveJpegWithMetadata(benchmark::State& state) {
  SavePrompt prompt;
  CKestrinDoc doc(&prompt);
  if (!doc.OnOpenDocument(Data().metadataPath) || doc.Metadata().IsEmpty())
    state.SkipWithError("open failed");
  doc.ForgetJpegSource();
  prompt.target = Data().dir.filePath("saved-metadata.jpg");
  for (auto _ : state)
    if (!doc.SaveImageAs()) state.SkipWithError("save failed");
}
BENCHMARK(BM_SaveJpegWithMetadata)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavePng(benchmark::State& state) { SaveAs(state, "saved.png"); }
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The encoders alone, into memory, from an image already in the form they take.
void BM_EncodeJpegAlone(benchmark::State& state) {
  const QImage& photo = Data().photo;
  for (auto _ : state) {
    // A new array for each pass, so its growth during encoding is part of the time.
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    TurboJpeg::Encode(photo, buffer);
    benchmark::DoNotOptimize(out.constData());
  }
}
BENCHMARK(BM_EncodeJpegAlone)->Unit(benchmark::kMillisecond);

// The JPEG encoder writing to a plain file: what Save As adds beyond it is the transparency test
// and the safe replacement of the target.
void BM_EncodeJpegToFile(benchmark::State& state) {
  const QImage& photo = Data().photo;
  const QString path = Data().dir.filePath("plain.jpg");
  for (auto _ : state) {
    QFile file(path);
    // Opening truncates the file of the previous pass; closing it at the end of the scope is timed
    // as well.
    file.open(QIODevice::WriteOnly);
    TurboJpeg::Encode(photo, file);
  }
}
BENCHMARK(BM_EncodeJpegToFile)->Unit(benchmark::kMillisecond);

// --- Hostile files: what refusing them costs on opening. Each is made here: the 52-byte PNG whose
// text chunk claims 2 GiB, and a 4 GB sparse file that starts like a JPEG and holds no frame.
// peakMB is how far the peak resident memory rose above the start of the run (Linux only).

qint64 StatusKB(const char* name) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(name)) return line.mid(qsizetype(qstrlen(name))).trimmed().split(' ')[0].toLongLong();
  return -1;
}

// Puts the kernel's peak resident memory back to the present; the resident memory now, in KB.
qint64 ResetPeakKB() {
  QFile reset(QStringLiteral("/proc/self/clear_refs"));
  if (!reset.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || reset.write("5") != 1) return -1;
  return StatusKB("VmRSS:");
}

struct HostileFiles {
  QTemporaryDir dir;
  QString png = dir.filePath("chunk-claims-2GiB.png");
  QString jpeg = dir.filePath("no-frame.jpg");

  HostileFiles() {
    QByteArray eight;
    QBuffer buffer(&eight);
    buffer.open(QIODevice::WriteOnly);
    QImage pixels(8, 8, QImage::Format_RGB32);
    pixels.fill(Qt::red);
    QImageWriter(&buffer, "png").write(pixels);
    Fixture::Write(png, eight.left(8 + 25) + QByteArray("\x7F\xFF\xFF\xFFtEXt", 8) + QByteArray(11, '\0'));
    Fixture::Write(jpeg, QByteArray("\xFF\xD8\xFF\xE0", 4));
    QFile(jpeg).resize(4294967000);  // sparse: no disk
  }
};

void OpenHostile(benchmark::State& state, const QString& path) {
  SavePrompt prompt;
  CKestrinDoc doc(&prompt);
  const qint64 startKB = ResetPeakKB();
  for (auto _ : state)
    if (doc.OnOpenDocument(path)) state.SkipWithError("a hostile file opened");
  if (startKB >= 0) state.counters["peakMB"] = double(StatusKB("VmHWM:") - startKB) / 1024;
}

const HostileFiles& Hostile() {
  static const HostileFiles files;
  return files;
}

void BM_OpenPngChunkClaiming2GiB(benchmark::State& state) { OpenHostile(state, Hostile().png); }
BENCHMARK(BM_OpenPngChunkClaiming2GiB)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_OpenSparseJpegWithoutFrame(benchmark::State& state) { OpenHostile(state, Hostile().jpeg); }
BENCHMARK(BM_OpenSparseJpegWithoutFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Qt's writer, which Save used before our encoder. Argument: the writer's quality; 60 is zlib
// level 3, what Save uses, -1 zlib's default level.
void BM_EncodePngAlone(benchmark::State& state) {
  // Converted before the loop so that the conversion is not timed. RGB32 has no alpha, so the PNG
  // gets three channels.
  const QImage rgb = Data().photo.convertToFormat(QImage::Format_RGB32);
  qsizetype size = 0;
  for (auto _ : state) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // With -1 the call is skipped and the writer keeps its own default.
    if (state.range(0) >= 0) writer.setQuality(static_cast<int>(state.range(0)));
    writer.write(rgb);
    size = out.size();
  }
  state.counters["fileMB"] = static_cast<double>(size) / 1e6;
}
BENCHMARK(BM_EncodePngAlone)->Arg(60)->Arg(-1)->Unit(benchmark::kMillisecond)->Iterations(3);

// Our encoder alone (zlib level 3, every core this process may use), for comparing its time
// and size with Qt's writer at quality 60.
void BM_EncodePngParallel(benchmark::State& state) {
  const QImage& photo = Data().photo;
  qsizetype size = 0;
  for (auto _ : state) size = PngEncoder::Encode(photo, false, 0, 0).size();
  state.counters["fileMB"] = static_cast<double>(size) / 1e6;
  state.counters["threads"] = PngEncoder::UsableCores();
}
BENCHMARK(BM_EncodePngParallel)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The pieces' cost in size, by kind of picture: our parallel file against Qt's writer at quality
// 60 (the file Save wrote before) and against our encoder as one piece on one thread, which
// shows what cutting the stream costs alone. 0: photograph-like, 1: one flat colour, 2: noise,
// 3: gradients (MakeGradientPhoto), 4: flat panels with small dark marks, as a screenshot.
QImage PngKind(int kind) {
  if (kind == 0) return Data().photo;
  if (kind == 3) return MakeGradientPhoto();
  QImage image(kWidth, kHeight, QImage::Format_ARGB32);
  uint32_t seed = 1;
  for (int y = 0; y < kHeight; ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      if (kind == 1)
        row[x] = qRgb(200, 100, 50);
      else if (kind == 2)
        row[x] = 0xFF000000u | (seed >> 8);
      else
        row[x] = (y % 40) < 12 && (x % 9) < 2 && (x / 9 + y / 40) % 5 ? qRgb(16, 16, 16)
                 : (y / 500 + x / 1500) % 2                           ? qRgb(240, 240, 240)
                                                                      : qRgb(48, 80, 160);
    }
  }
  return image;
}

void BM_EncodePngKinds(benchmark::State& state) {
  const QImage image = PngKind(int(state.range(0)));
  qsizetype size = 0;
  for (auto _ : state) size = PngEncoder::Encode(image, false, 0, 0).size();
  QByteArray qt;
  QBuffer buffer(&qt);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.setQuality(60);
  writer.write(image.convertToFormat(QImage::Format_RGB32));
  PngEncoder::Options onePiece;
  onePiece.pieceBytes = int64_t(1) << 40;
  onePiece.threads = 1;
  state.counters["fileMB"] = double(size) / 1e6;
  state.counters["vsQt"] = double(size) / double(qt.size());
  state.counters["vsOnePiece"] = double(size) / double(PngEncoder::Encode(image, false, 0, 0, onePiece).size());
}
BENCHMARK(BM_EncodePngKinds)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
