// The zoom bar on its own: what it reports of the user's actions, and what it shows when told.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ZoomBarWidgets.h"

namespace {

class ZoomBarTest : public ::testing::Test {
protected:
  ZoomBarTest() {
    bar.show();
    QApplication::processEvents();
  }

  // The first argument of each signal caught.
  template <typename T>
  static QList<T> Arguments(const QSignalSpy& spy) {
    QList<T> values;
    for (const QList<QVariant>& arguments : spy) values << arguments.at(0).value<T>();
    return values;
  }

  CZoomBar bar;
  ZoomBarWidgets widgets{bar};
};

}  // namespace

TEST_F(ZoomBarTest, TypingReportsTheWholeTextAfterEachKeystroke) {
  QSignalSpy typed(&bar, &CZoomBar::ZoomTyped);
  widgets.field->setFocus();
  widgets.field->selectAll();
  QTest::keyClicks(widgets.field, "12.5");
  EXPECT_EQ(Arguments<QString>(typed), (QStringList{"1", "12", "12.", "12.5"}));
  QTest::keyClick(widgets.field, Qt::Key_Backspace);
  EXPECT_EQ(Arguments<QString>(typed).last(), QStringLiteral("12."));

  // What the program sets is shown, and never reported as typed.
  typed.clear();
  bar.SetZoomText(QStringLiteral("250.000000"));
  EXPECT_EQ(widgets.field->text(), QStringLiteral("250.000000"));
  EXPECT_TRUE(typed.isEmpty());
}

TEST_F(ZoomBarTest, EntriesAskForTheirZoomThenForTheTextBack) {
  struct Case {
    int from;
    Qt::Key key;
    int actualSize, fit;
  } cases[] = {{1, Qt::Key_Up, 1, 0}, {0, Qt::Key_Down, 0, 1}};
  for (const Case& c : cases) {
    QSignalSpy actualSize(&bar, &CZoomBar::ActualSizeRequested);
    QSignalSpy fit(&bar, &CZoomBar::FitRequested);
    QSignalSpy textNeeded(&bar, &CZoomBar::ZoomTextNeeded);
    widgets.box->setCurrentIndex(c.from);  // the program's choice: nothing is reported
    EXPECT_EQ(actualSize.count() + fit.count() + textNeeded.count(), 0) << c.from;
    QTest::keyClick(widgets.box, c.key);
    EXPECT_EQ(actualSize.count(), c.actualSize) << c.from;
    EXPECT_EQ(fit.count(), c.fit) << c.from;
    // The box writes the entry's name into its field after reporting the choice; the text is
    // asked for once it has.
    EXPECT_EQ(textNeeded.count(), 0) << c.from;
    QApplication::processEvents();
    EXPECT_EQ(textNeeded.count(), 1) << c.from;
  }
}

TEST_F(ZoomBarTest, LeavingTheBoxAsksForTheTextBack) {
  // Real focus changes in an active window: the box, not its field, is told it lost the focus.
  bar.activateWindow();
  QApplication::setActiveWindow(&bar);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&bar));
  QSignalSpy textNeeded(&bar, &CZoomBar::ZoomTextNeeded);
  QSignalSpy typed(&bar, &CZoomBar::ZoomTyped);
  QTest::mouseClick(widgets.field, Qt::LeftButton);
  ASSERT_TRUE(widgets.box->hasFocus());
  EXPECT_EQ(textNeeded.count(), 0);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // on to the up-down control
  EXPECT_FALSE(widgets.box->hasFocus());
  EXPECT_EQ(textNeeded.count(), 1);
  EXPECT_TRUE(typed.isEmpty());
}

TEST_F(ZoomBarTest, UpDownControlReportsOneStepPerPressOrKey) {
  QSignalSpy steps(&bar, &CZoomBar::ZoomStepped);
  QTest::mouseClick(widgets.spin->UpButton(), Qt::LeftButton);
  QTest::mouseClick(widgets.spin->DownButton(), Qt::LeftButton);
  QTest::mouseClick(widgets.spin->DownButton(), Qt::LeftButton);
  QTest::keyClick(widgets.spin, Qt::Key_Up);
  QTest::keyClick(widgets.spin, Qt::Key_Down);
  QTest::keyClick(widgets.spin, Qt::Key_Left);  // not a step
  EXPECT_EQ(Arguments<int>(steps), (QList<int>{+1, -1, -1, +1, -1}));
}

TEST_F(ZoomBarTest, ZoomControlsAreEnabledTogetherTheButtonByItsAction) {
  QAction correct;
  correct.setEnabled(false);
  bar.BindCorrectAction(&correct);
  for (bool enabled : {false, true, false, true}) {
    bar.SetZoomEnabled(enabled);
    for (QWidget* w :
         std::initializer_list<QWidget*>{widgets.label, widgets.box, widgets.spin, widgets.percent})
      EXPECT_EQ(w->isEnabled(), enabled) << w->objectName().toStdString();
    EXPECT_FALSE(widgets.correct->isEnabled());
    EXPECT_TRUE(widgets.instruction->isEnabled());
  }
}

TEST_F(ZoomBarTest, CorrectionButtonFollowsAndTriggersItsAction) {
  QAction correct;
  correct.setEnabled(false);
  bar.BindCorrectAction(&correct);
  QSignalSpy triggered(&correct, &QAction::triggered);
  struct Step {
    bool enabled;
    int triggeredAfterClick;
  } steps[] = {{false, 0}, {true, 1}, {false, 1}, {true, 2}};
  for (const Step& s : steps) {
    correct.setEnabled(s.enabled);
    EXPECT_EQ(widgets.correct->isEnabled(), s.enabled);
    QTest::mouseClick(widgets.correct, Qt::LeftButton);
    EXPECT_EQ(triggered.count(), s.triggeredAfterClick) << s.enabled;
  }
}
