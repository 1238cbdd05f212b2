#include "platform/PngEncoder.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <thread>

#include "platform/BackgroundWork.h"

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

namespace PngEncoder {
namespace {

constexpr int kWindowBytes = 32 * 1024;  // deflate's window: what a piece may refer back to
// IDAT chunks of this size: large enough that their headers cost nothing, small enough for any
// reader's buffers.
constexpr int64_t kIdatBytes = 256 * 1024;

// The sum libpng minimises: each filtered byte taken as a signed value, its magnitude.
inline uint32_t Magnitude(uint8_t v) { return std::min<uint8_t>(v, uint8_t(-v)); }

uint64_t MagnitudeSum(const uint8_t* p, int64_t n) {
  uint64_t sum = 0;
  for (int64_t i = 0; i < n; ++i) sum += Magnitude(p[i]);
  return sum;
}

// One row of 32-bit pixels as the file stores it: R, G, B (and A).
void PackRow(const uint8_t* argb, int width, bool withAlpha, uint8_t* out) {
  const auto* in = reinterpret_cast<const uint32_t*>(argb);
  if (withAlpha) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      out[4 * x] = uint8_t(p >> 16);
      out[4 * x + 1] = uint8_t(p >> 8);
      out[4 * x + 2] = uint8_t(p);
      out[4 * x + 3] = uint8_t(p >> 24);
    }
  } else {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      out[3 * x] = uint8_t(p >> 16);
      out[3 * x + 1] = uint8_t(p >> 8);
      out[3 * x + 2] = uint8_t(p);
    }
  }
}

inline uint8_t Paeth(int a, int b, int c) {
  const int p = b - c, q = a - c;
  const int pa = std::abs(p), pb = std::abs(q), pc = std::abs(p + q);
  return uint8_t((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Filters rows one after another, each row's five candidates side by side.
class CRowFilter {
public:
  CRowFilter(const QImage& image, bool withAlpha)
      : m_image(image),
        m_bpp(withAlpha ? 4 : 3),
        m_rowBytes(int64_t(image.width()) * m_bpp),
        m_withAlpha(withAlpha),
        m_up(size_t(m_rowBytes)),
        m_raw(size_t(m_rowBytes)),
        m_candidate(size_t(m_rowBytes) * 5) {
    // As libpng: a single row has no row above worth using, a single column no left neighbour.
    m_filters = 0x1F;
    if (image.height() == 1) m_filters &= ~((1 << 2) | (1 << 3) | (1 << 4));
    if (image.width() == 1) m_filters &= ~((1 << 1) | (1 << 3) | (1 << 4));
  }

  int64_t RowBytes() const { return m_rowBytes; }

  // Appends row `y` (a filter byte, then the filtered bytes) to `out`.
  void Append(int y, std::vector<uint8_t>& out) {
    const int w = m_image.width();
    // The row above is the last one packed when the rows come in order.
    if (y > 0 && y == m_packed + 1)
      m_up.swap(m_raw);
    else if (y > 0)
      PackRow(m_image.constScanLine(y - 1), w, m_withAlpha, m_up.data());
    else
      std::fill(m_up.begin(), m_up.end(), uint8_t(0));
    PackRow(m_image.constScanLine(y), w, m_withAlpha, m_raw.data());
    m_packed = y;
    const uint8_t* raw = m_raw.data();
    const uint8_t* up = m_up.data();
    const int64_t n = m_rowBytes, bpp = m_bpp;
    uint8_t* sub = m_candidate.data();
    uint8_t* upf = sub + n;
    uint8_t* avg = upf + n;
    uint8_t* paeth = avg + n;

    // libpng's choice: the least sum, the first filter on a tie.
    int best = 0;
    uint64_t bestSum = MagnitudeSum(raw, n);
    auto consider = [&](int filter, const uint8_t* bytes) {
      if (!(m_filters & (1 << filter))) return;
      const uint64_t sum = MagnitudeSum(bytes, n);
      if (sum < bestSum) {
        bestSum = sum;
        best = filter;
      }
    };
    if (m_filters & (1 << 1)) {
      for (int64_t i = 0; i < bpp; ++i) sub[i] = raw[i];
      for (int64_t i = bpp; i < n; ++i) sub[i] = uint8_t(raw[i] - raw[i - bpp]);
      consider(1, sub);
    }
    if (m_filters & (1 << 2)) {
      for (int64_t i = 0; i < n; ++i) upf[i] = uint8_t(raw[i] - up[i]);
      consider(2, upf);
    }
    if (m_filters & (1 << 3)) {
      for (int64_t i = 0; i < bpp; ++i) avg[i] = uint8_t(raw[i] - (up[i] >> 1));
      for (int64_t i = bpp; i < n; ++i) avg[i] = uint8_t(raw[i] - ((raw[i - bpp] + up[i]) >> 1));
      consider(3, avg);
    }
    if (m_filters & (1 << 4)) {
      for (int64_t i = 0; i < bpp; ++i) paeth[i] = uint8_t(raw[i] - up[i]);
      for (int64_t i = bpp; i < n; ++i) paeth[i] = uint8_t(raw[i] - Paeth(raw[i - bpp], up[i], up[i - bpp]));
      consider(4, paeth);
    }
    const uint8_t* chosen = best == 0 ? raw : m_candidate.data() + (best - 1) * n;
    out.push_back(uint8_t(best));
    out.insert(out.end(), chosen, chosen + n);
  }

private:
  const QImage& m_image;
  const int m_bpp;
  const int64_t m_rowBytes;
  const bool m_withAlpha;
  int m_filters;
  int m_packed = -2;  // the row in m_raw
  std::vector<uint8_t> m_up, m_raw, m_candidate;
};

struct Piece {
  int first = 0, last = 0;  // rows
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  int64_t inputBytes = 0;
};

// Raw deflate of `n` bytes at `input` (the `dictionary` bytes before it primed), ended on a byte
// boundary or finished as `flush` says, into `out`; at most `limit` bytes when `limit` > 0. False
// when zlib fails or the limit is reached first.
bool DeflateInto(const uint8_t* input, int64_t n, int64_t dictionary, int level, int strategy, int flush,
                 size_t limit, std::vector<uint8_t>& out) {
  z_stream z{};
  // Raw deflate: the one zlib header and checksum are the file's, not the piece's.
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return false;
  struct Ender {
    z_stream& z;
    ~Ender() { deflateEnd(&z); }
  } ender{z};
  if (dictionary > 0 && deflateSetDictionary(&z, input - dictionary, uInt(dictionary)) != Z_OK) return false;
  out.resize(limit > 0 ? limit : deflateBound(&z, uLong(n)) + 64);
  z.next_in = const_cast<uint8_t*>(input);
  int64_t inputLeft = n;
  size_t produced = 0;
  for (;;) {
    const uInt chunk = uInt(std::min<int64_t>(inputLeft, 1 << 30));
    z.avail_in = chunk;
    const bool lastInput = inputLeft == chunk;
    z.next_out = out.data() + produced;
    z.avail_out = uInt(std::min<size_t>(out.size() - produced, size_t(1) << 30));
    const int result = deflate(&z, lastInput ? flush : Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return false;
    produced = size_t(z.next_out - out.data());
    inputLeft -= chunk - z.avail_in;
    if (lastInput && inputLeft == 0 && (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_out > 0)) break;
    if (limit > 0) {
      if (produced == out.size()) return false;
    } else if (out.size() - produced < 64) {
      out.resize(out.size() * 2);
    }
  }
  out.resize(produced);
  return true;
}

// Deflates one piece: its rows filtered, primed with the filtered bytes of the rows before it
// (the previous piece's last 32 KB, filtered again here rather than waited for), ended on a
// byte boundary, or finished when it is the last. False when zlib fails.
bool DeflatePiece(const QImage& image, bool withAlpha, int level, bool isLast, Piece& piece) {
  CRowFilter filter(image, withAlpha);
  const int64_t rowBytes = filter.RowBytes() + 1;
  const int dictionaryRows = int(std::min<int64_t>(piece.first, (kWindowBytes + rowBytes - 1) / rowBytes));
  std::vector<uint8_t> bytes;
  bytes.reserve(size_t(rowBytes * (piece.last - piece.first + dictionaryRows)));
  for (int y = piece.first - dictionaryRows; y < piece.last; ++y) filter.Append(y, bytes);
  const int64_t primed = dictionaryRows * rowBytes;
  const int64_t dictionary = std::min<int64_t>(primed, kWindowBytes);
  const uint8_t* input = bytes.data() + primed;
  piece.inputBytes = int64_t(bytes.size()) - primed;
  piece.adler = adler32_z(adler32(0, nullptr, 0), input, size_t(piece.inputBytes));
  const int flush = isLast ? Z_FINISH : Z_SYNC_FLUSH;
  // Z_FILTERED is libpng's strategy for filtered rows.
  if (!DeflateInto(input, piece.inputBytes, dictionary, level, Z_FILTERED, flush, 0, piece.deflated)) return false;
  // Long runs of one byte (flat colour, where the filtered rows are mostly zeros): the fast
  // levels' greedy matching codes them with far matches whose distances cost 13 extra bits each,
  // and how far depends on where the piece starts; runs of the previous byte cost about 2 bits
  // per 258 bytes. Only such pieces deflate to a small part of their size, so only they are
  // tried again, and the second try stops as soon as it would be no smaller.
  if (piece.deflated.size() > 64 && int64_t(piece.deflated.size()) * 16 < piece.inputBytes) {
    std::vector<uint8_t> runs;
    if (DeflateInto(input, piece.inputBytes, dictionary, level, Z_RLE, flush, piece.deflated.size(), runs))
      piece.deflated.swap(runs);
  }
  return true;
}

void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Writes chunks into a buffer sized for them in advance.
class CChunkWriter {
public:
  explicit CChunkWriter(uint8_t* out) : m_out(out) {}
  void Raw(const void* bytes, size_t n) {
    if (n) std::memcpy(m_out, bytes, n);
    m_out += n;
  }
  void Begin(const char* type, uint32_t length) {
    PutBe32(m_out, length);
    std::memcpy(m_out + 4, type, 4);
    m_crc = crc32(0, m_out + 4, 4);
    m_out += 8;
  }
  void Data(const uint8_t* bytes, size_t n) {
    if (n == 0) return;
    std::memcpy(m_out, bytes, n);
    m_crc = crc32_z(m_crc, bytes, n);
    m_out += n;
  }
  void End() {
    PutBe32(m_out, uint32_t(m_crc));
    m_out += 4;
  }
  void Chunk(const char* type, const uint8_t* data, uint32_t length) {
    Begin(type, length);
    Data(data, length);
    End();
  }

private:
  uint8_t* m_out;
  uLong m_crc = 0;
};

// Helper threads of all encodes at once stay within the cores: a batch that saves on every core
// gets no more threads (and no more pieces in memory) than the machine runs. The calling thread
// always works, so each encode goes on however many others run.
std::atomic<int> g_helpersInUse{0};

class CHelperBudget {
public:
  // `wanted` helpers; taken from what the cores leave unless `regardless` (a count asked for).
  CHelperBudget(int wanted, bool regardless) {
    if (regardless) {
      m_count = std::max(0, wanted);
      return;
    }
    const int cap = UsableCores() - 1;
    int used = g_helpersInUse.load();
    do {
      m_taken = std::clamp(cap - used, 0, std::max(0, wanted));
    } while (m_taken > 0 && !g_helpersInUse.compare_exchange_weak(used, used + m_taken));
    m_count = m_taken;
  }
  ~CHelperBudget() { g_helpersInUse.fetch_sub(m_taken); }
  CHelperBudget(const CHelperBudget&) = delete;
  CHelperBudget& operator=(const CHelperBudget&) = delete;
  int Count() const { return m_count; }

private:
  int m_count = 0, m_taken = 0;
};

}  // namespace

int UsableCores() {
#ifdef Q_OS_LINUX
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

void AppendFilteredRows(const QImage& image, bool withAlpha, int first, int last, std::vector<uint8_t>& out) {
  CRowFilter filter(image, withAlpha);
  for (int y = first; y < last; ++y) filter.Append(y, out);
}

QByteArray Encode(const QImage& image, bool withAlpha, int dotsPerMeterX, int dotsPerMeterY,
                  const Options& options) {
  if (image.isNull() || (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32))
    return {};
  CWorkProgress* const progress = options.progress;
  auto cancelled = [progress] { return progress && progress->IsCancelled(); };

  const int height = image.height();
  const int64_t rowBytes = int64_t(image.width()) * (withAlpha ? 4 : 3) + 1;
  const int rowsPerPiece = int(std::clamp<int64_t>(options.pieceBytes / rowBytes, 1, height));
  std::vector<Piece> pieces;
  for (int y = 0; y < height; y += rowsPerPiece) {
    pieces.emplace_back();
    pieces.back().first = y;
    pieces.back().last = std::min(height, y + rowsPerPiece);
  }

  // Workers take the next piece until none is left; the calling thread is one of them. Each is
  // handed the progress: WorkProgress::Cancelled sees the calling thread's only.
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (size_t i; !failed.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < pieces.size();) {
      if (cancelled()) {
        failed = true;
        break;
      }
      try {
        if (!DeflatePiece(image, withAlpha, options.level, i + 1 == pieces.size(), pieces[i])) failed = true;
      } catch (const std::bad_alloc&) {
        failed = true;
      }
      const size_t finished = done.fetch_add(1) + 1;
      if (progress) progress->Report(qint64(finished), qint64(pieces.size()));
    }
  };
  const bool asked = options.threads > 0;
  const int others = int(std::min<size_t>(pieces.size(), INT_MAX)) - 1;
  const CHelperBudget budget(asked ? std::min(others, options.threads - 1) : others, asked);
  std::vector<std::thread> helpers;
  for (int t = 0; t < budget.Count(); ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::exception&) {
      break;  // fewer threads, the same file
    }
  }
  work();
  for (std::thread& helper : helpers) helper.join();
  if (failed || cancelled()) return {};

  // One zlib stream: header (deflate, 32 KB window, the level's flag for 2 to 5, as zlib writes
  // it for level 3), the pieces, the combined checksum.
  uLong adler = adler32(0, nullptr, 0);
  int64_t streamBytes = 2 + 4;
  for (const Piece& piece : pieces) {
    adler = adler32_combine(adler, piece.adler, z_off_t(piece.inputBytes));
    streamBytes += int64_t(piece.deflated.size());
  }
  const uint8_t header[2] = {0x78, uint8_t(options.level >= 6   ? (options.level == 6 ? 0x9C : 0xDA)
                                           : options.level >= 2 ? 0x5E
                                                                : 0x01)};
  uint8_t trailer[4];
  PutBe32(trailer, uint32_t(adler));

  const bool resolution = dotsPerMeterX > 0 && dotsPerMeterY > 0;
  const int64_t idatChunks = (streamBytes + kIdatBytes - 1) / kIdatBytes;
  const int64_t fileBytes = 8 + 25 + (resolution ? 21 : 0) + idatChunks * 12 + streamBytes + 12;
  if (fileBytes > INT32_MAX) return {};
  QByteArray file;
  try {
    file.resize(qsizetype(fileBytes));
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (file.size() != fileBytes) return {};
  CChunkWriter out(reinterpret_cast<uint8_t*>(file.data()));
  out.Raw("\x89PNG\r\n\x1A\n", 8);
  uint8_t ihdr[13];
  PutBe32(ihdr, uint32_t(image.width()));
  PutBe32(ihdr + 4, uint32_t(height));
  ihdr[8] = 8;                         // bits per channel
  ihdr[9] = withAlpha ? 6 : 2;         // RGBA or RGB
  ihdr[10] = ihdr[11] = ihdr[12] = 0;  // deflate, adaptive filters, not interlaced
  out.Chunk("IHDR", ihdr, 13);
  if (resolution) {
    uint8_t phys[9];
    PutBe32(phys, uint32_t(dotsPerMeterX));
    PutBe32(phys + 4, uint32_t(dotsPerMeterY));
    phys[8] = 1;  // per metre
    out.Chunk("pHYs", phys, 9);
  }
  // The stream's parts, cut into IDAT chunks wherever the size falls.
  struct Span {
    const uint8_t* data;
    size_t size;
  };
  std::vector<Span> spans{{header, 2}};
  for (const Piece& piece : pieces) spans.push_back({piece.deflated.data(), piece.deflated.size()});
  spans.push_back({trailer, 4});
  size_t span = 0, offset = 0;
  for (int64_t left = streamBytes; left > 0;) {
    const int64_t chunk = std::min(left, kIdatBytes);
    out.Begin("IDAT", uint32_t(chunk));
    for (int64_t need = chunk; need > 0;) {
      const size_t take = std::min<size_t>(size_t(need), spans[span].size - offset);
      out.Data(spans[span].data + offset, take);
      offset += take;
      need -= int64_t(take);
      if (offset == spans[span].size) {
        ++span;
        offset = 0;
      }
    }
    out.End();
    left -= chunk;
  }
  out.Chunk("IEND", nullptr, 0);
  return file;
}

}  // namespace PngEncoder
