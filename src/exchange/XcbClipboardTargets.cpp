/*
 * Asks the clipboard's owner for its list of formats by speaking the X selection protocol
 * directly. QueryXcbClipboardTargets opens a private connection, finds the owner, has it convert
 * the selection to TARGETS into a property on a hidden window, waits in WaitForNotify, then reads
 * the atoms from that property and turns them into names. No state outlives a call. An unset
 * result means the question went unanswered, while an empty list means nothing was listed. Builds
 * without KESTRIN_HAVE_XCB get stubs that report the query as unavailable.
 */
#include "exchange/XcbClipboardTargets.h"

#if defined(KESTRIN_HAVE_XCB)

#include <poll.h>
#include <xcb/xcb.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct ConnectionDeleter {
  // Closing the connection also makes the server destroy the query's window, which covers the
  // returns that skip xcb_destroy_window.
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  // The 0 lets the server create a missing atom, so XCB_ATOM_NONE here means the request failed.
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t RootOf(xcb_connection_t* c, int screenNumber) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it))
    if (i == screenNumber) return it.data->root;
  return XCB_WINDOW_NONE;
}

// Waits for the owner's answer to our request: the SelectionNotify event for `window`.
std::optional<xcb_atom_t> WaitForNotify(xcb_connection_t* c, xcb_window_t window, int timeoutMs,
                                        const std::atomic<bool>& cancel) {
  QElapsedTimer timer;
  timer.start();
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (!cancel.load(std::memory_order_relaxed)) {
    // Drain xcb's own queue before sleeping: an earlier reply may have read the event off the
    // socket already, and poll() would then not wake for it.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      const Reply<xcb_generic_event_t> owned(event, &std::free);
      // The top bit marks events sent by another client, as this answer is, so it is masked off
      // before comparing.
      if ((event->response_type & 0x7F) != XCB_SELECTION_NOTIFY) continue;
      const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
      // May be XCB_ATOM_NONE, the owner's refusal, which the caller tells apart from no answer.
      if (notify->requestor == window) return notify->property;
    }
    if (xcb_connection_has_error(c)) return std::nullopt;
    // With a timeout of 1000 and 980 ms gone, the next sleep lasts at most 20 ms rather than 50.
    const qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0) return std::nullopt;
    // Short slices, so that a cancel is seen soon.
    ::poll(&fd, 1, int(std::min<qint64>(left, 50)));
  }
  return std::nullopt;
}

}  // namespace

bool CanQueryXcbClipboardTargets() { return true; }

std::optional<QStringList> QueryXcbClipboardTargets(int timeoutMs, const std::atomic<bool>& cancel) {
  int screen = 0;
  const Connection connection(xcb_connect(nullptr, &screen));
  xcb_connection_t* c = connection.get();
  if (!c || xcb_connection_has_error(c)) return std::nullopt;
  const xcb_window_t root = RootOf(c, screen);
  if (root == XCB_WINDOW_NONE) return std::nullopt;

  const xcb_atom_t clipboard = InternAtom(c, "CLIPBOARD");
  const xcb_atom_t targets = InternAtom(c, "TARGETS");
  const xcb_atom_t property = InternAtom(c, "KESTRIN_CLIPBOARD_TARGETS");
  if (clipboard == XCB_ATOM_NONE || targets == XCB_ATOM_NONE || property == XCB_ATOM_NONE)
    return std::nullopt;

  Reply<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr), &std::free);
  if (!owner) return std::nullopt;
  if (owner->owner == XCB_WINDOW_NONE) return QStringList();

  // An invisible window of our own receives the answer.
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_convert_selection(c, window, clipboard, targets, property, XCB_CURRENT_TIME);
  xcb_flush(c);

  const std::optional<xcb_atom_t> answered = WaitForNotify(c, window, timeoutMs, cancel);
  if (!answered) return std::nullopt;
  QStringList names;
  if (*answered == XCB_ATOM_NONE) return names;  // the owner refused: nothing offered

  // A target list is small; a list too long for one reply is cut, which only loses names.
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 1, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr),
      &std::free);
  if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return names;
  // The length is in bytes and each atom takes four: 40 bytes give 10 atoms.
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(size_t(count));
  // All requests go out before the first reply is awaited, so the names cost about one round trip
  // instead of one each.
  for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_atom_name(c, atoms[i]));
  for (const xcb_get_atom_name_cookie_t& cookie : cookies) {
    Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, cookie, nullptr), &std::free);
    if (!name) continue;
    names << QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                 xcb_get_atom_name_name_length(name.get()));
  }
  xcb_destroy_window(c, window);
  xcb_flush(c);
  return names;
}

#else

bool CanQueryXcbClipboardTargets() { return false; }

std::optional<QStringList> QueryXcbClipboardTargets(int, const std::atomic<bool>&) { return std::nullopt; }

#endif
