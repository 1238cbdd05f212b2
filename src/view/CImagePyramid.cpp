#include "view/CImagePyramid.h"

#include <algorithm>
#include <cstring>

#include "platform/ImageIO.h"
#include "platform/ImageReduce.h"


bool CImagePyramid::SetSource(std::shared_ptr<const CBitmapHolder> image) {
  const uint64_t generation = image ? image->Generation() : 0;
  if (image == m_pSource && generation == m_nGeneration) return false;
  m_pSource = std::move(image);
  m_nGeneration = generation;
  m_levels.clear();
  m_bOpaque.reset();
  return true;
}

int CImagePyramid::LevelCount() const {
  if (!m_pSource || m_pSource->IsEmpty()) return 0;
  int w = m_pSource->Width(), h = m_pSource->Height(), count = 1;
  while (w > 1 || h > 1) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++count;
  }
  return count;
}

bool CImagePyramid::IsOpaque() {
  if (!m_bOpaque) m_bOpaque = m_pSource && !m_pSource->IsEmpty() && !HasTransparentPixel(m_pSource->Bitmap());
  return *m_bOpaque;
}

QImage CImagePyramid::Halve(const QImage& src) { return HalveImage(src); }

const QImage& CImagePyramid::Level(int k) {
  static const QImage kEmpty;
  if (k < 0 || k >= LevelCount()) return kEmpty;
  if (m_levels.empty()) {
    const QImage& base = m_pSource->Bitmap();
    // Opaque non-premultiplied pixels are already premultiplied: level 0 is then a view of the
    // working image's bytes, without a copy (we keep a reference to the holder). Whether the
    // image is opaque is learnt while making level 1, when that is needed anyway, so that a
    // large photograph is read once on its way to the first paint. A decoder's quarter (level 2)
    // comes opaque and spares reading the picture at all.
    const QImage view(base.constBits(), base.width(), base.height(), base.bytesPerLine(),
                      QImage::Format_ARGB32_Premultiplied);
    const QImage* quarter = m_pSource->Quarter();
    QImage first;
    if (quarter && LevelCount() > 2) {
      m_bOpaque = true;
    } else if (k >= 1 && !m_bOpaque) {
      bool opaque = false;
      first = HalveImage(view, &opaque);
      if (first.isNull()) return kEmpty;
      m_bOpaque = opaque;
    }
    if (IsOpaque()) {
      m_levels.push_back(view);
      if (!first.isNull()) m_levels.push_back(std::move(first));
      if (quarter && LevelCount() > 2) {
        m_levels.resize(3);
        m_levels[2] = *quarter;
      }
    } else {
      m_levels.push_back(base.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
  }
  if (static_cast<int>(m_levels.size()) <= k) m_levels.resize(static_cast<size_t>(k) + 1);
  if (m_levels[static_cast<size_t>(k)].isNull()) {
    // From the nearest level below that is there (level 0 always is).
    int from = k - 1;
    while (m_levels[static_cast<size_t>(from)].isNull()) --from;
    for (int j = from + 1; j <= k; ++j) {
      QImage next = Halve(m_levels[static_cast<size_t>(j - 1)]);
      if (next.isNull()) return kEmpty;  // out of memory: nothing is drawn at this zoom
      m_levels[static_cast<size_t>(j)] = std::move(next);
    }
  }
  return m_levels[static_cast<size_t>(k)];
}
