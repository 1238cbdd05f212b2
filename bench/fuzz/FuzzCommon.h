#pragma once

// What the fuzz targets share: Qt set up once before the first input, and a check whose failure
// stops the run like a crash, so that a broken promise is saved as a finding with its input.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Qt's image plugins (TIFF, WebP) are found through the application's library paths. Their
// warnings about damaged files are dropped: printing them would cost more than the decoding.
inline void StartQt() {
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static int argc = 1;
  static char name[] = "kestrin-fuzz";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

[[noreturn]] inline void Fail(const char* where, const char* what) {
  std::fprintf(stderr, "\n==kestrin-fuzz== %s: %s\n", where, what);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(condition, where, what)     \
  do {                                         \
    if (!(condition)) fuzz::Fail(where, what); \
  } while (false)
