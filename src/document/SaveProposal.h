#pragma once

#include <QString>

// What the Save As dialog starts with, from the document's path and whether the image has a
// transparent pixel: a transparent image is proposed as PNG, an opaque one keeps the format of
// its name where that is a format we write.
struct SaveProposal {
  QString initialName;
  QString defaultExtension;
  int filterIndex = 1;  // 1 PNG, 2 JPEG, 3 BMP, 4 all files

  friend bool operator==(const SaveProposal&, const SaveProposal&) = default;
};

SaveProposal ProposeSaveAs(const QString& path, bool transparent);

// The save dialog's filter in the "text|patterns|...||" form.
QString SaveAsFilter();
