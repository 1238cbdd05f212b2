#pragma once

#include <QCoreApplication>
#include <QThreadPool>

// A thread pool of its own for questions to other programs, which may keep a thread waiting:
// nothing on Qt's global pool waits behind them, and, owned by the application, the pool is
// waited for when the program ends.
inline QThreadPool* NewPrivatePool(int threads) {
  auto* pool = new QThreadPool(QCoreApplication::instance());
  pool->setMaxThreadCount(threads);
  return pool;
}
