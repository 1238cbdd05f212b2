#pragma once

#include <QString>

// The kestrin-cli the tests run: the build names it; empty when it is not built.
inline const QString& KestrinCliPath() {
#ifdef KESTRIN_CLI
  static const QString path = QStringLiteral(KESTRIN_CLI);
#else
  static const QString path;
#endif
  return path;
}
