#include "platform/BackgroundWork.h"

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>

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

// How often the window hears of the progress.
constexpr int kProgressIntervalMs = 50;

}  // namespace

void CWorkProgress::Report(qint64 done, qint64 total) {
  const int permille = total > 0 ? int(std::clamp<qint64>(done * 1000 / total, 0, 1000)) : -1;
  m_nPermille.store(permille, std::memory_order_relaxed);
}

void WorkProgress::Report(qint64 done, qint64 total) {
  if (t_pProgress) t_pProgress->Report(done, total);
}

bool WorkProgress::Cancelled() { return t_pProgress && t_pProgress->IsCancelled(); }

CBackgroundWork::~CBackgroundWork() = default;

void CBackgroundWork::Cancel() {
  if (m_pRunning) m_pRunning->Cancel();
}

bool CBackgroundWork::WouldRunInBackground(qint64 bytes) const {
  return !m_bBusy && bytes >= m_nInlineLimit && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

void CBackgroundWork::Execute(const QString& what, qint64 bytes,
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

  std::exception_ptr failure;
  std::unique_ptr<QThread> thread(QThread::create([&progress, &body, &failure] {
    const CProgressScope scope(&progress);
    try {
      body(progress);
    } catch (...) {
      failure = std::current_exception();
    }
  }));

  m_bBusy = true;
  m_strWhat = what;
  m_pRunning = &progress;
  QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  emit BusyChanged(true);
  emit ProgressChanged(-1);

  QEventLoop loop;
  connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
  QTimer ticker;
  int shown = -1;
  connect(&ticker, &QTimer::timeout, this, [this, &progress, &shown] {
    if (const int now = progress.Permille(); now != shown) emit ProgressChanged(shown = now);
  });
  ticker.start(kProgressIntervalMs);
  thread->start();
  // The user's input waits in the queue until the work is done; painting, timers and other
  // programs' requests go on.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  // The loop also ends when the application is told to quit: the work is then asked to stop,
  // and is waited for, so that nothing it writes is left half done.
  if (!thread->isFinished()) progress.Cancel();
  thread->wait();
  ticker.stop();

  m_bBusy = false;
  m_strWhat.clear();
  m_pRunning = nullptr;
  QGuiApplication::restoreOverrideCursor();
  emit BusyChanged(false);
  if (failure) std::rethrow_exception(failure);
}
