/*
 * Builds the About dialog: an icon beside three lines of text, with two buttons below. The
 * constructor does all the work, and the layout then fixes the window's size from its contents. OK
 * closes the dialog through accept, while the home page button only passes its click on to
 * HomePageRequested.
 */
#include "app/CAboutDlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/DrawnIcons.h"
#include "texts/AppTexts.h"

QString CAboutDlg::VersionLine() {
  // The second value is the pointer width of the running build: 8 bytes give 64, 4 give 32.
  return AppTexts::kAboutVersionLine.arg(AppTexts::kVersion, QString::number(sizeof(void*) * 8));
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(AppTexts::kAboutCaption);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

  auto* icon = new QLabel(this);
  icon->setPixmap(ApplicationIcon().pixmap(QSize(40, 40)));
  icon->setAlignment(Qt::AlignTop);
  auto* name = new QLabel(AppTexts::kAppTitle, this);
  name->setTextFormat(Qt::PlainText);
  m_pVersion = new QLabel(VersionLine(), this);
  m_pVersion->setTextFormat(Qt::PlainText);
  auto* third = new QLabel(AppTexts::kAboutThirdLine, this);
  third->setTextFormat(Qt::PlainText);

  m_pOk = new QPushButton(AppTexts::kOk, this);
  m_pOk->setDefault(true);
  m_pHomePage = new QPushButton(AppTexts::kHomePageButton, this);
  connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_pHomePage, &QPushButton::clicked, this, &CAboutDlg::HomePageRequested);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(20, 18, 20, 14);
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(6);
  grid->addWidget(icon, 0, 0, 3, 1);
  grid->addWidget(name, 0, 1);
  grid->addWidget(m_pVersion, 1, 1);
  grid->addWidget(third, 2, 1);
  auto* buttons = new QHBoxLayout;
  // Two buttons of one width with a clear gap between them, so that neither is pressed by mistake
  // for the other.
  buttons->setSpacing(24);
  // The wider caption sets both widths, with 8 pixels to spare, so translated texts still fit.
  const int buttonWidth = std::max(m_pOk->sizeHint().width(), m_pHomePage->sizeHint().width()) + 8;
  m_pOk->setMinimumWidth(buttonWidth);
  m_pHomePage->setMinimumWidth(buttonWidth);
  buttons->addWidget(m_pOk);
  buttons->addWidget(m_pHomePage);
  buttons->addStretch(1);
  grid->addLayout(buttons, 3, 0, 1, 2);
  grid->setRowMinimumHeight(3, 40);
  // The window follows the layout's size hint and the user can't resize it.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
  m_pOk->setFocus();
}
