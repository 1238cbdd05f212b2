/*
 * Copies the pixels of an edit's areas before the edit, compares them with the image afterwards,
 * and writes either side back for undo or redo. Capture has to run before the pixels change and
 * CaptureAfter once the edit is complete, on an image of the same size. CaptureAfter replaces the
 * clipped areas by the smaller boxes that differ, so that both buffers of a piece cover the same
 * rectangle.
 */
#include "document/CPixelPatch.h"

#include <algorithm>
#include <cstring>
#include <new>

std::shared_ptr<CPixelPatch> CPixelPatch::Capture(const QImage& image, std::span<const EyeRect> areas) {
  try {
    auto patch = std::make_shared<CPixelPatch>();
    const QRect bounds = image.rect();
    for (const EyeRect& area : areas) {
      if (area.Width <= 0 || area.Height <= 0) continue;
      // In 64 bits: an area may reach far past the image.
      const int64_t x0 = std::max<int64_t>(area.X, 0), y0 = std::max<int64_t>(area.Y, 0);
      // The far edges are exclusive: X = -5 with Width 20 on an image 100 wide gives x0 = 0 and x1
      // = 15, so 15 columns are kept.
      const int64_t x1 = std::min<int64_t>(int64_t(area.X) + area.Width, bounds.width());
      const int64_t y1 = std::min<int64_t>(int64_t(area.Y) + area.Height, bounds.height());
      if (x0 >= x1 || y0 >= y1) continue;
      Piece piece;
      piece.rect = QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
      Read(image, piece.rect, piece.before);
      patch->m_pieces.push_back(std::move(piece));
    }
    // Areas wholly outside the image leave a patch without pieces, not null: null is kept for
    // memory running out.
    return patch;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool CPixelPatch::CaptureAfter(const QImage& image) {
  try {
    // The new pieces are built aside: when memory runs out halfway, m_pieces still holds the full
    // areas and RestoreBefore can take the edit back.
    std::vector<Piece> kept;
    for (Piece& piece : m_pieces) {
      // Only the box of the pixels that changed is kept: a correction changes the pupil, a small
      // part of the area around it.
      const QRect changed = ChangedBox(image, piece);
      if (changed.isEmpty()) continue;
      Piece tight;
      tight.rect = changed;
      tight.before = Crop(piece, changed);
      Read(image, changed, tight.after);
      kept.push_back(std::move(tight));
    }
    m_pieces = std::move(kept);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

QRect CPixelPatch::ChangedBox(const QImage& image, const Piece& piece) {
  // Starts as an inverted box, so x1 still at -1 means that no pixel differed. For a piece at (10,
  // 20) whose row 2 differs at columns 3 and 7 only, the result is x 13, y 22, 5 wide and 1 high.
  int x0 = piece.rect.width(), y0 = piece.rect.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < piece.rect.height(); ++y) {
    const auto* now =
        reinterpret_cast<const uint32_t*>(image.constScanLine(piece.rect.y() + y)) + piece.rect.x();
    const auto* was =
        reinterpret_cast<const uint32_t*>(piece.before.data()) + size_t(y) * size_t(piece.rect.width());
    for (int x = 0; x < piece.rect.width(); ++x) {
      if (now[x] == was[x]) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = y;
    }
  }
  if (x1 < 0) return {};
  return QRect(piece.rect.x() + x0, piece.rect.y() + y0, x1 - x0 + 1, y1 - y0 + 1);
}

std::vector<uint8_t> CPixelPatch::Crop(const Piece& piece, const QRect& box) {
  const size_t rowBytes = size_t(box.width()) * 4;
  std::vector<uint8_t> out(rowBytes * size_t(box.height()));
  for (int y = 0; y < box.height(); ++y) {
    // The box is in image coordinates, the buffer in those of the piece: with a piece 8 wide at
    // (10, 20) and a box at (13, 22), the first row starts at (2 * 8 + 3) * 4 = 76 bytes.
    const size_t from = (size_t(box.y() - piece.rect.y() + y) * size_t(piece.rect.width()) +
                         size_t(box.x() - piece.rect.x())) *
                        4;
    std::memcpy(out.data() + rowBytes * size_t(y), piece.before.data() + from, rowBytes);
  }
  return out;
}

void CPixelPatch::RestoreBefore(QImage& image) const {
  for (auto it = m_pieces.rbegin(); it != m_pieces.rend(); ++it) Write(image, it->rect, it->before);
}

void CPixelPatch::RestoreAfter(QImage& image) const {
  for (const Piece& piece : m_pieces) Write(image, piece.rect, piece.after);
}

size_t CPixelPatch::Bytes() const {
  size_t bytes = 0;
  for (const Piece& piece : m_pieces) bytes += piece.before.size() + piece.after.size();
  return bytes;
}

void CPixelPatch::Read(const QImage& image, const QRect& rect, std::vector<uint8_t>& out) {
  const size_t rowBytes = size_t(rect.width()) * 4;
  out.resize(rowBytes * size_t(rect.height()));
  for (int y = 0; y < rect.height(); ++y)
    std::memcpy(out.data() + rowBytes * size_t(y), image.constScanLine(rect.y() + y) + size_t(rect.x()) * 4,
                rowBytes);
}

void CPixelPatch::Write(QImage& image, const QRect& rect, const std::vector<uint8_t>& in) {
  const size_t rowBytes = size_t(rect.width()) * 4;
  // Until CaptureAfter has run, the "after" buffer is empty; the size check then leaves the image
  // alone instead of reading past the buffer's end.
  if (in.size() != rowBytes * size_t(rect.height())) return;
  for (int y = 0; y < rect.height(); ++y)
    std::memcpy(image.scanLine(rect.y() + y) + size_t(rect.x()) * 4, in.data() + rowBytes * size_t(y),
                rowBytes);
}

void CPixelPatch::AppendChangedRuns(std::vector<QRect>& out) const {
  for (const Piece& piece : m_pieces) {
    const int width = piece.rect.width();
    if (piece.after.size() != piece.before.size()) continue;
    const auto* before = reinterpret_cast<const uint32_t*>(piece.before.data());
    const auto* after = reinterpret_cast<const uint32_t*>(piece.after.data());
    for (int y = 0; y < piece.rect.height(); ++y) {
      const size_t row = size_t(y) * size_t(width);
      int first = 0, last = width - 1;
      while (first < width && before[row + size_t(first)] == after[row + size_t(first)]) ++first;
      // Beyond this check the pixel at `first` differs, which is what stops the backward scan
      // without a bound of its own.
      if (first == width) continue;
      while (before[row + size_t(last)] == after[row + size_t(last)]) --last;
      // Differences at columns 2 and 5 give one run 4 wide, with the equal pixels between them
      // included.
      out.emplace_back(piece.rect.x() + first, piece.rect.y() + y, last - first + 1, 1);
    }
  }
}
