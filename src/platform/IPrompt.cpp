/*
 * Pushes Qt's override cursor and pops it on destruction; m_bActive keeps the two calls paired.
 */
#include "platform/IPrompt.h"

#include <QCursor>
#include <QGuiApplication>

CWaitCursor::CWaitCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_bActive = true;
  }
}

CWaitCursor::~CWaitCursor() {
  if (m_bActive) QGuiApplication::restoreOverrideCursor();
}
