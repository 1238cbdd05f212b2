/*
 * Puts one question to the clipboard's owner over an X connection opened for this call alone. The
 * owner is asked to convert CLIPBOARD to TARGETS, which leaves a list of atoms in a property of a
 * small window made here; once the notice arrives, the atoms are read and turned into names.
 * Nothing means the question could not be put or got no answer, while an empty list also covers an
 * owner that refused or left no usable atom list. Without KESTRIN_HAVE_XCB the query gives
 * nothing.
 */
#include "exchange/XcbClipboardTargets.h"

#if defined(KESTRIN_HAVE_XCB)

#include <QStringList>
#include <vector>

#include "platform/XcbSupport.h"

using namespace XcbSupport;

namespace {

// Waits for the owner's answer to our request: the SelectionNotify event for `window`.
std::optional<xcb_atom_t> WaitForNotify(xcb_connection_t* c, xcb_window_t window, int timeoutMs,
                                        const std::atomic<bool>& cancel) {
  const Reply<xcb_generic_event_t> event =
      WaitForEvent(c, timeoutMs, cancel, [window](const xcb_generic_event_t& e) {
        return EventType(e) == XCB_SELECTION_NOTIFY &&
               reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == window;
      });
  if (!event) return std::nullopt;
  // XCB_ATOM_NONE here means a refusal, which the caller must keep apart from the nullopt of a
  // wait that ended without a notice.
  return reinterpret_cast<const xcb_selection_notify_event_t*>(event.get())->property;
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
  // xcb buffers requests, so the conversion has to be pushed out before waiting for its answer.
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
  // Format 32 means four bytes an atom: a value of 40 bytes holds 10 atoms. The request above asks
  // for 1024 four-byte units, so count is at most 1024.
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(size_t(count));
  // All name requests go out before the first reply is awaited, so the list costs about one round
  // trip instead of one for each atom.
  for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_atom_name(c, atoms[i]));
  for (const xcb_get_atom_name_cookie_t& cookie : cookies) {
    Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(c, cookie, nullptr), &std::free);
    if (!name) continue;
    // The name in the reply is not NUL-terminated, so its length must be passed.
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
