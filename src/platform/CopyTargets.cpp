/*
 * Answers some X11 clipboard requests before Qt sees them, so that two text targets are neither
 * listed nor served. RestrictCopyTargets installs one event filter on its first successful call
 * and afterwards only changes which data it watches. For each selection request the filter checks
 * that the clipboard still holds that data, then sends its own target list, refuses a hidden
 * target, or returns false to let Qt answer. Built without XCB, the function is empty.
 */
#include "platform/CopyTargets.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPointer>
#include <QStringList>
#include <algorithm>
#include <map>
#include <vector>

#ifdef KESTRIN_HAVE_XCB
#include <xcb/xcb.h>

#include "platform/XcbSupport.h"

namespace {

class CCopyTargetsFilter : public QAbstractNativeEventFilter {
public:
  explicit CCopyTargetsFilter(xcb_connection_t* c) : m_c(c) {
    m_clipboard = XcbSupport::InternAtom(c, "CLIPBOARD");
    m_targets = XcbSupport::InternAtom(c, "TARGETS");
    m_hidden = {XcbSupport::InternAtom(c, "text/plain"), XcbSupport::InternAtom(c, "text/x-moz-url")};
    for (const char* name : {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS"})
      m_always.push_back(XcbSupport::InternAtom(c, name));
  }

  // Held through a QPointer, so once the data object is destroyed the filter sees null and leaves
  // every event to Qt.
  void Watch(const QMimeData* ours) { m_pOurs = ours; }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t" || !m_pOurs) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
    const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event);
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (request->selection != m_clipboard || !clipboard->ownsClipboard() ||
        clipboard->mimeData(QClipboard::Clipboard) != m_pOurs)
      return false;
    if (request->target == m_targets) {
      const std::vector<xcb_atom_t> atoms = Targets();
      // Older requestors may leave the property empty; by X convention the target's atom then
      // names it.
      const xcb_atom_t property = request->property ? request->property : request->target;
      // With format 32 the length counts atoms, not bytes: 5 atoms are 20 bytes. The property must
      // be written before Notify, since the requestor reads it on that event.
      xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, property, XCB_ATOM_ATOM, 32,
                          uint32_t(atoms.size()), atoms.data());
      Notify(*request, property);
      return true;
    }
    if (request->target == m_hidden[0] || request->target == m_hidden[1]) {
      Notify(*request, XCB_ATOM_NONE);  // refused
      return true;
    }
    return false;
  }

private:
  // What Qt would list for the data, less the two hidden targets.
  std::vector<xcb_atom_t> Targets() {
    QStringList formats = m_pOurs->formats();
    // Image data stands for every format Qt can write, so those are listed as well, PNG first
    // unless the data already names it.
    if (formats.contains(QLatin1String("application/x-qt-image"))) {
      QStringList images;
      for (const QByteArray& mime : QImageWriter::supportedMimeTypes()) images << QString::fromLatin1(mime);
      images.removeAll(QLatin1String("image/png"));
      images.prepend(QStringLiteral("image/png"));
      for (const QString& image : images)
        if (!formats.contains(image)) formats << image;
    }
    std::vector<xcb_atom_t> atoms;
    // Skips failed atoms, the hidden pair and duplicates, keeping the order of first appearance.
    const auto add = [&atoms, this](xcb_atom_t a) {
      if (a != XCB_ATOM_NONE && a != m_hidden[0] && a != m_hidden[1] &&
          std::find(atoms.begin(), atoms.end(), a) == atoms.end())
        atoms.push_back(a);
    };
    for (const QString& format : formats) {
      add(Atom(format));
      if (format == QLatin1String("image/ppm")) add(XCB_ATOM_PIXMAP);
      if (format == QLatin1String("image/pbm")) add(XCB_ATOM_BITMAP);
    }
    for (xcb_atom_t a : m_always) add(a);
    return atoms;
  }

  xcb_atom_t Atom(const QString& name) {
    const QByteArray latin = name.toLatin1();
    const auto it = m_cache.find(latin);
    if (it != m_cache.end()) return it->second;
    return m_cache[latin] = XcbSupport::InternAtom(m_c, latin.constData());
  }

  // Completes a request: the requestor matches the copied fields to what it asked, and a property
  // of XCB_ATOM_NONE tells it the conversion was refused.
  void Notify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(m_c, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    // xcb buffers its output; without the flush the requestor could wait for an answer still held
    // here.
    xcb_flush(m_c);
  }

  xcb_connection_t* m_c;
  xcb_atom_t m_clipboard = XCB_ATOM_NONE, m_targets = XCB_ATOM_NONE;
  std::vector<xcb_atom_t> m_hidden, m_always;
  std::map<QByteArray, xcb_atom_t> m_cache;
  QPointer<const QMimeData> m_pOurs;
};

}  // namespace

void RestrictCopyTargets(const QMimeData* ours) {
  // Null when there is no application object or it runs on another platform than X11.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;
  // One filter for the program's life, installed with the first Copy.
  static CCopyTargetsFilter* filter = [x11] {
    auto* f = new CCopyTargetsFilter(x11->connection());
    QCoreApplication::instance()->installNativeEventFilter(f);
    return f;
  }();
  filter->Watch(ours);
}

#else

void RestrictCopyTargets(const QMimeData*) {}

#endif
