#pragma once

#include <QByteArray>
#include <QImage>
#include <cstdint>
#include <vector>

class CWorkProgress;

// Our PNG writer: the rows filtered as libpng chooses (per row, the filter whose bytes have the
// least sum of absolute values), then deflated in pieces on every core, as parallel gzip does:
// each piece primed with the last 32 KB of the previous piece's bytes as its dictionary and
// ended on a byte boundary, the Adler-32 checksums combined, one zlib stream in the file. A
// piece that deflates to a small part of its size (flat colour) is also tried as runs of its
// previous byte, and the smaller kept. The
// file holds IHDR, pHYs (when a resolution is given), IDAT and IEND, as Qt's writer wrote them
// for our pixels; ImageMetadata.h adds the rest.
namespace PngEncoder {

struct Options {
  int level = 3;                      // zlib's level
  int64_t pieceBytes = 4 << 20;       // filtered bytes per piece (whole rows, at least one)
  int threads = 0;                    // 0: one per core this process may run on, shared by all encodes
  CWorkProgress* progress = nullptr;  // cancelled: nothing is written; reported: pieces done
};

// 8-bit RGB of a Format_ARGB32 or Format_RGB32 image, or 8-bit RGBA (straight alpha) when
// `withAlpha`; pHYs in dots per metre when both are above 0. Empty when cancelled, when memory
// ran out or when the image is in neither format.
QByteArray Encode(const QImage& image, bool withAlpha, int dotsPerMeterX, int dotsPerMeterY,
                  const Options& options = Options());

// The filtered rows [first, last) as they go into the zlib stream (a filter byte, then the
// row), appended to `out`.
void AppendFilteredRows(const QImage& image, bool withAlpha, int first, int last, std::vector<uint8_t>& out);

// The cores this process may run on (its affinity), at least 1.
int UsableCores();

}  // namespace PngEncoder
