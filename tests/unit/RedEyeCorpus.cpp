/*
 * Builds a fixed table of synthetic pictures of eyes, faces and red objects, most of them with the
 * rectangles a user would drag around the pupils, and hashes a picture to 64 bits. Table() pairs
 * names with builder functions, so nothing is drawn until MakeCorpusCase looks a name up and runs
 * its builder. A builder lays down a canvas, paints eyes or faces on it through PaintEllipse,
 * records their rectangles, and may then blur, add noise or turn the result. Painting runs from
 * back to front, because later shapes cover earlier ones. The seeds, the draw order and the
 * integer rounding all shape the pixels, so a change to one of them changes the hashes of the
 * pictures concerned.
 */
#include "RedEyeCorpus.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace redeyecorpus {
namespace {

// Geometry is in sixteenths of a pixel, colours are 0..255 integers and coverage is 0..256:
// nothing here goes through floating point, so no compiler or libm can move a pixel.
constexpr int kQ = 16;
// Gives the sixteenths of a whole pixel position. PaintEllipse samples pixel x at exactly Px(x),
// so a shape placed at Px(60) is symmetrical about pixel 60, not about the border between two
// pixels.
constexpr int Px(int pixels) { return pixels * kQ; }

// Components are plain ints so that shading and grain may carry them outside 0..255 for a moment;
// Clamp8 must bring them back before they are packed into a pixel.
struct Rgb {
  int r, g, b;
};

// A turn as cosine and sine scaled by 2^14.
struct Turn {
  // With y pointing down, a positive sine turns clockwise on the screen: the x axis of kTurn27
  // points right and down.
  int c, s;
};
constexpr Turn kUpright{16384, 0};
constexpr Turn kTurn27{14598, 7438};    // 27 degrees
constexpr Turn kTurnM20{15396, -5604};  // -20 degrees
constexpr Turn kTurn90{0, 16384};

// splitmix64: a tiny generator whose output is fixed by its seed alone.
class SplitMix64 {
public:
  explicit SplitMix64(uint64_t seed) : m_state(seed) {}
  // The state and the products wrap modulo 2^64, which unsigned arithmetic defines, so the
  // sequence is the same everywhere.
  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Both ends are included, and hi must not be below lo: Range(-3, 3) takes the remainder by 7 and
  // adds it to -3.
  int Range(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

private:
  uint64_t m_state;
};

// A stateless grain value in [-amp, amp] for a place, so that a texture does not depend on the
// order in which pixels are drawn.
int Grain(int x, int y, uint64_t seed, int amp) {
  if (amp <= 0) return 0;
  // x fills the upper 32 bits and y the lower, so two places never share a key under one seed. The
  // casts through uint32_t keep a negative coordinate from spreading its sign over the other half.
  SplitMix64 g(seed ^ (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 32) ^ static_cast<uint32_t>(y));
  return g.Range(-amp, amp);
}

// The integer square root, rounded down, found one binary digit at a time from the highest power
// of four not above v. For v = 10: bit 4 fits, leaving 6 and r = 4; bit 1 fits, as 6 >= 5, leaving
// 1 and r = 3; the answer is 3. Zero and negative input give 0, which also keeps the first loop
// from running on forever with x = 0.
int64_t ISqrt(int64_t v) {
  if (v <= 0) return 0;
  uint64_t x = static_cast<uint64_t>(v), r = 0, bit = 1ull << 62;
  while (bit > x) bit >>= 2;
  while (bit != 0) {
    if (x >= r + bit) {
      x -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return static_cast<int64_t>(r);
}

int Clamp8(int v) { return std::clamp(v, 0, 255); }

// Weighs a against b: t256 = 0 gives a, 256 gives b, and the added 128 rounds to nearest. Mixing
// 100 with 200 at 64 gives (19200 + 12800 + 128) >> 8 = 125. With components in 0..255 and t256 in
// 0..256 the result needs no clamping.
Rgb Mix(Rgb a, Rgb b, int t256) {
  return {(a.r * (256 - t256) + b.r * t256 + 128) >> 8, (a.g * (256 - t256) + b.g * t256 + 128) >> 8,
          (a.b * (256 - t256) + b.b * t256 + 128) >> 8};
}

// The image must have 32-bit pixels. scanLine detaches an image that shares its data, so a write
// through this pointer never reaches another copy of the QImage.
uint32_t* Row(QImage& image, int y) { return reinterpret_cast<uint32_t*>(image.scanLine(y)); }

// Lays c over the pixel by `cover` of 256. The pixel's own alpha stays, so painting never changes
// transparency.
void Blend(uint32_t& p, Rgb c, int cover) {
  const Rgb was{qRed(p), qGreen(p), qBlue(p)};
  const Rgb now = Mix(was, c, cover);
  p = qRgba(now.r, now.g, now.b, qAlpha(p));
}

// Paints an ellipse (centre and radii in sixteenths, turned by `turn`) with a one-pixel soft
// edge, as a lens draws it. `colour(t, x, y)` gives the colour at normalised distance t (0 at the
// centre, 256 on the edge).
template <typename ColourFn>
void PaintEllipse(QImage& image, int cx, int cy, int rx, int ry, Turn turn, ColourFn colour) {
  // The lower limit keeps rr, a divisor below, above zero even when a tiny shape's radius has been
  // rounded down to nothing.
  rx = std::max(rx, 2);
  ry = std::max(ry, 2);
  // The larger radius bounds the ellipse at any turn; the two extra pixels take in the soft edge
  // and the truncating divisions. A shape wholly outside the image leaves an empty range, and one
  // partly outside is simply cut.
  const int reach = std::max(rx, ry) + Px(2);
  const int x0 = std::max(0, (cx - reach) / kQ), x1 = std::min(image.width() - 1, (cx + reach) / kQ);
  const int y0 = std::max(0, (cy - reach) / kQ), y1 = std::min(image.height() - 1, (cy + reach) / kQ);
  const int64_t rr = static_cast<int64_t>(rx) * ry;
  const int64_t m = std::min(rx, ry);
  for (int y = y0; y <= y1; ++y) {
    uint32_t* row = Row(image, y);
    for (int x = x0; x <= x1; ++x) {
      const int64_t dx = Px(x) - cx, dy = Px(y) - cy;
      // Turns the offset back by `turn` into the ellipse's own axes, u along rx and v along ry.
      // The shift by 14 removes the scale of the cosine and sine.
      const int64_t u = (dx * turn.c + dy * turn.s) >> 14;
      const int64_t v = (dy * turn.c - dx * turn.s) >> 14;
      const int64_t d = ISqrt((u * ry) * (u * ry) + (v * rx) * (v * rx));  // distance times rx * ry
      // The first term is the depth inside the edge in sixteenths, exact for a disc and scaled by
      // the shorter radius for an ellipse. Half a pixel is added, so the edge itself is half
      // covered. With a radius of 7 pixels, a pixel 7 away gets (0 + 8) * 16 = 128, one 6 away
      // gets 384, limited to 256, and one 8 away gets -128, limited to 0.
      const int64_t cover = std::clamp<int64_t>(((rr - d) * m / rr + kQ / 2) * (256 / kQ), 0, 256);
      if (cover == 0) continue;
      // The outer half of the soft edge lies beyond distance 256, so t is capped and the colour
      // functions see only 0..256.
      const int t = static_cast<int>(std::min<int64_t>(256, d * 256 / rr));
      Blend(row[x], colour(t, x, y), static_cast<int>(cover));
    }
  }
}

void FillEllipse(QImage& image, int cx, int cy, int rx, int ry, Turn turn, Rgb c) {
  PaintEllipse(image, cx, cy, rx, ry, turn, [c](int, int, int) { return c; });
}

// Equal radii make the turn irrelevant, so the upright one serves.
void FillDisc(QImage& image, int cx, int cy, int r, Rgb c) { FillEllipse(image, cx, cy, r, r, kUpright, c); }

// Skin, fur or a wall: a base colour with a gentle slope and a fine grain.
QImage Canvas(int width, int height, Rgb base, uint64_t seed, int grain = 3, int slope = 12) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = Row(image, y);
    for (int x = 0; x < width; ++x) {
      // The slope runs along the diagonal: with slope 12 the shade goes from -6 at the top left to
      // +5 at the bottom right, grain aside. One shade is added to all three channels, so the
      // canvas gets lighter or darker but hardly changes hue.
      const int shade = slope * (x + y) / (width + height) - slope / 2 + Grain(x, y, seed, grain);
      row[x] = qRgb(Clamp8(base.r + shade), Clamp8(base.g + shade), Clamp8(base.b + shade));
    }
  }
  return image;
}

// A photograph-like scene: smooth colour waves, hard-edged blocks and grain, drawn from
// triangle waves so that it needs no sine.
int Wave(int t, int amp) {
  // The second remainder brings negative t into the period too: t = -1695 gives -671, then 353.
  // The wave rises from -amp at p = 0 through 0 at 256 to +amp at 512 and falls back again.
  const int p = ((t % 1024) + 1024) % 1024;  // one period is 1024
  return (p < 512 ? p - 256 : 768 - p) * amp / 256;
}

QImage PhotoCanvas(int width, int height, uint64_t seed) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    uint32_t* row = Row(image, y);
    for (int x = 0; x < width; ++x) {
      const int grain = Grain(x, y, seed, 10);
      const int r = 128 + Wave(9 * x + 4 * y, 90) + grain;
      const int g = 110 + Wave(7 * y - 5 * x + 300, 70) + grain;
      // Blocks of 57 x 71 pixels are counted along the diagonal, and each third step is a flat
      // strong blue, starting with the top left block. The others carry a ramp from 70 to nearly
      // 130 across the width. This gives the hard edges that the waves in red and green lack.
      const int b = ((x / 57 + y / 71) % 3) ? 70 + 60 * x / width + grain : 190 + grain;
      row[x] = qRgb(Clamp8(r), Clamp8(g), Clamp8(b));
    }
  }
  return image;
}

// Unlike Grain, this draws from one running sequence, row by row, so a pixel's noise depends on
// the width and on how many values went before it. Without `chroma` one value moves all channels
// together; with it each pixel takes three values, green first. Alpha is kept.
void AddNoise(QImage& image, uint64_t seed, int amp, bool chroma) {
  SplitMix64 rng(seed);
  for (int y = 0; y < image.height(); ++y) {
    uint32_t* row = Row(image, y);
    for (int x = 0; x < image.width(); ++x) {
      const int n = rng.Range(-amp, amp);
      const int nr = chroma ? rng.Range(-amp, amp) : n;
      const int nb = chroma ? rng.Range(-amp, amp) : n;
      const uint32_t p = row[x];
      row[x] = qRgba(Clamp8(qRed(p) + nr), Clamp8(qGreen(p) + n), Clamp8(qBlue(p) + nb), qAlpha(p));
    }
  }
}

// A 3 x 3 binomial blur, the frame repeated at the edges: out of focus or a soft lens.
void Blur(QImage& image, int passes) {
  const int w = image.width(), h = image.height();
  for (int pass = 0; pass < passes; ++pass) {
    // Each pass reads from a deep copy, because the rows above and to the left have already been
    // overwritten in `image` by the time they are needed as neighbours.
    const QImage src = image.copy();
    for (int y = 0; y < h; ++y) {
      const uint32_t* rows[3] = {
          reinterpret_cast<const uint32_t*>(src.constScanLine(std::max(0, y - 1))),
          reinterpret_cast<const uint32_t*>(src.constScanLine(y)),
          reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(h - 1, y + 1)))};
      uint32_t* out = Row(image, y);
      for (int x = 0; x < w; ++x) {
        const int xs[3] = {std::max(0, x - 1), x, std::min(w - 1, x + 1)};
        int r = 0, g = 0, b = 0;
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) {
            // The weights are 1 2 1 / 2 4 2 / 1 2 1. They add up to 16, hence the shift by 4
            // below, with 8 added to round.
            const int k = (j == 1 ? 2 : 1) * (i == 1 ? 2 : 1);
            const uint32_t p = rows[j][xs[i]];
            r += k * qRed(p);
            g += k * qGreen(p);
            b += k * qBlue(p);
          }
        // Only colour is blurred; alpha comes unchanged from the middle pixel.
        out[x] = qRgba((r + 8) >> 4, (g + 8) >> 4, (b + 8) >> 4, qAlpha(rows[1][x]));
      }
    }
  }
}

// --- Eyes -------------------------------------------------------------------------------------

enum class Kind {
  Flat,      // one colour
  Glow,      // a hot pale centre fading into the red
  Ring,      // a red ring around a dark centre
  Crescent,  // red on one side only, dark on the other
};

// One eye's look and place. The setters return the eye itself so that calls can be chained. On a
// temporary such as Look() that reference lives only to the end of the expression, so take the
// result by value.
struct Eye {
  int cx = Px(60), cy = Px(45);  // sixteenths
  int r = Px(7);                 // pupil radius, sixteenths
  Rgb pupil{205, 35, 45};
  Kind kind = Kind::Flat;
  Rgb hot{255, 224, 204};
  Rgb iris{92, 70, 52};
  int irisR = 0;  // 0: twice the pupil, at least three pixels more
  bool sclera = true;
  Turn turn = kUpright;    // of the white of the eye
  int glintR = Px(1) + 4;  // 0: no catch-light
  int gdx = -1, gdy = -1;  // the catch-light's offset in thirds of the pupil radius
  Rgb glint{250, 250, 247};
  uint64_t seed = 7;

  Eye& At(int x, int y) { return cx = x, cy = y, *this; }
  Eye& Radius(int q) { return r = q, *this; }
  // Leaving out `k` sets the kind back to Flat, so a colour change that should keep a glow or ring
  // must pass the kind again.
  Eye& Pupil(Rgb c, Kind k = Kind::Flat) { return pupil = c, kind = k, *this; }
  Eye& Iris(Rgb c) { return iris = c, *this; }
  Eye& NoGlint() { return glintR = 0, *this; }
  // The offset is in thirds of the pupil radius, so dx = 3 puts the catch-light's centre on the
  // pupil's edge and -5 well outside it.
  Eye& Glint(int q, int dx, int dy) { return glintR = q, gdx = dx, gdy = dy, *this; }
};

// The two rules meet at a pupil of 3 pixels. A radius of 7 pixels gives an iris of 14; a radius of
// 2 gives 5, where doubling alone would leave only 4.
int IrisRadius(const Eye& e) { return e.irisR > 0 ? e.irisR : std::max(2 * e.r, e.r + Px(3)); }

// Paints from back to front: white, iris, pupil, catch-light. The order matters, since each layer
// covers the middle of the one before.
void DrawEye(QImage& image, const Eye& e) {
  const int ir = IrisRadius(e);
  if (e.sclera) FillEllipse(image, e.cx, e.cy, ir * 21 / 10, ir * 23 / 20, e.turn, {236, 232, 226});
  // The iris: a darker outer ring and fine streaks of grain.
  FillDisc(image, e.cx, e.cy, ir, Mix(e.iris, {20, 16, 14}, 110));
  const Rgb iris = e.iris;
  const uint64_t seed = e.seed;
  // One pixel smaller than the disc below it, which leaves that darker colour showing as the outer
  // ring.
  PaintEllipse(image, e.cx, e.cy, ir - Px(1), ir - Px(1), kUpright, [iris, seed](int, int x, int y) {
    const int g = Grain(x, y, seed, 9);
    return Rgb{Clamp8(iris.r + g), Clamp8(iris.g + g), Clamp8(iris.b + g)};
  });
  const Rgb dark{26, 20, 20};
  switch (e.kind) {
    case Kind::Flat:
      FillDisc(image, e.cx, e.cy, e.r, e.pupil);
      break;
    case Kind::Glow: {
      const Rgb hot = e.hot, red = e.pupil;
      // The hot colour fades out by t = 170, about two thirds of the radius, and the rest is plain
      // red: t = 85 gives a weight of 128, an even mixture.
      PaintEllipse(image, e.cx, e.cy, e.r, e.r, kUpright,
                   [hot, red](int t, int, int) { return Mix(hot, red, std::min(256, t * 256 / 170)); });
      break;
    }
    case Kind::Ring:
      FillDisc(image, e.cx, e.cy, e.r, e.pupil);
      FillDisc(image, e.cx, e.cy, e.r * 11 / 20, dark);
      break;
    case Kind::Crescent:
      FillDisc(image, e.cx, e.cy, e.r, e.pupil);
      // The dark disc has 4/5 of the pupil's radius and sits to the right and up, so the red that
      // remains is widest at the lower left. For r = 128 it is moved by 44 and -25 and has radius
      // 102, which carries it a little past the pupil onto the iris.
      FillDisc(image, e.cx + e.r * 7 / 20, e.cy - e.r / 5, e.r * 4 / 5, dark);
      break;
  }
  if (e.glintR > 0) FillDisc(image, e.cx + e.gdx * e.r / 3, e.cy + e.gdy * e.r / 3, e.glintR, e.glint);
}

// The rectangle a user drags around a pupil: `half` pupil radii (in tenths) each way.
EyeRect Around(const Eye& e, int halfTenths = 30, int dxPx = 0, int dyPx = 0) {
  const int x = (e.cx + kQ / 2) / kQ + dxPx, y = (e.cy + kQ / 2) / kQ + dyPx;
  // The default eye, r = 112 at pixel (60, 45), gives (336 + 8) / 16 = 21 and so the rectangle 39,
  // 24, 43, 43. The side is odd so that the centre pixel is truly in the middle. The rectangle is
  // not cut to the image, which some cases rely on.
  const int half = std::max(1, (e.r * halfTenths / 10 + kQ / 2) / kQ);
  return {x - half, y - half, 2 * half + 1, 2 * half + 1};
}

// One eye in the middle of a skin patch, framed as a user would.
CorpusCase Patch(Eye e, Rgb skin = {228, 186, 160}, int width = 120, int height = 90, int halfTenths = 30) {
  CorpusCase c;
  // The canvas seed comes from the eye's, so one seed fixes both textures; the default 7 gives
  // 218.
  c.image = Canvas(width, height, skin, e.seed * 31 + 1);
  // Replaces whatever place the caller gave the eye; the offset of the catch-light is relative and
  // follows.
  e.At(Px(width / 2), Px(height / 2));
  DrawEye(c.image, e);
  c.areas = {Around(e, halfTenths)};
  return c;
}

// A pair of eyes on a patch, the second a little different from the first, as in a photograph.
struct Pair {
  CorpusCase c;
  Eye eyes[2];
};

// Puts copies of `look` at one and three quarters of the width, ignoring its own place. The right
// eye sits 6 sixteenths lower, has 19/20 of the pupil radius and its own iris grain. The eyes are
// kept in the result beside their rectangles.
Pair MakePair(const Eye& look, Rgb skin = {226, 184, 156}, int width = 180, int height = 90) {
  Pair p;
  p.c.image = Canvas(width, height, skin, look.seed * 17 + 3);
  for (int i = 0; i < 2; ++i) {
    p.eyes[i] = look;
    p.eyes[i].At(Px(width * (1 + 2 * i) / 4), Px(height / 2) + i * 6);
    p.eyes[i].seed = look.seed + i;
    if (i == 1) p.eyes[i].r = look.r * 19 / 20;
    DrawEye(p.c.image, p.eyes[i]);
    p.c.areas.push_back(Around(p.eyes[i]));
  }
  return p;
}

// --- Faces ------------------------------------------------------------------------------------

struct Face {
  // The centre of the head and the point the whole face turns about. Features are placed in face
  // units from here, x to the right and y down.
  int cx = 160, cy = 120;  // pixels
  int unit = 256;          // 1/256 pixel per face unit; a head is 180 units wide
  Turn turn = kUpright;
  Rgb skin{226, 182, 152};
  Eye eye;               // its colours and kind; place and size come from the face
  int pupilTenths = 45;  // pupil radius in tenths of a unit
  bool lips = true;
  Rgb lipColour{196, 48, 66};
  bool nostrils = true;
  Rgb shirt{238, 238, 232};
  bool print = false;  // a red disc on the shirt, the size of a pupil
};

// Draws the face and returns the rectangles around its pupils.
std::vector<EyeRect> DrawFace(QImage& image, const Face& f) {
  // Face units to sixteenths of a pixel, turned about the head's centre.
  const auto at = [&f](int ux, int uy, int& x, int& y) {
    // A unit of 256 makes one face unit one pixel, so dividing by 16 leaves sixteenths. With the
    // defaults the right eye at (35, -15) becomes an offset of 560 and -240, which is pixel (195,
    // 105).
    const int64_t ox = static_cast<int64_t>(ux) * f.unit / 16, oy = static_cast<int64_t>(uy) * f.unit / 16;
    x = Px(f.cx) + static_cast<int>((ox * f.turn.c - oy * f.turn.s) >> 14);
    y = Px(f.cy) + static_cast<int>((ox * f.turn.s + oy * f.turn.c) >> 14);
  };
  const auto len = [&f](int units) { return units * f.unit / 16; };
  int x, y;
  // The shoulders come first so that the head covers their upper part.
  at(0, 165, x, y);
  FillEllipse(image, x, y, len(150), len(62), f.turn, f.shirt);
  at(0, 0, x, y);
  FillEllipse(image, x, y, len(90), len(105), f.turn, f.skin);
  if (f.print) {
    at(70, 138, x, y);
    FillDisc(image, x, y, len(6), {205, 35, 45});
  }
  std::vector<EyeRect> rects;
  for (int side = -1; side <= 1; side += 2) {
    at(35 * side, -40, x, y);
    FillEllipse(image, x, y, len(17), len(3), f.turn, Mix(f.skin, {60, 40, 30}, 170));  // brow
    // Works on a copy, so f.eye keeps its values for the other side. Place, pupil radius, iris
    // radius, turn and seed set by the caller in f.eye are replaced or adjusted below.
    Eye e = f.eye;
    at(35 * side, -15, e.cx, e.cy);
    // Tenths of a unit to sixteenths of a pixel: unit / 16 for the scale and another 10 for the
    // tenths. 45 at unit 256 gives 72, a radius of 4.5 pixels.
    e.r = f.pupilTenths * f.unit / 160;
    e.irisR = len(8) + len(1) / 2;
    e.turn = f.turn;
    e.seed = f.eye.seed + (side > 0 ? 1 : 0);
    // The catch-light grows with the pupil but never falls below 1.25 pixels. Zero is left alone,
    // as it means there is none.
    if (e.glintR > 0) e.glintR = std::max(Px(1) + 4, e.r / 4);
    DrawEye(image, e);
    rects.push_back(Around(e));
    if (f.nostrils) {
      at(8 * side, 32, x, y);
      FillEllipse(image, x, y, len(4), len(3), f.turn, Mix(f.skin, {70, 30, 28}, 150));
    }
  }
  if (f.lips) {
    at(0, 58, x, y);
    FillEllipse(image, x, y, len(26), len(8), f.turn, f.lipColour);
  }
  return rects;
}

// Sets the face before a dark, bluish wall with a slightly coarser grain than skin. The face's own
// cx and cy must suit the picture size, as nothing is centred here.
CorpusCase FaceScene(const Face& f, int width = 320, int height = 260, Rgb room = {55, 62, 80}) {
  CorpusCase c;
  c.image = Canvas(width, height, room, f.eye.seed * 13 + 5, 4);
  c.areas = DrawFace(c.image, f);
  return c;
}

// An upright face with default features; the pupil may be any colour, a natural one included.
Face RedFace(Rgb pupil = {205, 35, 45}, Kind kind = Kind::Flat) {
  Face f;
  f.eye.Pupil(pupil, kind);
  return f;
}

// --- Turns of whole pictures ------------------------------------------------------------------

// Turns the picture by quarter turns clockwise, pixel for pixel, and its rectangles with it.
void TurnQuarters(CorpusCase& c, int quarters) {
  for (int q = 0; q < quarters; ++q) {
    const QImage& src = c.image;
    const int w = src.width(), h = src.height();
    QImage out(h, w, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
      // Pixel (x, y) goes to column h - 1 - y of row x, which is a clockwise quarter turn; whole
      // pixels move, so alpha goes along.
      for (int x = 0; x < w; ++x) Row(out, x)[h - 1 - y] = row[x];
    }
    // The old bottom edge becomes the new left one. In a picture 90 high, {30, 20, 10, 16} becomes
    // {54, 30, 16, 10}, and its old top left pixel (30, 20) is now the top right one, (69, 30).
    for (EyeRect& r : c.areas) r = {h - r.Y - r.Height, r.X, r.Height, r.Width};
    // `src` refers to c.image, so this assignment must come after the last read through it.
    c.image = out;
  }
}

// Gives alpha 100..255 in a repeating diagonal pattern, so no pixel is fully transparent: (60, 10)
// gets 100 + 190 % 156 = 134. Colours are kept, as the format is not premultiplied.
void SetAlphaRamp(QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    uint32_t* row = Row(image, y);
    for (int x = 0; x < image.width(); ++x) {
      const uint32_t p = row[x];
      row[x] = qRgba(qRed(p), qGreen(p), qBlue(p), 100 + (x * 3 + y) % 156);
    }
  }
}

// --- The table --------------------------------------------------------------------------------

constexpr Rgb kRed{205, 35, 45};
// The same colour as the default iris of Eye, so an eye without a call to Iris() is brown.
constexpr Rgb kBrown{92, 70, 52};
constexpr Rgb kHazel{128, 104, 58};
constexpr Rgb kBlue{84, 120, 168};
constexpr Rgb kGrey{118, 124, 128};
constexpr Rgb kViolet{112, 84, 150};
constexpr Rgb kGreen{86, 120, 78};
constexpr Rgb kNaturalPupil{24, 20, 20};

Eye Look(Rgb pupil = kRed, int radius = Px(7)) {
  Eye e;
  e.Pupil(pupil).Radius(radius);
  return e;
}

using Builder = std::function<CorpusCase()>;

// The order of the entries is the order CorpusNames reports. Names must be unique, because the
// lookup stops at the first match. Builders run long after this function has returned, so their
// lambdas must capture by value.
std::vector<std::pair<std::string, Builder>> Table() {
  std::vector<std::pair<std::string, Builder>> t;
  const auto add = [&t](std::string name, Builder b) { t.emplace_back(std::move(name), std::move(b)); };

  // Pupil colours: a single eye, a catch-light up and left, the usual rectangle.
  const std::pair<const char*, Rgb> colours[] = {{"red", kRed},
                                                 {"scarlet", {236, 28, 24}},
                                                 {"pink", {230, 122, 148}},
                                                 {"orange", {232, 112, 52}},
                                                 {"dark_red", {122, 22, 28}},
                                                 {"dim_magenta", {132, 40, 88}},
                                                 {"washed_out", {234, 168, 164}},
                                                 {"purple_red", {170, 40, 110}}};
  for (const auto& [name, colour] : colours) {
    // A structured binding cannot be captured by a lambda before C++20, so the colour is copied
    // into a plain variable first.
    const Rgb c = colour;
    add(std::string("colour.") + name, [c] { return Patch(Look(c)); });
  }

  // Sizes, from a group photograph's pupil to a close-up.
  const std::pair<const char*, int> sizes[] = {{"r2", Px(2)},   {"r3", Px(3)},   {"r4_5", Px(4) + 8},
                                               {"r10", Px(10)}, {"r16", Px(16)}, {"r24", Px(24)}};
  for (const auto& [name, radius] : sizes) {
    const int r = radius;
    add(std::string("size.") + name, [r] {
      // The patch grows with the pupil so that the eye and its frame fit: 9 radii high and 12
      // wide. A radius of 16 pixels gives 192 x 144, and small pupils get at least 80 x 60.
      const int side = std::max(60, 9 * r / kQ);
      return Patch(Look(kRed, r), {228, 186, 160}, std::min(400, side * 4 / 3), std::min(300, side));
    });
  }

  // Catch-lights: none, in the middle, at the pupil's edge, off the pupil, two, a large one.
  add("glint.none", [] { return Patch(Look().NoGlint()); });
  add("glint.centre", [] { return Patch(Look().Glint(Px(2), 0, 0)); });
  add("glint.upper_left", [] { return Patch(Look().Glint(Px(1) + 8, -1, -1)); });
  add("glint.on_edge", [] { return Patch(Look().Glint(Px(1) + 8, 3, -1)); });
  add("glint.off_pupil", [] { return Patch(Look().Glint(Px(2), -5, -4)); });
  add("glint.large", [] { return Patch(Look(kRed, Px(9)).Glint(Px(4), -1, -1)); });
  add("glint.two", [] {
    CorpusCase c = Patch(Look());
    // The coordinates repeat the centre of the default 120 x 90 patch, (60, 45), and must follow
    // if that size changes. The second light sits 3 pixels right and 2 down.
    FillDisc(c.image, Px(60) + Px(3), Px(45) + Px(2), Px(1), {248, 246, 244});
    return c;
  });

  // Glows, rings and crescents.
  add("kind.glow", [] { return Patch(Look(kRed, Px(8)).Pupil(kRed, Kind::Glow).NoGlint()); });
  add("kind.glow_glint", [] { return Patch(Look(kRed, Px(8)).Pupil(kRed, Kind::Glow).Glint(Px(2), 1, -1)); });
  add("kind.glow_blurred", [] {
    CorpusCase c = Patch(Look(kRed, Px(8)).Pupil({220, 60, 50}, Kind::Glow));
    Blur(c.image, 2);
    return c;
  });
  add("kind.glow_pink", [] { return Patch(Look(kRed, Px(10)).Pupil({232, 130, 150}, Kind::Glow)); });
  add("kind.ring", [] { return Patch(Look(kRed, Px(8)).Pupil(kRed, Kind::Ring).NoGlint()); });
  add("kind.ring_glint", [] { return Patch(Look(kRed, Px(9)).Pupil({200, 50, 60}, Kind::Ring)); });
  add("kind.crescent", [] { return Patch(Look(kRed, Px(8)).Pupil(kRed, Kind::Crescent)); });
  add("kind.crescent_blurred", [] {
    CorpusCase c = Patch(Look(kRed, Px(10)).Pupil({190, 45, 50}, Kind::Crescent).NoGlint());
    Blur(c.image, 1);
    return c;
  });

  // Focus and grain.
  for (int passes = 1; passes <= 3; ++passes)
    add("blur." + std::to_string(passes), [passes] {
      CorpusCase c = Patch(Look(kRed, Px(6)));
      Blur(c.image, passes);
      return c;
    });
  add("noise.luma6", [] {
    CorpusCase c = Patch(Look());
    AddNoise(c.image, 101, 6, false);
    return c;
  });
  add("noise.chroma14", [] {
    CorpusCase c = Patch(Look());
    AddNoise(c.image, 102, 14, true);
    return c;
  });
  add("noise.blurred", [] {
    CorpusCase c = Patch(Look({210, 70, 80}, Px(6)));
    Blur(c.image, 1);
    // Noise goes on after the blur, so the grain stays sharp over soft edges; the other way round
    // the blur would smooth it away.
    AddNoise(c.image, 103, 8, true);
    return c;
  });
  add("noise.tiny_dim", [] {
    CorpusCase c = Patch(Look({140, 40, 90}, Px(3)), {214, 170, 146}, 80, 60, 35);
    Blur(c.image, 1);
    AddNoise(c.image, 104, 5, true);
    return c;
  });

  // Normal eyes, which must stay as they are, and red pupils in the same irises.
  const std::pair<const char*, Rgb> irises[] = {{"brown", kBrown}, {"hazel", kHazel},   {"blue", kBlue},
                                                {"grey", kGrey},   {"violet", kViolet}, {"green", kGreen}};
  for (const auto& [name, colour] : irises) {
    // Copied for the capture, as above. The test below knows brown by its red component, 92, which
    // no other iris in the list has; a new colour sharing it would get no red_in case.
    const Rgb iris = colour;
    add(std::string("normal.") + name, [iris] { return Patch(Look(kNaturalPupil).Iris(iris)); });
    // A red pupil in a brown iris is colour.red already.
    if (iris.r != kBrown.r) add(std::string("red_in.") + name, [iris] { return Patch(Look().Iris(iris)); });
  }
  add("normal.dark_iris_noisy", [] {
    CorpusCase c = Patch(Look({40, 30, 28}).Iris({60, 40, 32}));
    AddNoise(c.image, 105, 10, true);
    return c;
  });

  // Skin tones.
  add("skin.pale", [] { return Patch(Look(), {242, 214, 200}); });
  add("skin.medium", [] { return Patch(Look(), {196, 146, 112}); });
  add("skin.dark", [] { return Patch(Look({196, 40, 44}), {110, 74, 56}); });
  add("skin.sunburnt_loose", [] { return Patch(Look(), {222, 140, 120}, 140, 100, 60); });

  // Rectangles: tight, loose, off-centre, cut by the frame, overlapping, repeated, degenerate.
  add("rect.tight", [] { return Patch(Look(), {228, 186, 160}, 120, 90, 13); });
  // Seven radii each way make a rectangle 99 pixels square, which would not fit the default patch
  // of 90 rows, so the patch is larger.
  add("rect.loose", [] { return Patch(Look(), {228, 186, 160}, 160, 120, 70); });
  add("rect.off_centre", [] {
    CorpusCase c = Patch(Look());
    c.areas[0].X += 8;
    c.areas[0].Y -= 5;
    return c;
  });
  add("rect.skin_only", [] {
    CorpusCase c = Patch(Look());
    // Covers columns and rows 2 to 25, clear of the white of the eye, whose left end is near
    // column 31.
    c.areas = {{2, 2, 24, 24}};
    return c;
  });
  add("rect.overlapping", [] {
    CorpusCase c = Patch(Look(kRed, Px(8)));
    // The pupil spans columns 52 to 68. The rectangles cover 44..61 and 55..74, so each cuts it
    // and neither holds it whole.
    c.areas = {{44, 34, 18, 24}, {55, 32, 20, 26}};
    return c;
  });
  add("rect.same_twice", [] {
    CorpusCase c = Patch(Look());
    c.areas.push_back(c.areas[0]);
    return c;
  });
  add("rect.degenerate", [] {
    CorpusCase c = Patch(Look());
    // In turn: no width, no height, a negative width, wholly outside the picture, and the usual
    // frame. The last is copied into the list before the assignment replaces the vector.
    c.areas = {{50, 40, 0, 10}, {50, 40, 10, 0}, {40, 30, -5, 20}, {-50, -50, 20, 20}, c.areas[0]};
    return c;
  });
  add("rect.past_the_edges", [] {
    CorpusCase c;
    c.image = Canvas(90, 70, {228, 186, 160}, 77);
    // Both pupils are cut by the frame: this one by the left edge, the other by the right and
    // bottom. The third rectangle covers the whole picture and far more.
    Eye a = Look().At(Px(4), Px(35));
    Eye b = Look({215, 50, 60}).At(Px(86), Px(66));
    DrawEye(c.image, a);
    DrawEye(c.image, b);
    c.areas = {Around(a), Around(b), {-1000, -1000, 3000, 3000}};
    return c;
  });
  add("rect.two_eyes_order", [] {
    Pair p = MakePair(Look({220, 60, 70}));
    std::swap(p.c.areas[0], p.c.areas[1]);
    return p.c;
  });

  // Red things that are no pupil, framed or beside a framed eye.
  add("other.red_mouth", [] {
    CorpusCase c = Patch(Look(kNaturalPupil), {226, 182, 152}, 160, 120);
    // The mouth spans columns 54..106 and rows 92..108, inside the second rectangle; the first
    // frames the natural eye above it.
    FillEllipse(c.image, Px(80), Px(100), Px(26), Px(8), kUpright, {196, 48, 66});
    c.areas.push_back({48, 86, 64, 28});
    return c;
  });
  add("other.nostrils", [] {
    CorpusCase c;
    c.image = Canvas(120, 80, {226, 182, 152}, 78);
    FillEllipse(c.image, Px(48), Px(40), Px(6), Px(4), kUpright, {150, 80, 70});
    FillEllipse(c.image, Px(72), Px(40), Px(6), Px(4), kUpright, {150, 80, 70});
    // Each rectangle is centred on its nostril, and the two share column 60.
    c.areas = {{36, 28, 25, 25}, {60, 28, 25, 25}};
    return c;
  });
  add("other.red_clothing_beside", [] {
    CorpusCase c = Patch(Look(), {226, 182, 152}, 140, 90);
    // The red starts at column 86, just beyond the iris, which ends at 84, and covers part of the
    // white. The frame ran to column 91; widened by 14 it runs to 105 and takes in twenty red
    // columns.
    for (int y = 0; y < 90; ++y)
      for (int x = 86; x < 140; ++x) Row(c.image, y)[x] = qRgb(200, 30 + (x + y) % 7, 40);
    c.areas[0].Width += 14;  // the rectangle takes in some of the red shirt
    return c;
  });
  add("other.red_lid_shadow", [] {
    CorpusCase c = Patch(Look(kNaturalPupil), {220, 170, 150});
    // Lies across the upper rim of the iris, above the pupil but inside the eye's frame.
    FillEllipse(c.image, Px(60), Px(31), Px(24), Px(3), kUpright, {120, 40, 40});
    return c;
  });
  add("other.red_disc_on_black", [] {
    CorpusCase c;
    c.image = Canvas(100, 70, {20, 20, 24}, 79);
    FillDisc(c.image, Px(50), Px(35), Px(5), {210, 30, 40});
    c.areas = {{35, 20, 31, 31}};
    return c;
  });

  // Pairs on a patch, the picture turned.
  for (int q = 0; q < 4; ++q)
    add("pair.turn" + std::to_string(q * 90), [q] {
      Pair p = MakePair(Look(kRed, Px(6)));
      TurnQuarters(p.c, q);
      return p.c;
    });
  add("pair.turn27", [] {
    CorpusCase c;
    c.image = Canvas(200, 150, {226, 184, 156}, 80);
    for (int i = 0; i < 2; ++i) {
      Eye e = Look(kRed, Px(6));
      const int off = (i == 0 ? -45 : 45);
      // The turn is scaled by 2^14, so dividing by 1024 leaves sixteenths: 45 pixels become 641
      // across and 326 down, about 40 and 20 pixels.
      e.At(Px(100) + off * kTurn27.c / 1024, Px(75) + off * kTurn27.s / 1024);
      e.turn = kTurn27;
      e.seed = 20 + i;
      DrawEye(c.image, e);
      c.areas.push_back(Around(e));
    }
    return c;
  });

  // Whole faces, for the search above all.
  add("face.red", [] { return FaceScene(RedFace()); });
  add("face.natural", [] { return FaceScene(RedFace(kNaturalPupil)); });
  add("face.grey_pupils", [] { return FaceScene(RedFace({70, 70, 72})); });
  add("face.pink", [] { return FaceScene(RedFace({225, 120, 140})); });
  add("face.dim_magenta", [] { return FaceScene(RedFace({120, 40, 80})); });
  add("face.pale_orange", [] { return FaceScene(RedFace({235, 120, 80})); });
  add("face.glow", [] {
    Face f = RedFace(kRed, Kind::Glow);
    f.pupilTenths = 60;
    return FaceScene(f);
  });
  add("face.blue_eyes", [] {
    Face f = RedFace();
    f.eye.Iris(kBlue);
    return FaceScene(f);
  });
  add("face.red_shirt_print", [] {
    Face f = RedFace(kNaturalPupil);
    f.print = true;
    return FaceScene(f);
  });
  add("face.red_shirt", [] {
    Face f = RedFace();
    f.shirt = {196, 30, 40};
    f.print = false;
    return FaceScene(f);
  });
  add("face.no_lips_no_nose", [] {
    Face f = RedFace();
    f.lips = false;
    f.nostrils = false;
    return FaceScene(f);
  });
  add("face.close_up", [] {
    Face f = RedFace({215, 40, 40});
    // Two pixels per unit make the head 360 wide and 420 high, so crown and chin are cut off while
    // eyes and mouth stay in the picture.
    f.unit = 512;
    f.cx = 200;
    f.cy = 150;
    return FaceScene(f, 400, 300);
  });
  add("face.blur_noise", [] {
    CorpusCase c = FaceScene(RedFace({210, 50, 60}));
    Blur(c.image, 1);
    AddNoise(c.image, 106, 7, true);
    return c;
  });
  add("face.dark_skin", [] {
    Face f = RedFace({190, 40, 46});
    f.skin = {112, 76, 58};
    return FaceScene(f);
  });
  for (int q = 1; q < 4; ++q)
    add("face.turn" + std::to_string(q * 90), [q] {
      CorpusCase c = FaceScene(RedFace());
      TurnQuarters(c, q);
      return c;
    });
  add("face.turn27", [] {
    Face f = RedFace();
    f.turn = kTurn27;
    f.cy = 130;
    return FaceScene(f, 320, 280);
  });
  add("face.turn_minus20", [] {
    Face f = RedFace({220, 60, 70});
    f.turn = kTurnM20;
    f.cy = 130;
    return FaceScene(f, 320, 280);
  });
  add("face.turn90_drawn", [] {
    // Here the face itself is drawn turned, on an upright background with its own grain;
    // face.turn90 turns the finished pixels instead.
    Face f = RedFace({200, 45, 55});
    f.turn = kTurn90;
    f.cx = 130;
    f.cy = 160;
    return FaceScene(f, 280, 320);
  });
  add("group.small", [] {
    CorpusCase c;
    c.image = Canvas(400, 240, {70, 78, 90}, 81, 4);
    const Rgb pupils[3] = {{190, 40, 50}, kNaturalPupil, {220, 90, 110}};
    for (int i = 0; i < 3; ++i) {
      Face f = RedFace(pupils[i]);
      f.unit = 140;
      f.cx = 70 + 130 * i;
      f.cy = 90 + 20 * (i % 2);
      // DrawFace adds 1 to the seed for the right eye, so steps of two give all six eyes different
      // grain.
      f.eye.seed = 30 + 2 * i;
      for (const EyeRect& r : DrawFace(c.image, f)) c.areas.push_back(r);
    }
    return c;
  });
  add("group.tiny", [] {
    CorpusCase c;
    c.image = Canvas(400, 200, {90, 84, 76}, 82, 4);
    for (int i = 0; i < 6; ++i) {
      Face f = RedFace({195, 45, 50});
      f.unit = 90;
      f.cx = 36 + 66 * i;
      f.cy = 70 + 50 * (i % 2);
      f.eye.seed = 40 + 2 * i;
      // The pupils grow from face to face, from 28 to 39 sixteenths, roughly 1.75 to 2.4 pixels.
      f.pupilTenths = 50 + 4 * i;
      for (const EyeRect& r : DrawFace(c.image, f)) c.areas.push_back(r);
    }
    return c;
  });

  // Photograph-like scenes.
  add("photo.plain", [] {
    CorpusCase c;
    c.image = PhotoCanvas(400, 300, 90);
    // No eye is drawn in this scene; the rectangle frames only background.
    c.areas = {{180, 130, 40, 40}};
    return c;
  });
  add("photo.face", [] {
    CorpusCase c;
    c.image = PhotoCanvas(400, 300, 91);
    Face f = RedFace({210, 40, 50});
    f.cx = 220;
    f.cy = 130;
    f.unit = 220;
    c.areas = DrawFace(c.image, f);
    return c;
  });
  add("photo.red_objects", [] {
    CorpusCase c;
    c.image = PhotoCanvas(360, 240, 92);
    const int xs[4] = {60, 110, 250, 300};
    for (int i = 0; i < 4; ++i) FillDisc(c.image, Px(xs[i]), Px(80 + 30 * (i % 2)), Px(5 + i), {205, 35, 45});
    // Frames the first and third discs, at (60, 80) and (250, 80); the two at row 110 stay outside
    // the rectangles.
    c.areas = {{40, 60, 40, 40}, {230, 60, 40, 40}};
    return c;
  });
  add("photo.face_noisy_turned", [] {
    CorpusCase c;
    c.image = PhotoCanvas(300, 300, 93);
    Face f = RedFace({225, 70, 80}, Kind::Glow);
    f.cx = 150;
    f.cy = 140;
    f.unit = 200;
    f.turn = kTurnM20;
    c.areas = DrawFace(c.image, f);
    // Noise runs row by row, so adding it after the turn instead would give other pixels.
    AddNoise(c.image, 107, 6, true);
    TurnQuarters(c, 1);
    return c;
  });

  // Many large, blurred and grainy pupils in one picture: their soft rims and grain put many
  // pixels next to a rounding step, so that a change in the order or the rounding of the
  // module's arithmetic shows here, as it does on real photographs.
  for (int seed = 1; seed <= 8; ++seed)
    add("grain.grid" + std::to_string(seed), [seed] {
      CorpusCase c;
      c.image = Canvas(400, 300, {220, 172, 146}, 200 + seed, 6);
      SplitMix64 rng(300 + seed);
      const Rgb pupils[4] = {kRed, {230, 120, 140}, {150, 36, 70}, {228, 100, 60}};
      const Rgb irises[4] = {kBrown, kBlue, kHazel, kGrey};
      const Kind kinds[4] = {Kind::Flat, Kind::Glow, Kind::Ring, Kind::Flat};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
          Eye e = Look(pupils[rng.Range(0, 3)], Px(8) + rng.Range(0, Px(9)));
          e.Pupil(e.pupil, kinds[rng.Range(0, 3)]).Iris(irises[rng.Range(0, 3)]);
          // A fixed rim of 5 pixels instead of the doubled radius keeps the largest iris at 22
          // pixels, well inside its 100-pixel cell.
          e.irisR = e.r + Px(5);
          e.sclera = false;
          if (rng.Range(0, 2) == 0) e.NoGlint();
          e.At(Px(50 + 100 * i) + rng.Range(-Px(4), Px(4)), Px(50 + 100 * j) + rng.Range(-Px(4), Px(4)));
          // 4 * j + i stays below 16, so no two eyes of the eight pictures share a seed.
          e.seed = 400 + 16 * seed + 4 * j + i;
          DrawEye(c.image, e);
          // A pupil of 17 pixels gets a frame 103 wide, so frames of neighbours may overlap or
          // pass the picture's edge.
          c.areas.push_back(Around(e, 30));
        }
      // Odd seeds are blurred twice and even ones once, while the noise below rises from 7 to 28
      // with the seed.
      Blur(c.image, 1 + seed % 2);
      AddNoise(c.image, 500 + seed, 4 + 3 * seed, true);
      return c;
    });

  // Alpha, which must never change, and an animal's large eye-shine.
  add("alpha.ramp", [] {
    Pair p = MakePair(Look().Glint(Px(1) + 8, -1, -1), {230, 190, 170}, 120, 60);
    SetAlphaRamp(p.c.image);
    return p.c;
  });
  add("pet.eye_shine", [] {
    CorpusCase c;
    c.image = Canvas(240, 140, {60, 48, 40}, 83, 8);
    for (int i = 0; i < 2; ++i) {
      Eye e = Look({226, 70, 50}, Px(18)).Pupil({226, 70, 50}, Kind::Glow).Iris({150, 120, 40});
      e.sclera = false;
      e.At(Px(70 + 100 * i), Px(70));
      e.irisR = Px(26);
      e.seed = 50 + i;
      DrawEye(c.image, e);
      // Two radii each way give frames 73 pixels square. The usual three would give 109, and the
      // eyes are only 100 apart, so the frames would overlap.
      c.areas.push_back(Around(e, 20));
    }
    return c;
  });
  return t;
}

// Built on the first call and kept for the rest of the run. It holds names and builders, not
// pictures, so it costs little memory.
const std::vector<std::pair<std::string, Builder>>& Cases() {
  static const std::vector<std::pair<std::string, Builder>> cases = Table();
  return cases;
}

}  // namespace

const std::vector<std::string>& CorpusNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    for (const auto& c : Cases()) n.push_back(c.first);
    return n;
  }();
  return names;
}

// Draws the picture anew on each call, so a caller may change its copy freely. The name must match
// exactly; an unknown one gives an empty case instead of an error, so a caller should check for
// that.
CorpusCase MakeCorpusCase(const std::string& name) {
  for (const auto& [n, build] : Cases())
    if (n == name) {
      CorpusCase c = build();
      c.name = name;
      return c;
    }
  return {};
}

// A 64-bit FNV-1a hash of the size and then the pixels, alpha included. The image must have 32-bit
// pixels, as the rows are read as uint32_t.
uint64_t HashImage(const QImage& argb32) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto eat = [&h](uint32_t v) {
    // Feeds the highest byte first, 0x11223344 as 11, 22, 33, 44, so the result does not depend on
    // the machine's byte order.
    for (int shift = 24; shift >= 0; shift -= 8) {
      h ^= (v >> shift) & 0xffu;
      h *= 0x100000001b3ull;
    }
  };
  // Hashing the size first tells apart pictures with the same pixels in rows of another length,
  // such as 2 x 3 and 3 x 2.
  eat(static_cast<uint32_t>(argb32.width()));
  eat(static_cast<uint32_t>(argb32.height()));
  for (int y = 0; y < argb32.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(argb32.constScanLine(y));
    for (int x = 0; x < argb32.width(); ++x) eat(row[x]);
  }
  return h;
}

}  // namespace redeyecorpus
