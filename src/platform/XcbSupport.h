#pragma once

// Helpers for the code that talks to the X server over a connection of its own, off the
// window's thread. Included only where KESTRIN_HAVE_XCB is defined.

#include <poll.h>
#include <xcb/xcb.h>

#include <QElapsedTimer>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

namespace XcbSupport {

struct ConnectionDeleter {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

inline xcb_atom_t InternAtom(xcb_connection_t* c, const char* name) {
  const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name);
  Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

inline xcb_window_t RootOf(xcb_connection_t* c, int screenNumber) {
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it))
    if (i == screenNumber) return it.data->root;
  return XCB_WINDOW_NONE;
}

// The first event for which `wanted` holds, within `timeoutMs`; null on timeout, a broken
// connection or `cancel`. Other events are dropped.
template <typename Wanted>
Reply<xcb_generic_event_t> WaitForEvent(xcb_connection_t* c, int timeoutMs, const std::atomic<bool>& cancel,
                                        Wanted wanted) {
  QElapsedTimer timer;
  timer.start();
  pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
  while (!cancel.load(std::memory_order_relaxed)) {
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
      Reply<xcb_generic_event_t> owned(event, &std::free);
      if (wanted(*event)) return owned;
    }
    if (xcb_connection_has_error(c)) break;
    const qint64 left = timeoutMs - timer.elapsed();
    if (left <= 0) break;
    // Short slices, so that a cancel is seen soon.
    ::poll(&fd, 1, int(std::min<qint64>(left, 50)));
  }
  return Reply<xcb_generic_event_t>(nullptr, &std::free);
}

inline int EventType(const xcb_generic_event_t& event) { return event.response_type & 0x7F; }

}  // namespace XcbSupport
