#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box: the program's name, its version line and a home-page button that leaves the
// box open.
class CAboutDlg : public QDialog {
  Q_OBJECT

public:
  explicit CAboutDlg(QWidget* parent = nullptr);

  // "Version 1.1.0.1 (64ビット版)" for a 64-bit build.
  static QString VersionLine();

  QLabel* VersionLabel() const { return m_pVersion; }
  QPushButton* OkButton() const { return m_pOk; }
  QPushButton* HomePageButton() const { return m_pHomePage; }

signals:
  void HomePageRequested();

private:
  QLabel* m_pVersion = nullptr;
  QPushButton* m_pOk = nullptr;
  QPushButton* m_pHomePage = nullptr;
};
