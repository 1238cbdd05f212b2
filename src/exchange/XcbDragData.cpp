#include "exchange/XcbDragData.h"

#if defined(KESTRIN_HAVE_XCB)

#include <QByteArray>
#include <QString>

#include "platform/XcbSupport.h"

using namespace XcbSupport;

namespace {

class CXcbDragDataReader : public IDragDataReader {
public:
  CXcbDragDataReader(const char* selection, xcb_window_t dropWindow, int answerTimeoutMs, qint64 maxBytes)
      : m_selectionName(selection), m_dropWindow(dropWindow), m_nTimeoutMs(answerTimeoutMs), m_nMaxBytes(maxBytes) {}

  std::optional<QByteArray> Read(const QString& format, const std::atomic<bool>& cancel) override {
    if (m_bSilent || !Open()) return std::nullopt;
    xcb_connection_t* c = m_connection.get();
    const QByteArray name = format.toLatin1();
    const xcb_atom_t target = InternAtom(c, name.constData());
    if (target == XCB_ATOM_NONE) return std::nullopt;
    xcb_delete_property(c, m_window, m_property);
    // The current time, as a drag's source is still dragging: a source made with Qt answers such
    // a request only from a window inside the one its drag is over, which ours is.
    xcb_convert_selection(c, m_window, m_selection, target, m_property, XCB_CURRENT_TIME);
    xcb_flush(c);

    const Reply<xcb_generic_event_t> notify = Wait(cancel, [this](const xcb_generic_event_t& e) {
      return EventType(e) == XCB_SELECTION_NOTIFY &&
             reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == m_window;
    });
    if (!notify) return std::nullopt;
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property == XCB_ATOM_NONE)
      return QByteArray();  // refused
    xcb_atom_t type = XCB_ATOM_NONE;
    const std::optional<QByteArray> first = TakeProperty(&type);
    if (!first) return QByteArray();
    if (type != m_incr) return *first;

    // An incremental transfer: each piece is put into the property once we have deleted the
    // last one, and an empty piece ends it.
    QByteArray whole;
    for (;;) {
      const Reply<xcb_generic_event_t> piece = Wait(cancel, [this](const xcb_generic_event_t& e) {
        const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        return EventType(e) == XCB_PROPERTY_NOTIFY && p.window == m_window && p.atom == m_property &&
               p.state == XCB_PROPERTY_NEW_VALUE;
      });
      if (!piece) return std::nullopt;
      const std::optional<QByteArray> bytes = TakeProperty(&type);
      if (!bytes || whole.size() + bytes->size() > m_nMaxBytes) return QByteArray();
      if (bytes->isEmpty()) return whole;
      whole += *bytes;
    }
  }

private:
  bool Open() {
    if (m_connection) return !xcb_connection_has_error(m_connection.get());
    int screen = 0;
    m_connection.reset(xcb_connect(nullptr, &screen));
    xcb_connection_t* c = m_connection.get();
    if (!c || xcb_connection_has_error(c)) return false;
    const xcb_window_t root = RootOf(c, screen);
    m_selection = InternAtom(c, m_selectionName);
    m_incr = InternAtom(c, "INCR");
    m_property = InternAtom(c, "KESTRIN_DRAG_DATA");
    if (root == XCB_WINDOW_NONE || m_selection == XCB_ATOM_NONE || m_property == XCB_ATOM_NONE) return false;
    // An invisible window of our own receives the answers and sees the pieces of an incremental
    // transfer arrive. It is never mapped, so it takes no input.
    m_window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const auto create = [&](xcb_window_t parent) {
      Reply<xcb_generic_error_t> error(
          xcb_request_check(c, xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, m_window, parent, 0, 0, 1,
                                                         1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                                                         XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events)),
          &std::free);
      return !error;
    };
    // Inside the window the drag is over when it still exists, else on the root.
    return (m_dropWindow != XCB_WINDOW_NONE && create(m_dropWindow)) || create(root);
  }

  template <typename Wanted>
  Reply<xcb_generic_event_t> Wait(const std::atomic<bool>& cancel, Wanted wanted) {
    Reply<xcb_generic_event_t> event = WaitForEvent(m_connection.get(), m_nTimeoutMs, cancel, wanted);
    if (!event) m_bSilent = true;  // a source that kept us waiting once is not asked again
    return event;
  }

  // The property's bytes, deleted from the window; nothing when it is missing or too large.
  std::optional<QByteArray> TakeProperty(xcb_atom_t* type) {
    xcb_connection_t* c = m_connection.get();
    const uint32_t longs = uint32_t(std::min<qint64>(m_nMaxBytes / 4 + 1, 0x3FFFFFFF));
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs), nullptr),
        &std::free);
    if (!reply || reply->type == XCB_ATOM_NONE || reply->bytes_after > 0) return std::nullopt;
    *type = reply->type;
    const int bytes = xcb_get_property_value_length(reply.get());
    if (bytes > m_nMaxBytes) return std::nullopt;
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), bytes);
  }

  const char* const m_selectionName;
  const xcb_window_t m_dropWindow;
  const int m_nTimeoutMs;
  const qint64 m_nMaxBytes;
  Connection m_connection;
  xcb_window_t m_window = XCB_WINDOW_NONE;
  xcb_atom_t m_selection = XCB_ATOM_NONE;
  xcb_atom_t m_incr = XCB_ATOM_NONE;
  xcb_atom_t m_property = XCB_ATOM_NONE;
  bool m_bSilent = false;
};

}  // namespace

bool CanReadXcbDragData() { return true; }

std::unique_ptr<IDragDataReader> MakeXcbDragDataReader(quintptr dropWindow, int answerTimeoutMs,
                                                       qint64 maxBytes) {
  return std::make_unique<CXcbDragDataReader>("XdndSelection", xcb_window_t(dropWindow), answerTimeoutMs, maxBytes);
}

std::unique_ptr<IDragDataReader> MakeXcbClipboardDataReader(int answerTimeoutMs, qint64 maxBytes) {
  return std::make_unique<CXcbDragDataReader>("CLIPBOARD", XCB_WINDOW_NONE, answerTimeoutMs, maxBytes);
}

#else

bool CanReadXcbDragData() { return false; }

std::unique_ptr<IDragDataReader> MakeXcbDragDataReader(quintptr, int, qint64) { return nullptr; }

std::unique_ptr<IDragDataReader> MakeXcbClipboardDataReader(int, qint64) { return nullptr; }

#endif
