#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "redeye/Colour.h"
#include "redeye/Regions.h"

namespace {

using Regions::Connectivity;

// A grid drawn as rows of characters: '#' is 1 (set), anything else 0.
struct Grid {
  int w = 0;
  int h = 0;
  std::vector<uint8_t> v;
  explicit Grid(const std::vector<std::string>& rows)
      : w(static_cast<int>(rows[0].size())), h(static_cast<int>(rows.size())) {
    for (const std::string& row : rows)
      for (const char c : row) v.push_back(c == '#' ? 1 : 0);
  }
  uint8_t& at(int x, int y) { return v[static_cast<size_t>(y) * w + x]; }
};

// The pixels a fill reached, drawn like the input ('#' reached, '.' not).
std::vector<std::string> Draw(const Grid& g, const std::vector<uint8_t>& reached) {
  std::vector<std::string> out(static_cast<size_t>(g.h), std::string(static_cast<size_t>(g.w), '.'));
  for (int y = 0; y < g.h; ++y)
    for (int x = 0; x < g.w; ++x)
      if (reached[static_cast<size_t>(y) * g.w + x])
        out[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
  return out;
}

struct FloodCase {
  const char* name;
  std::vector<std::string> grid;
  int x;
  int y;
  Connectivity connectivity;
  std::vector<std::string> reached;
};

const std::vector<FloodCase>& FloodCases() {
  static const std::vector<FloodCase> cases = {
      {"diagonal, four: the seed alone",
       {"#...", ".#..", "..#.", "...#"},
       0,
       0,
       Connectivity::Four,
       {"#...", "....", "....", "...."}},
      {"diagonal, eight: the whole line",
       {"#...", ".#..", "..#.", "...#"},
       0,
       0,
       Connectivity::Eight,
       {"#...", ".#..", "..#.", "...#"}},
      {"anti-diagonal, eight",
       {"...#", "..#.", ".#..", "#..."},
       3,
       0,
       Connectivity::Eight,
       {"...#", "..#.", ".#..", "#..."}},
      {"a U reached round its bottom, four",
       {"#..#", "#..#", "####", "...."},
       0,
       0,
       Connectivity::Four,
       {"#..#", "#..#", "####", "...."}},
      {"a spiral's arms stay apart without a diagonal",
       {"###.", "...#", "##.#", "#..#"},
       0,
       0,
       Connectivity::Four,
       {"###.", "....", "....", "...."}},
      {"and join with one",
       {"###.", "...#", "##.#", "#..#"},
       0,
       0,
       Connectivity::Eight,
       {"###.", "...#", "...#", "...#"}},
  };
  return cases;
}

TEST(RedEyeRegions, FloodRunsFollowsItsConnectivity) {
  for (const FloodCase& c : FloodCases()) {
    Grid g(c.grid);
    std::vector<uint8_t> reached(g.v.size(), 0);
    std::vector<int32_t> runs;
    int filledRuns = 0;
    auto open = [&](int x, int y) { return g.at(x, y) != 0 && !reached[static_cast<size_t>(y) * g.w + x]; };
    auto fill = [&](int y, int x0, int x1) {
      ++filledRuns;
      for (int x = x0; x <= x1; ++x) {
        EXPECT_FALSE(reached[static_cast<size_t>(y) * g.w + x]) << c.name << ": a pixel filled twice";
        reached[static_cast<size_t>(y) * g.w + x] = 1;
      }
    };
    Regions::FloodRuns(g.w, g.h, c.x, c.y, c.connectivity, runs, open, fill);
    EXPECT_EQ(Draw(g, reached), c.reached) << c.name;
    EXPECT_TRUE(runs.empty()) << c.name;
    EXPECT_GT(filledRuns, 0) << c.name;
  }
}

TEST(RedEyeRegions, GrowPixelsReachesWhatFloodRunsReaches) {
  for (const FloodCase& c : FloodCases()) {
    Grid g(c.grid);
    std::vector<uint8_t> reached(g.v.size(), 0);
    reached[static_cast<size_t>(c.y) * g.w + c.x] = 1;
    std::vector<int32_t> stack{c.x, c.y};
    const bool whole = Regions::GrowPixels(g.w, g.h, c.connectivity, stack, [&](int x, int y) {
      uint8_t& r = reached[static_cast<size_t>(y) * g.w + x];
      if (g.at(x, y) == 0 || r) return Regions::Step::kSkip;
      r = 1;
      return Regions::Step::kEnter;
    });
    EXPECT_TRUE(whole) << c.name;
    EXPECT_EQ(Draw(g, reached), c.reached) << c.name;
  }
}

TEST(RedEyeRegions, GrowPixelsGivesUpOnStop) {
  Grid g({"####", "####"});
  std::vector<uint8_t> reached(g.v.size(), 0);
  reached[0] = 1;
  std::vector<int32_t> stack{0, 0};
  int entered = 1;
  const bool whole = Regions::GrowPixels(g.w, g.h, Connectivity::Four, stack, [&](int x, int y) {
    uint8_t& r = reached[static_cast<size_t>(y) * g.w + x];
    if (r) return Regions::Step::kSkip;
    if (entered == 3) return Regions::Step::kStop;
    r = 1;
    ++entered;
    return Regions::Step::kEnter;
  });
  EXPECT_FALSE(whole);
  EXPECT_EQ(entered, 3);
}

struct HoleCase {
  const char* name;
  std::vector<std::string> grid;
  Connectivity connectivity;
  int holes;
  std::vector<std::string> filled;  // '#' foreground, 'o' hole, '.' outside
};

TEST(RedEyeRegions, FillHolesFillsOnlyWhatTheBorderCannotReach) {
  const std::vector<HoleCase> cases = {
      {"a ring's middle",
       {".....", ".###.", ".#.#.", ".###.", "....."},
       Connectivity::Four,
       1,
       {".....", ".###.", ".#o#.", ".###.", "....."}},
      {"a gap that touches the border is no hole",
       {"###..", "#.#..", "#.#..", "#.###", "#...."},
       Connectivity::Four,
       0,
       {"###..", "#.#..", "#.#..", "#.###", "#...."}},
      {"the border itself is never a hole",
       {"#.#", "###", "..."},
       Connectivity::Four,
       0,
       {"#.#", "###", "..."}},
      {"a pixel closed on four sides is a hole for four",
       {"....", ".##.", ".#.#", "..#."},
       Connectivity::Four,
       1,
       {"....", ".##.", ".#o#", "..#."}},
      {"but leaks by its diagonal for eight",
       {"....", ".##.", ".#.#", "..#."},
       Connectivity::Eight,
       0,
       {"....", ".##.", ".#.#", "..#."}},
      {"a hole closed only by a diagonal: a hole for four",
       {"......", "..##..", ".#..#.", ".#..#.", "..##..", "......"},
       Connectivity::Four,
       4,
       {"......", "..##..", ".#oo#.", ".#oo#.", "..##..", "......"}},
      {"and open for eight, which slips between the diagonal pixels",
       {"......", "..##..", ".#..#.", ".#..#.", "..##..", "......"},
       Connectivity::Eight,
       0,
       {"......", "..##..", ".#..#.", ".#..#.", "..##..", "......"}},
  };
  for (const HoleCase& c : cases) {
    Grid g(c.grid);
    std::vector<int32_t> runs;
    const int holes = Regions::FillHoles(g.v.data(), g.w, g.h, g.w, c.connectivity, 7, runs);
    EXPECT_EQ(holes, c.holes) << c.name;
    std::vector<std::string> drawn(static_cast<size_t>(g.h), std::string(static_cast<size_t>(g.w), '?'));
    for (int y = 0; y < g.h; ++y)
      for (int x = 0; x < g.w; ++x) {
        const uint8_t v = g.at(x, y);
        drawn[static_cast<size_t>(y)][static_cast<size_t>(x)] = v == 0   ? '.'
                                                                : v == 7 ? 'o'
                                                                : v == 1 ? '#'
                                                                         : '?';
      }
    EXPECT_EQ(drawn, c.filled) << c.name;
  }
}

TEST(RedEyeRegions, FillHolesWorksInsideALargerMask) {
  // A 3 x 3 ring in the middle of a 5 x 5 mask whose outer frame is foreground: only the inner box
  // is looked at, so its own border decides.
  Grid g({"#####", "#...#", "#.#.#", "#...#", "#####"});
  std::vector<int32_t> runs;
  EXPECT_EQ(Regions::FillHoles(&g.at(1, 1), 3, 3, g.w, Connectivity::Four, 5, runs), 0);
  EXPECT_EQ(Regions::FillHoles(g.v.data(), 5, 5, g.w, Connectivity::Four, 5, runs), 8);
  EXPECT_EQ(g.at(1, 1), 5);
  EXPECT_EQ(g.at(2, 2), 1);
  EXPECT_EQ(g.at(0, 0), 1);
}

TEST(RedEyeRegions, ChamferDistanceOnASmallMask) {
  // One source pixel: 3 per straight step, 4 per diagonal, and a knight's move is 3 + 4.
  {
    Grid g({".....", ".....", "..#..", ".....", "....."});
    std::vector<int32_t> d(g.v.size());
    Regions::ChamferDistance(g.w, g.h, g.v.data(), d.data());
    const std::vector<int32_t> want = {8, 7, 6, 7, 8, 7, 4, 3, 4, 7, 6, 3, 0,
                                       3, 6, 7, 4, 3, 4, 7, 8, 7, 6, 7, 8};
    EXPECT_EQ(d, want);
  }
  // Two sources in a long row: the nearer one counts, across the four-at-a-time sweeps.
  {
    Grid g({"#.........#"});
    std::vector<int32_t> d(g.v.size());
    Regions::ChamferDistance(g.w, g.h, g.v.data(), d.data());
    const std::vector<int32_t> want = {0, 3, 6, 9, 12, 15, 12, 9, 6, 3, 0};
    EXPECT_EQ(d, want);
  }
  // A column, backwards and forwards.
  {
    Grid g({".", ".", "#", ".", ".", ".", "."});
    std::vector<int32_t> d(g.v.size());
    Regions::ChamferDistance(g.w, g.h, g.v.data(), d.data());
    const std::vector<int32_t> want = {6, 3, 0, 3, 6, 9, 12};
    EXPECT_EQ(d, want);
  }
  // No source: everything is far.
  {
    Grid g({"...", "..."});
    std::vector<int32_t> d(g.v.size());
    Regions::ChamferDistance(g.w, g.h, g.v.data(), d.data());
    for (const int32_t v : d) EXPECT_GE(v, Regions::kChamferFar);
  }
}

TEST(RedEyeColour, RednessScaleAndOrder) {
  struct Case {
    uchar b, g, r;
    int redness;
  };
  const Case cases[] = {
      {0, 0, 255, 232},     // pure red: 255 * 254 / 279, the most a pixel can have
      {0, 0, 40, 158},      // a dim red counts nearly as much: 40 * 254 / 64
      {128, 128, 128, 0},   // grey
      {0, 255, 255, 0},     // yellow: red does not exceed green
      {40, 60, 200, 147},   // a red pupil: (140 - 10) * 254 / 224
      {120, 60, 200, 158},  // pink: blue above green is not taken off, 140 (below 80 + 70)
      {200, 60, 200, 79},   // magenta: blue at red's level leaves half the red above green
      {20, 120, 200, 34},   // orange skin: half the green above blue is taken off
  };
  for (const Case& c : cases) {
    const uchar px[4] = {c.b, c.g, c.r, 255};
    EXPECT_EQ(RedEyeColour::Redness(px), c.redness) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(RedEyeColour, SearchRednessScaleAndOrder) {
  struct Case {
    int r, g, b;
    int redness;
  };
  const Case cases[] = {
      {255, 0, 0, 251},     // pure red: 255 * 400 / 405, the most a colour can have
      {205, 35, 45, 156},   // a saturated pupil: 170 * 400 / 435
      {224, 152, 160, 41},  // a washed-out pink pupil: 72 * 400 / 686
      {6, 2, 2, 10},        // shadow noise: the dark floor keeps it low, 4 * 400 / 160
      {235, 120, 80, 64},   // orange: half the green above blue is taken off, 95 * 400 / 585
      {200, 30, 240, 83},   // violet: all the blue above red is taken off, 130 * 400 / 620
      {128, 128, 128, 0},   // grey
      {40, 60, 200, 0},     // blue
      {255, 255, 0, 0},     // yellow: red does not exceed green
  };
  for (const Case& c : cases)
    EXPECT_EQ(RedEyeColour::SearchRedness(c.r, c.g, c.b), c.redness) << c.r << "," << c.g << "," << c.b;
}

TEST(RedEyeColour, SearchLumaWeights) {
  EXPECT_EQ(RedEyeColour::SearchLuma(0, 0, 0), 0);
  EXPECT_EQ(RedEyeColour::SearchLuma(255, 255, 255), 255);  // the weights add up to 256
  EXPECT_EQ(RedEyeColour::SearchLuma(255, 0, 0), 76);       // 77 * 255 / 256
  EXPECT_EQ(RedEyeColour::SearchLuma(0, 255, 0), 149);      // 150 * 255 / 256
  EXPECT_EQ(RedEyeColour::SearchLuma(0, 0, 255), 28);       // 29 * 255 / 256
  EXPECT_EQ(RedEyeColour::SearchLuma(32, 16, 8), 19);       // (2464 + 2400 + 232) / 256, truncated
}

TEST(RedEyeColour, LumaAndGrey) {
  const uchar px[4] = {8, 16, 32, 255};
  EXPECT_EQ(RedEyeColour::QuickLuma(px), (2 * 32 + 5 * 16 + 8) / 8);
  EXPECT_DOUBLE_EQ(RedEyeColour::QuickLuma(32.0, 16.0, 8.0), (64.0 + 80.0 + 8.0) / 8.0);
  EXPECT_EQ(RedEyeColour::LowOfGreenBlue(px), 8);
  for (const int v : {0, 1, 50, 128, 254, 255})
    EXPECT_NEAR(RedEyeColour::GreyOfSameLuminance(v, v, v), v, 1e-9);
  // Green carries most of the luminance, blue the least.
  EXPECT_GT(RedEyeColour::GreyOfSameLuminance(0, 200, 0), RedEyeColour::GreyOfSameLuminance(200, 0, 0));
  EXPECT_GT(RedEyeColour::GreyOfSameLuminance(200, 0, 0), RedEyeColour::GreyOfSameLuminance(0, 0, 200));
}

}  // namespace
