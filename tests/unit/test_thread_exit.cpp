#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <thread>
#include <vector>

#include "RedEyeFixtures.h"
#include "redeye/RedEye.h"
#include "redeye/RedEyeDetect.h"

// A batch's workers search and correct photograph after photograph, several at once, and end.
// The correction's working buffers outlive the threads (they are pooled, not thread-local: on
// Windows a thread-local object with a destructor is destroyed on freed memory as its thread
// ends), so a buffer that one thread used is handed to the next: every result must still be the
// one a single call on a fresh process gives.
namespace {
using namespace redeyefixtures;

TEST(ThreadExit, ShortLivedWorkersCorrectAsOneCallDoes) {
  QImage face = MakeSkin(240, 160, QColor(214, 170, 140));
  DrawEye(face, Eye(70, 80, 9));
  DrawEye(face, Eye(170, 80, 12));
  const auto areas = DetectRedEyes(face);
  ASSERT_TRUE(areas);
  ASSERT_EQ(areas->size(), 2u);
  QImage expected = face.copy();
  ASSERT_TRUE(ApplyRedEyeCorrection(expected, *areas));
  ASSERT_NE(expected, face);

  // A small picture in between leaves the pooled buffers shaped for another window.
  QImage small = MakeSkin(40, 40, QColor(214, 170, 140));
  DrawEye(small, Eye(20, 20, 4));
  const std::vector<EyeRect> smallArea{EyeRect{8, 8, 24, 24}};

  std::atomic<int> same{0};
  constexpr int kRounds = 6, kWorkers = 4;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
      workers.emplace_back([&] {
        QImage other = small.copy();
        ApplyRedEyeCorrection(other, smallArea);
        QImage image = face.copy();
        const auto found = DetectRedEyes(image);
        if (found && *found == *areas && ApplyRedEyeCorrection(image, *found) && image == expected) ++same;
      });
    for (std::thread& t : workers) t.join();
  }
  EXPECT_EQ(same.load(), kRounds * kWorkers);
}
}  // namespace
