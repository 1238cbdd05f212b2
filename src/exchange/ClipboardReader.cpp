/*
 * Puts the X11 and Wayland ways of asking a clipboard owner behind one interface, with Make
 * choosing between them by platform. Both readers pass the same time and size limits to the
 * platform helpers. A missing value means no answer, which differs from an empty one.
 */
#include "exchange/ClipboardReader.h"

#include <QGuiApplication>

#include "exchange/XcbClipboardTargets.h"
#include "exchange/XcbDragData.h"
#include "platform/WaylandClipboard.h"

namespace {

class CXcbClipboardReader : public IClipboardReader {
public:
  std::optional<QStringList> Formats(const std::atomic<bool>& cancel) override {
    return QueryXcbClipboardTargets(ClipboardReader::kAnswerTimeoutMs, cancel);
  }
  std::optional<QByteArray> Read(const QString& format, const std::atomic<bool>& cancel) override {
    // Without a data reader every Read gives nothing, though Formats still works, since it does
    // not use m_pData.
    return m_pData ? m_pData->Read(format, cancel) : std::nullopt;
  }

private:
  const std::unique_ptr<IDragDataReader> m_pData =
      MakeXcbClipboardDataReader(ClipboardReader::kAnswerTimeoutMs, ClipboardReader::kMaxBytes);
};

class CWaylandClipboardReader : public IClipboardReader {
public:
  // The compositor keeps the offer's formats: no owner is asked for them.
  std::optional<QStringList> Formats(const std::atomic<bool>&) override {
    return WaylandClipboard::Formats();
  }
  std::optional<QByteArray> Read(const QString& format, const std::atomic<bool>& cancel) override {
    // An owner that stopped answering once is asked nothing more.
    if (m_bSilent) return std::nullopt;
    std::optional<QByteArray> bytes =
        WaylandClipboard::Read(format, ClipboardReader::kAnswerTimeoutMs, ClipboardReader::kMaxBytes, cancel);
    // One failed read silences this reader for good: three formats tried in turn cost at most one
    // 3000 ms wait, not three. An empty block still counts as an answer.
    if (!bytes) m_bSilent = true;
    return bytes;
  }

private:
  bool m_bSilent = false;
};

}  // namespace

namespace ClipboardReader {

std::unique_ptr<IClipboardReader> Make() {
  const QString platform = QGuiApplication::platformName();
  // Both X checks must pass, as the formats and the data come through separate helpers.
  if (platform == QLatin1String("xcb") && CanQueryXcbClipboardTargets() && CanReadXcbDragData())
    return std::make_unique<CXcbClipboardReader>();
  if (WaylandClipboard::Available()) return std::make_unique<CWaylandClipboardReader>();
  return nullptr;
}

}  // namespace ClipboardReader
