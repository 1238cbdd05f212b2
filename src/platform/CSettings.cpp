/*
 * Loads the background colour, the delete-on-exit flag and the recent files into memory, and at
 * exit writes the list and then, if the flag is set, wipes the store. Load must run before Qt's
 * own dialogs are used, because it first snapshots their shared store, which
 * RestoreFrameworkSettings later compares and puts back. SaveAtExit drives the closing steps:
 * list, own settings, then Qt's store. Each step opens its own short-lived QSettings, so its
 * changes are flushed before the next step begins.
 */
#include "platform/CSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString kOrganisation = QStringLiteral("Quillmere");
const QString kApplication = QStringLiteral("ケストリン");
const QString kSection = QStringLiteral("Settings");
const QString kRecentSection = QStringLiteral("Recent File List");
const QString kRecentEntry = QStringLiteral("File%1");
// Where Qt's own dialogs keep their state.
const QString kFrameworkOrganisation = QStringLiteral("QtProject");

struct IntSetting {
  const char* name;
  int defaultValue;
};
constexpr IntSetting kBackgroundR{"BackGround_R", CSettings::kDefaultBackgroundR};
constexpr IntSetting kBackgroundG{"BackGround_G", CSettings::kDefaultBackgroundG};
constexpr IntSetting kBackgroundB{"BackGround_B", CSettings::kDefaultBackgroundB};
constexpr IntSetting kDeleteOnExit{"DeleteSettingsOnExit", 1};

int ReadInt(QSettings& settings, const IntSetting& s) {
  bool ok = false;
  // An absent key or text that is no number clears ok; a stored 0 converts and is kept.
  const int value = settings.value(QLatin1String(s.name)).toInt(&ok);
  return ok ? value : s.defaultValue;
}
}  // namespace

void CSettings::Load() {
  NoteFrameworkSettings();
  QSettings settings(kOrganisation, kApplication);
  settings.beginGroup(kRecentSection);
  m_recentFiles.clear();
  for (int i = 1; i <= kRecentFileCount; ++i) {
    const QString path = settings.value(kRecentEntry.arg(i)).toString();
    // Gaps close up: with only File1 and File3 stored, the list holds two entries, later written
    // as File1 and File2.
    if (!path.isEmpty()) m_recentFiles << path;
  }
  settings.endGroup();

  settings.beginGroup(kSection);
  m_nBackgroundR = ReadInt(settings, kBackgroundR);
  m_nBackgroundG = ReadInt(settings, kBackgroundG);
  m_nBackgroundB = ReadInt(settings, kBackgroundB);
  m_bDeleteSettingsOnExit = ReadInt(settings, kDeleteOnExit);
  settings.endGroup();
}

void CSettings::AddToRecentFileList(const QString& path) {
  if (path.isEmpty()) return;
  // With a, b, c, d listed, adding c gives c, a, b, d, and adding e gives e, a, b, c.
  m_recentFiles.removeAll(path);
  m_recentFiles.prepend(path);
  while (m_recentFiles.size() > kRecentFileCount) m_recentFiles.removeLast();
}

void CSettings::WriteRecentFileList() const {
  QSettings settings(kOrganisation, kApplication);
  settings.beginGroup(kRecentSection);
  for (int i = 1; i <= kRecentFileCount; ++i) {
    if (i <= m_recentFiles.size())
      settings.setValue(kRecentEntry.arg(i), m_recentFiles[i - 1]);
    else
      settings.remove(kRecentEntry.arg(i));
  }
  settings.endGroup();
}

void CSettings::SaveAtExit() {
  // Written first: a write after Unregister would create the settings anew.
  WriteRecentFileList();
  if (m_bDeleteSettingsOnExit != 0) {
    Unregister();
    RestoreFrameworkSettings();
  }
}

void CSettings::NoteFrameworkSettings() {
  const QSettings framework(QSettings::UserScope, kFrameworkOrganisation);
  m_frameworkSettings.clear();
  for (const QString& key : framework.allKeys()) m_frameworkSettings.insert(key, framework.value(key));
  m_bFrameworkNoted = true;
}

void CSettings::RestoreFrameworkSettings() const {
  // Without a snapshot the empty map would pass for an empty store, and the user's dialog settings
  // would be cleared.
  if (!m_bFrameworkNoted) return;
  QString fileName;
  {
    QSettings framework(QSettings::UserScope, kFrameworkOrganisation);
    QVariantMap now;
    for (const QString& key : framework.allKeys()) now.insert(key, framework.value(key));
    if (now == m_frameworkSettings) return;  // untouched (or written back the same)
    // Clearing first drops keys added during the run, which setting the old values alone would
    // keep.
    framework.clear();
    for (auto it = m_frameworkSettings.cbegin(); it != m_frameworkSettings.cend(); ++it)
      framework.setValue(it.key(), it.value());
    framework.sync();
    fileName = framework.fileName();
  }
#ifndef Q_OS_WIN
  // It was not there before this run: no empty file is left either.
  if (m_frameworkSettings.isEmpty()) QFile::remove(fileName);
#else
  if (m_frameworkSettings.isEmpty()) {
    QSettings software(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
    software.remove(kFrameworkOrganisation);
  }
#endif
}

void CSettings::Unregister() {
#ifdef Q_OS_WIN
  {
    QSettings company(QStringLiteral("HKEY_CURRENT_USER\\Software\\") + kOrganisation,
                      QSettings::NativeFormat);
    company.remove(kApplication);
    company.sync();
  }
  QSettings software(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
  software.beginGroup(kOrganisation);
  const bool empty = software.childGroups().isEmpty() && software.childKeys().isEmpty();
  software.endGroup();
  if (empty) software.remove(kOrganisation);
#else
  // The inner scope ends the QSettings object before its file is removed, so no late write brings
  // the file back.
  QString fileName;
  {
    QSettings settings(kOrganisation, kApplication);
    fileName = settings.fileName();
    settings.clear();
    settings.sync();
  }
  // A file-based store keeps the application's settings in one file, inside a folder named
  // after the organisation where the format has one: remove the file, then the folder when it
  // holds nothing else.
  QFile::remove(fileName);
  const QFileInfo info(fileName);
  // The name check spares a general configuration folder that holds the file directly; rmdir fails
  // on a folder that is not empty.
  if (info.dir().dirName() == kOrganisation) QDir().rmdir(info.absolutePath());
#endif
}
