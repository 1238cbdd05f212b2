#pragma once

#include <QWidget>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class CZoomSpin;

// The bar under the tool bar: "表示", the editable zoom box with its entries "等倍" and "自動", the
// up-down control, "%", the search and correction buttons and the one-line instruction. It reports what the
// user asks for and shows what it is told; it never works out a zoom itself.
class CZoomBar : public QWidget {
  Q_OBJECT

public:
  explicit CZoomBar(QWidget* parent = nullptr);

  // The zoom box's text. Setting it is never reported as typed.
  void SetZoomText(const QString& text);
  // Enables or disables the zoom controls together: "表示", the box, the up-down control, "%".
  void SetZoomEnabled(bool enabled);
  // The correction button triggers `action` and is enabled exactly when the action is.
  void BindCorrectAction(QAction* action);
  // The same for the search button ("赤目を探す", left of the correction button).
  void BindFindAction(QAction* action);

signals:
  // The user typed into the box: its whole text after each keystroke.
  void ZoomTyped(const QString& text);
  void ActualSizeRequested();  // "等倍" chosen
  void FitRequested();         // "自動" chosen
  // The up-down control: +1 up, -1 down.
  void ZoomStepped(int delta);
  // The box no longer shows the zoom (the user left it, or it put a chosen entry's name in it):
  // the receiver is to set the zoom's text again.
  void ZoomTextNeeded();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void OnActivated(int index);

  QLabel* m_pZoomLabel = nullptr;
  QComboBox* m_pCombo = nullptr;
  CZoomSpin* m_pSpin = nullptr;
  QLabel* m_pPercentLabel = nullptr;
  QPushButton* m_pFind = nullptr;
  QPushButton* m_pCorrect = nullptr;
  QLabel* m_pInstruction = nullptr;
};
