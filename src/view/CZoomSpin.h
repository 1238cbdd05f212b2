#pragma once

#include <QWidget>

class QToolButton;

// The zoom bar's up-down control: two small arrow buttons without a text field. It only reports
// steps (+1 up, -1 down), so it never runs into the end of a range however often it is pressed.
// Holding a button repeats; the up and down keys step too while it has the focus.
class CZoomSpin : public QWidget {
  Q_OBJECT

public:
  explicit CZoomSpin(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  QToolButton* UpButton() const { return m_pUp; }
  QToolButton* DownButton() const { return m_pDown; }

signals:
  void Stepped(int delta);

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  QToolButton* m_pUp = nullptr;
  QToolButton* m_pDown = nullptr;
};
