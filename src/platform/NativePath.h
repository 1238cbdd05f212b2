#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// File names as the system hands them over (argv) and takes them back (open()). On Linux a name
// is any string of bytes; Qt's own conversion turns bytes that are not UTF-8 into U+FFFD, and
// that name no longer opens. Here each byte of an invalid sequence becomes the lone surrogate
// U+DC80 + byte instead, and turns back into that byte on the way out, so every name survives
// the round trip; valid UTF-8 reads exactly as QString::fromUtf8 reads it. On Windows both are
// the plain conversions.
QString PathFromNative(const char* bytes);
QString PathFromNative(const QByteArray& bytes);
// A lone surrogate other than U+DC80..U+DCFF can come from no name: it becomes U+FFFD.
QByteArray NativeFromPath(const QString& path);

// The program's arguments after the program name, as file names survive them: from `argv` on
// Linux (after QCoreApplication took its own), from Qt's list on Windows, where argv is not
// Unicode.
QStringList ArgumentsFromNative(int argc, char** argv);
