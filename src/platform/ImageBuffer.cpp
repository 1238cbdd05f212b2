#include "platform/ImageBuffer.h"

#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>

#include <thread>
#endif

namespace {

#ifdef Q_OS_LINUX

constexpr qsizetype kHugePage = qsizetype(2) << 20;
// Below this, ordinary allocation is cheap enough.
constexpr qsizetype kMinMappedBytes = qsizetype(4) << 20;
// Two image buffers (decoded and turned) and one file buffer...
constexpr size_t kMaxSpare = 3;
// ... but never more than this much memory kept idle: room for those of a 24-megapixel photograph,
// while the buffers of a 200-megapixel one go back to the system when released.
constexpr qsizetype kMaxSpareBytes = qsizetype(512) << 20;

struct Mapping {
  void* base = nullptr;
  qsizetype capacity = 0;
};

// What the memory of a mapping costs, measured on a 24-megapixel photograph (a 96 MB buffer)
// in a fresh process under X, runs of each kind taking turns: with small pages the kernel's
// clearing on the first writes took about 100 ms of system time, against about 45 ms with huge
// pages, whose cost swings instead (up to 220 ms) when free huge pages must first be compacted;
// a mapping used again (the pool's) decodes and draws about 5 % faster with huge pages. So
// mappings ask for huge pages; where the clearing falls is CClearingAhead's to decide.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

class MappingPool {
public:
  Mapping Take(qsizetype bytes, bool* fresh = nullptr) {
    if (fresh) *fresh = false;
    {
      std::lock_guard lock(m_mutex);
      // The smallest kept mapping that fits and does not waste more than a quarter.
      auto best = m_spare.end();
      for (auto it = m_spare.begin(); it != m_spare.end(); ++it)
        if (it->capacity >= bytes && it->capacity - bytes <= bytes / 4 &&
            (best == m_spare.end() || it->capacity < best->capacity))
          best = it;
      if (best != m_spare.end()) {
        const Mapping m = *best;
        m_spare.erase(best);
        return m;
      }
    }
    const qsizetype capacity = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* base = mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return {};
    if (fresh) *fresh = true;
    const Mapping made{base, capacity};
    madvise(base, size_t(capacity), MADV_HUGEPAGE);  // advice only; harmless where unsupported
    // The last huge page would be resident whole, for the few bytes of it in use: small pages
    // there (up to 2 MB less of a 6.5 MB file read, say).
    if (bytes % kHugePage != 0)
      madvise(static_cast<char*>(base) + bytes / kHugePage * kHugePage, size_t(kHugePage), MADV_NOHUGEPAGE);
    return made;
  }

  void Give(const Mapping& m) {
    if (m.capacity > kMaxSpareBytes) {  // too large to keep at all
      munmap(m.base, size_t(m.capacity));
      return;
    }
    std::vector<Mapping> drop;
    {
      std::lock_guard lock(m_mutex);
      m_spare.push_back(m);
      // The oldest go first.
      while (m_spare.size() > kMaxSpare || SpareBytesLocked() > kMaxSpareBytes) {
        drop.push_back(m_spare.front());
        m_spare.erase(m_spare.begin());
      }
    }
    for (const Mapping& d : drop) Unmap(d);
  }

  qsizetype SpareBytes() {
    std::lock_guard lock(m_mutex);
    return SpareBytesLocked();
  }

  // Hands back the kept mappings of at least `minBytes`.
  void Release(qsizetype minBytes = 0) {
    std::vector<Mapping> drop;
    {
      std::lock_guard lock(m_mutex);
      for (auto it = m_spare.begin(); it != m_spare.end();) {
        if (it->capacity >= minBytes) {
          drop.push_back(*it);
          it = m_spare.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const Mapping& m : drop) Unmap(m);
  }

private:
  static void Unmap(const Mapping& m) { munmap(m.base, size_t(m.capacity)); }

  qsizetype SpareBytesLocked() const {
    qsizetype total = 0;
    for (const Mapping& m : m_spare) total += m.capacity;
    return total;
  }

  std::mutex m_mutex;
  std::vector<Mapping> m_spare;
};

// Never destroyed: images released during static destruction still hand their memory back.
MappingPool& Pool() {
  alignas(MappingPool) static unsigned char storage[sizeof(MappingPool)];
  static MappingPool* pool = new (storage) MappingPool;
  return *pool;
}

void ReturnMapping(void* info) {
  std::unique_ptr<Mapping> m(static_cast<Mapping*>(info));
  Pool().Give(*m);
}

#endif

}  // namespace

QImage AllocateImage(int width, int height, QImage::Format format, bool* fresh) {
  if (fresh) *fresh = true;
  if (width <= 0 || height <= 0) return {};
#ifdef Q_OS_LINUX
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  const qsizetype bpl = (qsizetype(width) * depth + 31) / 32 * 4;
  const qsizetype bytes = bpl * height;
  if (depth >= 8 && bytes >= kMinMappedBytes && bpl <= INT_MAX) {
    const Mapping m = Pool().Take(bytes, fresh);
    if (!m.base) return {};
    auto info = std::make_unique<Mapping>(m);
    QImage image(static_cast<uchar*>(m.base), width, height, bpl, format, &ReturnMapping, info.get());
    if (image.isNull()) {
      Pool().Give(m);
      return {};
    }
    info.release();  // owned by the image's cleanup from here on
    return image;
  }
#endif
  return QImage(width, height, format);
}

CClearingAhead::CClearingAhead(const QImage& image) {
#ifdef Q_OS_LINUX
  constexpr quintptr kPage = 4096;
  const auto bits = quintptr(image.constBits());
  const quintptr begin = (bits + kPage - 1) / kPage * kPage;
  const quintptr end = (bits + quintptr(image.sizeInBytes())) / kPage * kPage;
  if (image.isNull() || image.sizeInBytes() < kMinMappedBytes || end <= begin) return;
  m_bits = image.constBits();
  m_begin = reinterpret_cast<uchar*>(begin);
  m_end = reinterpret_cast<uchar*>(end);
  m_thread = std::thread([this] { Run(); });
#else
  (void)image;
#endif
}

CClearingAhead::~CClearingAhead() {
  {
    std::lock_guard lock(m_mutex);
    m_bStop = true;
  }
  m_wake.notify_one();
  if (m_thread.joinable()) m_thread.join();
}

void CClearingAhead::Written(qsizetype bytes) {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard lock(m_mutex);
    m_nWritten = bytes;
  }
  m_wake.notify_one();
}

void CClearingAhead::Run() {
#ifdef Q_OS_LINUX
  constexpr qsizetype kChunk = kHugePage;
  for (uchar* at = m_begin; at < m_end;) {
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [&] { return m_bStop || at - m_bits < m_nWritten + kAheadBytes; });
      if (m_bStop) return;
    }
    const size_t length = size_t(std::min<qsizetype>(kChunk, m_end - at));
    madvise(at, length, MADV_POPULATE_WRITE);  // changes no byte; fails harmlessly without it
    at += length;
  }
#endif
}

CPooledBytes::CPooledBytes(qsizetype size) : m_size(size) {
  if (size <= 0) return;
#ifdef Q_OS_LINUX
  if (size >= kMinMappedBytes) {
    const Mapping m = Pool().Take(size);
    m_base = m.base;
    m_capacity = m.capacity;
    m_data = static_cast<char*>(m.base);
    return;
  }
#endif
  m_heap.reset(new (std::nothrow) char[size_t(size)]);
  m_data = m_heap.get();
}

CPooledBytes::~CPooledBytes() {
#ifdef Q_OS_LINUX
  if (m_base) Pool().Give({m_base, m_capacity});
#endif
}

void ReleaseSpareImageBuffers() {
#ifdef Q_OS_LINUX
  Pool().Release();
#endif
}

void TrimSpareImageBuffers(qsizetype imageBytes) {
#ifdef Q_OS_LINUX
  // A mapping that could serve as the pixel buffer of a like image (within a quarter, the rule of
  // reuse) is one; smaller ones are the file reads' and stay.
  Pool().Release(imageBytes - imageBytes / 4);
#else
  (void)imageBytes;
#endif
}

qsizetype SpareImageBufferBytes() {
#ifdef Q_OS_LINUX
  return Pool().SpareBytes();
#else
  return 0;
#endif
}
