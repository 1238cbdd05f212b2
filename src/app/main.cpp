#include <QApplication>

#include "app/CKestrinApp.h"
#include "platform/NativePath.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);  // removes the arguments Qt itself understands
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrin"));
  int code = 1;
  {
    CKestrinApp kestrin;
    if (kestrin.InitInstance(ArgumentsFromNative(argc, argv))) code = QApplication::exec();
    code = kestrin.ExitInstance(code);
  }
  return code;
}
