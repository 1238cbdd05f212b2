#pragma once

#include <QImage>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// The 2 x 2 box reduction of 32-bit premultiplied pixels that the view's reduced copies are
// made of: each output pixel is the rounded mean of four, an odd last column or row averaged
// with itself.

// Halves rows `r0` and `r1` (`srcWidth` pixels each) into `out` ((srcWidth + 1) / 2 pixels);
// ANDs every source pixel into `all`, so that a caller learns whether they were opaque.
void HalveRow(const uint32_t* r0, const uint32_t* r1, uint32_t* out, int srcWidth, uint32_t& all);
// The whole image halved (Format_ARGB32_Premultiplied); null when memory runs out.
QImage HalveImage(const QImage& premultiplied, bool* opaque = nullptr);

// Makes the image halved twice (level 2 of the view's reduced copies, the very pixels of
// HalveImage(HalveImage(source))) on a thread of its own while a decoder writes `source` row by
// row, so that the first paint of a large photograph finds its reduced copy ready when the
// decoding ends, and the rows are read while they are still in the cache. `source` must be
// opaque 32-bit pixels (taken as premultiplied) and stay alive until Finish or destruction.
class CFollowingQuarter {
public:
  explicit CFollowingQuarter(const QImage& source);
  ~CFollowingQuarter();  // gives up, without waiting for the rest
  CFollowingQuarter(const CFollowingQuarter&) = delete;
  CFollowingQuarter& operator=(const CFollowingQuarter&) = delete;

  // Rows [0, rows) of the source are written.
  void RowsReady(int rows);
  // Every row is written: waits for the last rows and answers the copy (null when memory ran
  // out or RowsReady never reached the last row).
  QImage Finish();

private:
  void Run();

  const QImage& m_source;
  QImage m_quarter;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  int m_nReady = 0;
  bool m_bStop = false;
  bool m_bAbandon = false;
  bool m_bComplete = false;
  std::thread m_thread;
};
