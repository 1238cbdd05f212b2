/*
 * Runs CSettings against a real QSettings store and checks what is left after exit. The tests seed
 * values through separate QSettings objects, call Load, sometimes change the recent files or
 * imitate a Qt dialog, then call SaveAtExit and inspect the store with fresh objects. The loaded
 * DeleteSettingsOnExit value decides the outcome: zero keeps the settings, non-zero removes them.
 * The fixture redirects the store before each test body, because setPath affects only QSettings
 * objects created after it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/CSettings.h"

namespace {

// Points the settings store at a private folder for each test. On Windows the store is the
// registry, which has no other place: each test starts and ends without the company's key
// (HKEY_CURRENT_USER\Software\Quillmere), and the "company folder" is that key.
class Settings : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, m_dir.path());
#ifdef Q_OS_WIN
    RemoveCompanyKey();
#endif
  }
  void TearDown() override {
#ifdef Q_OS_WIN
    RemoveCompanyKey();
#endif
    // QSettings has no getter for the path, so the standard location is worked out again. The
    // setting is process-wide and would otherwise still name the temporary folder after m_dir
    // deletes it.
    const QString standard = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
      QSettings::setPath(format, QSettings::UserScope, standard);
  }
  static void Put(const QString& key, const QVariant& value) {
    // The temporary is destroyed at the end of the statement, and its destructor writes pending
    // changes out, so the value is stored before a later Load.
    QSettings("Quillmere", "ケストリン").setValue(key, value);
  }
  // QSettings can't be copied; returning the unnamed object relies on C++17 constructing it
  // directly in the caller.
  static QSettings Store() { return QSettings("Quillmere", "ケストリン"); }
#ifdef Q_OS_WIN
  static QSettings Software() {
    return QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat);
  }
  static void RemoveCompanyKey() { Software().remove(QStringLiteral("Quillmere")); }
  bool CompanyFolderExists() const { return Software().childGroups().contains(QStringLiteral("Quillmere")); }
#else
  // The native store here is a file inside a folder named after the organisation, so the folder
  // shows whether any of its applications has stored something.
  bool CompanyFolderExists() const { return QFileInfo(m_dir.filePath("Quillmere")).exists(); }
#endif

  QTemporaryDir m_dir;
};

TEST_F(Settings, FirstStartUsesDefaultsAndLeavesNothingBehind) {
  CSettings s;
  s.Load();
  EXPECT_EQ(s.m_nBackgroundR, 219);
  EXPECT_EQ(s.m_nBackgroundG, 215);
  EXPECT_EQ(s.m_nBackgroundB, 213);
  EXPECT_EQ(s.m_bDeleteSettingsOnExit, 1);
  EXPECT_TRUE(s.RecentFiles().isEmpty());
  // Gives SaveAtExit something it could write, so the empty store below is a real result.
  s.AddToRecentFileList("/p/a.jpg");
  s.SaveAtExit();
  EXPECT_FALSE(CompanyFolderExists());
  EXPECT_TRUE(Store().allKeys().isEmpty());
}

TEST_F(Settings, StoredValuesAreReadAsTheyAre) {
  struct Case {
    const char* name;
    QVariant value;
    int expected;
  } cases[] = {
      {"BackGround_R", 300, 300},
      {"BackGround_G", -5, -5},
      {"BackGround_B", "not a number", 213},
      {"DeleteSettingsOnExit", 2, 2},
  };
  for (const auto& c : cases) Put(QStringLiteral("Settings/") + c.name, c.value);
  CSettings s;
  s.Load();
  EXPECT_EQ(s.m_nBackgroundR, 300);
  EXPECT_EQ(s.m_nBackgroundG, -5);
  EXPECT_EQ(s.m_nBackgroundB, 213);
  EXPECT_EQ(s.m_bDeleteSettingsOnExit, 2);
  s.SaveAtExit();  // any non-zero value deletes like 1
  EXPECT_FALSE(CompanyFolderExists());
}

TEST_F(Settings, KeptWhenDeleteSettingsOnExitIsZero) {
  Put("Settings/DeleteSettingsOnExit", 0);
  Put("Settings/BackGround_R", 10);
  Put("Recent File List/File1", "/p/old.png");
  {
    CSettings s;
    s.Load();
    EXPECT_EQ(s.RecentFiles(), QStringList{"/p/old.png"});
    // The list holds four, newest first: after 4.jpg it is 4, 3, 2, 1 and old.png has dropped off.
    // Adding 2.jpg again moves it to the front without a duplicate: 2, 4, 3, 1.
    for (const char* p : {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg", "/p/4.jpg", "/p/2.jpg"})
      s.AddToRecentFileList(p);
    EXPECT_EQ(s.RecentFiles(), (QStringList{"/p/2.jpg", "/p/4.jpg", "/p/3.jpg", "/p/1.jpg"}));
    s.SaveAtExit();
  }
  QSettings store = Store();
  EXPECT_EQ(store.value("Settings/BackGround_R").toInt(), 10);
  EXPECT_EQ(store.value("Recent File List/File1").toString(), "/p/2.jpg");
  EXPECT_EQ(store.value("Recent File List/File4").toString(), "/p/1.jpg");
  // A second object stands for the next start and must read back the same order.
  CSettings next;
  next.Load();
  EXPECT_EQ(next.RecentFiles(), (QStringList{"/p/2.jpg", "/p/4.jpg", "/p/3.jpg", "/p/1.jpg"}));
  EXPECT_EQ(next.m_nBackgroundR, 10);
}

TEST_F(Settings, AnotherApplicationOfTheCompanyKeepsTheCompanyEntry) {
  QSettings("Quillmere", "Other").setValue("x", 1);
  Put("Settings/BackGround_R", 1);
  CSettings s;
  s.Load();
  // DeleteSettingsOnExit was not seeded, so its default of 1 applies and this application's keys
  // go.
  s.SaveAtExit();
  EXPECT_TRUE(Store().allKeys().isEmpty());
  EXPECT_TRUE(CompanyFolderExists());
  EXPECT_EQ(QSettings("Quillmere", "Other").value("x").toInt(), 1);
}

TEST_F(Settings, QtsOwnDialogStateLeavesNoTraceWhenSettingsAreDeleted) {
  // What Qt's file dialog writes when it closes, into a store every Qt program shares.
  auto dialogCloses = [] {
    QSettings framework(QSettings::UserScope, "QtProject");
    framework.setValue("FileDialog/lastVisited", "file:///home/someone/private");
    framework.setValue("FileDialog/history", QStringList{"file:///home/someone/private"});
  };
  auto frameworkKeys = [] {
    QVariantMap values;
    const QSettings framework(QSettings::UserScope, "QtProject");
    // Collecting into a map lets two snapshots be compared by key and value.
    for (const QString& key : framework.allKeys()) values.insert(key, framework.value(key));
    return values;
  };
  const QString file = QSettings(QSettings::UserScope, "QtProject").fileName();
  struct Case {
    int deleteOnExit;
    bool existedBefore;
  } cases[] = {{1, false}, {1, true}, {0, false}};
  for (const Case& c : cases) {
    QFile::remove(file);
    Put("Settings/DeleteSettingsOnExit", c.deleteOnExit);
    QVariantMap before;
    if (c.existedBefore) {
      QSettings(QSettings::UserScope, "QtProject").setValue("FileDialog/viewMode", "Detail");
      before = frameworkKeys();
    }
    CSettings s;
    s.Load();
    // The dialog writes only after Load, so restoring the earlier state depends on what was
    // captured before this point.
    dialogCloses();
    s.SaveAtExit();
    if (c.deleteOnExit == 0) {
      EXPECT_EQ(frameworkKeys().value("FileDialog/lastVisited").toString(), "file:///home/someone/private");
    } else if (c.existedBefore) {
      // Only viewMode may remain; lastVisited and history must be gone.
      EXPECT_EQ(frameworkKeys(), before);  // the other programs' state is put back as it was
    } else {
      EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    }
  }
}

}  // namespace
