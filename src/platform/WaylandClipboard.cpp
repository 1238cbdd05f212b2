/*
 * Reads the clipboard's format names and contents through the compositor's wlr data-control
 * protocol. One connection serves the whole process: the first call on a Wayland platform opens
 * it, and a detached thread then dispatches its events. That thread keeps the current offer and
 * its formats up to date under a mutex, and callers on other threads look at them under the same
 * mutex. To read, a caller hands the compositor one end of a pipe and collects the bytes from the
 * other end. An empty optional means no usable connection, a time-out or a cancel.
 */
#include "platform/WaylandClipboard.h"

#include <QGuiApplication>

#if defined(KESTRIN_HAVE_WAYLAND)

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <QElapsedTimer>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace {

// The connection, its data-control device and the current offer. Made once and kept for the
// program's life: its thread waits in poll() for the compositor, and the process ends it.
class CConnection {
public:
  // The static's initializer runs once even when threads race to it, and a failed attempt is
  // remembered as null, so it is not tried again. The first caller waits for the compositor's two
  // round trips in Open.
  static CConnection* Get() {
    static CConnection* connection = [] {
      auto* c = new CConnection;
      if (c->Open()) return c;
      delete c;
      return static_cast<CConnection*>(nullptr);
    }();
    return connection;
  }

  std::optional<QStringList> Formats() {
    const std::lock_guard lock(m_mutex);
    if (m_bBroken) return std::nullopt;
    return m_currentFormats;
  }

  // The lock covers only the request, not the wait for data: the event thread needs it to take in
  // a new selection meanwhile. A format not on offer, a failed pipe and data over the limit all
  // give an empty array rather than nullopt.
  std::optional<QByteArray> Read(const QString& format, int timeoutMs, qint64 maxBytes,
                                 const std::atomic<bool>& cancel) {
    int fds[2];
    {
      const std::lock_guard lock(m_mutex);
      if (m_bBroken) return std::nullopt;
      if (!m_pCurrent || !m_currentFormats.contains(format)) return QByteArray();
      if (::pipe2(fds, O_CLOEXEC) != 0) return QByteArray();
      // The request carries a copy of the pipe's end; the offer cannot go away meanwhile, as the
      // thread replaces it only under the lock.
      zwlr_data_control_offer_v1_receive(m_pCurrent, format.toUtf8().constData(), fds[1]);
      // Requests are only queued in the client; the event thread may be asleep in poll(), so the
      // request is pushed out here.
      wl_display_flush(m_pDisplay);
    }
    ::close(fds[1]);
    // Our copy of the write end must be closed by now, or the pipe would never report its end and
    // the read would run into the time-out.
    std::optional<QByteArray> bytes = ReadPipe(fds[0], timeoutMs, maxBytes, cancel);
    ::close(fds[0]);
    return bytes;
  }

private:
  CConnection() = default;
  // Runs only when Open failed, so some members may still be null and no thread uses them. The
  // display goes last because the other objects belong to its connection.
  ~CConnection() {
    if (m_pDevice) zwlr_data_control_device_v1_destroy(m_pDevice);
    if (m_pManager) zwlr_data_control_manager_v1_destroy(m_pManager);
    if (m_pSeat) wl_seat_destroy(m_pSeat);
    if (m_pRegistry) wl_registry_destroy(m_pRegistry);
    if (m_pDisplay) wl_display_disconnect(m_pDisplay);
  }

  bool Open() {
    m_pDisplay = wl_display_connect(nullptr);
    if (!m_pDisplay) return false;
    m_pRegistry = wl_display_get_registry(m_pDisplay);
    static const wl_registry_listener registryListener{&CConnection::OnGlobal, &CConnection::OnGlobalRemove};
    wl_registry_add_listener(m_pRegistry, &registryListener, this);
    // The round trip returns once the globals have been announced, so OnGlobal has run for each; a
    // compositor without a seat or data-control ends here.
    if (wl_display_roundtrip(m_pDisplay) < 0 || !m_pSeat || !m_pManager) return false;
    m_pDevice = zwlr_data_control_manager_v1_get_data_device(m_pManager, m_pSeat);
    static const zwlr_data_control_device_v1_listener deviceListener{
        &CConnection::OnDataOffer, &CConnection::OnSelection, &CConnection::OnFinished};
    zwlr_data_control_device_v1_add_listener(m_pDevice, &deviceListener, this);
    // The compositor names the current selection as soon as the device exists.
    if (wl_display_roundtrip(m_pDisplay) < 0) return false;
    // Started last: until now the round trips dispatched events on the calling thread, and from
    // here on only this thread does.
    std::thread(&CConnection::Run, this).detach();
    return true;
  }

  // Dispatches the compositor's events as they come.
  void Run() {
    wl_display* d = m_pDisplay;
    for (;;) {
      while (wl_display_prepare_read(d) != 0) wl_display_dispatch_pending(d);
      // Sends what the handlers queued, such as the destruction of old offers, before the wait
      // without a time limit.
      wl_display_flush(d);
      pollfd fd{wl_display_get_fd(d), POLLIN, 0};
      const int ready = ::poll(&fd, 1, -1);
      if (ready > 0 && (fd.revents & POLLIN)) {
        if (wl_display_read_events(d) < 0) break;
      } else {
        // A prepared read must end in either a read or a cancel, so the branch without data gives
        // it up.
        wl_display_cancel_read(d);
        if (ready < 0 ? errno != EINTR : (fd.revents & (POLLERR | POLLHUP))) break;
      }
      if (wl_display_dispatch_pending(d) < 0) break;
    }
    // The loop ends only on a connection error; from then on Formats and Read answer nullopt.
    const std::lock_guard lock(m_mutex);
    m_bBroken = true;
  }

  // Pieces until the owner closes its end; each may take up to `timeoutMs`.
  static std::optional<QByteArray> ReadPipe(int fd, int timeoutMs, qint64 maxBytes,
                                            const std::atomic<bool>& cancel) {
    QByteArray whole;
    QElapsedTimer sinceLastPiece;
    sinceLastPiece.start();
    char buffer[65536];
    while (!cancel.load(std::memory_order_relaxed)) {
      // Counted from the last piece, not from the start: with 1000 ms, a sender that delivers
      // something every 900 ms is never timed out.
      const qint64 left = timeoutMs - sinceLastPiece.elapsed();
      if (left <= 0) return std::nullopt;
      pollfd p{fd, POLLIN, 0};
      // Short slices, so that a cancel is seen soon.
      const int ready = ::poll(&p, 1, int(std::min<qint64>(left, 50)));
      if (ready < 0 && errno != EINTR) return QByteArray();
      if (ready <= 0) continue;
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return QByteArray();
      }
      if (n == 0) return whole;
      // Exactly `maxBytes` still passes: with a limit of 100000 and 65536 bytes held, 34464 more
      // are taken and 34465 refused.
      if (whole.size() + n > maxBytes) return QByteArray();  // too large: refused
      whole.append(buffer, n);
      sinceLastPiece.restart();
    }
    return std::nullopt;
  }

  static void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* self = static_cast<CConnection*>(data);
    if (!self->m_pSeat && std::strcmp(interface, wl_seat_interface.name) == 0) {
      self->m_pSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (!self->m_pManager &&
               std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0) {
      self->m_pManager = static_cast<zwlr_data_control_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, 1));
    }
  }
  static void OnGlobalRemove(void*, wl_registry*, uint32_t) {}

  static void OnDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<CConnection*>(data);
    static const zwlr_data_control_offer_v1_listener offerListener{&CConnection::OnOfferFormat};
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
    const std::lock_guard lock(self->m_mutex);
    // Creates the empty entry that OnOfferFormat looks up; formats for an offer without one are
    // ignored.
    self->m_introduced[offer];
  }
  static void OnOfferFormat(void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
    auto* self = static_cast<CConnection*>(data);
    const std::lock_guard lock(self->m_mutex);
    const auto it = self->m_introduced.find(offer);
    if (it != self->m_introduced.end()) it->second << QString::fromUtf8(mimeType);
  }
  // Makes one introduced offer current and destroys the rest: with A and B introduced and B
  // selected, B's formats are kept and A goes. A null offer means an empty clipboard, which leaves
  // no current offer and no formats.
  static void OnSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto* self = static_cast<CConnection*>(data);
    const std::lock_guard lock(self->m_mutex);
    if (self->m_pCurrent && self->m_pCurrent != offer) zwlr_data_control_offer_v1_destroy(self->m_pCurrent);
    self->m_pCurrent = offer;
    self->m_currentFormats.clear();
    for (auto& [introduced, formats] : self->m_introduced) {
      if (introduced == offer)
        self->m_currentFormats = formats;
      else
        zwlr_data_control_offer_v1_destroy(introduced);  // an offer for a selection we do not read
    }
    self->m_introduced.clear();
  }
  static void OnFinished(void* data, zwlr_data_control_device_v1*) {
    auto* self = static_cast<CConnection*>(data);
    const std::lock_guard lock(self->m_mutex);
    if (self->m_pCurrent) zwlr_data_control_offer_v1_destroy(self->m_pCurrent);
    self->m_pCurrent = nullptr;
    self->m_currentFormats.clear();
    self->m_bBroken = true;
  }

  wl_display* m_pDisplay = nullptr;
  wl_registry* m_pRegistry = nullptr;
  wl_seat* m_pSeat = nullptr;
  zwlr_data_control_manager_v1* m_pManager = nullptr;
  zwlr_data_control_device_v1* m_pDevice = nullptr;

  // Guards the members below it. The pointers above are set in Open before the thread starts and
  // do not change afterwards.
  std::mutex m_mutex;
  // Offers named by the compositor whose selection has not come yet, with their formats.
  std::map<zwlr_data_control_offer_v1*, QStringList> m_introduced;
  zwlr_data_control_offer_v1* m_pCurrent = nullptr;
  QStringList m_currentFormats;
  bool m_bBroken = false;
};

// The prefix also matches variants such as wayland-egl.
bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

namespace WaylandClipboard {

// Can turn from true to false while the program runs, once the connection breaks.
bool Available() {
  if (!OnWayland()) return false;
  CConnection* c = CConnection::Get();
  return c && c->Formats().has_value();
}

std::optional<QStringList> Formats() {
  CConnection* c = OnWayland() ? CConnection::Get() : nullptr;
  if (!c) return std::nullopt;
  return c->Formats();
}

// Blocks the calling thread until the data has ended, failed, timed out or been cancelled.
std::optional<QByteArray> Read(const QString& format, int answerTimeoutMs, qint64 maxBytes,
                               const std::atomic<bool>& cancel) {
  CConnection* c = OnWayland() ? CConnection::Get() : nullptr;
  if (!c) return std::nullopt;
  return c->Read(format, answerTimeoutMs, maxBytes, cancel);
}

}  // namespace WaylandClipboard

#else

namespace WaylandClipboard {

bool Available() { return false; }
std::optional<QStringList> Formats() { return std::nullopt; }
std::optional<QByteArray> Read(const QString&, int, qint64, const std::atomic<bool>&) { return std::nullopt; }

}  // namespace WaylandClipboard

#endif
