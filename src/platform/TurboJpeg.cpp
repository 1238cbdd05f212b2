#include "platform/TurboJpeg.h"

#include <turbojpeg.h>

#include <QColorSpace>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/BackgroundWork.h"
#include "platform/ImageSizeBound.h"

// jpeglib.h needs FILE and size_t declared before it; jerror.h names the codes its messages carry.
// clang-format off
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "platform/CmykToRgb.h"
#include "platform/ImageBuffer.h"
#include "platform/ImageReduce.h"
#include "platform/Orientation.h"

namespace {

// --- Decoding, through libjpeg.

// Format_ARGB32 is 0xAARRGGBB in native order.
constexpr J_COLOR_SPACE kColorSpace32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;

// Rows handed to libjpeg per call: a whole row of blocks at the largest sampling factor.
constexpr JDIMENSION kBatchRows = 32;

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to the
// step that called into the library (Decompressor::Guarded).
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  bool decoding = false;  // past the header: the data's end may be met without harm
  bool ranOut = false;    // the data ended without an end marker
};

[[noreturn]] void ErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings come here too. Most say the decoder met damage and recovered (stray bytes before a
// marker, a lost restart marker): the picture is whole, and is accepted as other viewers accept
// it. JWRN_HIT_MARKER says the decoder needed bits that are not there: the rest of the picture
// would be made up in grey, so we stop at once, which also makes a few bytes that claim a huge
// frame cost nothing. JWRN_JPEG_EOF alone only says the data ended without an end marker; it is
// also said while the decoder reads ahead of the last blocks, so within the image data it is
// noted and judged once the picture is out (Decompressor::Decompress).
void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  const int code = error->pub.msg_code;
  if (code == JWRN_HIT_MARKER || (code == JWRN_JPEG_EOF && !error->decoding)) ErrorExit(cinfo);
  if (code == JWRN_JPEG_EOF) error->ranOut = true;
  ++error->pub.num_warnings;
}

// The arithmetic decoder, unlike the Huffman one, takes a marker met in the image data for its
// end and silently makes up the rest from zeros: its writers drop the zero bytes a scan ends in,
// so a marker met in the last rows is sound, but met with many rows to go the data ran out, and
// 98 bytes claiming 20000 x 20000 would cost gigabytes of grey. libjpeg calls this after each
// row of blocks while jpeg_start_decompress buffers a multi-scan file, and before each batch of
// output rows, so such a scan is refused at its first rows. Restart markers end every interval.
// A sound scan that is one colour from half way down reads the same and is refused too; such
// files are rare, cut ones are not. Where the file ended with no marker at all it was cut, and
// only the last row of blocks may be missing (the dropped zeros of a file lacking its end marker).
void CheckArithmeticScan(j_common_ptr common) {
  auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
  const int marker = cinfo->unread_marker;
  if (!cinfo->arith_code || marker == 0 || (marker >= JPEG_RST0 && marker <= JPEG_RST0 + 7)) return;
  if (cinfo->input_iMCU_row >= cinfo->total_iMCU_rows) return;  // between scans, or past them
  const JDIMENSION left = cinfo->total_iMCU_rows - cinfo->input_iMCU_row;
  const JDIMENSION allowed =
      reinterpret_cast<ErrorManager*>(cinfo->err)->ranOut ? 0 : cinfo->total_iMCU_rows / 2;
  if (left > allowed) ErrorExit(common);
}

// How many pixels one byte of a multi-scan arithmetic-coded file may stand for (see Decode).
constexpr int64_t kMaxPixelsPerArithmeticByte = 20000;

// An ICC profile is split over APP2 markers.
constexpr int kIccMarker = JPEG_APP0 + 2;

class Decompressor {
public:
  Decompressor() {
    m_info.err = jpeg_std_error(&m_error.pub);
    m_error.pub.error_exit = ErrorExit;
    m_error.pub.emit_message = EmitMessage;
    m_progress.progress_monitor = CheckArithmeticScan;
  }
  ~Decompressor() { jpeg_destroy_decompress(&m_info); }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;

  // Reads the markers up to the start of the image data. False when they are damaged or do not
  // all lie within `size` bytes.
  bool ReadHeader(const uchar* data, qsizetype size) {
    if (!data || size <= 0 || quint64(size) > ULONG_MAX) return false;
    return Guarded([&] {
      jpeg_create_decompress(&m_info);
      jpeg_mem_src(&m_info, data, static_cast<unsigned long>(size));
      jpeg_save_markers(&m_info, kIccMarker, 0xFFFF);
      jpeg_read_header(&m_info, TRUE);
    });
  }

  // The ICC profile the header carries, after ReadHeader; empty when none (or a damaged one).
  QByteArray IccProfile() {
    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (!jpeg_read_icc_profile(&m_info, &profile, &length) || !profile) return {};
    QByteArray bytes(reinterpret_cast<const char*>(profile), qsizetype(length));
    std::free(profile);
    return bytes;
  }

  // After a failed ReadHeader: the frame was read, and is larger than libjpeg handles.
  bool FrameTooLarge() const { return m_error.pub.msg_code == JERR_IMAGE_TOO_BIG; }
  // After ReadHeader, failed or not: it met a frame header (which sets a size, never 0).
  bool SawFrame() const { return m_info.image_width > 0 || FrameTooLarge(); }
  int Width() const { return int(m_info.image_width); }
  int Height() const { return int(m_info.image_height); }
  bool IsColour() const { return m_info.num_components == 3; }
  // An arithmetic-coded file whose scans libjpeg must all hold before the first row is out.
  bool BuffersArithmeticScans() {
    return m_info.arith_code && (m_info.progressive_mode || jpeg_has_multiple_scans(&m_info));
  }
  bool IsCmyk() const { return m_info.jpeg_color_space == JCS_CMYK || m_info.jpeg_color_space == JCS_YCCK; }
  // Adobe's writers store CMYK inverted (0 is full ink) and say so with their APP14 marker.
  bool HasInvertedCmyk() const { return m_info.saw_Adobe_marker; }

  // Decodes the image after ReadHeader into Width() x Height() pixels of 4 bytes, `pitch` bytes
  // per row: 32-bit colour, or CMYK (YCCK converted) with JCS_CMYK. The default DCT and fancy
  // upsampling, as TurboJPEG uses them.
  bool Decompress(uchar* pixels, qsizetype pitch, J_COLOR_SPACE space = kColorSpace32) {
    return Decompress([&](int row, int) { return pixels + qsizetype(row) * pitch; }, space, {});
  }
  // The same with the place of each row from `rowAt(row, first row of its batch)`, and
  // `onRows(first, count)` after every batch; with `bandRows`, no batch crosses a multiple of it.
  bool Decompress(const std::function<uchar*(int, int)>& rowAt, J_COLOR_SPACE space,
                  const std::function<void(int, int)>& onRows, JDIMENSION bandRows = 0) {
    return Guarded([&] {
      m_info.out_color_space = space;
      m_error.decoding = true;
      m_info.progress = &m_progress;
      jpeg_start_decompress(&m_info);
      if (m_info.output_width != m_info.image_width || m_info.output_height != m_info.image_height ||
          m_info.output_components != 4)
        ErrorExit(reinterpret_cast<j_common_ptr>(&m_info));
      JSAMPROW rows[kBatchRows];
      while (m_info.output_scanline < m_info.output_height) {
        const JDIMENSION first = m_info.output_scanline;
        JDIMENSION count = std::min(kBatchRows, m_info.output_height - first);
        if (bandRows > 0) count = std::min(count, bandRows - first % bandRows);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = rowAt(int(first + i), int(first));
        // Our source never suspends: no rows means no progress.
        if (jpeg_read_scanlines(&m_info, rows, count) == 0 || WorkProgress::Cancelled())
          ErrorExit(reinterpret_cast<j_common_ptr>(&m_info));
        WorkProgress::Report(m_info.output_scanline, m_info.output_height);
        if (onRows) onRows(int(first), int(m_info.output_scanline - first));
      }
      // Read before finishing, which frees what it looks at.
      const bool everyScan = HasEveryScan();
      jpeg_finish_decompress(&m_info);
      // Data that ends without an end marker is whole only when the decoder never missed a bit
      // (else JWRN_HIT_MARKER stopped it) and the scan that ended was the last one a picture
      // needs; a file cut between two scans is refused.
      if (m_error.ranOut && !everyScan) ErrorExit(reinterpret_cast<j_common_ptr>(&m_info));
    });
  }

private:
  // Whether the scans read so far make the whole picture: a sequential file's scan holding every
  // component, or progressive scans that brought every coefficient to its last bit. Sequential
  // files with one scan per component are not told apart from cut ones and count as incomplete.
  bool HasEveryScan() const {
    if (!m_info.progressive_mode) return m_info.comps_in_scan == m_info.num_components;
    if (!m_info.coef_bits) return false;
    for (int c = 0; c < m_info.num_components; ++c)
      for (int k = 0; k < DCTSIZE2; ++k)
        if (m_info.coef_bits[c][k] != 0) return false;
    return true;
  }

  // Runs a step of calls into libjpeg; false when one of them failed. The step holds nothing
  // that needs destroying, since the jump out of the library skips its frames.
  template <typename Step>
  bool Guarded(Step&& step) {
    if (setjmp(m_error.jump)) return false;
    step();
    return true;
  }

  ErrorManager m_error{};
  jpeg_progress_mgr m_progress{};
  jpeg_decompress_struct m_info{};
};

// Turns bands of decoded rows into the upright picture, and hands them to the quarter, on a
// thread of its own while the decoder fills the next band: two band buffers in turn, the decoder
// waiting only should the thread fall two bands behind. On the decoder's thread the turn and the
// quarter cost a turned 24 MP photograph 13 ms more than an upright one.
class CBandTurner {
public:
  CBandTurner(int width, int height, int value, int bandRows, QImage& image, CQuarterBuilder* builder)
      : m_nWidth(width), m_nHeight(height), m_nValue(value), m_nBandRows(bandRows), m_image(image),
        m_pBuilder(builder) {
    for (std::vector<uchar>& band : m_bands) band.resize(size_t(width) * 4 * size_t(bandRows));
    try {
      m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // no thread: each band is turned as it is handed over
    }
  }
  ~CBandTurner() { Stop(); }
  CBandTurner(const CBandTurner&) = delete;
  CBandTurner& operator=(const CBandTurner&) = delete;

  qsizetype Pitch() const { return qsizetype(m_nWidth) * 4; }
  // Where the decoder writes `row`; at the first row of a band, once its buffer is free again.
  uchar* Row(int row) {
    const int band = row / m_nBandRows;
    if (row % m_nBandRows == 0 && band >= 2 && m_thread.joinable()) {
      std::unique_lock lock(m_mutex);
      m_free.wait(lock, [&] { return m_nDone >= band - 1; });
    }
    return m_bands[band % 2].data() + qsizetype(row % m_nBandRows) * Pitch();
  }
  // Rows [first, end) of a band are written.
  void BandDone(int first, int end) {
    Span& span = m_spans[(first / m_nBandRows) % 2];
    span = {first, end};
    if (!m_thread.joinable()) {
      Turn(span);
      return;
    }
    {
      std::lock_guard lock(m_mutex);
      ++m_nHanded;
    }
    m_ready.notify_one();
  }
  // Every band handed over is turned.
  void Stop() {
    if (!m_thread.joinable()) return;
    {
      std::lock_guard lock(m_mutex);
      m_bStop = true;
    }
    m_ready.notify_one();
    m_thread.join();
  }

private:
  struct Span {
    int first = 0, end = 0;
  };
  void Turn(const Span& span) {
    const uchar* rows = m_bands[(span.first / m_nBandRows) % 2].data();
    TurnRowsInto(rows, Pitch(), m_nWidth, m_nHeight, span.first, span.end, m_image, m_nValue);
    if (m_pBuilder) m_pBuilder->AddRows(rows, Pitch(), span.first, span.end - span.first);
  }
  void Run() {
    for (int band = 0;; ++band) {
      {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_bStop || m_nHanded > band; });
        if (m_nHanded <= band) return;  // stopped, and nothing more came
      }
      Turn(m_spans[band % 2]);
      {
        std::lock_guard lock(m_mutex);
        m_nDone = band + 1;
      }
      m_free.notify_one();
    }
  }

  const int m_nWidth, m_nHeight, m_nValue, m_nBandRows;
  QImage& m_image;
  CQuarterBuilder* const m_pBuilder;
  std::vector<uchar> m_bands[2];
  Span m_spans[2];
  std::mutex m_mutex;
  std::condition_variable m_ready, m_free;
  int m_nHanded = 0, m_nDone = 0;
  bool m_bStop = false;
  std::thread m_thread;
};

// --- Encoding, through TurboJPEG.

struct HandleDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Handle = std::unique_ptr<void, HandleDeleter>;

// A fresh handle per call: after an error a handle is not reliably usable again.
Handle Compressor() { return Handle(tjInitCompress()); }

constexpr int kPixelFormat32 = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? TJPF_BGRA : TJPF_ARGB;

}  // namespace

namespace TurboJpeg {

std::optional<QSize> ClaimedSize(const uchar* data, qsizetype size) {
  Decompressor decompressor;
  if (!decompressor.ReadHeader(data, size) && !decompressor.FrameTooLarge()) return std::nullopt;
  return QSize(decompressor.Width(), decompressor.Height());
}

bool HasFrameHeader(const uchar* data, qsizetype size) {
  Decompressor decompressor;
  decompressor.ReadHeader(data, size);
  return decompressor.SawFrame();
}

DecodeResult Decode(const uchar* data, qsizetype size, QImage& out, QImage* quarter, int* orientation) {
  Decompressor decompressor;
  if (!decompressor.ReadHeader(data, size))
    return decompressor.FrameTooLarge() ? DecodeResult::TooLarge : DecodeResult::Failed;
  const QByteArray profile = decompressor.IccProfile();
  std::optional<CCmykToRgb> cmyk;
  if (decompressor.IsCmyk()) {
    cmyk.emplace(profile, decompressor.HasInvertedCmyk());
    if (!cmyk->IsValid()) return DecodeResult::Unsupported;
  }
  const int width = decompressor.Width(), height = decompressor.Height();
  if (!FitsImageSizeBound(width, height, 4)) return DecodeResult::TooLarge;
  // Such a file has a coefficient buffer for the whole picture filled before any scan can be
  // judged cut short: 305 bytes claiming 22617 x 23072 took 3.6 GB and 5 s before they were
  // refused. Even a one-colour picture needs a byte of arithmetic-coded data for every few
  // thousand pixels; a photograph, a byte for every few.
  if (decompressor.BuffersArithmeticScans() &&
      int64_t(width) * height > kMaxPixelsPerArithmeticByte * int64_t(size))
    return DecodeResult::Failed;
  if (orientation && *orientation >= 2 && *orientation <= 8 && !cmyk &&
      int64_t(width) * height <= kMaxTurnedPixelsPerByte * int64_t(size)) {
    // Each batch of rows is turned into the upright picture while it is in the cache: no second
    // picture-sized buffer, and no second pass over one. (A file too small for its claimed size
    // would have every page of such a picture touched by its first rows, and is turned after.)
    const int value = *orientation;
    const QSize turned = OrientedSize(QSize(width, height), value);
    QImage image = AllocateImage(turned.width(), turned.height(), QImage::Format_ARGB32);
    // Rows are turned 64 at a time: each row of the upright picture then gets 256 bytes a turn.
    constexpr int kBandRows = 64;
    if (image.isNull()) return DecodeResult::OutOfMemory;
    std::optional<CQuarterBuilder> builder;
    if (quarter && qint64(width) * height >= kQuarterMinPixels && width % 4 == 0 && height % 4 == 0)
      builder.emplace(width, height);
    std::optional<CBandTurner> turner;
    try {
      turner.emplace(width, height, value, kBandRows, image, builder ? &*builder : nullptr);
    } catch (const std::bad_alloc&) {
      return DecodeResult::OutOfMemory;
    }
    const auto rowAt = [&](int row, int) { return turner->Row(row); };
    const auto onRows = [&](int first, int count) {
      const int end = first + count;
      if (end % kBandRows == 0 || end == height) turner->BandDone((end - 1) / kBandRows * kBandRows, end);
    };
    const bool decoded = decompressor.Decompress(rowAt, kColorSpace32, onRows, kBandRows);
    turner->Stop();
    if (!decoded) return DecodeResult::Failed;
    if (!profile.isEmpty() && decompressor.IsColour()) {
      const QColorSpace space = QColorSpace::fromIccProfile(profile);
      if (space.isValid()) image.setColorSpace(space);
    }
    // Halving pairs pixels from the top-left, which the turn moves: with no odd column or row
    // left over at either halving, the turned quarter is the turned picture's.
    if (builder) *quarter = ApplyOrientation(builder->Take(), value);
    *orientation = 1;
    out = std::move(image);
    return DecodeResult::Ok;
  }
  // Only the header vouches for the size: the memory is cleared as the rows come, so that data
  // that runs out early has cost little more than its rows.
  bool fresh = false;
  QImage image = AllocateImage(width, height, QImage::Format_ARGB32, &fresh);
  if (image.isNull()) return DecodeResult::OutOfMemory;
  const qsizetype pitch = image.bytesPerLine();
  std::optional<CFollowingQuarter> follower;
  {
    // Memory used before is there already: only fresh memory needs clearing.
    std::optional<CClearingAhead> clearing;
    if (fresh) clearing.emplace(image);
    // The decoder's rows are opaque (alpha 255), except CMYK's before their conversion.
    if (quarter && !cmyk && qint64(width) * height >= kQuarterMinPixels) follower.emplace(image);
    const auto rowAt = [&](int row, int) { return image.bits() + qsizetype(row) * pitch; };
    const auto onRows = [&](int first, int count) {
      if (clearing) clearing->Written((first + count) * pitch);
      if (follower) follower->RowsReady(first + count);
    };
    if (!decompressor.Decompress(rowAt, cmyk ? JCS_CMYK : kColorSpace32, onRows))
      return DecodeResult::Failed;
  }
  if (follower) *quarter = follower->Finish();
  if (cmyk) {
    for (int y = 0; y < height; ++y) cmyk->ConvertRow(image.scanLine(y), width);
  } else if (!profile.isEmpty() && decompressor.IsColour()) {
    // The pixels stay as stored; the profile goes with them, for showing them and for saving.
    const QColorSpace space = QColorSpace::fromIccProfile(profile);
    if (space.isValid()) image.setColorSpace(space);
  }
  out = std::move(image);
  return DecodeResult::Ok;
}

bool DecodeInto(const uchar* data, qsizetype size, uchar* pixels, int width, int height, int pitch) {
  Decompressor decompressor;
  return pixels && pitch >= 4 * qsizetype(width) && decompressor.ReadHeader(data, size) &&
         !decompressor.IsCmyk() && decompressor.Width() == width && decompressor.Height() == height &&
         decompressor.Decompress(pixels, pitch);
}

bool Encode(const QImage& image, QIODevice& out) {
  const Handle handle = Compressor();
  tjhandle h = handle.get();
  if (!h || image.isNull()) return false;
  QImage source = image;
  int pixelFormat;
  if (source.format() == QImage::Format_BGR888) {
    pixelFormat = TJPF_BGR;
  } else {
    if (source.format() != QImage::Format_ARGB32 && source.format() != QImage::Format_RGB32)
      source = source.convertToFormat(QImage::Format_ARGB32);
    pixelFormat = kPixelFormat32;
  }
  if (source.isNull()) return false;
  // A buffer of the worst-case size up front spares the encoder growing (and copying) its output;
  // the pages it never writes cost nothing.
  unsigned long jpegSize = tjBufSize(source.width(), source.height(), TJSAMP_420);
  uchar* jpeg = jpegSize <= static_cast<unsigned long>(std::numeric_limits<int>::max())
                    ? tjAlloc(static_cast<int>(jpegSize))
                    : nullptr;
  const int flags = jpeg ? TJFLAG_NOREALLOC : 0;
  if (!jpeg) jpegSize = 0;
  const int rc = tjCompress2(h, source.constBits(), source.width(), static_cast<int>(source.bytesPerLine()),
                             source.height(), pixelFormat, &jpeg, &jpegSize, TJSAMP_420, kQuality, flags);
  const bool ok = rc == 0 && jpeg && jpegSize > 0 &&
                  out.write(reinterpret_cast<const char*>(jpeg), qint64(jpegSize)) == qint64(jpegSize);
  tjFree(jpeg);
  return ok;
}

}  // namespace TurboJpeg
