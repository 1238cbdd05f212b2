// Saving a corrected camera photograph as JPEG: 6000 x 4000 at quality 95 with 4:4:4 chroma and
// four red eyes, made here. The patch of the original file against the full re-encode of the
// same document, the patch alone in memory with and without the eyes' blocks and the scan's
// index, the index alone (what the first correction adds, on a thread of its own), a save right
// after the correction, and kestrin-cli against djpeg | cjpeg of the same file
// (libjpeg-turbo-progs).
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <vector>

#include "PhotoLike.h"
#include "SavePrompt.h"
#include "document/CKestrinDoc.h"
#include "platform/IPrompt.h"
#include "platform/JpegPatch.h"
#include "redeye/EyeRect.h"

#ifndef KESTRIN_CLI
#define KESTRIN_CLI ""
#endif

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
const std::vector<EyeRect> kEyes{
    {1380, 1380, 240, 240}, {1980, 1380, 240, 240}, {3880, 2380, 240, 240}, {4480, 2380, 240, 240}};

// The photograph with an eye (sclera, iris, red pupil, catch-light) in each rectangle.
QImage CameraPicture() {
  QImage image = MakePhotoLike(kWidth, kHeight);
  for (const EyeRect& a : kEyes) {
    const double cx = a.X + a.Width / 2.0, cy = a.Y + a.Height / 2.0;
    for (int y = a.Y; y < a.Y + a.Height; ++y)
      for (int x = a.X; x < a.X + a.Width; ++x) {
        const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        const int t = (x * 7 + y * 13) % 9 - 4;
        if (d >= 100) continue;
        QRgb c = qRgb(235 + t / 2, 230 + t, 225 + t);
        if (d < 60) c = qRgb(80 + t, 110 + t, 150 + t);
        if (d < 30) c = qRgb(200 + t, 30 + t, 40 + t);
        if (std::hypot(x - cx + 10, y - cy + 10) < 5) c = qRgb(250, 250, 250);
        image.setPixel(x, y, c);
      }
  }
  return image;
}

// What a camera writes: quality 95, full-resolution chroma.
QByteArray CameraJpeg(const QImage& image) {
  tjhandle handle = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int pixelFormat = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRA : TJPF_ARGB;
  tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(),
              pixelFormat, &out, &size, TJSAMP_444, 95, 0);
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
  tjFree(out);
  tjDestroy(handle);
  return bytes;
}

struct Camera {
  QTemporaryDir dir;
  QByteArray jpeg = CameraJpeg(CameraPicture());
  QString path = dir.filePath("camera.jpg");
  Camera() {
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(jpeg);
  }
};

const Camera& Data() {
  static const Camera camera;
  return camera;
}

// The camera file opened and its four eyes corrected.
bool OpenCorrected(CKestrinDoc& doc) {
  if (!doc.OnOpenDocument(Data().path)) return false;
  doc.SendInitialUpdate();
  for (const EyeRect& eye : kEyes) doc.AddRect(eye);
  return doc.CorrectRedEye();
}

// Argument 0: the patched save; 1: the same document encoded in full (quality 90, 4:2:0), as
// every save was before.
void BM_SaveJpegCorrected(benchmark::State& state) {
  SavePrompt prompt;
  CKestrinDoc doc(&prompt);
  if (!OpenCorrected(doc)) state.SkipWithError("open failed");
  if (state.range(0)) doc.ForgetJpegSource();
  prompt.target = Data().dir.filePath("saved.jpg");
  for (auto _ : state)
    if (!doc.SaveImageAs()) state.SkipWithError("save failed");
  state.counters["fileMB"] = double(QFile(prompt.target).size()) / 1e6;
}
BENCHMARK(BM_SaveJpegCorrected)->ArgName("reencode")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A save right after the correction, as a script driving the window would make it: the
// correction and the save, timed from a document just opened (the scan's index, when it is made
// on a thread of its own, may still be on its way).
void BM_SaveJpegRightAfterCorrecting(benchmark::State& state) {
  SavePrompt prompt;
  prompt.target = Data().dir.filePath("saved-at-once.jpg");
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<CKestrinDoc>(&prompt);
    if (!doc->OnOpenDocument(Data().path)) state.SkipWithError("open failed");
    doc->SendInitialUpdate();
    for (const EyeRect& eye : kEyes) doc->AddRect(eye);
    state.ResumeTiming();
    if (!doc->CorrectRedEye() || !doc->SaveImageAs()) state.SkipWithError("save failed");
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SaveJpegRightAfterCorrecting)->Unit(benchmark::kMillisecond)->UseRealTime();

// The patch alone, into memory, as the save makes it (the new bytes, and runs of the original's
// bytes that the save writes from where they stand): eyes 0 carries every block over (the
// transcode alone), 1 encodes the corrected eyes' MCUs again; the difference is what the eyes
// cost. index 1 has the scan's index as the document makes it at the first correction (where the
// MCUs begin), 0 reads the scan from its start to the eyes. joined 1 copies the runs into one
// array, as a caller that wants the whole file in memory gets it.
void BM_PatchJpegInMemory(benchmark::State& state) {
  SavePrompt prompt;
  CKestrinDoc doc(&prompt);
  if (!OpenCorrected(doc)) state.SkipWithError("open failed");
  const std::vector<QRect> changed = state.range(0) ? doc.History().ChangedAreas() : std::vector<QRect>();
  const JpegPatch::Source source{Data().jpeg, true, nullptr,
                                 state.range(1) ? JpegPatch::IndexScan(Data().jpeg) : nullptr};
  const bool joined = state.range(2) != 0;
  qsizetype size = 0, fresh = 0;
  for (auto _ : state) {
    if (joined) {
      const QByteArray patched = JpegPatch::Patch(source, doc.Image()->Bitmap(), changed);
      if (patched.isEmpty()) state.SkipWithError("patch failed");
      size = patched.size();
      continue;
    }
    const JpegPatch::Patched patched = JpegPatch::PatchInRuns(source, doc.Image()->Bitmap(), changed);
    if (patched.IsEmpty()) state.SkipWithError("patch failed");
    size = 0;
    for (const QByteArrayView view : patched.Views()) size += view.size();
    fresh = patched.fresh.size();
  }
  state.counters["fileMB"] = double(size) / 1e6;
  state.counters["newKB"] = double(fresh) / 1e3;
  state.counters["areas"] = double(changed.size());
}
BENCHMARK(BM_PatchJpegInMemory)
    ->ArgNames({"eyes", "index", "joined"})
    ->Args({0, 1, 0})
    ->Args({1, 1, 0})
    ->Args({1, 0, 0})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond);

// What the first correction adds, on a thread of its own: the scan's index.
void BM_IndexJpegScan(benchmark::State& state) {
  for (auto _ : state)
    if (!JpegPatch::IndexScan(Data().jpeg)) state.SkipWithError("no index");
}
BENCHMARK(BM_IndexJpegScan)->Unit(benchmark::kMillisecond);

void RunOrSkip(benchmark::State& state, const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  if (!process.waitForFinished(120000) || process.exitCode() != 0) state.SkipWithError("the program failed");
}

// The whole command, as a script runs it: argument 0 patched, 1 with --reencode.
void BM_CliCorrectJpeg(benchmark::State& state) {
  const QString cli = QStringLiteral(KESTRIN_CLI);
  if (cli.isEmpty()) state.SkipWithError("kestrin-cli is not built");
  QStringList args = {"correct", Data().path, "-o", Data().dir.filePath("cli.jpg")};
  for (const EyeRect& e : kEyes)
    args << "--eye" << QStringLiteral("%1,%2,%3,%4").arg(e.X).arg(e.Y).arg(e.Width).arg(e.Height);
  if (state.range(0)) args << "--reencode";
  for (auto _ : state) RunOrSkip(state, cli, args);
}
BENCHMARK(BM_CliCorrectJpeg)
    ->ArgName("reencode")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(8);

// Decoding and encoding the same file again with libjpeg-turbo's own tools, at its quality and
// sampling: the yardstick for the command above.
void BM_DjpegCjpeg(benchmark::State& state) {
  if (QStandardPaths::findExecutable("djpeg").isEmpty() || QStandardPaths::findExecutable("cjpeg").isEmpty())
    state.SkipWithError("djpeg and cjpeg are not installed (libjpeg-turbo-progs)");
  const QString command = QStringLiteral("djpeg '%1' | cjpeg -quality 95 -sample 1x1 > '%2'")
                              .arg(Data().path, Data().dir.filePath("djpeg-cjpeg.jpg"));
  for (auto _ : state) RunOrSkip(state, "sh", {"-c", command});
}
BENCHMARK(BM_DjpegCjpeg)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

}  // namespace
