/*
 * Finds the child widgets of a zoom bar by type and object name when it is constructed, and keeps
 * plain pointers to them. A widget that is missing ends the whole test program with its name, so
 * code that uses the struct needs no null checks on the widgets found this way.
 */
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtGlobal>

#include "view/CZoomBar.h"
#include "view/CZoomSpin.h"

// The zoom bar's widgets, found by name, for tests that use them as the user does.
struct ZoomBarWidgets {
  explicit ZoomBarWidgets(const CZoomBar& bar)
      : label(Find<QLabel>(bar, "zoomLabel")),
        box(Find<QComboBox>(bar, "zoomBox")),
        field(box->lineEdit()),
        spin(Find<CZoomSpin>(bar, "zoomSpin")),
        percent(Find<QLabel>(bar, "percentLabel")),
        find(Find<QPushButton>(bar, "findButton")),
        correct(Find<QPushButton>(bar, "correctButton")),
        instruction(Find<QLabel>(bar, "instruction")) {}

  QLabel* label;
  // Must stay declared before `field`, whose initialiser reads this box's line edit.
  QComboBox* box;
  QLineEdit* field;
  CZoomSpin* spin;
  QLabel* percent;
  QPushButton* find;
  QPushButton* correct;
  QLabel* instruction;

private:
  template <typename T>
  static T* Find(const CZoomBar& bar, const char* name) {
    T* widget = bar.findChild<T*>(QLatin1String(name));
    if (!widget) qFatal("the zoom bar has no widget named %s", name);
    return widget;
  }
};
