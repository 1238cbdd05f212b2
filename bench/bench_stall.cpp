// How long the window stops answering while it saves or copies a 24-megapixel photograph. A
// 10 ms timer on the window's thread notes when it fires; the longest gap between two ticks
// (from a little before the command to a little after it) is the stall the user feels:
// max_stall_ms. A window that never stops shows about the timer's own interval.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "app/CMainFrame.h"
#include "document/CBitmapHolder.h"
#include "document/CKestrinDoc.h"
#include "platform/IPrompt.h"
#include "view/CKestrinView.h"

#include "PhotoLike.h"

namespace {

constexpr int kTickMs = 10;
// Ticks before and after the command, so that the gaps at its start and end count.
constexpr int kSettleMs = 40;


class SaveTo : public IPrompt {
public:
  void Message(const QString& text) override { failed = !text.isEmpty(); }
  Answer AskYesNoCancel(const QString&) override { return Answer::No; }
  std::optional<QString> SaveFileName(const QString&, const QString&, const QString&, int) override {
    return target;
  }
  std::optional<QString> OpenFileName(const QString&) override { return {}; }
  QString target;
  bool failed = false;
};

// Notes the longest gap between the ticks of a timer on this thread.
class CStallMeter {
public:
  CStallMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(kTickMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
  }

  void Start() {
    m_clock.start();
    m_nLast = 0;
    m_nLongest = 0;
    m_timer.start();
    Settle();
  }
  // The longest gap in milliseconds.
  double Stop() {
    Settle();
    m_timer.stop();
    return double(m_nLongest) / 1e6;
  }

private:
  void Tick() {
    const qint64 now = m_clock.nsecsElapsed();
    m_nLongest = std::max(m_nLongest, now - m_nLast);
    m_nLast = now;
  }
  void Settle() {
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < kSettleMs) QApplication::processEvents(QEventLoop::AllEvents, 5);
  }

  QTimer m_timer;
  QElapsedTimer m_clock;
  qint64 m_nLast = 0;
  qint64 m_nLongest = 0;
};

// The window with the photograph in it, as after a paste.
struct Window {
  SaveTo prompt;
  CKestrinDoc doc{&prompt};
  CMainFrame frame{&doc};
  QTemporaryDir dir;

  Window() {
    doc.SetView(frame.View());
    frame.resize(1000, 700);
    frame.show();
    QApplication::processEvents();
    doc.ReplaceImage(std::make_shared<CBitmapHolder>(MakeGradientPhoto()));
    // The first picture of the new image (its reduced copies) is drawn before anything is timed.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
};

// Runs `command` through the window's action under the meter; reports the longest stall.
void MeasureCommand(benchmark::State& state, Window& window, Command command) {
  CStallMeter meter;
  double longest = 0;
  for (auto _ : state) {
    meter.Start();
    window.frame.Action(command)->trigger();
    longest = std::max(longest, meter.Stop());
    if (window.prompt.failed) state.SkipWithError("the command failed");
  }
  state.counters["max_stall_ms"] = longest;
}

// The control: the same meter over about as long with no command at all. On a loaded machine the
// timer's thread waits for a processor too; this is the floor the two figures below stand on.
void BM_IdleStall(benchmark::State& state) {
  Window window;
  CStallMeter meter;
  double longest = 0;
  for (auto _ : state) {
    meter.Start();
    QEventLoop idle;  // waits as the command's own loop does
    QTimer::singleShot(2000, &idle, &QEventLoop::quit);
    idle.exec();
    longest = std::max(longest, meter.Stop());
  }
  state.counters["max_stall_ms"] = longest;
}
BENCHMARK(BM_IdleStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_SaveStall(benchmark::State& state) {
  Window window;
  window.prompt.target = window.dir.filePath(QStringLiteral("saved.png"));
  MeasureCommand(state, window, Command::SaveAs);
}
BENCHMARK(BM_SaveStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CopyStall(benchmark::State& state) {
  Window window;
  qputenv("TMPDIR", QFile::encodeName(window.dir.path()));
  MeasureCommand(state, window, Command::Copy);
  qunsetenv("TMPDIR");
}
BENCHMARK(BM_CopyStall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
