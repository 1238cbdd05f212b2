#include <benchmark/benchmark.h>

#include <QApplication>

// The rendering benchmarks paint through the view's own code, which needs a QApplication.
//
// Benchmarks whose work runs on other threads (CBackgroundWork: opening, saving, the first
// paint; the PNG encoder's pieces) measure real time (UseRealTime): the timed thread's CPU time
// is only its wait, and Google Benchmark, which stops when enough of that time has passed, would
// run them a thousand times.
//
// Debian's Google Benchmark warns "Library was built as DEBUG": the library was compiled without
// NDEBUG, so its own checks run. The timing loop is inlined into our code, built with our flags:
// an empty loop costs 0.0 ns an iteration and one with an increment 0.2 ns, as with a release
// library; the checks run once per batch of iterations, and PauseTiming with ResumeTiming costs
// 0.4 us, mostly its clock reads. Our figures (milliseconds, microseconds at least) are not
// affected.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
