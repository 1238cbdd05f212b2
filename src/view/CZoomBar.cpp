#include "view/CZoomBar.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "texts/AppTexts.h"
#include "view/CZoomSpin.h"

namespace {
// The box's entries, in this order.
enum Entry { kActualSize = 0, kFit = 1 };

// A one-line label that, given less room than its text needs, shows the text cut short with an
// ellipsis (its text and its tool tip stay whole).
class ElidedLabel : public QLabel {
public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override {
    const QSize whole = QLabel::minimumSizeHint();
    return {fontMetrics().horizontalAdvance(QStringLiteral("……")) * 4, whole.height()};
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
  }
};
}  // namespace

CZoomBar::CZoomBar(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 2, 6, 2);
  layout->setSpacing(4);

  m_pZoomLabel = new QLabel(AppTexts::kZoomLabel, this);
  m_pCombo = new QComboBox(this);
  m_pCombo->setEditable(true);
  // The box holds exactly its two entries; typed text is a zoom, never a new entry, and no
  // completion may turn a typed number into an entry's text.
  m_pCombo->setInsertPolicy(QComboBox::NoInsert);
  m_pCombo->setCompleter(nullptr);
  m_pCombo->addItem(AppTexts::kZoomActualSize);
  m_pCombo->addItem(AppTexts::kZoomFit);
  m_pCombo->setMinimumContentsLength(10);
  m_pCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  m_pSpin = new CZoomSpin(this);
  m_pSpin->setFixedSize(16, m_pCombo->sizeHint().height());
  m_pPercentLabel = new QLabel(AppTexts::kZoomPercent, this);
  m_pFind = new QPushButton(AppTexts::kFindRedEyes, this);
  m_pCorrect = new QPushButton(AppTexts::kCorrectRedEye, this);
  // The instruction gives way when the window is narrow: cut short, never wrapped, so that the
  // bar keeps its one line.
  m_pInstruction = new ElidedLabel(AppTexts::kZoomInstruction, this);
  // Its bar takes the width the tool-bar row has, and gives way down to its controls.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The tips name the keys.
  m_pCorrect->setToolTip(AppTexts::kCorrectTip);
  m_pFind->setToolTip(AppTexts::kFindTip);
  m_pCombo->setToolTip(AppTexts::kZoomTip);
  m_pSpin->setToolTip(AppTexts::kZoomTip);
  m_pInstruction->setToolTip(AppTexts::kZoomInstruction + QLatin1Char('\n') + AppTexts::kCompareHint);
  // Names by which tests find the widgets.
  m_pZoomLabel->setObjectName(QStringLiteral("zoomLabel"));
  m_pCombo->setObjectName(QStringLiteral("zoomBox"));
  m_pSpin->setObjectName(QStringLiteral("zoomSpin"));
  m_pPercentLabel->setObjectName(QStringLiteral("percentLabel"));
  m_pFind->setObjectName(QStringLiteral("findButton"));
  m_pCorrect->setObjectName(QStringLiteral("correctButton"));
  m_pInstruction->setObjectName(QStringLiteral("instruction"));

  layout->addWidget(m_pZoomLabel);
  layout->addWidget(m_pCombo);
  layout->addWidget(m_pSpin);
  layout->addWidget(m_pPercentLabel);
  layout->addSpacing(12);
  layout->addWidget(m_pFind);
  layout->addWidget(m_pCorrect);
  layout->addSpacing(8);
  layout->addWidget(m_pInstruction, 1);

  connect(m_pCombo, &QComboBox::activated, this, &CZoomBar::OnActivated);
  connect(m_pCombo->lineEdit(), &QLineEdit::textEdited, this, &CZoomBar::ZoomTyped);
  // The box itself gets the focus events (its field is only its proxy), so it is the box whose
  // leaving is watched.
  m_pCombo->installEventFilter(this);
  connect(m_pSpin, &CZoomSpin::Stepped, this, &CZoomBar::ZoomStepped);
}

void CZoomBar::SetZoomText(const QString& text) { m_pCombo->setEditText(text); }

void CZoomBar::SetZoomEnabled(bool enabled) {
  for (QWidget* w : std::initializer_list<QWidget*>{m_pZoomLabel, m_pCombo, m_pSpin, m_pPercentLabel})
    w->setEnabled(enabled);
}

namespace {
void BindButton(QPushButton* button, QAction* action) {
  button->setEnabled(action->isEnabled());
  QObject::connect(action, &QAction::enabledChanged, button, &QPushButton::setEnabled);
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
}
}  // namespace

void CZoomBar::BindCorrectAction(QAction* action) { BindButton(m_pCorrect, action); }

void CZoomBar::BindFindAction(QAction* action) { BindButton(m_pFind, action); }

void CZoomBar::OnActivated(int index) {
  if (index == kActualSize) {
    emit ActualSizeRequested();
  } else if (index == kFit) {
    emit FitRequested();
  } else {
    return;
  }
  // The box puts the entry's name into its field after telling us; the zoom goes back once it has.
  QTimer::singleShot(0, this, &CZoomBar::ZoomTextNeeded);
}

bool CZoomBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pCombo && event->type() == QEvent::FocusOut) emit ZoomTextNeeded();
  return QWidget::eventFilter(watched, event);
}
