#include "platform/JpegPatch.h"

#include <QPoint>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/BackgroundWork.h"
#include "platform/Orientation.h"

// jpeglib.h needs FILE and size_t declared before it.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

namespace {

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// step that called into the library (CTranscoder::Guarded).
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// A warning is damage the decoder papered over (or a table libjpeg would have to guess): such a
// file is not carried on as it is, but encoded in full from the picture the user saw.
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ErrorExit(cinfo);
}

// Between the pixels as the file stores them (width x height) and the picture turned upright by
// orientation `value` (ApplyOrientation's turns).
struct Turn {
  int value, width, height;

  QSize UprightSize() const { return OrientedSize(QSize(width, height), value); }
  QPoint Upright(int x, int y) const {
    switch (value) {
      case 2:
        return {width - 1 - x, y};
      case 3:
        return {width - 1 - x, height - 1 - y};
      case 4:
        return {x, height - 1 - y};
      case 5:
        return {y, x};
      case 6:
        return {height - 1 - y, x};
      case 7:
        return {height - 1 - y, width - 1 - x};
      case 8:
        return {y, width - 1 - x};
      default:
        return {x, y};
    }
  }
  QPoint Stored(int ux, int uy) const {
    switch (value) {
      case 2:
        return {width - 1 - ux, uy};
      case 3:
        return {width - 1 - ux, height - 1 - uy};
      case 4:
        return {ux, height - 1 - uy};
      case 5:
        return {uy, ux};
      case 6:
        return {uy, height - 1 - ux};
      case 7:
        return {width - 1 - uy, height - 1 - ux};
      case 8:
        return {width - 1 - uy, ux};
      default:
        return {ux, uy};
    }
  }
};

// One pass of the fast 8-point DCT (Arai, Agui and Nakajima) over the 8 values at d[0],
// d[step], ...: each output is the true DCT's times 8 * kAanScale[u] (kAanScale[0] * sqrt(8)
// folded in), which the quantiser divides out, as libjpeg's floating-point DCT does.
void AanPass(float* d, int step) {
  const float t0 = d[0] + d[7 * step], t7 = d[0] - d[7 * step];
  const float t1 = d[step] + d[6 * step], t6 = d[step] - d[6 * step];
  const float t2 = d[2 * step] + d[5 * step], t5 = d[2 * step] - d[5 * step];
  const float t3 = d[3 * step] + d[4 * step], t4 = d[3 * step] - d[4 * step];
  float t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
  d[0] = t10 + t11;
  d[4 * step] = t10 - t11;
  const float z1 = (t12 + t13) * 0.707106781f;
  d[2 * step] = t13 + z1;
  d[6 * step] = t13 - z1;
  t10 = t4 + t5;
  t11 = t5 + t6;
  t12 = t6 + t7;
  const float z5 = (t10 - t12) * 0.382683433f;
  const float z2 = 0.541196100f * t10 + z5, z4 = 1.306562965f * t12 + z5, z3 = t11 * 0.707106781f;
  const float z11 = t7 + z3, z13 = t7 - z3;
  d[5 * step] = z13 + z2;
  d[3 * step] = z13 - z2;
  d[step] = z11 + z4;
  d[7 * step] = z11 - z4;
}

// sqrt(2) cos(u pi / 16), 1 for u = 0: how much the fast DCT's output u is scaled.
constexpr std::array<double, 8> kAanScale = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                             1.0, 0.785694958, 0.541196100, 0.275899379};

// Forward DCT of level-shifted samples and quantisation by `quant` (natural order), rounding
// half away from zero as libjpeg's encoder does. `exact`, when given, receives each coefficient
// before rounding (in steps of its quantiser): where one lies near halfway, rounding it the other
// way costs the picture almost nothing.
void EncodeBlock(float (&samples)[64], const UINT16* quant, JCOEF* out, float* exact = nullptr) {
  // What each output of the fast DCT is multiplied by, for the last few tables (a file has two
  // or three): a division for each coefficient would cost more than the transform.
  struct Divisors {
    std::array<UINT16, 64> quant{};
    std::array<float, 64> factor{};
  };
  thread_local std::array<Divisors, 4> divisors{};
  thread_local size_t nextSlot = 0;
  const Divisors* table = nullptr;
  for (const Divisors& d : divisors)
    if (std::equal(d.quant.begin(), d.quant.end(), quant)) table = &d;
  if (!table) {
    Divisors& d = divisors[nextSlot++ % divisors.size()];
    std::copy_n(quant, 64, d.quant.begin());
    for (size_t k = 0; k < 64; ++k)
      d.factor[k] = float(1.0 / (8.0 * kAanScale[k >> 3] * kAanScale[k & 7] * std::max<UINT16>(quant[k], 1)));
    table = &d;
  }
  for (int y = 0; y < 8; ++y) AanPass(samples + y * 8, 1);
  for (int x = 0; x < 8; ++x) AanPass(samples + x, 8);
  for (int k = 0; k < 64; ++k) {
    const float q = samples[k] * table->factor[size_t(k)];
    const int bound = k == 0 ? 2047 : 1023;
    const float magnitude = std::min(std::fabs(q) + 0.5f, float(bound));
    out[k] = JCOEF(q < 0 ? -int(magnitude) : int(magnitude));
    if (exact) exact[k] = q;
  }
}

// The value of component `c` of a pixel, in the file's colour space, as libjpeg's colour
// converter computes it (JFIF's YCbCr in 16-bit fixed point, rounded).
int ComponentValue(J_COLOR_SPACE space, int c, QRgb p) {
  const int r = qRed(p), g = qGreen(p), b = qBlue(p);
  if (space == JCS_RGB) return c == 0 ? r : c == 1 ? g : b;
  constexpr int kHalf = 1 << 15, kOffset = 128 << 16;
  if (c == 0) return (19595 * r + 38470 * g + 7471 * b + kHalf) >> 16;
  if (c == 1) return (-11059 * r - 21709 * g + 32768 * b + kOffset + kHalf - 1) >> 16;
  return (32768 * r - 27439 * g - 5329 * b + kOffset + kHalf - 1) >> 16;
}

// The level-shifted samples of component `c`'s block (blockX, blockY) of a `width` x `height`
// picture as stored: each sample is the mean of the rx x ry pixels it covers (libjpeg's
// downsampling), pixels beyond the picture repeating its edge (libjpeg's padding).
void SampleBlock(const QImage& upright, const Turn& turn, J_COLOR_SPACE space, int c, int blockX, int blockY,
                 int rx, int ry, float (&samples)[64]) {
  const int n = rx * ry;
  const uchar* bits = upright.constBits();
  const qsizetype stride = upright.bytesPerLine();
  for (int j = 0; j < 8; ++j) {
    for (int i = 0; i < 8; ++i) {
      const int px = (blockX * 8 + i) * rx, py = (blockY * 8 + j) * ry;
      int sum = 0;
      for (int dy = 0; dy < ry; ++dy) {
        const int y = std::min(py + dy, turn.height - 1);
        for (int dx = 0; dx < rx; ++dx) {
          const int x = std::min(px + dx, turn.width - 1);
          // Most photographs are stored upright: their pixels are read where they are.
          const QPoint u = turn.value <= 1 ? QPoint(x, y) : turn.Upright(x, y);
          sum += ComponentValue(space, c, reinterpret_cast<const QRgb*>(bits + u.y() * stride)[u.x()]);
        }
      }
      samples[j * 8 + i] = float((sum + n / 2) / n - CENTERJSAMPLE);
    }
  }
}

// The MCUs (in MCU units of mcuW x mcuH stored pixels) that hold a pixel of `changed`.
struct McuMask {
  int cols = 0, rows = 0;
  std::vector<uint8_t> cells, rowsUsed;
  bool At(int mx, int my) const { return cells[size_t(my) * size_t(cols) + size_t(mx)] != 0; }
};

McuMask BuildMask(const Turn& turn, std::span<const QRect> changed, int mcuW, int mcuH) {
  McuMask mask;
  mask.cols = (turn.width + mcuW - 1) / mcuW;
  mask.rows = (turn.height + mcuH - 1) / mcuH;
  mask.cells.assign(size_t(mask.cols) * size_t(mask.rows), 0);
  mask.rowsUsed.assign(size_t(mask.rows), 0);
  const QRect bounds(QPoint(0, 0), turn.UprightSize());
  for (const QRect& area : changed) {
    const QRect r = area.intersected(bounds);
    if (r.isEmpty()) continue;
    const QPoint a = turn.Stored(r.left(), r.top()), b = turn.Stored(r.right(), r.bottom());
    const int x0 = std::min(a.x(), b.x()) / mcuW, x1 = std::max(a.x(), b.x()) / mcuW;
    const int y0 = std::min(a.y(), b.y()) / mcuH, y1 = std::max(a.y(), b.y()) / mcuH;
    for (int my = y0; my <= y1; ++my) {
      mask.rowsUsed[size_t(my)] = 1;
      std::fill_n(mask.cells.begin() + ptrdiff_t(my) * mask.cols + x0, x1 - x0 + 1, uint8_t(1));
    }
  }
  return mask;
}

// The quantisation table of a component, after the header was read.
const UINT16* QuantOf(const jpeg_decompress_struct& info, const jpeg_component_info& comp) {
  if (comp.quant_table) return comp.quant_table->quantval;
  const JQUANT_TBL* table = info.quant_tbl_ptrs[comp.quant_tbl_no];
  return table ? table->quantval : nullptr;
}

// Whether libjpeg's header describes a picture whose blocks we can compute from RGB pixels.
bool CanComputeBlocks(const jpeg_decompress_struct& info) {
  const J_COLOR_SPACE space = info.jpeg_color_space;
  const int n = info.num_components;
  if (info.data_precision != 8) return false;
  if (!((space == JCS_GRAYSCALE && n == 1) || ((space == JCS_YCbCr || space == JCS_RGB) && n == 3)))
    return false;
  for (int c = 0; c < n; ++c) {
    const jpeg_component_info& comp = info.comp_info[c];
    // Only whole ratios of the largest factor are downsampled by libjpeg.
    if (comp.h_samp_factor < 1 || comp.v_samp_factor < 1 || info.max_h_samp_factor % comp.h_samp_factor ||
        info.max_v_samp_factor % comp.v_samp_factor || !QuantOf(info, comp))
      return false;
  }
  return true;
}

// The new coefficients of block (blockX, blockY) of component `c`, from the pixels.
void ComputeBlock(const jpeg_decompress_struct& info, const QImage& upright, const Turn& turn, int c,
                  int blockX, int blockY, JCOEF* out, float* exact = nullptr) {
  const jpeg_component_info& comp = info.comp_info[c];
  const bool single = info.num_components == 1;
  const int rx = single ? 1 : info.max_h_samp_factor / comp.h_samp_factor;
  const int ry = single ? 1 : info.max_v_samp_factor / comp.v_samp_factor;
  float samples[64];
  SampleBlock(upright, turn, info.jpeg_color_space, c, blockX, blockY, rx, ry, samples);
  EncodeBlock(samples, QuantOf(info, comp), out, exact);
}

class CTranscoder {
public:
  CTranscoder() {
    m_src.err = jpeg_std_error(&m_error.pub);
    m_dst.err = &m_error.pub;
    m_error.pub.error_exit = ErrorExit;
    m_error.pub.emit_message = EmitMessage;
  }
  ~CTranscoder() {
    // Both are safe on a structure never created (its memory manager is null).
    jpeg_destroy_compress(&m_dst);
    jpeg_destroy_decompress(&m_src);
    if (m_out != m_initialOut) std::free(m_out);
    std::free(m_initialOut);
  }
  CTranscoder(const CTranscoder&) = delete;
  CTranscoder& operator=(const CTranscoder&) = delete;

  // Reads the whole file's coefficients, keeping every APPn and COM marker.
  bool Read(const QByteArray& bytes) {
    if (bytes.isEmpty() || quint64(bytes.size()) > ULONG_MAX) return false;
    return Guarded([&] {
      jpeg_create_decompress(&m_src);
      jpeg_mem_src(&m_src, reinterpret_cast<const unsigned char*>(bytes.constData()),
                   static_cast<unsigned long>(bytes.size()));
      jpeg_save_markers(&m_src, JPEG_COM, 0xFFFF);
      for (int m = 0; m < 16; ++m) jpeg_save_markers(&m_src, JPEG_APP0 + m, 0xFFFF);
      jpeg_read_header(&m_src, TRUE);
      m_coefficients = jpeg_read_coefficients(&m_src);
    });
  }

  bool CanPatch() const { return m_coefficients && CanComputeBlocks(m_src); }

  // Whether every coefficient is one an 8-bit JPEG can hold: DC within [-1024, 1023], so that
  // the difference of two is coded in 11 bits, and AC within 10 bits. A damaged file can decode
  // to more, which libjpeg's encoder would write as garbage instead of refusing.
  bool InRange() {
    return Guarded([&] {
             for (int c = 0; c < m_src.num_components && m_inRange; ++c) {
               const jpeg_component_info& comp = m_src.comp_info[c];
               for (JDIMENSION row = 0; row < comp.height_in_blocks && m_inRange; ++row) {
                 JBLOCKARRAY blocks = m_src.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&m_src),
                                                                    m_coefficients[c], row, 1, FALSE);
                 for (JDIMENSION x = 0; x < comp.width_in_blocks; ++x) {
                   const JCOEF* block = blocks[0][x];
                   bool ok = block[0] >= -1024 && block[0] <= 1023;
                   for (int k = 1; k < 64; ++k) ok &= block[k] >= -1023 && block[k] <= 1023;
                   m_inRange = m_inRange && ok;
                 }
               }
             }
           }) &&
           m_inRange;
  }

  int Width() const { return int(m_src.image_width); }
  int Height() const { return int(m_src.image_height); }

  // Encodes again, from `upright` turned by `turn`, every block of the MCUs that hold a pixel of
  // `changed` (upright coordinates).
  bool PatchBlocks(const QImage& upright, const Turn& turn, std::span<const QRect> changed) {
    const bool single = m_src.num_components == 1;
    // A single component is written in MCUs of one block each.
    const McuMask mask = BuildMask(turn, changed, single ? 8 : 8 * m_src.max_h_samp_factor,
                                   single ? 8 : 8 * m_src.max_v_samp_factor);
    // No allocation and nothing to destroy from here on: a fatal error jumps out.
    return Guarded([&] {
      for (int my = 0; my < mask.rows; ++my) {
        if (!mask.rowsUsed[size_t(my)]) continue;
        for (int c = 0; c < m_src.num_components; ++c) {
          const jpeg_component_info& comp = m_src.comp_info[c];
          const int hc = single ? 1 : comp.h_samp_factor, vc = single ? 1 : comp.v_samp_factor;
          JBLOCKARRAY blocks =
              m_src.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&m_src), m_coefficients[c],
                                            JDIMENSION(my * vc), JDIMENSION(vc), TRUE);
          for (int mx = 0; mx < mask.cols; ++mx) {
            if (!mask.At(mx, my)) continue;
            for (int by = 0; by < vc; ++by) {
              const int blockY = my * vc + by;
              if (blockY >= int(comp.height_in_blocks)) continue;
              for (int bx = 0; bx < hc; ++bx) {
                const int blockX = mx * hc + bx;
                if (blockX >= int(comp.width_in_blocks)) continue;
                ComputeBlock(m_src, upright, turn, c, blockX, blockY, blocks[by][blockX]);
              }
            }
          }
        }
      }
    });
  }

  // Writes the coefficients with the original's parameters and, when `keepMarkers`, its markers.
  bool Write(bool keepMarkers) {
    return Guarded([&] {
      jpeg_create_compress(&m_dst);
      m_initialOut = static_cast<unsigned char*>(std::malloc(m_initialSize));
      m_out = m_initialOut;
      m_outSize = m_out ? m_initialSize : 0;
      jpeg_mem_dest(&m_dst, &m_out, &m_outSize);
      jpeg_copy_critical_parameters(&m_src, &m_dst);
      m_dst.restart_interval = m_src.restart_interval;
      m_dst.arith_code = m_src.arith_code;
      // Standard tables (what cameras mostly write): one entropy pass, where optimised ones
      // take two and double the save's time for a few per cent of size.
      m_dst.optimize_coding = FALSE;
      if (m_src.progressive_mode) jpeg_simple_progression(&m_dst);
      // The original's own JFIF and Adobe segments are copied below, in their places; without
      // them libjpeg writes its own where the original had one.
      m_dst.write_JFIF_header = keepMarkers ? FALSE : m_src.saw_JFIF_marker;
      m_dst.write_Adobe_marker = keepMarkers ? FALSE : m_src.saw_Adobe_marker;
      jpeg_write_coefficients(&m_dst, m_coefficients);
      if (keepMarkers)
        for (jpeg_saved_marker_ptr m = m_src.marker_list; m; m = m->next)
          jpeg_write_marker(&m_dst, m->marker, m->data, m->data_length);
      jpeg_finish_compress(&m_dst);
    });
  }

  void ReserveOutput(qsizetype bytes) { m_initialSize = static_cast<unsigned long>(bytes); }
  QByteArray Output() const { return QByteArray(reinterpret_cast<const char*>(m_out), qsizetype(m_outSize)); }

private:
  template <typename Step>
  bool Guarded(Step&& step) {
    if (setjmp(m_error.jump)) return false;
    step();
    return true;
  }

  ErrorManager m_error{};
  jpeg_decompress_struct m_src{};
  jpeg_compress_struct m_dst{};
  jvirt_barray_ptr* m_coefficients = nullptr;
  bool m_inRange = true;
  unsigned long m_initialSize = 65536;
  unsigned char* m_initialOut = nullptr;
  unsigned char* m_out = nullptr;
  unsigned long m_outSize = 0;
};

// --- The fast way for baseline files: the entropy-coded data itself is spliced. The bits of
// every MCU before the first changed one, between changed ones and after the last are copied;
// only the changed MCUs, and the one after each run of them (its DC is coded against theirs),
// are Huffman-coded again, with the file's own tables. Restart intervals without a change are
// copied byte for byte. Nothing but the scan's data changes, so the headers stay as they are.

// Zigzag position -> natural position.
constexpr std::array<uint8_t, 64> kNatural = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// One Huffman table, both ways.
struct Huffman {
  bool valid = false;
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> size{};  // 0: the symbol has no code
  // Decoding: for each length, the largest code (-1: none) and where its symbols start.
  std::array<int32_t, 18> maxCode{};
  std::array<int32_t, 17> offset{};
  std::array<uint8_t, 256> symbols{};
  // Codes of up to kLookBits bits at once: the symbol and the length (0: longer).
  static constexpr int kLookBits = 11;
  std::array<uint16_t, 1 << kLookBits> look{};
  // For reading past AC coefficients: the bits of code and value together, and how far the
  // position moves (255: end of block).
  std::array<uint16_t, 1 << kLookBits> skip{};
  // Reading past AC coefficients one code at a time waits on a table load per code; this takes
  // every whole code-and-value that fits in the next kMultiBits bits at once: the bits they take
  // (bits 0-3), how far they move the position (bits 4-11) and whether the last ends the block
  // (bit 12). 0: the first is longer.
  static constexpr int kMultiBits = 14;
  std::array<uint16_t, 1 << kMultiBits> multi{};

  // `forAc`: the table codes AC coefficients (only those are read past several at a time).
  Huffman(const JHUFF_TBL* table, bool forAc) {
    if (!table) return;
    int k = 0, next = 0;
    for (int length = 1; length <= 16; ++length) {
      offset[size_t(length)] = k - next;
      for (int i = 0; i < table->bits[length]; ++i, ++k, ++next) {
        if (k >= 256) return;
        const uint8_t symbol = table->huffval[k];
        // A symbol given twice would have two codes, of which the coding tables keep one.
        if (size[symbol]) return;
        symbols[size_t(k)] = symbol;
        code[symbol] = uint16_t(next);
        size[symbol] = uint8_t(length);
      }
      maxCode[size_t(length)] = table->bits[length] ? next - 1 : -1;
      if (next > (1 << length)) return;
      next <<= 1;
    }
    maxCode[17] = INT32_MAX;
    for (int symbol = 0; symbol < 256; ++symbol) {
      const int length = size[size_t(symbol)];
      if (length == 0 || length > kLookBits) continue;
      const int first = code[size_t(symbol)] << (kLookBits - length);
      const int run = symbol >> 4, bits = symbol & 15;
      const int advance = bits ? run + 1 : run == 15 ? 16 : 255;
      for (int i = 0; i < (1 << (kLookBits - length)); ++i) {
        look[size_t(first + i)] = uint16_t(symbol | length << 8);
        skip[size_t(first + i)] = uint16_t((length + bits) | advance << 8);
      }
    }
    for (int i = 0; forAc && i < (1 << kMultiBits); ++i) {
      int used = 0, advance = 0;
      bool end = false;
      while (!end && advance < 64) {
        // The next bits as a lookahead index; those past the kMultiBits are zeros, so a code
        // counts only when it and its value lie wholly within.
        const int window = (i << used) & ((1 << kMultiBits) - 1);
        const uint16_t hit = look[size_t(window >> (kMultiBits - kLookBits))];
        const int unit = (hit >> 8) + (hit & 15);
        if (!hit || used + unit > kMultiBits) break;
        used += unit;
        const int symbol = hit & 0xFF, run = symbol >> 4;
        if (symbol & 15)
          advance += run + 1;
        else if (run == 15)
          advance += 16;
        else
          end = true;
      }
      multi[size_t(i)] = uint16_t(used | advance << 4 | int(end) << 12);
    }
    valid = true;
  }
};

// The tables of a file, made once: a save of the same photograph, or of another from the same
// camera, finds them made (their lookahead tables take longer to fill than a few eyes to code).
std::shared_ptr<const Huffman> SharedHuffman(const JHUFF_TBL* table, bool forAc) {
  if (!table) return nullptr;
  std::array<uint8_t, 17 + 256 + 1> key{};
  int symbols = 0;
  for (int length = 1; length <= 16; ++length) {
    key[size_t(length)] = table->bits[length];
    symbols += table->bits[length];
  }
  std::copy_n(table->huffval, std::min(symbols, 256), key.begin() + 17);
  key.back() = forAc;
  // Never destroyed: an index thread may still ask while the program exits.
  static auto& mutex = *new std::mutex;
  static auto& cache =
      *new std::vector<std::pair<std::array<uint8_t, 17 + 256 + 1>, std::shared_ptr<const Huffman>>>;
  {
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < cache.size(); ++i)
      if (cache[i].first == key) {
        std::rotate(cache.begin(), cache.begin() + ptrdiff_t(i), cache.begin() + ptrdiff_t(i) + 1);
        return cache.front().second;
      }
  }
  auto made = std::make_shared<const Huffman>(table, forAc);
  std::lock_guard lock(mutex);
  constexpr size_t kKept = 8;  // a few cameras' tables, luma and chroma, DC and AC
  cache.insert(cache.begin(), {key, made});
  if (cache.size() > kKept) cache.pop_back();
  return made;
}

// A place in the entropy-coded data: the file's byte that holds the bit, times eight, plus the
// bit (0 the highest). A stuffed zero byte never holds one, so that a place found once is a
// place in the file, and the bytes between two places can be copied as they stand.

// The place of the data byte after the one at `at`: past the stuffed zero (and fill bytes) when
// it is an FF.
size_t NextDataByte(const uint8_t* data, size_t size, size_t at) {
  if (data[at] != 0xFF) return at + 1;
  size_t j = at + 1;
  while (j < size && data[j] == 0xFF) ++j;
  return std::min(size, j + 1);
}

// Reads the entropy-coded bits from a place on, taking the stuffed zeros out as it goes; at a
// marker (or the file's end) it gives zeros and says so. Only what is read is touched: a save
// reads the scan around the changes, not all of it.
class CBitReader {
public:
  CBitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint32_t Bits(int n) {
    Fill();
    const uint32_t value = uint32_t(m_acc >> (64 - n));
    Skip(n);
    return value;
  }
  void Skip(int n) {
    m_acc <<= n;
    m_count -= n;
  }
  // The skip entry of `h` for the next bits (0: a code longer than the table).
  uint16_t PeekMulti(const Huffman& h) {
    Fill();
    return h.multi[size_t(m_acc >> (64 - Huffman::kMultiBits))];
  }
  uint16_t PeekSkip(const Huffman& h) {
    Fill();
    return h.skip[size_t(m_acc >> (64 - Huffman::kLookBits))];
  }
  int Decode(const Huffman& h) {
    Fill();
    if (const uint16_t hit = h.look[size_t(m_acc >> (64 - Huffman::kLookBits))]) {
      Skip(hit >> 8);
      return hit & 0xFF;
    }
    const uint32_t peek = uint32_t(m_acc >> 48);
    for (int length = Huffman::kLookBits + 1; length <= 16; ++length) {
      const int32_t code = int32_t(peek >> (16 - length));
      if (code <= h.maxCode[size_t(length)]) {
        const int32_t at = code + h.offset[size_t(length)];
        if (at < 0 || at > 255) break;
        Bits(length);
        return h.symbols[size_t(at)];
      }
    }
    m_bad = true;
    return 0;
  }
  // The place of the next bit.
  uint64_t Position() const {
    const uint64_t read = m_loaded - uint64_t(m_count), byte = read >> 3;
    uint64_t extra = 0;  // stuffed bytes after the next bit's byte, among those taken
    for (uint32_t i = m_markHead; i != m_markTail; ++i)
      if (m_markByte[i & 15] >= byte) extra += m_markExtra[i & 15];
    return (uint64_t(m_next) - (m_loaded >> 3) + byte - extra) * 8 + (read & 7);
  }
  void Seek(uint64_t place) {
    m_next = size_t(place >> 3);
    m_acc = 0;
    m_count = 0;
    m_loaded = 0;
    m_markHead = m_markTail = 0;
    m_atEnd = false;
    Fill();
    Skip(int(place & 7));
  }
  bool Overran() const { return m_bad || (m_atEnd && Position() > uint64_t(m_dataEnd) * 8); }
  // Where the data ended (the first byte of the marker, or its fill bytes), once it has.
  bool AtEnd() const { return m_atEnd; }

private:
  void Fill() {
    if (m_count > 32) return;
    if (!m_atEnd && m_next + 8 <= m_size) {  // as many whole bytes as fit, at once, when none is FF
      uint64_t word;
      std::memcpy(&word, m_data + m_next, 8);
      const uint64_t inverted = ~word;
      if (((inverted - 0x0101010101010101) & ~inverted & 0x8080808080808080) == 0) {
        word = qFromBigEndian(word);
        const int take = (64 - m_count) / 8;
        m_acc |= (word >> (64 - 8 * take)) << (64 - m_count - 8 * take);
        m_next += size_t(take);
        m_count += 8 * take;
        m_loaded += uint64_t(8 * take);
        return;
      }
    }
    // The stuffed bytes of bytes already read past are forgotten.
    const uint64_t byte = (m_loaded - uint64_t(m_count)) >> 3;
    while (m_markHead != m_markTail && m_markByte[m_markHead & 15] < byte) ++m_markHead;
    while (m_count <= 56) {
      uint64_t value = 0;
      if (!m_atEnd && m_next >= m_size) {
        m_atEnd = true;
        m_dataEnd = m_size;
      }
      if (!m_atEnd) {
        value = m_data[m_next];
        if (value == 0xFF) {
          size_t j = m_next + 1;
          while (j < m_size && m_data[j] == 0xFF) ++j;
          if (j < m_size && m_data[j] == 0) {
            m_markByte[m_markTail & 15] = m_loaded >> 3;
            m_markExtra[m_markTail & 15] = uint32_t(j - m_next);
            ++m_markTail;
            m_next = j;
          } else {
            m_atEnd = true;
            m_dataEnd = m_next;
            value = 0;
          }
        }
      }
      ++m_next;  // past the end, the zeros given count as bytes too
      m_acc |= value << (56 - m_count);
      m_count += 8;
      m_loaded += 8;
    }
  }
  const uint8_t* m_data;
  size_t m_size;
  uint64_t m_acc = 0;
  int m_count = 0;
  size_t m_next = 0;
  uint64_t m_loaded = 0;  // bytes taken since the last Seek, times eight
  // The stuffed bytes met among the bytes taken: after the data byte of that number (counted as
  // m_loaded counts), so many bytes were passed over. At most nine bytes are held at once.
  std::array<uint64_t, 16> m_markByte{};
  std::array<uint32_t, 16> m_markExtra{};
  uint32_t m_markHead = 0, m_markTail = 0;
  bool m_atEnd = false, m_bad = false;
  size_t m_dataEnd = 0;
};

// The runs of a patched file as they are written: what is appended to the new bytes, and where
// the original's bytes are taken as they stand.
class CRuns {
public:
  explicit CRuns(const uint8_t* original) : m_original(original) {}
  // The original's `n` bytes at `bytes`, after the new bytes up to `freshEnd`.
  void Original(qsizetype freshEnd, const uint8_t* bytes, size_t n) {
    Close(freshEnd);
    m_runs.push_back({true, qsizetype(bytes - m_original), qsizetype(n)});
  }
  // The new bytes up to `freshEnd` as a run.
  void Close(qsizetype freshEnd) {
    if (freshEnd > m_freshStart) m_runs.push_back({false, m_freshStart, freshEnd - m_freshStart});
    m_freshStart = freshEnd;
  }
  std::vector<JpegPatch::Patched::Run> Take() { return std::move(m_runs); }

private:
  const uint8_t* m_original;
  qsizetype m_freshStart = 0;
  std::vector<JpegPatch::Patched::Run> m_runs;
};

// Writes entropy-coded bits, stuffing a zero after every FF byte.
class CBitWriter {
public:
  // Appends to `out`, which it keeps larger than what was written until Finish; the original's
  // bytes taken as they stand go to `runs` (a few bytes are copied: a run costs more to write).
  CBitWriter(QByteArray& out, CRuns& runs) : m_out(out), m_runs(runs), m_length(out.size()) {}
  void Put(uint32_t value, int n) {  // n <= 32
    if (n == 0) return;
    Room();
    m_acc = (m_acc << n) | (uint64_t(value) & ((uint64_t(1) << n) - 1));
    m_count += n;
    char* data = m_out.data();
    while (m_count >= 8) {
      const char byte = char(m_acc >> (m_count - 8));
      data[m_length++] = byte;
      if (byte == char(0xFF)) data[m_length++] = 0;
      m_count -= 8;
    }
  }
  // The bits written after the last whole byte.
  int Pending() const { return m_count; }
  // Appends the original's entropy-coded bytes as they stand (already stuffed); only on a byte
  // boundary.
  void Raw(const uint8_t* bytes, size_t n) {
    constexpr size_t kRunAtLeast = 4096;
    if (n >= kRunAtLeast) {
      m_runs.Original(m_length, bytes, n);
      return;
    }
    Room(qsizetype(n) + 16);
    std::memcpy(m_out.data() + m_length, bytes, n);
    m_length += qsizetype(n);
  }
  // Fills the last byte with ones, as the end of an interval wants, and gives `out` its length.
  void Finish() {
    if (m_count) Put(0x7F, 8 - m_count);
    m_out.truncate(m_length);
  }
  // The file's bits from place `from` to place `to`, whatever bit of a byte the output is at:
  // shifted and stuffed again, unless in line with them.
  void Copy(const uint8_t* data, size_t size, uint64_t from, uint64_t to) {
    while (from < to) {
      const size_t at = size_t(from >> 3), toByte = size_t(to >> 3);
      if (at == toByte) {
        Put(uint32_t(data[at] >> (8 - int(to & 7))), int(to & 7) - int(from & 7));
        return;
      }
      if (from & 7) {  // the rest of a byte
        Put(data[at], 8 - int(from & 7));
        from = uint64_t(NextDataByte(data, size, at)) * 8;
        continue;
      }
      const auto* ff = static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, toByte - at));
      const size_t stop = ff ? size_t(ff - data) : toByte;
      if (m_count == 0) {
        Raw(data + at, stop - at);
      } else {
        Bytes(data + at, stop - at);
      }
      if (!ff) {
        if (to & 7) Put(uint32_t(data[toByte] >> (8 - int(to & 7))), int(to & 7));
        return;
      }
      Put(0xFF, 8);
      from = uint64_t(NextDataByte(data, size, stop)) * 8;
    }
  }

private:
  // `n` bytes without an FF, at whatever bit: eight at a time, the bits waiting in the
  // accumulator first; stuffing is needed only where an output byte is FF, which is rare.
  void Bytes(const uint8_t* bytes, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      word = qFromBigEndian(word);
      const uint64_t pending = m_acc & ((uint64_t(1) << m_count) - 1);
      const uint64_t outWord = m_count ? pending << (64 - m_count) | word >> m_count : word;
      m_acc = word;
      Room();
      const uint64_t inverted = ~outWord;
      if (((inverted - 0x0101010101010101) & ~inverted & 0x8080808080808080) == 0) {
        const uint64_t big = qToBigEndian(outWord);
        std::memcpy(m_out.data() + m_length, &big, 8);
        m_length += 8;
        continue;
      }
      char* data = m_out.data();
      for (int shift = 56; shift >= 0; shift -= 8) {
        const char byte = char(outWord >> shift);
        data[m_length++] = byte;
        if (byte == char(0xFF)) data[m_length++] = 0;
      }
    }
    for (; i < n; ++i) Put(bytes[i], 8);
  }
  // Room for `n` more bytes (by default eight, each stuffed): up to what was reserved, then
  // twice that. Growing past the reserve only when it must: a larger block would be new memory,
  // which costs more to touch for the first time than the copy into it.
  void Room(qsizetype n = 16) {
    if (m_length + n <= m_out.size()) return;
    const qsizetype need = m_length + n;
    m_out.resize(need <= m_out.capacity() ? m_out.capacity()
                                          : std::max<qsizetype>({need, 2 * m_out.capacity(), 4096}));
  }
  QByteArray& m_out;
  CRuns& m_runs;
  qsizetype m_length;
  uint64_t m_acc = 0;
  int m_count = 0;
};

int Magnitude(int value) { return int(std::bit_width(unsigned(std::abs(value)))); }

// Counts the bits a block would take, for EncodeHuffmanBlock.
struct CBitCounter {
  uint64_t bits = 0;
  void Put(uint32_t, int n) { bits += uint64_t(n); }
};

// How many zero-run codes (sixteen zeros each) fit before a block's end-of-block code: its
// coefficients decode the same with them, and each moves what follows by the code's length.
int ZeroRunRoom(const JCOEF* block, const Huffman& ac) {
  if (!ac.size[0xF0]) return 0;
  int last = 0;  // zigzag position of the last nonzero AC coefficient (0: none)
  for (int k = 63; k > 0; --k)
    if (block[kNatural[size_t(k)]]) {
      last = k;
      break;
    }
  // The runs must leave a zero for the end-of-block code to stand for.
  return last >= 62 ? 0 : (62 - last) / 16;
}

// Huffman-codes one block against the DC predictor `pred`, with `zeroRuns` zero-run codes before
// its end-of-block code (at most ZeroRunRoom); false when a symbol has no code.
template <typename Out>
bool EncodeHuffmanBlock(Out& out, const JCOEF* block, int& pred, const Huffman& dc, const Huffman& ac,
                        int zeroRuns = 0) {
  const int diff = block[0] - pred;
  pred = block[0];
  const int dcBits = Magnitude(diff);
  if (dcBits > 11 || !dc.size[size_t(dcBits)]) return false;
  out.Put(dc.code[size_t(dcBits)], dc.size[size_t(dcBits)]);
  out.Put(uint32_t(diff < 0 ? diff - 1 : diff), dcBits);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int v = block[kNatural[size_t(k)]];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) {
      if (!ac.size[0xF0]) return false;
      out.Put(ac.code[0xF0], ac.size[0xF0]);
    }
    const int bits = Magnitude(v);
    const size_t symbol = size_t((run << 4) | bits);
    if (bits > 10 || !ac.size[symbol]) return false;
    out.Put(ac.code[symbol], ac.size[symbol]);
    out.Put(uint32_t(v < 0 ? v - 1 : v), bits);
    run = 0;
  }
  if (run > 0) {
    for (int i = 0; i < zeroRuns; ++i) out.Put(ac.code[0xF0], ac.size[0xF0]);
    if (!ac.size[0]) return false;
    out.Put(ac.code[0], ac.size[0]);
  }
  return true;
}

// Reads past one block, keeping only its DC in `pred`.
void SkipHuffmanBlock(CBitReader& in, int& pred, const Huffman& dc, const Huffman& ac) {
  const int s = in.Decode(dc) & 15;
  int diff = s ? int(in.Bits(s)) : 0;
  if (s && diff < (1 << (s - 1))) diff -= (1 << s) - 1;
  pred += diff;
  for (int k = 1; k < 64;) {
    // Several codes at once, unless they would run past the block's last coefficient, where the
    // next block's bits begin (then one at a time, as below).
    if (const uint16_t many = in.PeekMulti(ac)) {
      const int advance = (many >> 4) & 0xFF;
      const bool end = many >> 12;
      if (end ? k + advance < 64 : k + advance <= 64) {
        in.Skip(many & 15);
        if (end) break;
        k += advance;
        continue;
      }
    }
    if (const uint16_t entry = in.PeekSkip(ac)) {
      in.Skip(entry & 0xFF);
      if ((entry >> 8) == 255) break;
      k += entry >> 8;
      continue;
    }
    const int rs = in.Decode(ac);
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    in.Skip(size);
    k += run + 1;
  }
}

// Decodes one block's coefficients (natural order) against the DC predictor `pred`.
void DecodeHuffmanBlock(CBitReader& in, JCOEF* block, int& pred, const Huffman& dc, const Huffman& ac) {
  std::fill_n(block, 64, JCOEF(0));
  const int s = in.Decode(dc) & 15;
  int diff = s ? int(in.Bits(s)) : 0;
  if (s && diff < (1 << (s - 1))) diff -= (1 << s) - 1;
  pred += diff;
  block[0] = JCOEF(pred);
  for (int k = 1; k < 64;) {
    const int rs = in.Decode(ac);
    const int run = rs >> 4, size = rs & 15;
    if (size == 0) {
      if (run != 15) break;
      k += 16;
      continue;
    }
    k += run;
    int v = int(in.Bits(size));
    if (v < (1 << (size - 1))) v -= (1 << size) - 1;
    if (k < 64) block[kNatural[size_t(k)]] = JCOEF(v);
    ++k;
  }
}

// From `at`, a data byte, up to the next marker, where `at` is left (its FF, after any fill
// bytes); false when the file ends first.
bool FindEntropyEnd(const uint8_t* data, size_t size, size_t& at) {
  while (at < size) {
    const auto* ff = static_cast<const uint8_t*>(std::memchr(data + at, 0xFF, size - at));
    if (!ff) break;
    at = size_t(ff - data);
    if (at + 1 >= size) return false;
    if (data[at + 1] == 0x00)
      at += 2;
    else if (data[at + 1] == 0xFF)
      ++at;  // fill byte
    else
      return true;
  }
  at = size;
  return false;
}

// What a block coded again does so that the blocks coded with it end at a given bit of a byte:
// zero-run codes before its end-of-block (they decode to the same coefficients), and, in a block
// computed from the pixels, one coefficient that lay near halfway between two steps rounded the
// other way, which changes how many bits its value takes.
struct AlignChoice {
  int zeroRuns = 0;
  int at = -1;  // natural position of the coefficient rounded the other way; -1: none
  JCOEF to = 0;
};

// The choices for blocks coded one after another. Blocks are added as they come, and what the
// zero-run codes can add (mod 8) is carried along, so that asking again costs nothing; only when
// they cannot, the roundings are looked at, the cheapest in squared error that will do.
class CAlignPlan {
public:
  // Blocks coded from predictors `pred`.
  void Start(const std::vector<int>& pred) {
    m_pred = pred;
    m_bits = 0;
    m_sound = true;
    m_reach.assign(1, 1);
    m_blocks.clear();
  }
  // Block number `index` of those held; `computed`: from the pixels, with its coefficients before
  // rounding (in steps of `quant`) beside it, else the file's own.
  void Add(const JCOEF* block, size_t index, bool computed, const UINT16* quant, const Huffman& dc,
           const Huffman& ac, int component) {
    CBitCounter bits;
    m_sound = m_sound && EncodeHuffmanBlock(bits, block, m_pred[size_t(component)], dc, ac);
    m_bits += bits.bits;
    const int room = ZeroRunRoom(block, ac), length = ac.size[0xF0];
    uint8_t reach = 0;
    for (int r = 0; r < 8; ++r)
      if (m_reach.back() >> r & 1)
        for (int j = 0; j <= room; ++j) reach |= uint8_t(1 << ((r + j * length) % 8));
    m_reach.push_back(reach);
    m_blocks.push_back({index, computed, quant, &ac, room});
  }
  // The choices that make the blocks, coded after `pending` bits of a byte, end at bit `target`
  // of one; false when none do. `held` and `exact`: the held blocks and their coefficients before
  // rounding, 64 each.
  bool Solve(int target, int pending, const JCOEF* held, const float* exact,
             std::vector<AlignChoice>& choices) const {
    const size_t count = m_blocks.size();
    const int need = int((uint64_t(target + 16) - uint64_t(pending) - m_bits % 8) % 8);
    if (!m_sound) return false;
    choices.assign(count, {});
    if (m_reach[count] >> need & 1) {  // zero-run codes alone
      for (size_t b = count, r = size_t(need); b > 0; --b) {
        const Block& block = m_blocks[b - 1];
        const int length = block.ac->size[0xF0];
        for (int j = 0; j <= block.room; ++j) {
          const size_t from = (r + 64 - size_t(j * length)) % 8;
          if (m_reach[b - 1] >> from & 1) {
            choices[b - 1].zeroRuns = j;
            r = from;
            break;
          }
        }
      }
      return true;
    }
    return SolveWithRoundings(need, held, exact, choices);
  }

private:
  struct Block {
    size_t index;
    bool computed;
    const UINT16* quant;
    const Huffman* ac;
    int room;
  };
  struct Rounding {
    float cost = std::numeric_limits<float>::infinity();
    int at = -1;
    JCOEF to = 0;
  };

  // For each change of its length (mod 8), the cheapest coefficient of a computed block to round
  // the other way: one that stays nonzero and changes how many bits its value takes (the runs
  // of zeros and the room for zero-run codes stay as they were).
  static std::array<Rounding, 8> Roundings(const Block& block, const JCOEF* coefficients,
                                           const float* exacts) {
    std::array<Rounding, 8> best{};
    if (!block.computed) return best;
    const Huffman& ac = *block.ac;
    int run = 0;
    for (int z = 1; z < 64; ++z) {
      const int k = kNatural[size_t(z)], v = coefficients[k];
      if (v == 0) {
        ++run;
        continue;
      }
      const float exact = exacts[k];
      const int to = v + (exact > float(v) ? 1 : -1);
      const int bits = Magnitude(v), toBits = Magnitude(to);
      const size_t symbol = size_t((run & 15) << 4 | bits), toSymbol = size_t((run & 15) << 4 | toBits);
      run = 0;
      const float off = std::fabs(exact - float(v));
      if (to == 0 || toBits > 10 || bits == toBits || !ac.size[toSymbol] || off > 0.5f) continue;
      const int delta = ac.size[toSymbol] + toBits - ac.size[symbol] - bits;
      const float step = float(block.quant[k]);
      const float cost = step * step * (1 - 2 * off);
      Rounding& slot = best[size_t(((delta % 8) + 8) % 8)];
      if (cost < slot.cost) slot = {cost, k, JCOEF(to)};
    }
    return best;
  }

  bool SolveWithRoundings(int need, const JCOEF* held, const float* exact,
                          std::vector<AlignChoice>& choices) const {
    constexpr float kNone = std::numeric_limits<float>::infinity();
    const size_t count = m_blocks.size();
    struct Step {
      int8_t from = -1, zeroRuns = 0, rounding = -1;
    };
    std::vector<std::array<Step, 8>> steps(count);
    std::vector<std::array<Rounding, 8>> roundings(count);
    std::array<float, 8> cost;
    cost.fill(kNone);
    cost[0] = 0;
    for (size_t b = 0; b < count; ++b) {
      const Block& block = m_blocks[b];
      roundings[b] = Roundings(block, held + block.index * 64, exact + block.index * 64);
      const int length = block.ac->size[0xF0];
      std::array<float, 8> next;
      next.fill(kNone);
      for (int r = 0; r < 8; ++r) {
        if (cost[size_t(r)] == kNone) continue;
        for (int j = 0; j <= block.room; ++j)
          for (int t = -1; t < 8; ++t) {
            const float extra = t < 0 ? 0 : roundings[b][size_t(t)].cost;
            if (extra == kNone) continue;
            const size_t to = size_t((r + j * length + std::max(t, 0)) % 8);
            if (cost[size_t(r)] + extra < next[to]) {
              next[to] = cost[size_t(r)] + extra;
              steps[b][to] = {int8_t(r), int8_t(j), int8_t(t)};
            }
          }
      }
      cost = next;
    }
    if (cost[size_t(need)] == kNone) return false;
    for (size_t b = count, r = size_t(need); b > 0; --b) {
      const Step& step = steps[b - 1][r];
      choices[b - 1].zeroRuns = step.zeroRuns;
      if (step.rounding >= 0) {
        choices[b - 1].at = roundings[b - 1][size_t(step.rounding)].at;
        choices[b - 1].to = roundings[b - 1][size_t(step.rounding)].to;
      }
      r = size_t(step.from);
    }
    return true;
  }

  std::vector<int> m_pred;
  uint64_t m_bits = 0;
  bool m_sound = true;
  // m_reach[b]: bit r set when zero-run codes in blocks 0 to b - 1 can add r bits (mod 8).
  std::vector<uint8_t> m_reach;
  std::vector<Block> m_blocks;
};

// The first MCU at or after `m` and before `last` that holds a change; `last` when none does.
int64_t NextChange(const McuMask& mask, int64_t m, int64_t last) {
  while (m < last) {
    const int my = int(m / mask.cols);
    const int64_t rowEnd = std::min(last, int64_t(my + 1) * mask.cols);
    if (mask.rowsUsed[size_t(my)])
      for (; m < rowEnd; ++m)
        if (mask.At(int(m % mask.cols), my)) return m;
    m = rowEnd;
  }
  return last;
}

class CSplicer {
public:
  CSplicer() {
    m_info.err = jpeg_std_error(&m_error.pub);
    m_error.pub.error_exit = ErrorExit;
    m_error.pub.emit_message = EmitMessage;
  }
  ~CSplicer() { jpeg_destroy_decompress(&m_info); }
  CSplicer(const CSplicer&) = delete;
  CSplicer& operator=(const CSplicer&) = delete;

  // The spliced file's runs (the new bytes into `out`); empty when the file is not one this can
  // splice (the caller transcodes).
  std::vector<JpegPatch::Patched::Run> Run(const QByteArray& file, const QImage& upright, int orientation,
                                           std::span<const QRect> changed, const JpegPatch::ScanIndex* index,
                                           QByteArray& out) {
    if (!Setup(file)) return {};
    const Turn turn{orientation, int(m_info.image_width), int(m_info.image_height)};
    if (upright.size() != turn.UprightSize()) return {};
    const int n = m_n;
    const bool single = n == 1;
    std::vector<const Huffman*> dc, ac;
    std::vector<const UINT16*> quant;
    for (int c = 0; c < n; ++c) {
      dc.push_back(m_dc[size_t(c)].get());
      ac.push_back(m_ac[size_t(c)].get());
      quant.push_back(QuantOf(m_info, m_info.comp_info[c]));
    }
    const McuMask mask = BuildMask(turn, changed, m_mcuW, m_mcuH);
    const int cols = m_cols, rows = m_rows;
    if (cols != mask.cols || rows != mask.rows) return {};
    const int64_t mcus = int64_t(cols) * rows;
    const int64_t perInterval = m_info.restart_interval ? m_info.restart_interval : mcus;
    const auto* data = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t size = size_t(file.size());
    // An index of the scan lets the reading start near each run of changed MCUs, and says where
    // the scan ends.
    if (index &&
        !(perInterval == mcus && index->Describes(file, m_scanStart, mcus) && index->scanEnd + 1 < size &&
          data[index->scanEnd] == 0xFF && data[index->scanEnd + 1] == 0xD9))
      index = nullptr;

    size_t at = m_scanStart;
    CRuns runs(data);
    out.clear();
    // The new bytes are those of the changed MCUs and a few around them, and each restart marker
    // of an interval coded again.
    out.reserve(64 * 1024);
    runs.Original(0, data, m_scanStart);
    // The blocks of MCUs to be coded again, their coefficients before rounding (those computed
    // from the pixels), their components, and what each does to bring the output in line.
    std::vector<JCOEF> held;
    std::vector<float> heldExact;
    std::vector<int> heldComponent;
    std::vector<uint8_t> heldComputed;
    std::vector<AlignChoice> choices;
    CAlignPlan plan;
    const int mcuBlocks = m_mcuBlocks;
    for (int64_t first = 0; first < mcus; first += perInterval) {
      const int64_t last = std::min(mcus, first + perInterval);
      bool touched = false;
      for (int64_t m = first; m < last && !touched;) {
        // A row without a change is passed over whole.
        const int my = int(m / cols);
        const int64_t rowEnd = std::min(last, int64_t(my + 1) * cols);
        if (mask.rowsUsed[size_t(my)])
          for (; m < rowEnd && !touched; ++m) touched = mask.At(int(m % cols), my);
        m = rowEnd;
      }
      // What follows: a restart marker between intervals, the end of the picture after the last.
      const bool lastInterval = last == mcus;
      const int interval = int(first / perInterval);
      const auto markerOk = [&](size_t end) {
        // A restart marker out of turn is damage libjpeg would repair: that file is not carried on.
        return end + 1 < size &&
               (lastInterval ? data[end + 1] == 0xD9 : data[end + 1] == 0xD0 + interval % 8);
      };
      // Where the interval's data ends (at its marker): found by going through its bytes when the
      // scan has restart markers or the interval is copied whole, told by the index otherwise, or
      // else found by the reading.
      const size_t begin = at;
      size_t end = 0;
      bool endKnown = true;
      if (perInterval != mcus || (!touched && !index)) {
        if (!FindEntropyEnd(data, size, at) || !markerOk(at)) return {};
        end = at;
      } else if (index) {
        end = at = index->scanEnd;
      } else {
        endKnown = false;
      }
      if (!touched) {
        runs.Original(out.size(), data + begin, (lastInterval ? end : end + 2) - begin);
        at = lastInterval ? end : end + 2;
        continue;
      }
      // After an interval's last MCU comes only its padding when the decoder took the file without
      // a warning (it counts whole bytes left before a restart marker), but before the end of the
      // scan it may have taken a few more unawares, which it might not take after new bits: the
      // last interval's tail is copied unread only where the index found it bare.
      const bool tailKnown = endKnown && (!lastInterval || (index && index->bareEnd));
      // The interval's last changed MCU: past it, once the output is back in line with the file
      // (at the same bit within a byte), the rest of the interval is the file's bytes as they
      // stand, its padding too, and is neither read nor shifted.
      int64_t lastChange = first;
      for (int64_t m = last - 1; m >= first; --m) {
        const int my = int(m / cols);
        if (!mask.rowsUsed[size_t(my)]) {
          m = std::max(first, int64_t(my) * cols);  // the row's first, less one after the loop's step
          continue;
        }
        if (mask.At(int(m % cols), my)) {
          lastChange = m;
          break;
        }
      }
      CBitReader in(data, size);
      in.Seek(uint64_t(begin) * 8);
      CBitWriter writer(out, runs);
      // The file's bits between two places: its bytes as they stand where the output is in line
      // with them, shifted otherwise.
      const auto copyBits = [&](uint64_t from, uint64_t to) {
        if (from >= to) return;
        if (writer.Pending() != int(from & 7)) {
          writer.Copy(data, size, from, to);
          return;
        }
        const size_t a = size_t(from >> 3), b = size_t(to >> 3);
        if (a == b) {
          writer.Put(uint32_t(data[a] >> (8 - int(to & 7))), int(to & 7) - int(from & 7));
          return;
        }
        size_t whole = a;
        if (from & 7) {
          writer.Put(data[a], 8 - int(from & 7));
          whole = NextDataByte(data, size, a);
        }
        writer.Raw(data + whole, b - whole);
        if (to & 7) writer.Put(uint32_t(data[b] >> (8 - int(to & 7))), int(to & 7));
      };
      std::vector<int> srcPred(size_t(n), 0), dstPred(size_t(n), 0);
      uint64_t copyFrom = uint64_t(begin) * 8;
      bool inStep = true, ended = false;
      // The blocks of the MCUs to code again are held until the next MCU can be copied: then
      // zero-run codes in any of them, or a coefficient of a changed block rounded the other way,
      // bring the output back in line with the file, and what follows is copied as it stands.
      // Where they cannot, the MCUs after are coded again too, their own coefficients, up to this
      // many; past them the rest is copied shifted.
      constexpr int kRealignMcus = 64;
      constexpr size_t kHeldBlocks = 4096;  // held at most: a longer run is coded as it comes
      const auto clearHeld = [&] {
        held.clear();
        heldExact.clear();
        heldComponent.clear();
        heldComputed.clear();
      };
      clearHeld();
      int realign = kRealignMcus;
      // Codes the held blocks, with `choices` when `planned`.
      const auto codeHeld = [&](bool planned) {
        for (size_t i = 0; i < heldComponent.size(); ++i) {
          const size_t c = size_t(heldComponent[i]);
          JCOEF* block = &held[i * 64];
          if (planned && choices[i].at >= 0) block[choices[i].at] = choices[i].to;
          if (!EncodeHuffmanBlock(writer, block, dstPred[c], *dc[c], *ac[c],
                                  planned ? choices[i].zeroRuns : 0))
            return false;
        }
        clearHeld();
        inStep = srcPred == dstPred;
        copyFrom = in.Position();
        return true;
      };
      // The MCU's column and row are counted along rather than divided out for each.
      int mx = int(first % cols), my = int(first / cols);
      int64_t nextChange = -1;  // the first changed MCU at or after the last one looked for
      for (int64_t m = first; m < last; ++m, mx = mx + 1 == cols ? (++my, 0) : mx + 1) {
        if (index && held.empty() && inStep && !mask.At(mx, my)) {
          // What lies before the next changed MCU is copied: the reading goes on from the last
          // place the index knows before it, with the predictors there.
          if (nextChange < m) nextChange = NextChange(mask, m, last);
          const int64_t target = nextChange / JpegPatch::ScanIndex::kStep * JpegPatch::ScanIndex::kStep;
          if (target > m) {
            const JpegPatch::ScanIndex::Entry& entry =
                index->entries[size_t(target / JpegPatch::ScanIndex::kStep)];
            if (entry.bit < in.Position() || entry.bit > uint64_t(end) * 8) return {};
            in.Seek(entry.bit);
            for (int c = 0; c < n; ++c) srcPred[size_t(c)] = dstPred[size_t(c)] = entry.pred[size_t(c)];
            m = target;
            mx = int(m % cols);
            my = int(m / cols);
          }
        }
        const uint64_t start = in.Position();
        const bool change = mask.At(mx, my);
        // An MCU whose bits are copied is only read past; the others are decoded whole.
        const bool copied = !change && inStep && held.empty();
        const size_t firstHeld = held.size() / 64;
        if (!copied) {
          held.resize(held.size() + size_t(mcuBlocks) * 64);
          heldExact.resize(held.size());
          heldComputed.resize(firstHeld + size_t(mcuBlocks), 0);
        }
        int b = 0;
        for (int c = 0; c < n; ++c) {
          const jpeg_component_info& comp = m_info.comp_info[c];
          const int blocksOf = single ? 1 : comp.h_samp_factor * comp.v_samp_factor;
          for (int i = 0; i < blocksOf; ++i, ++b) {
            if (copied) {
              SkipHuffmanBlock(in, srcPred[size_t(c)], *dc[size_t(c)], *ac[size_t(c)]);
            } else {
              DecodeHuffmanBlock(in, &held[(firstHeld + size_t(b)) * 64], srcPred[size_t(c)], *dc[size_t(c)],
                                 *ac[size_t(c)]);
              heldComponent.push_back(c);
            }
          }
        }
        if (in.Overran()) return {};
        if (copied) {  // its bits join the run being copied
          dstPred = srcPred;
          continue;
        }
        if (firstHeld == 0) {
          copyBits(copyFrom, start);
          plan.Start(dstPred);
        }
        if (change) {
          realign = kRealignMcus;
          b = 0;
          for (int c = 0; c < n; ++c) {
            const jpeg_component_info& comp = m_info.comp_info[c];
            const int hc = single ? 1 : comp.h_samp_factor, vc = single ? 1 : comp.v_samp_factor;
            for (int by = 0; by < vc; ++by)
              for (int bx = 0; bx < hc; ++bx, ++b) {
                const int blockX = mx * hc + bx, blockY = my * vc + by;
                // Blocks past the picture's edge (which fill the last MCUs) keep what they had.
                if (blockX < int(comp.width_in_blocks) && blockY < int(comp.height_in_blocks)) {
                  const size_t i = firstHeld + size_t(b);
                  ComputeBlock(m_info, upright, turn, c, blockX, blockY, &held[i * 64], &heldExact[i * 64]);
                  heldComputed[i] = 1;
                }
              }
          }
        }
        for (int i = 0; i < mcuBlocks; ++i) {
          const size_t h = firstHeld + size_t(i), c = size_t(heldComponent[h]);
          plan.Add(&held[h * 64], h, heldComputed[h] != 0, quant[c], *dc[c], *ac[c], int(c));
        }
        // The predictors meet again when each component's last block has the DC the file's has:
        // then the next MCU, unless it changed, could be copied.
        bool predsMeet = true;
        for (int i = 0; i < mcuBlocks; ++i) {
          const size_t h = firstHeld + size_t(i);
          if (i + 1 == mcuBlocks || heldComponent[h + 1] != heldComponent[h])
            predsMeet = predsMeet && held[h * 64] == srcPred[size_t(heldComponent[h])];
        }
        const bool lastOne = m + 1 == last;
        const bool nextChanged =
            !lastOne && mask.At(mx + 1 == cols ? 0 : mx + 1, mx + 1 == cols ? my + 1 : my);
        if (!lastOne && (!predsMeet || nextChanged)) {
          if (held.size() / 64 >= kHeldBlocks && !codeHeld(false)) return {};
          continue;
        }
        // The next MCU could be copied: the held blocks are coded, in line with the file if the
        // plan can take them there, else with the next MCU held as well.
        const bool planned = !lastOne && plan.Solve(int(in.Position() & 7), writer.Pending(), held.data(),
                                                    heldExact.data(), choices);
        if (!lastOne && !planned && realign > 0 && held.size() / 64 < kHeldBlocks) {
          --realign;
          continue;
        }
        if (!codeHeld(planned)) return {};
        if (writer.Pending() == int(copyFrom & 7) && m >= lastChange && !lastOne && tailKnown) {
          // The rest of the interval as the file has it: the byte the output is in, then the
          // file's bytes from the next on.
          size_t from = size_t(copyFrom >> 3);
          if (copyFrom & 7) {
            writer.Put(data[from], 8 - int(copyFrom & 7));
            from = NextDataByte(data, size, from);
          }
          writer.Raw(data + from, end - from);
          ended = true;
          break;
        }
      }
      if (!ended) copyBits(copyFrom, in.Position());
      writer.Finish();
      if (!endKnown) {
        // The scan's end, a few bytes on from its last MCU.
        at = size_t(in.Position() >> 3);
        if (!FindEntropyEnd(data, size, at) || !markerOk(at)) return {};
        end = at;
      }
      if (!lastInterval) out.append(reinterpret_cast<const char*>(data + end), 2);
      at = lastInterval ? end : end + 2;
    }
    runs.Original(out.size(), data + at, size - at);
    runs.Close(out.size());
    return runs.Take();
  }

  // Where the MCUs of the file's scan begin, every ScanIndex::kStep of them; null when the file
  // is not one Run splices or has restart markers (which let it start at any interval already).
  std::shared_ptr<const JpegPatch::ScanIndex> Index(const QByteArray& file,
                                                    const std::function<bool()>& abandoned) {
    if (!Setup(file) || m_info.restart_interval) return nullptr;
    const auto* data = reinterpret_cast<const uint8_t*>(file.constData());
    const size_t size = size_t(file.size());
    auto index = std::make_shared<JpegPatch::ScanIndex>();
    index->fileSize = file.size();
    index->scanStart = m_scanStart;
    index->sample = JpegPatch::ScanIndex::Sample(file);
    const int64_t mcus = int64_t(m_cols) * m_rows;
    index->entries.reserve(size_t((mcus + JpegPatch::ScanIndex::kStep - 1) / JpegPatch::ScanIndex::kStep));
    CBitReader in(data, size);
    in.Seek(uint64_t(m_scanStart) * 8);
    std::array<int, 3> pred{};
    for (int64_t m = 0; m < mcus; ++m) {
      if (m % JpegPatch::ScanIndex::kStep == 0) index->entries.push_back({in.Position(), pred});
      for (int c = 0; c < m_n; ++c) {
        const jpeg_component_info& comp = m_info.comp_info[c];
        const int blocksOf = m_n == 1 ? 1 : comp.h_samp_factor * comp.v_samp_factor;
        for (int i = 0; i < blocksOf; ++i)
          SkipHuffmanBlock(in, pred[size_t(c)], *m_dc[size_t(c)], *m_ac[size_t(c)]);
      }
      if ((m & 1023) == 0 && (in.Overran() || (abandoned && abandoned()))) return nullptr;
    }
    if (in.Overran()) return nullptr;
    const uint64_t last = in.Position();
    size_t at = size_t(last >> 3);
    if (!FindEntropyEnd(data, size, at) || data[at + 1] != 0xD9) return nullptr;
    index->scanEnd = at;
    // Bare: no more than the padding of ones after the last MCU, as an encoder leaves it. The
    // data ends at the first of the marker's fill bytes.
    size_t dataEnd = at;
    while (dataEnd > m_scanStart && data[dataEnd - 1] == 0xFF) --dataEnd;
    const size_t byte = size_t(last >> 3);
    const int ones = (1 << (8 - int(last & 7))) - 1;
    index->bareEnd = byte == dataEnd ||
                     ((last & 7) && NextDataByte(data, size, byte) == dataEnd && (data[byte] & ones) == ones);
    return index;
  }

private:
  // Reads the header of a baseline Huffman file of one scan whose blocks can be computed, and its
  // scan's tables; false for anything else.
  bool Setup(const QByteArray& file) {
    if (!ReadHeader(file) || m_info.progressive_mode || m_info.arith_code ||
        m_info.comps_in_scan != m_info.num_components || !CanComputeBlocks(m_info))
      return false;
    m_n = m_info.num_components;
    const bool single = m_n == 1;
    // The scan's components are in SOS order; their tables as the scan selects them.
    for (int i = 0; i < m_n; ++i) {
      const jpeg_component_info* comp = m_info.cur_comp_info[i];
      if (!comp || comp->component_index != i) return false;
      if (comp->dc_tbl_no < 0 || comp->dc_tbl_no >= NUM_HUFF_TBLS || comp->ac_tbl_no < 0 ||
          comp->ac_tbl_no >= NUM_HUFF_TBLS)
        return false;
      m_dc.push_back(SharedHuffman(m_info.dc_huff_tbl_ptrs[comp->dc_tbl_no], false));
      m_ac.push_back(SharedHuffman(m_info.ac_huff_tbl_ptrs[comp->ac_tbl_no], true));
      if (!m_dc.back() || !m_ac.back() || !m_dc.back()->valid || !m_ac.back()->valid) return false;
    }
    // libjpeg checks an MCU's size (ten blocks at most) only when the scan starts.
    int mcuBlocks = 0;
    for (int c = 0; c < m_n; ++c)
      mcuBlocks += single ? 1 : m_info.comp_info[c].h_samp_factor * m_info.comp_info[c].v_samp_factor;
    if (mcuBlocks > 10) return false;
    m_mcuBlocks = mcuBlocks;
    m_mcuW = single ? 8 : 8 * m_info.max_h_samp_factor;
    m_mcuH = single ? 8 : 8 * m_info.max_v_samp_factor;
    // A single component's MCUs are its blocks, as many as its own size needs.
    const int width = int(m_info.image_width), height = int(m_info.image_height);
    m_cols = single ? int(m_info.comp_info[0].width_in_blocks) : (width + m_mcuW - 1) / m_mcuW;
    m_rows = single ? int(m_info.comp_info[0].height_in_blocks) : (height + m_mcuH - 1) / m_mcuH;
    return m_cols == (width + m_mcuW - 1) / m_mcuW && m_rows == (height + m_mcuH - 1) / m_mcuH;
  }

  bool ReadHeader(const QByteArray& file) {
    if (file.isEmpty() || quint64(file.size()) > ULONG_MAX) return false;
    if (setjmp(m_error.jump)) return false;
    jpeg_create_decompress(&m_info);
    jpeg_mem_src(&m_info, reinterpret_cast<const unsigned char*>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(&m_info, TRUE);
    m_scanStart = size_t(file.size()) - m_info.src->bytes_in_buffer;
    return true;
  }

  ErrorManager m_error{};
  jpeg_decompress_struct m_info{};
  size_t m_scanStart = 0;
  int m_n = 0, m_mcuBlocks = 1, m_mcuW = 8, m_mcuH = 8, m_cols = 0, m_rows = 0;
  std::vector<std::shared_ptr<const Huffman>> m_dc, m_ac;
};

}  // namespace

namespace JpegPatch {

Patched PatchInRuns(const Source& source, const QImage& upright, std::span<const QRect> changed) {
  if (upright.isNull() || upright.format() != QImage::Format_ARGB32) return {};
  const int orientation = std::max(ReadOrientationTag(source.original), 1);
  // The stored pixels need the tag to stand upright: it cannot be dropped with the rest.
  if (!source.keepMarkers && orientation != 1) return {};
  // A baseline file keeps its headers and the bits of every MCU that did not change.
  if (source.keepMarkers) {
    CSplicer splicer;
    const std::shared_ptr<const ScanIndex> index = source.index.get();
    Patched spliced{source.original, source.storage, {}, {}};
    spliced.runs = splicer.Run(source.original, upright, orientation, changed, index.get(), spliced.fresh);
    if (!spliced.IsEmpty()) return WorkProgress::Cancelled() ? Patched() : spliced;
  }
  CTranscoder transcoder;
  if (!transcoder.Read(source.original) || !transcoder.CanPatch() || !transcoder.InRange()) return {};
  const Turn turn{orientation, transcoder.Width(), transcoder.Height()};
  if (upright.size() != turn.UprightSize()) return {};
  if (!transcoder.PatchBlocks(upright, turn, changed)) return {};
  // Room for a file a little larger than the original, so that the output seldom grows.
  transcoder.ReserveOutput(source.original.size() + source.original.size() / 8 + 65536);
  if (!transcoder.Write(source.keepMarkers) || WorkProgress::Cancelled()) return {};
  Patched written{{}, {}, transcoder.Output(), {}};
  if (!written.fresh.isEmpty()) written.runs.push_back({false, 0, written.fresh.size()});
  return written;
}

QByteArray Patch(const Source& source, const QImage& upright, std::span<const QRect> changed) {
  return PatchInRuns(source, upright, changed).Joined();
}

std::vector<QByteArrayView> Patched::Views() const {
  std::vector<QByteArrayView> views;
  views.reserve(runs.size());
  for (const Run& run : runs)
    views.emplace_back((run.original ? original : fresh).constData() + run.offset, run.size);
  return views;
}

QByteArray Patched::Joined() const {
  qsizetype size = 0;
  for (const Run& run : runs) size += run.size;
  QByteArray joined;
  joined.reserve(size);
  for (const QByteArrayView view : Views()) joined.append(view);
  return joined;
}

std::array<uint8_t, 64> ScanIndex::Sample(const QByteArray& file) {
  std::array<uint8_t, 64> sample{};
  if (file.isEmpty()) return sample;
  for (size_t i = 0; i < sample.size(); ++i)
    sample[i] = uint8_t(file[qsizetype(quint64(file.size() - 1) * i / (sample.size() - 1))]);
  return sample;
}

bool ScanIndex::Describes(const QByteArray& file, size_t start, int64_t mcus) const {
  return file.size() == fileSize && start == scanStart &&
         int64_t(entries.size()) == (mcus + kStep - 1) / kStep && Sample(file) == sample;
}

std::shared_ptr<const ScanIndex> IndexScan(const QByteArray& file, const std::function<bool()>& abandoned) {
  try {
    CSplicer splicer;
    return splicer.Index(file, abandoned);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {
std::atomic<bool> g_indexInBackground{true};
}  // namespace

void SetIndexInBackground(bool on) { g_indexInBackground = on; }

PendingIndex IndexScanLater(const QByteArray& file, std::shared_ptr<const void> storage) {
  if (!g_indexInBackground) return {};
  try {
    auto promise = std::make_shared<std::promise<std::shared_ptr<const ScanIndex>>>();
    auto wanted = std::make_shared<int>(0);
    PendingIndex pending(promise->get_future().share(), wanted);
    // Detached, so that nothing waits for it; it holds its own share of the bytes.
    std::thread([file, storage = std::move(storage), promise, token = std::weak_ptr<int>(wanted)] {
      promise->set_value(IndexScan(file, [&token] { return token.expired(); }));
    }).detach();
    return pending;
  } catch (const std::system_error&) {
    return {};
  }
}

}  // namespace JpegPatch
