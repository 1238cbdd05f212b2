#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// How far a piece of background work has come, and whether it should stop. Written by the
// worker, read by the window; every member is safe to use from any thread.
class CWorkProgress {
public:
  // `done` of `total` steps (rows, say); a total of 0 or less means "cannot tell".
  void Report(qint64 done, qint64 total);
  // Thousandths done, or -1 while the work cannot tell.
  int Permille() const { return m_nPermille.load(std::memory_order_relaxed); }
  void Cancel() { m_bCancelled.store(true, std::memory_order_relaxed); }
  bool IsCancelled() const { return m_bCancelled.load(std::memory_order_relaxed); }
  // The same, for code that waits on something else and looks at a flag between slices.
  const std::atomic<bool>& CancelledFlag() const { return m_bCancelled; }

private:
  std::atomic<int> m_nPermille{-1};
  std::atomic<bool> m_bCancelled{false};
};

// For code deep inside a piece of work (a decoder's row loop, an encoder's output) that has no
// way to be handed the progress: the progress of the work that runs on the calling thread.
// Both do nothing useful on a thread that runs no background work.
namespace WorkProgress {
void Report(qint64 done, qint64 total);
bool Cancelled();
// That progress itself (null on such a thread), for handing to helper threads of the work.
CWorkProgress* Current();
}  // namespace WorkProgress

// Runs long work (encoding and writing a file, decoding a large image, a correction) off the
// user-interface thread, one piece at a time, and hands its result back on the calling thread.
//
// Run() returns only when the work is done, so callers keep their order of steps (the
// save-changes question still saves before the next file opens). Meanwhile the calling thread
// runs a local event loop that repaints, serves timers and other programs' clipboard requests,
// but holds the user's input (keys, clicks, the window's close button) until the work is done;
// the busy cursor shows, and BusyChanged and ProgressChanged tell the window what to show.
// The work must not touch widgets or the document: it computes on copies or on pixels that
// nothing changes meanwhile, and its caller applies the result.
//
// Small work (below InlineLimit() bytes), work asked for while other work runs, and work in a
// program without a GUI run inline on the calling thread.
class CBackgroundWork : public QObject {
  Q_OBJECT

public:
  // What closing the window does to the work. Work that only reads (opening a file, decoding
  // what Paste or a drop brings) makes nothing anyone would miss once the window is gone: it is
  // stopped, so that the window closes at once. Work that writes or changes the document (Save
  // As, a correction, Copy) is waited for.
  enum class OnClose { Wait, Stop };

  explicit CBackgroundWork(QObject* parent = nullptr) : QObject(parent) {}
  ~CBackgroundWork() override;

  // Work of `bytes` (what it reads or makes) described to the user by `what`. `work` takes a
  // CWorkProgress& and returns its result (or nothing).
  template <typename Work>
  auto Run(const QString& what, qint64 bytes, Work&& work, OnClose onClose = OnClose::Wait)
      -> std::invoke_result_t<Work&, CWorkProgress&> {
    using Result = std::invoke_result_t<Work&, CWorkProgress&>;
    if constexpr (std::is_void_v<Result>) {
      Execute(what, bytes, onClose, [&work](CWorkProgress& progress) { work(progress); });
    } else {
      std::optional<Result> result;
      Execute(what, bytes, onClose,
              [&work, &result](CWorkProgress& progress) { result.emplace(work(progress)); });
      return std::move(*result);
    }
  }

  // Work that has to run on this thread, because it uses an object that lives here (Qt's data of
  // another program's clipboard, where only Qt can read it), and may keep it waiting: the window
  // first says what it does and shows the busy cursor, painted before the work starts, since it
  // cannot repaint until the work is done. Inline, with nothing shown, while other work runs.
  template <typename Work>
  auto RunHere(const QString& what, Work&& work) -> std::invoke_result_t<Work&> {
    struct CAnnounced {
      CBackgroundWork* self;
      bool shown;
      ~CAnnounced() {
        if (shown) self->EndHere();
      }
    } announced{this, BeginHere(what)};
    return work();
  }

  bool IsBusy() const { return m_bBusy; }
  // Asks the running work to stop (the program is quitting); it ends at its next check and
  // leaves nothing half done. Nothing when idle.
  void Cancel();
  // What the running work does, as the status bar says it; empty when idle.
  QString What() const { return m_strWhat; }
  // Whether the running work is stopped when the window closes (false when idle).
  bool StopsOnClose() const { return m_bBusy && m_eOnClose == OnClose::Stop; }
  // Work smaller than this runs inline (default: a 1-megapixel working image).
  qint64 InlineLimit() const { return m_nInlineLimit; }
  void SetInlineLimit(qint64 bytes) { m_nInlineLimit = bytes; }
  // Whether work of `bytes` would run off this thread now.
  bool WouldRunInBackground(qint64 bytes) const;

signals:
  void BusyChanged(bool busy);
  // Thousandths done, -1 while the work cannot tell; sent a few times a second at most.
  void ProgressChanged(int permille);

private:
  // Runs `body` on a worker thread (or inline) and returns when it is done; an exception thrown
  // by the work is thrown again here.
  void Execute(const QString& what, qint64 bytes, OnClose onClose,
               const std::function<void(CWorkProgress&)>& body);
  // RunHere's announcement and its end; false when nothing was announced.
  bool BeginHere(const QString& what);
  void EndHere();

  bool m_bBusy = false;
  QString m_strWhat;
  OnClose m_eOnClose = OnClose::Wait;
  CWorkProgress* m_pRunning = nullptr;
  qint64 m_nInlineLimit = 4LL * 1024 * 1024;
};
