#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The per-user settings: the registry on Windows, a file under the user's configuration folder
// elsewhere, organisation "Quillmere", application "ケストリン". Four integers in section
// "Settings", read once at start, never written by the program, and the recent-file list.
// At exit everything is deleted again unless "DeleteSettingsOnExit" is 0, so by default
// nothing survives from one run to the next.
class CSettings {
public:
  static constexpr int kRecentFileCount = 4;
  // The background colour when the settings name none.
  static constexpr int kDefaultBackgroundR = 219;
  static constexpr int kDefaultBackgroundG = 215;
  static constexpr int kDefaultBackgroundB = 213;

  // Reads the four values (each its default when absent or not a number) and the recent-file
  // list ("Recent File List", "File1" to "File4").
  void Load();
  // What the program does at exit: writes the recent-file list, then deletes the application's
  // settings unless DeleteSettingsOnExit was 0 at start, and the organisation's entry too when
  // nothing else is left below it.
  void SaveAtExit();

  // Puts `path` at the head of the recent-file list (moving it when already there), keeping at
  // most kRecentFileCount entries.
  void AddToRecentFileList(const QString& path);
  const QStringList& RecentFiles() const { return m_recentFiles; }

  // Deletes the application's settings and, when empty, the organisation's.
  static void Unregister();

  // As read at start; components outside 0..255 are kept as read (the view uses the low 8 bits).
  int m_nBackgroundR = 0;
  int m_nBackgroundG = 0;
  int m_nBackgroundB = 0;
  int m_bDeleteSettingsOnExit = 1;

private:
  void WriteRecentFileList() const;
  // Qt's file dialog keeps its last folder and history in a store of its own, shared by every Qt
  // program of the user. What it held at start is noted, and put back at exit when settings are
  // deleted, so that a run leaves nothing there and takes nothing away.
  void NoteFrameworkSettings();
  void RestoreFrameworkSettings() const;

  QStringList m_recentFiles;
  QVariantMap m_frameworkSettings;
  bool m_bFrameworkNoted = false;
};
