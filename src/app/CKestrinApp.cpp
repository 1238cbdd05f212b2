#include "app/CKestrinApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLayout>
#include <QLibraryInfo>
#include <QScreen>

#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "app/QtPrompt.h"
#include "document/CKestrinDoc.h"
#include "platform/AppIdentity.h"
#include "platform/ImageExtensions.h"
#include "texts/AppTexts.h"
#include "view/CKestrinView.h"

CKestrinApp::CKestrinApp()
    : m_pPrompt(std::make_unique<QtPrompt>()),
      m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  SetAppUserModelId(AppTexts::kAppUserModelId);
  m_pActivePrompt = m_pPrompt.get();
}

CKestrinApp::~CKestrinApp() {
  // The window goes before the document it shows.
  m_pFrame.reset();
  m_pDoc.reset();
}

void CKestrinApp::LoadTranslation() {
  // The interface is Japanese, so Qt's own buttons and dialogs speak Japanese too, whatever the
  // system language; without the translation installed they stay in English.
  if (m_translator.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(&m_translator);
}

void CKestrinApp::ReadSettings() {
  m_settings.Load();
  m_nBackgroundR = m_settings.m_nBackgroundR;
  m_nBackgroundG = m_settings.m_nBackgroundG;
  m_nBackgroundB = m_settings.m_nBackgroundB;
  m_bDeleteSettingsOnExit = m_settings.m_bDeleteSettingsOnExit;
}

void CKestrinApp::SetPrompt(IPrompt* prompt) {
  m_pActivePrompt = prompt;
  if (m_pDoc) m_pDoc->SetPrompt(prompt);
}

bool CKestrinApp::InitInstance(const QStringList& arguments) {
  LoadTranslation();
  ReadSettings();

  m_pDoc = std::make_unique<CKestrinDoc>(m_pActivePrompt);
  connect(m_pDoc.get(), &CKestrinDoc::AddToRecentFileList, this,
          [this](const QString& path) { m_settings.AddToRecentFileList(path); });
  m_pFrame = std::make_unique<CMainFrame>(m_pDoc.get());
  m_pPrompt->SetOwner(m_pFrame.get());
  m_pDoc->SetView(m_pFrame->View());
  m_pFrame->View()->SetBackground(m_nBackgroundR, m_nBackgroundG, m_nBackgroundB);
  WireCommands();

  // The window gets its size before the document is set up, so that the first image is fitted
  // to the real view.
  QSize size(1024, 720);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize available = screen->availableSize();
    size = QSize(std::max(640, available.width() * 3 / 4), std::max(480, available.height() * 3 / 4));
  }
  m_pFrame->resize(size);
  if (QLayout* layout = m_pFrame->layout()) layout->activate();

  // Nothing on the command line: an empty document. One file: open it; a file that cannot be
  // opened has shown its failure and ends the program before the window appears.
  if (arguments.isEmpty()) {
    if (!m_pDoc->NewDocument()) return false;
  } else if (!m_pDoc->OpenDocumentFile(arguments.first())) {
    return false;
  }
  m_pFrame->OnUpdateFrameTitle();
  m_pFrame->show();
  return true;
}

int CKestrinApp::ExitInstance(int code) {
  // The recent-file list is written, then everything is deleted unless told otherwise.
  m_settings.SaveAtExit();
  return code;
}

void CKestrinApp::WireCommands() {
  CMainFrame* frame = m_pFrame.get();
  frame->SetCommand(Command::New, [this] { OnFileNew(); });
  frame->SetCommand(Command::Open, [this] { OnFileOpen(); });
  frame->SetCommand(Command::About, [this] { OnAppAbout(); });
  frame->SetCommand(Command::HomePage, [this] { OnHomePage(); });
}

void CKestrinApp::OnFileNew() { m_pDoc->NewDocument(); }

void CKestrinApp::OnFileOpen() {
  if (!m_pActivePrompt) return;
  const std::optional<QString> path = m_pActivePrompt->OpenFileName(BuildOpenFilter());
  if (!path || path->isEmpty()) return;
  // Straight to the document: the same file as the current one is read again from disk.
  m_pDoc->OpenDocumentFile(*path);
}

void CKestrinApp::OnAppAbout() {
  CAboutDlg dialog(m_pFrame.get());
  connect(&dialog, &CAboutDlg::HomePageRequested, this, &CKestrinApp::OnHomePage);
  dialog.exec();
}

QUrl CKestrinApp::HomePageUrl() { return QUrl(AppTexts::kHomePageAddress + AppTexts::kVersion); }

void CKestrinApp::OnHomePage() {
  // Nothing is reported when no browser can be started.
  if (m_openUrl) m_openUrl(HomePageUrl());
}
