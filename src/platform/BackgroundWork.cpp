#include "platform/BackgroundWork.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <thread>

namespace {

// The progress of the work running on this thread, if any.
thread_local CWorkProgress* t_pProgress = nullptr;

class CProgressScope {
public:
  explicit CProgressScope(CWorkProgress* progress) : m_pSaved(std::exchange(t_pProgress, progress)) {}
  ~CProgressScope() { t_pProgress = m_pSaved; }
  CProgressScope(const CProgressScope&) = delete;
  CProgressScope& operator=(const CProgressScope&) = delete;

private:
  CWorkProgress* m_pSaved;
};

// How often the loop looks whether the work is done, and how many looks between two reports of
// the progress to the window.
constexpr int kWatchIntervalMs = 5;
constexpr int kProgressEveryTicks = 10;
// How long RunHere lets the window paint before its work.
constexpr int kAnnounceMs = 30;

}  // namespace

void CWorkProgress::Report(qint64 done, qint64 total) {
  const int permille = total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : -1;
  m_nPermille.store(permille, std::memory_order_relaxed);
}

void WorkProgress::Report(qint64 done, qint64 total) {
  if (t_pProgress) t_pProgress->Report(done, total);
}

bool WorkProgress::Cancelled() { return t_pProgress && t_pProgress->IsCancelled(); }

CWorkProgress* WorkProgress::Current() { return t_pProgress; }

CBackgroundWork::~CBackgroundWork() = default;

void CBackgroundWork::Cancel() {
  if (m_pRunning) m_pRunning->Cancel();
}

bool CBackgroundWork::WouldRunInBackground(qint64 bytes) const {
  return !m_bBusy && bytes >= m_nInlineLimit &&
         qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool CBackgroundWork::BeginHere(const QString& what) {
  if (m_bBusy || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ||
      QThread::currentThread() != QCoreApplication::instance()->thread())
    return false;
  m_bBusy = true;
  m_strWhat = what;
  m_eOnClose = OnClose::Wait;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  emit BusyChanged(true);
  emit ProgressChanged(-1);
  // One short turn of the event loop paints the busy state and hands it to the window system
  // before the thread waits.
  QEventLoop loop;
  QTimer::singleShot(kAnnounceMs, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return true;
}

void CBackgroundWork::EndHere() {
  m_bBusy = false;
  m_strWhat.clear();
  QGuiApplication::restoreOverrideCursor();
  emit BusyChanged(false);
}

void CBackgroundWork::Execute(const QString& what, qint64 bytes, OnClose onClose,
                              const std::function<void(CWorkProgress&)>& body) {
  CWorkProgress progress;
  if (!WouldRunInBackground(bytes)) {
    // Inline: the progress stays that of any outer work, so its cancelling still reaches here.
    if (t_pProgress) {
      body(*t_pProgress);
    } else {
      const CProgressScope scope(&progress);
      body(progress);
    }
    return;
  }

  // A plain thread, joined below: the join is what hands the work's result (and anything else it
  // wrote) to this thread. The work's end wakes the loop through an event posted to `watch`,
  // which lives here; the timer only reports the progress (and looks at the flag as well).
  // Waiting for the next look instead once cost an open 2.5 ms on average.
  std::exception_ptr failure;
  std::atomic<bool> done{false};
  m_bBusy = true;
  m_strWhat = what;
  m_eOnClose = onClose;
  m_pRunning = &progress;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  emit BusyChanged(true);
  emit ProgressChanged(-1);

  QEventLoop loop;
  QTimer watch;
  const auto quitWhenDone = [&loop, &done] {
    if (done.load(std::memory_order_acquire)) loop.quit();
  };
  std::thread thread([&progress, &body, &failure, &done, &watch, quitWhenDone] {
    {
      const CProgressScope scope(&progress);
      try {
        body(progress);
      } catch (...) {
        failure = std::current_exception();
      }
    }
    done.store(true, std::memory_order_release);
    // Handled (or dropped, with `watch`) on the calling thread, which joins this one first.
    QMetaObject::invokeMethod(&watch, quitWhenDone, Qt::QueuedConnection);
  });

  int shown = -1;
  int ticks = 0;
  connect(&watch, &QTimer::timeout, this, [&] {
    if (done.load(std::memory_order_acquire)) {
      loop.quit();
      return;
    }
    if (++ticks % kProgressEveryTicks != 0) return;
    if (const int now = progress.Permille(); now != shown) emit ProgressChanged(shown = now);
  });
  watch.start(kWatchIntervalMs);
  // The user's input waits in the queue until the work is done; painting, timers and other
  // programs' requests go on.
  if (!done.load(std::memory_order_acquire)) loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The loop also ends when the application is told to quit: the work is then asked to stop,
  // and is waited for, so that nothing it writes is left half done.
  if (!done.load(std::memory_order_acquire)) progress.Cancel();
  thread.join();
  watch.stop();

  m_bBusy = false;
  m_strWhat.clear();
  m_pRunning = nullptr;
  QGuiApplication::restoreOverrideCursor();
  emit BusyChanged(false);
  if (failure) std::rethrow_exception(failure);
}
