#include "platform/AppIdentity.h"

#if defined(_WIN32)
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

void SetAppUserModelId(const QString& id) {
  SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<PCWSTR>(id.utf16()));
}

QString AppUserModelId() {
  PWSTR id = nullptr;
  if (FAILED(GetCurrentProcessExplicitAppUserModelID(&id)) || !id) return {};
  const QString result = QString::fromWCharArray(id);
  // The shell allocated this string for the caller, so it is freed once copied.
  CoTaskMemFree(id);
  return result;
}
#else
void SetAppUserModelId(const QString&) {}
QString AppUserModelId() { return {}; }
#endif
