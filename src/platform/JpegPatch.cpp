#include "platform/JpegPatch.h"

#include <QPoint>
#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

  QSize UprightSize() const { return value >= 5 ? QSize(height, width) : QSize(width, height); }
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

// The orthonormal 8-point DCT-II, whose coefficients are JPEG's: row u, column x.
const std::array<std::array<double, 8>, 8>& DctMatrix() {
  static const auto matrix = [] {
    std::array<std::array<double, 8>, 8> m{};
    const double pi = std::acos(-1.0);
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        m[u][x] = (u == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * x + 1) * u * pi / 16);
    return m;
  }();
  return matrix;
}

// Forward DCT of level-shifted samples and quantisation by `quant` (natural order), as
// libjpeg's encoder does it, rounding half away from zero.
void EncodeBlock(const double (&samples)[8][8], const UINT16* quant, JCOEF* out) {
  const auto& m = DctMatrix();
  double rows[8][8];  // samples transformed along each row
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int x = 0; x < 8; ++x) sum += m[u][x] * samples[y][x];
      rows[y][u] = sum;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double sum = 0;
      for (int y = 0; y < 8; ++y) sum += m[v][y] * rows[y][u];
      const int k = v * 8 + u;
      const double q = sum / std::max<UINT16>(quant[k], 1);
      const long level = std::lround(q);
      const long bound = k == 0 ? 2047 : 1023;
      out[k] = JCOEF(std::clamp(level, -bound, bound));
    }
}

// The value of component `c` of a pixel, in the file's colour space, as libjpeg's colour
// converter computes it (JFIF's YCbCr, rounded).
int ComponentValue(J_COLOR_SPACE space, int c, QRgb p) {
  const double r = qRed(p), g = qGreen(p), b = qBlue(p);
  double v;
  if (space == JCS_RGB) {
    v = c == 0 ? r : c == 1 ? g : b;
  } else if (c == 0) {
    v = 0.299 * r + 0.587 * g + 0.114 * b;
  } else if (c == 1) {
    v = -0.168735892 * r - 0.331264108 * g + 0.5 * b + 128;
  } else {
    v = 0.5 * r - 0.418687589 * g - 0.081312411 * b + 128;
  }
  return std::clamp(int(std::lround(v)), 0, 255);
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

  // Whether the blocks of this file can be computed from RGB pixels and written again.
  bool CanPatch() const {
    const J_COLOR_SPACE space = m_src.jpeg_color_space;
    const int n = m_src.num_components;
    if (m_src.data_precision != 8 || !m_coefficients) return false;
    if (!((space == JCS_GRAYSCALE && n == 1) || ((space == JCS_YCbCr || space == JCS_RGB) && n == 3)))
      return false;
    for (int c = 0; c < n; ++c) {
      const jpeg_component_info& comp = m_src.comp_info[c];
      // Only whole ratios of the largest factor are downsampled by libjpeg.
      if (comp.h_samp_factor < 1 || comp.v_samp_factor < 1 || m_src.max_h_samp_factor % comp.h_samp_factor ||
          m_src.max_v_samp_factor % comp.v_samp_factor)
        return false;
    }
    return true;
  }

  int Width() const { return int(m_src.image_width); }
  int Height() const { return int(m_src.image_height); }

  // Encodes again, from `upright` turned by `turn`, every block of the MCUs that hold a pixel of
  // `changed` (upright coordinates).
  bool PatchBlocks(const QImage& upright, const Turn& turn, std::span<const QRect> changed) {
    const bool single = m_src.num_components == 1;
    // A single component is written in MCUs of one block each.
    const int mcuW = single ? 8 : 8 * m_src.max_h_samp_factor;
    const int mcuH = single ? 8 : 8 * m_src.max_v_samp_factor;
    const int cols = (Width() + mcuW - 1) / mcuW, rows = (Height() + mcuH - 1) / mcuH;
    std::vector<uint8_t> mask(size_t(cols) * size_t(rows), 0);
    std::vector<uint8_t> rowHasMcu(size_t(rows), 0);
    const QRect bounds(QPoint(0, 0), turn.UprightSize());
    for (const QRect& area : changed) {
      const QRect r = area.intersected(bounds);
      if (r.isEmpty()) continue;
      const QPoint a = turn.Stored(r.left(), r.top()), b = turn.Stored(r.right(), r.bottom());
      const int x0 = std::min(a.x(), b.x()) / mcuW, x1 = std::max(a.x(), b.x()) / mcuW;
      const int y0 = std::min(a.y(), b.y()) / mcuH, y1 = std::max(a.y(), b.y()) / mcuH;
      for (int my = y0; my <= y1; ++my) {
        rowHasMcu[size_t(my)] = 1;
        std::fill_n(mask.begin() + ptrdiff_t(my) * cols + x0, x1 - x0 + 1, uint8_t(1));
      }
    }
    // No allocation and nothing to destroy from here on: a fatal error jumps out.
    return Guarded([&] {
      for (int my = 0; my < rows; ++my) {
        if (!rowHasMcu[size_t(my)]) continue;
        for (int c = 0; c < m_src.num_components; ++c) {
          const jpeg_component_info& comp = m_src.comp_info[c];
          const int hc = single ? 1 : comp.h_samp_factor, vc = single ? 1 : comp.v_samp_factor;
          const int rx = single ? 1 : m_src.max_h_samp_factor / comp.h_samp_factor;
          const int ry = single ? 1 : m_src.max_v_samp_factor / comp.v_samp_factor;
          const UINT16* quant = comp.quant_table ? comp.quant_table->quantval
                                                 : m_src.quant_tbl_ptrs[comp.quant_tbl_no]->quantval;
          JBLOCKARRAY blocks =
              m_src.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&m_src), m_coefficients[c],
                                            JDIMENSION(my * vc), JDIMENSION(vc), TRUE);
          for (int mx = 0; mx < cols; ++mx) {
            if (!mask[size_t(my) * size_t(cols) + size_t(mx)]) continue;
            for (int by = 0; by < vc; ++by) {
              const int blockY = my * vc + by;
              if (blockY >= int(comp.height_in_blocks)) continue;
              for (int bx = 0; bx < hc; ++bx) {
                const int blockX = mx * hc + bx;
                if (blockX >= int(comp.width_in_blocks)) continue;
                double samples[8][8];
                Sample(upright, turn, c, blockX, blockY, rx, ry, samples);
                EncodeBlock(samples, quant, blocks[by][blockX]);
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
      // Arithmetic coding adapts by itself; libjpeg refuses to optimise it.
      m_dst.arith_code = m_src.arith_code;
      m_dst.optimize_coding = m_src.arith_code ? FALSE : TRUE;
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
  // The level-shifted samples of component `c`'s block (blockX, blockY): each sample is the
  // mean of the rx x ry pixels it covers (libjpeg's downsampling), pixels beyond the picture
  // repeating its edge (libjpeg's padding).
  void Sample(const QImage& upright, const Turn& turn, int c, int blockX, int blockY, int rx, int ry,
              double (&samples)[8][8]) const {
    const J_COLOR_SPACE space = m_src.jpeg_color_space;
    for (int j = 0; j < 8; ++j) {
      for (int i = 0; i < 8; ++i) {
        const int px = (blockX * 8 + i) * rx, py = (blockY * 8 + j) * ry;
        int sum = 0;
        for (int dy = 0; dy < ry; ++dy) {
          const int y = std::min(py + dy, Height() - 1);
          for (int dx = 0; dx < rx; ++dx) {
            const int x = std::min(px + dx, Width() - 1);
            const QPoint u = turn.Upright(x, y);
            sum +=
                ComponentValue(space, c, reinterpret_cast<const QRgb*>(upright.constScanLine(u.y()))[u.x()]);
          }
        }
        const int n = rx * ry;
        samples[j][i] = double((sum + n / 2) / n) - CENTERJSAMPLE;
      }
    }
  }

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
  unsigned long m_initialSize = 65536;
  unsigned char* m_initialOut = nullptr;
  unsigned char* m_out = nullptr;
  unsigned long m_outSize = 0;
};

}  // namespace

namespace JpegPatch {

QByteArray Patch(const Source& source, const QImage& upright, std::span<const QRect> changed) {
  if (upright.isNull() || upright.format() != QImage::Format_ARGB32) return {};
  const int orientation = std::max(ReadOrientationTag(source.original), 1);
  // The stored pixels need the tag to stand upright: it cannot be dropped with the rest.
  if (!source.keepMarkers && orientation != 1) return {};
  CTranscoder transcoder;
  if (!transcoder.Read(source.original) || !transcoder.CanPatch()) return {};
  const Turn turn{orientation, transcoder.Width(), transcoder.Height()};
  if (upright.size() != turn.UprightSize()) return {};
  if (!transcoder.PatchBlocks(upright, turn, changed)) return {};
  // Room for a file a little larger than the original, so that the output seldom grows.
  transcoder.ReserveOutput(source.original.size() + source.original.size() / 8 + 65536);
  if (!transcoder.Write(source.keepMarkers) || WorkProgress::Cancelled()) return {};
  return transcoder.Output();
}

}  // namespace JpegPatch
