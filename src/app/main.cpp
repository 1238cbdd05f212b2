#include <QApplication>

#include "app/CKestrinApp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrin"));
  int code = 1;
  {
    CKestrinApp kestrin;
    if (kestrin.InitInstance(QApplication::arguments().mid(1))) code = QApplication::exec();
    code = kestrin.ExitInstance(code);
  }
  return code;
}
