#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRect>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <span>
#include <utility>
#include <vector>

// Saving a corrected JPEG without compressing it a second time: the original file's quantised
// DCT coefficients are written again as they are, except those of the MCUs that hold a changed
// pixel, which are encoded anew from the corrected picture with the original's quantisation
// tables, sampling factors and colour space. Markers (APPn, COM) are copied as the original has
// them, so the orientation tag still describes the pixels as stored.
//
// A baseline Huffman file (one scan) is spliced: its headers and the entropy-coded bits of every
// unchanged MCU are copied, only the changed MCUs (and the one after each run of them, whose DC
// is coded against theirs) are coded again with the file's own Huffman tables, and restart
// intervals without a change are copied byte for byte. Zero-run codes before the end-of-block
// of some blocks coded again (they decode to the same coefficients) or, where the blocks leave
// no room for them, one coefficient of a changed block that lay near halfway rounded the other
// way, bring the output back to the file's bit within a byte, so that what follows is the
// file's own bytes; past the last changed MCU the scan is then neither read nor shifted. Only
// the data around the changes is read (from the scan's index, when there is one). Anything else
// (progressive, arithmetic, tables that lack a code the new blocks need, dropped markers,
// coefficients past what 8-bit samples give) goes through libjpeg's transcoder, which keeps the
// mode and arithmetic coding and writes standard Huffman tables.
namespace JpegPatch {

// Where the MCUs of a baseline scan without restart markers begin (every kStep of them, with the
// DC predictors there), found once when the picture first changes: a save then reads the entropy-coded
// data only from the last of these places before each run of changed MCUs, not from the start.
struct ScanIndex {
  static constexpr int64_t kStep = 64;
  struct Entry {
    uint64_t bit;               // the file's byte that holds it, times eight, plus the bit
    std::array<int, 3> pred;    // the DC of each component's block before
  };
  qsizetype fileSize = 0;
  size_t scanStart = 0;
  std::array<uint8_t, 64> sample{};  // bytes spread over the file, against an index of another
  std::vector<Entry> entries;        // entry i: where MCU i * kStep begins
  size_t scanEnd = 0;                // where the marker after the scan begins (its last FF)
  bool bareEnd = false;  // after the last MCU only its padding of ones: the rest can be copied unread

  static std::array<uint8_t, 64> Sample(const QByteArray& file);
  // Whether this is the index of `file`, whose scan starts at `start` and has `mcus` MCUs.
  bool Describes(const QByteArray& file, size_t start, int64_t mcus) const;
};

// The index of `file`'s scan; null when the file is not one a save splices or has restart
// markers (each interval can be found without it). As long as reading past the scan once.
// `abandoned`, asked now and then, stops it early (null).
std::shared_ptr<const ScanIndex> IndexScan(const QByteArray& file, const std::function<bool()>& abandoned = {});

// An index at hand, or being made on a thread of its own (IndexScanLater), which get() waits for.
class PendingIndex {
public:
  PendingIndex() = default;
  PendingIndex(std::nullptr_t) {}
  PendingIndex(std::shared_ptr<const ScanIndex> ready) : m_ready(std::move(ready)) {}
  // `wanted` lives as long as the index is: once no copy of this holds it, the thread stops.
  PendingIndex(std::shared_future<std::shared_ptr<const ScanIndex>> later, std::shared_ptr<const void> wanted)
      : m_later(std::move(later)), m_wanted(std::move(wanted)) {}
  std::shared_ptr<const ScanIndex> get() const { return m_later.valid() ? m_later.get() : m_ready; }
  // Whether there is one, at hand or on its way.
  bool Requested() const { return m_later.valid() || m_ready; }

private:
  std::shared_ptr<const ScanIndex> m_ready;
  std::shared_future<std::shared_ptr<const ScanIndex>> m_later;
  std::shared_ptr<const void> m_wanted;
};

// IndexScan(file) on a thread of its own, so that the correction that asks for it does not wait
// for it, nor dropping the file (--reencode, New) for the thread, which then stops; none when no
// thread can start (a save then reads the scan from its start).
// Whether IndexScanLater starts its thread (on unless a program turns it off). A program that
// saves as soon as it has opened, as the command line does, would only wait for the index; the
// window gains it from the time the user spends on the picture.
void SetIndexInBackground(bool on);

// `storage` owns `file`'s bytes when `file` only views them (a file read by ReadWholeFile): the
// thread keeps them alive until it is done.
PendingIndex IndexScanLater(const QByteArray& file, std::shared_ptr<const void> storage = nullptr);

// What a save needs of a JPEG the document was opened from.
struct Source {
  QByteArray original;      // the file's bytes as they were opened
  bool keepMarkers = true;  // false: no APPn or COM of the original (libjpeg writes JFIF itself)
  // Owns the bytes `original` views, when it is a view of a file read (ReadWholeFile): the
  // document keeps the read's memory rather than a copy of it.
  std::shared_ptr<const void> storage;
  PendingIndex index;  // of `original`'s scan, or none
};

// A patched file as the runs it is made of: new bytes, and the original's bytes as they stand
// (most of the file), which a save writes one after another rather than joining them in memory
// first.
struct Patched {
  struct Run {
    bool original;  // from `original`, else from `fresh`
    qsizetype offset, size;
  };
  QByteArray original;                  // the source's bytes (shared, not copied)
  std::shared_ptr<const void> storage;  // what owns them, when `original` only views them
  QByteArray fresh;                     // the new bytes, in the order of their runs
  std::vector<Run> runs;

  bool IsEmpty() const { return runs.empty(); }
  std::vector<QByteArrayView> Views() const;
  QByteArray Joined() const;
};

// `source.original` patched with the pixels of `upright` (the decoded picture turned upright by
// the file's orientation tag, as the document holds it) in every MCU that holds a pixel of
// `changed` (boxes in `upright`'s coordinates). Empty when the file cannot be patched: not a
// JPEG libjpeg reads without a warning, a colour space other than grey, YCbCr or RGB, sampling
// libjpeg cannot transcode, a picture whose size does not match the file's, or markers to drop
// from a file whose orientation tag turns it (the pixels would lose what turns them upright).
// The caller then encodes the picture in full.
Patched PatchInRuns(const Source& source, const QImage& upright, std::span<const QRect> changed);
// The same, joined into one array.
QByteArray Patch(const Source& source, const QImage& upright, std::span<const QRect> changed);

}  // namespace JpegPatch
