#pragma once

#include <QImage>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

// Pixel memory for large images. A fresh 100 MB allocation costs more in page faults than
// decoding a photograph into it (measured: about 380 ms for 96 MB on a virtual machine, against
// 120 ms to decode 24 megapixels). Large images therefore live in mappings backed by huge pages
// where the system offers them, and a released mapping is kept for the next image of similar
// size instead of being handed back at once (at most three, and at most 512 MB in all). Where the
// kernel's clearing of fresh memory falls is said in ImageBuffer.cpp.
//
// The returned image owns its memory like any QImage (it is recycled when the last copy goes);
// it is not initialised. Null when the memory cannot be had.
// (A mapping is kept for reuse when at most a quarter of it would be wasted.)
// `fresh`, when given, says whether the memory is new to the process (else it was used before,
// and its pages are there).
QImage AllocateImage(int width, int height, QImage::Format format, bool* fresh = nullptr);

// Clears the memory of `image` on a thread of its own, a little ahead of a writer that fills it
// from the top and says how far it got (never more than kAheadBytes beyond it, so that a picture
// whose size only a file's header claims costs no more than the rows that came): the kernel's
// clearing of fresh memory then falls on this thread instead of the writer's. Worth it for a
// writer slower than the clearing with a core to spare (the JPEG decoder); a writer that is
// itself fast or spread over every core (a copy, the PNG encoder) would only meet it in the
// kernel, and clears its memory itself.
class CClearingAhead {
public:
  explicit CClearingAhead(const QImage& image);
  ~CClearingAhead();
  CClearingAhead(const CClearingAhead&) = delete;
  CClearingAhead& operator=(const CClearingAhead&) = delete;

  void Written(qsizetype bytes);

  static constexpr qsizetype kAheadBytes = qsizetype(32) << 20;

private:
  void Run();

  uchar* m_begin = nullptr;  // whole pages within the image's bytes
  uchar* m_end = nullptr;
  const uchar* m_bits = nullptr;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  qsizetype m_nWritten = 0;
  bool m_bStop = false;
  std::thread m_thread;
};

// A block of bytes from the same pool, for reading a large file whole. Not initialised.
class CPooledBytes {
public:
  explicit CPooledBytes(qsizetype size);
  ~CPooledBytes();
  CPooledBytes(const CPooledBytes&) = delete;
  CPooledBytes& operator=(const CPooledBytes&) = delete;

  bool IsValid() const { return m_data != nullptr; }
  char* Data() { return m_data; }
  qsizetype Size() const { return m_size; }

private:
  char* m_data = nullptr;
  qsizetype m_size = 0;
  void* m_base = nullptr;  // the pool's mapping, when the block came from one
  qsizetype m_capacity = 0;
  std::unique_ptr<char[]> m_heap;
};

// Hands the kept mappings back to the system.
void ReleaseSpareImageBuffers();
// Once an image of `imageBytes` is shown: hands back the kept mappings that would hold another
// such image (the one the decoder wrote into before turning it upright, say), keeping the
// smaller ones that the next file read reuses. Opening a turned photograph then leaves no more
// memory resident than opening an upright one.
void TrimSpareImageBuffers(qsizetype imageBytes);
// The bytes of the mappings kept for reuse.
qsizetype SpareImageBufferBytes();
