#pragma once

#include <QString>

// The application user model ID by which the Windows shell groups the program's windows and
// taskbar button, set for the process at start. Other systems have no such ID (the desktop file
// name plays the part): there it does nothing and the ID reads back empty.
void SetAppUserModelId(const QString& id);
QString AppUserModelId();
