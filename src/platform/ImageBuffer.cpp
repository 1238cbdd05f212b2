#include "platform/ImageBuffer.h"

#include <climits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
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

class MappingPool {
public:
  Mapping Take(qsizetype bytes) {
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
    madvise(base, size_t(capacity), MADV_HUGEPAGE);  // advice only; harmless where unsupported
    return {base, capacity};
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
    for (const Mapping& d : drop) munmap(d.base, size_t(d.capacity));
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
    for (const Mapping& m : drop) munmap(m.base, size_t(m.capacity));
  }

private:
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

QImage AllocateImage(int width, int height, QImage::Format format) {
  if (width <= 0 || height <= 0) return {};
#ifdef Q_OS_LINUX
  const int depth = QImage::toPixelFormat(format).bitsPerPixel();
  const qsizetype bpl = (qsizetype(width) * depth + 31) / 32 * 4;
  const qsizetype bytes = bpl * height;
  if (depth >= 8 && bytes >= kMinMappedBytes && bpl <= INT_MAX) {
    const Mapping m = Pool().Take(bytes);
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
