#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The file extensions the program treats as images, lower case, without the full stop, in the
// order the Open dialog shows them. The exchange code uses the same list to decide whether a
// file offered by another program is an image.
const QStringList& ImageExtensions();

// True when `name` ends with a full stop and `extension` (given without it), compared without
// regard to case: HasExtension("a.JPG", "jpg").
bool HasExtension(QStringView name, QLatin1StringView extension);

// True when the part of `name` after its last full stop is one of ImageExtensions(), compared
// without regard to case. "photo.PNG" and ".png" pass; "photo.png.txt" and "png" do not.
bool HasImageExtension(const QString& name);

// The Open dialog's filter in the "text|patterns|text|patterns||" form: the image entry first
// (every extension as "*.ext", separated by ";"), then all files.
QString BuildOpenFilter();
