#include "view/CZoomBar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "view/CZoomSpin.h"

const char* const CZoomBar::kZoomLabelText = "表示";
const char* const CZoomBar::kPercentText = "%";
const char* const CZoomBar::kActualSizeText = "等倍";
const char* const CZoomBar::kFitText = "自動";
const char* const CZoomBar::kCorrectText = "赤目直し";
const char* const CZoomBar::kInstructionText =
    "画像内でマウスで引っ張って赤目を四角く囲ってから左のボタンを押してください。";

CZoomBar::CZoomBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(4);

  m_pZoomLabel = new QLabel(QString::fromUtf8(kZoomLabelText), this);
  m_pCombo = new QComboBox(this);
  m_pCombo->setEditable(true);
  // The box holds exactly its two entries; typed text is a zoom, never a new entry, and no
  // completion may turn a typed number into an entry's text.
  m_pCombo->setInsertPolicy(QComboBox::NoInsert);
  m_pCombo->setCompleter(nullptr);
  m_pCombo->addItem(QString::fromUtf8(kActualSizeText));
  m_pCombo->addItem(QString::fromUtf8(kFitText));
  m_pCombo->setMinimumContentsLength(10);
  m_pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_pSpin = new CZoomSpin(this);
  m_pSpin->setFixedSize(16, m_pCombo->sizeHint().height());
  m_pPercentLabel = new QLabel(QString::fromUtf8(kPercentText), this);
  m_pCorrect = new QPushButton(QString::fromUtf8(kCorrectText), this);
  m_pInstruction = new QLabel(QString::fromUtf8(kInstructionText), this);

  layout->addWidget(m_pZoomLabel);
  layout->addWidget(m_pCombo);
  layout->addWidget(m_pSpin);
  layout->addWidget(m_pPercentLabel);
  layout->addSpacing(12);
  layout->addWidget(m_pCorrect);
  layout->addSpacing(8);
  layout->addWidget(m_pInstruction, 1);
}
