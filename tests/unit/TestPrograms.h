#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The programs the tests run, as the build names them; empty when one is not built.
#ifndef KESTRIN_CLI
#define KESTRIN_CLI ""
#endif
#ifndef KESTRIN_APP
#define KESTRIN_APP ""
#endif
// KESTRIN_TEST_CLI and KESTRIN_TEST_APP name others in their place: the Windows tests run the
// programs as shipped, beside their DLLs and plugins.
inline QString ProgramPath(const char* variable, const char* built) {
  const QString given = qEnvironmentVariable(variable);
  return given.isEmpty() ? QString::fromUtf8(built) : given;
}
inline const QString& KestrinCliPath() {
  static const QString path = ProgramPath("KESTRIN_TEST_CLI", KESTRIN_CLI);
  return path;
}
// The window program, for what it answers without a window.
inline const QString& KestrinAppPath() {
  static const QString path = ProgramPath("KESTRIN_TEST_APP", KESTRIN_APP);
  return path;
}

struct Ran {
  int exitCode = -1;  // -1 when it did not end normally within a minute
  QByteArray out, err;
  QByteArray rawOut;  // standard output as written, line ends and all
};

// Runs a program to its end, with what it wrote.
inline Ran RunProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  Ran ran;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return ran;
  ran.exitCode = process.exitCode();
  // What a person reads ends its lines as the platform does (CR LF on Windows): compared as LF.
  ran.rawOut = process.readAllStandardOutput();
  ran.out = QByteArray(ran.rawOut).replace("\r\n", "\n");
  ran.err = process.readAllStandardError().replace("\r\n", "\n");
  return ran;
}
