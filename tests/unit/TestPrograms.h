#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// The kestrin-cli the tests run: the build names it; empty when it is not built.
inline const QString& KestrinCliPath() {
#ifdef KESTRIN_CLI
  static const QString path = QStringLiteral(KESTRIN_CLI);
#else
  static const QString path;
#endif
  return path;
}

// The window program, for what it answers without a window.
inline const QString& KestrinAppPath() {
#ifdef KESTRIN_APP
  static const QString path = QStringLiteral(KESTRIN_APP);
#else
  static const QString path;
#endif
  return path;
}

struct Ran {
  int exitCode = -1;  // -1 when it did not end normally within a minute
  QByteArray out, err;
};

// Runs a program to its end, with what it wrote.
inline Ran RunProgram(const QString& program, const QStringList& args) {
  QProcess process;
  process.start(program, args);
  Ran ran;
  if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return ran;
  ran.exitCode = process.exitCode();
  ran.out = process.readAllStandardOutput();
  ran.err = process.readAllStandardError();
  return ran;
}
