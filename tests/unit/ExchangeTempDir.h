#pragma once

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "exchange/ClipboardTempFile.h"

// Points the temporary folder at a fresh folder for the test's life, so that the private folder
// and the PNG file are made where the test can look at them: TMPDIR on POSIX systems, TMP (which
// GetTempPathW reads first) on Windows.
class ExchangeTempFile : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_tmp.isValid());
    m_oldTmp = qgetenv(kTmpVariable);
    m_hadTmp = qEnvironmentVariableIsSet(kTmpVariable);
    qputenv(kTmpVariable, QFile::encodeName(m_tmp.path()));
  }
  void TearDown() override {
    if (m_hadTmp) {
      qputenv(kTmpVariable, m_oldTmp);
    } else {
      qunsetenv(kTmpVariable);
    }
    QGuiApplication::clipboard()->clear();
  }

  QString Folder() const { return ClipboardTempFile::FolderPath(); }
  QString Path() const { return ClipboardTempFile::GetClipboardTempFilePath(); }
  static QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  static void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  static bool IsLink(const QString& path) { return QFileInfo(path).isSymLink(); }

#ifdef Q_OS_WIN
  static constexpr const char* kTmpVariable = "TMP";
#else
  static constexpr const char* kTmpVariable = "TMPDIR";
#endif

  QTemporaryDir m_tmp;
  QByteArray m_oldTmp;
  bool m_hadTmp = false;
};
