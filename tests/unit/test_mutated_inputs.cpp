// Damaged copies of valid inputs: every reader of outside bytes must refuse or read them without
// touching memory it does not own (the sanitizers of the test build watch), and what it returns
// must still be sound.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <random>

#include "ExchangeFixtures.h"
#include "TestImages.h"
#include "exchange/FileGroupDescriptor.h"
#include "exchange/UriList.h"
#include "platform/DibBlock.h"
#include "platform/ImageIO.h"

namespace {

// A copy of `seed` with a few bytes changed, a piece cut off, or a run of bytes repeated: the
// damage real files and clipboard blocks show.
QByteArray Mutate(const QByteArray& seed, std::mt19937& rng) {
  QByteArray b = seed;
  if (b.isEmpty()) return b;
  auto pick = [&](qsizetype n) { return static_cast<qsizetype>(rng() % static_cast<uint32_t>(n)); };
  switch (rng() % 4) {
    case 0:  // flip a few bytes
      for (int i = 0, n = 1 + int(rng() % 8); i < n; ++i) b[pick(b.size())] = char(rng());
      break;
    case 1:  // large values where sizes and counts live
      for (int i = 0, n = 1 + int(rng() % 3); i < n; ++i) {
        const qsizetype at = pick(b.size());
        for (qsizetype k = at; k < std::min(b.size(), at + 4); ++k) b[k] = char(0xFF - (rng() % 2) * 0x80);
      }
      break;
    case 2:  // cut short
      b.truncate(pick(b.size()));
      break;
    default: {  // a run repeated
      const qsizetype at = pick(b.size());
      const qsizetype len = std::min<qsizetype>(b.size() - at, 1 + pick(64));
      b.insert(at, b.mid(at, len));
      break;
    }
  }
  return b;
}

constexpr int kMutationsPerSeed = 400;

void ExpectSoundImage(const QImage& image, const char* what, int round) {
  if (image.isNull()) return;
  EXPECT_GT(image.width(), 0) << what << " round " << round;
  EXPECT_GT(image.height(), 0) << what << " round " << round;
  EXPECT_EQ(image.depth(), 32) << what << " round " << round;
}

TEST(MutatedInputs, ImageDecodersRefuseOrDecodeSoundly) {
  const QImage quads = TestImages::Quadrants();
  const struct {
    const char* name;
    QByteArray bytes;
  } seeds[] = {
      {"jpeg+exif", TestImages::JpegWithOrientation(quads, 6)},
      {"tiff+tag", TestImages::TiffWithOrientation(quads, 8)},
      {"png", TestImages::Encode(quads, "png")},
      {"bmp", TestImages::Encode(quads, "bmp")},
      {"gif", TestImages::AnimatedGif(8, 6, {qRgb(255, 0, 0), qRgb(0, 0, 255)}, {0, 1})},
  };
  std::mt19937 rng(20261216);
  for (const auto& seed : seeds) {
    ASSERT_FALSE(DecodeImageBytes(seed.bytes, true).isNull()) << seed.name;
    for (int round = 0; round < kMutationsPerSeed; ++round) {
      const QByteArray damaged = Mutate(seed.bytes, rng);
      ExpectSoundImage(DecodeImageBytes(damaged, true), seed.name, round);
    }
  }
}

TEST(MutatedInputs, ExchangeBlocksRefuseOrParseSoundly) {
  using namespace ExchangeFixtures;
  const QByteArray dibSeeds[] = {
      Dib({40, 2, 2, 24, 0, 0}, {}, QByteArray(16, '\x40')),
      Dib({40, 2, -2, 8, 0, 2}, Bgra(0, 0, 255) + Bgra(255, 0, 0), QByteArray(8, '\x01')),
      Dib({40, 3, 1, 1, 0, 1}, Bgra(9, 9, 9), QByteArray(4, '\x80')),
      Dib({40, 1, 1, 32, 3, 0}, Bgra(0, 0, 255) + Bgra(0, 255, 0) + Bgra(255, 0, 0), Bgra(1, 2, 3)),
  };
  const QByteArray descriptor = Descriptor(1, QStringLiteral("photo.jpg"));
  const QByteArray uris = UriList::ForFile(QStringLiteral("/tmp/some photo.png"));
  std::mt19937 rng(1216);
  for (int round = 0; round < kMutationsPerSeed; ++round) {
    for (const QByteArray& dib : dibSeeds) {
      const QByteArray damaged = Mutate(dib, rng);
      if (const auto bmp = DibBlock::ToBmpFile(damaged)) {
        EXPECT_TRUE(DibBlock::IsBmpFile(*bmp)) << "round " << round;
        ExpectSoundImage(DecodeImageBytes(*bmp, false), "dib", round);
      }
    }
    if (const auto name = FileGroupDescriptor::SingleFileName(Mutate(descriptor, rng))) {
      EXPECT_LE(name->size(), 260) << "round " << round;
    }
    const QByteArray damagedUris = Mutate(uris, rng);
    for (const QByteArray& uri : UriList::Uris(damagedUris))
      EXPECT_FALSE(uri.contains('\n')) << "round " << round;
    if (const auto path = UriList::SingleLocalFile(damagedUris)) {
      EXPECT_FALSE(path->isEmpty()) << "round " << round;
    }
  }
}

}  // namespace
