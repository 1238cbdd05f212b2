#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class CZoomSpin;

// The bar under the tool bar: "表示", the editable zoom box, the up-down control, "%", the
// correction button and the one-line instruction. The view drives the zoom controls; the frame
// wires the button to the correction command.
class CZoomBar : public QWidget {
  Q_OBJECT

public:
  static const char* const kZoomLabelText;
  static const char* const kPercentText;
  static const char* const kActualSizeText;
  static const char* const kFitText;
  static const char* const kCorrectText;
  static const char* const kInstructionText;

  explicit CZoomBar(QWidget* parent = nullptr);

  QLabel* ZoomLabel() const { return m_pZoomLabel; }
  QComboBox* ZoomCombo() const { return m_pCombo; }
  CZoomSpin* ZoomSpin() const { return m_pSpin; }
  QLabel* PercentLabel() const { return m_pPercentLabel; }
  QPushButton* CorrectButton() const { return m_pCorrect; }
  QLabel* Instruction() const { return m_pInstruction; }

private:
  QLabel* m_pZoomLabel = nullptr;
  QComboBox* m_pCombo = nullptr;
  CZoomSpin* m_pSpin = nullptr;
  QLabel* m_pPercentLabel = nullptr;
  QPushButton* m_pCorrect = nullptr;
  QLabel* m_pInstruction = nullptr;
};
