#pragma once

#include <QImage>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

// The 2 x 2 box reduction of 32-bit premultiplied pixels that the view's reduced copies are
// made of: each output pixel is the rounded mean of four, an odd last column or row averaged
// with itself.

// Halves rows `r0` and `r1` (`srcWidth` pixels each) into `out` ((srcWidth + 1) / 2 pixels);
// ANDs every source pixel into `all`, so that a caller learns whether they were opaque.
void HalveRow(const uint32_t* r0, const uint32_t* r1, uint32_t* out, int srcWidth, uint32_t& all);
// The whole image halved (Format_ARGB32_Premultiplied); null when memory runs out.
QImage HalveImage(const QImage& premultiplied, bool* opaque = nullptr);

// The same made by the caller's thread from rows handed over in order, in batches of any size
// (the rows of a batch need not stay alive after the call): for a decoder that turns its rows
// into another buffer as they come.
class CQuarterBuilder {
public:
  CQuarterBuilder(int width, int height);
  // Rows [y0, y0 + count) of the picture; `rows` holds row y0, rows `stride` bytes apart.
  void AddRows(const uchar* rows, qsizetype stride, int y0, int count);
  // The quarter once every row came, else null.
  QImage Take();

private:
  int m_nWidth, m_nHeight, m_nHalfWidth, m_nHalfHeight;
  QImage m_quarter;
  std::vector<uint32_t> m_half;   // two rows of level 1
  std::vector<uint32_t> m_carry;  // rows a later row of the quarter still needs
  int m_nNextRow = 0;             // of the quarter
  int m_nRowsSeen = 0;
  uint32_t m_all = 0xFFFFFFFFu;
};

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
  static constexpr int kWakeRows = 128;
  std::atomic<int> m_nReady{0};
  int m_nWoken = 0;  // m_nReady when the thread was last woken (the writer's own)
  bool m_bStop = false;
  bool m_bAbandon = false;
  bool m_bComplete = false;
  std::thread m_thread;
};
