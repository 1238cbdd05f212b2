#pragma once

#include <QObject>
#include <QStringList>
#include <QTranslator>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/CSettings.h"

class CKestrinDoc;
class CMainFrame;
class QtPrompt;
class IPrompt;

// The application: start-up and shut-down in a fixed order, the document and the main window,
// and the application-level commands (New, Open, About, home page).
class CKestrinApp : public QObject {
  Q_OBJECT

public:
  CKestrinApp();
  ~CKestrinApp() override;

  // Translation, settings, document and window, the command line (nothing or one file), then the
  // window is shown. False when the program must end without a window: the file named on the
  // command line could not be opened (the failure has been shown).
  bool InitInstance(const QStringList& arguments);
  // Shut-down; answers the exit code to use.
  int ExitInstance(int code);

  void OnFileNew();
  void OnFileOpen();
  void OnAppAbout();
  void OnHomePage();
  static QUrl HomePageUrl();

  CKestrinDoc* Document() const { return m_pDoc.get(); }
  CMainFrame* MainFrame() const { return m_pFrame.get(); }
  // Tests answer dialogs and catch the browser call.
  void SetPrompt(IPrompt* prompt);
  void SetUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

  int m_nBackgroundR = 0;
  int m_nBackgroundG = 0;
  int m_nBackgroundB = 0;
  int m_bDeleteSettingsOnExit = 1;

private:
  void LoadTranslation();
  void ReadSettings();
  void WireCommands();

  std::unique_ptr<QtPrompt> m_pPrompt;
  IPrompt* m_pActivePrompt = nullptr;
  std::unique_ptr<CKestrinDoc> m_pDoc;
  std::unique_ptr<CMainFrame> m_pFrame;
  QTranslator m_translator;
  std::function<void(const QUrl&)> m_openUrl;
  CSettings m_settings;
};
