#pragma once

#include <QImage>
#include <memory>

// Pixel memory for large images. A fresh 100 MB allocation costs more in page faults than
// decoding a photograph into it (measured: about 380 ms for 96 MB on a virtual machine, against
// 120 ms to decode 24 megapixels). Large images therefore live in mappings backed by huge pages
// where the system offers them, and a released mapping is kept for the next image of similar
// size instead of being handed back at once (at most three, and at most 512 MB in all).
//
// The returned image owns its memory like any QImage (it is recycled when the last copy goes);
// it is not initialised. Null when the memory cannot be had.
// (A mapping is kept for reuse when at most a quarter of it would be wasted.)
QImage AllocateImage(int width, int height, QImage::Format format);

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
