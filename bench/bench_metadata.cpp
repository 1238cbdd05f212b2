// Metadata of large XMP packets: reading a PNG whose packet holds N one-digit properties (the
// densest XMP there is), and saving it again as PNG. Both must grow no faster than the packet:
// the metadata library's own decoding grows with the square of the property count, so a packet
// above one JPEG segment's worth is kept as bytes and never decoded. Reported per packet size,
// with the packet's bytes as the counter.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <QImage>
#include <QtEndian>

#include "platform/ImageIO.h"
#include "platform/ImageMetadata.h"

namespace {

QByteArray DenseXmp(int count) {
  QByteArray xmp =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:a='http://ns.example.com/a/'";
  for (int i = 0; i < count; ++i)
    xmp += " a:p" + QByteArray::number(i) + "='" + QByteArray::number(i % 10) + "'";
  return xmp + "/></rdf:RDF></x:xmpmeta>";
}

QImage Picture() {
  QImage image(64, 48, QImage::Format_ARGB32);
  image.fill(qRgb(180, 120, 100));
  return image;
}

// A small PNG with the packet, as another program wrote it, in an iTXt chunk after IHDR.
QByteArray PngWithXmp(int count) {
  const QByteArray body = QByteArray("iTXtXML:com.adobe.xmp\0\0\0\0\0", 26) + DenseXmp(count);
  QByteArray chunk(4, '\0');
  qToBigEndian(quint32(body.size() - 4), chunk.data());
  chunk += body;
  char crc[4];
  qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))), crc);
  chunk.append(crc, 4);
  return EncodePng(Picture(), false, {}).insert(8 + 12 + 13, chunk);
}

void BM_ReadDenseXmp(benchmark::State& state) {
  const QByteArray png = PngWithXmp(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ReadImageMetadata(png));
  state.counters["packet_bytes"] = double(DenseXmp(int(state.range(0))).size());
}
BENCHMARK(BM_ReadDenseXmp)->Arg(1000)->Arg(5000)->Arg(24000)->Arg(300000)->Unit(benchmark::kMillisecond);

void BM_SaveDenseXmpAsPng(benchmark::State& state) {
  const QImage image = Picture();
  const ImageMetadata metadata = ReadImageMetadata(PngWithXmp(int(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(EncodePng(image, false, metadata));
}
BENCHMARK(BM_SaveDenseXmpAsPng)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(24000)
    ->Arg(300000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
