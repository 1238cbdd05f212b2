#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include "exchange/ClipboardTempFile.h"

// Points the temporary folder (TMPDIR) at a fresh folder for the test's life, so that the
// private folder and the PNG file are made where the test can look at them.
class ExchangeTempFile : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_tmp.isValid());
    m_oldTmp = qgetenv("TMPDIR");
    m_hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
  }
  void TearDown() override {
    if (m_hadTmp) {
      qputenv("TMPDIR", m_oldTmp);
    } else {
      qunsetenv("TMPDIR");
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
  static bool IsLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
  }

  QTemporaryDir m_tmp;
  QByteArray m_oldTmp;
  bool m_hadTmp = false;
};
