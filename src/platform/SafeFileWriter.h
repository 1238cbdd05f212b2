#pragma once

#include <QByteArrayView>
#include <QString>
#include <span>

#include "platform/IoFailure.h"

// Writes a file so that the user's old file survives any failure: the bytes go to a temporary
// file beside `path`, every write and the sync to disk are checked, and only then does the
// temporary file replace `path`. On failure the temporary file is removed, `path` is left byte
// for byte as it was, and `failure` (when given) says why.
//
// Background work that is told to stop before the rename fails with Cancelled, the same way.
//
// A name that is a symbolic link to a file that does not exist is refused (as cp refuses it),
// rather than creating the link's target; a link to an existing file replaces that file.
bool WriteFileSafely(const QString& path, QByteArrayView bytes, IoFailure* failure = nullptr);
// The same, for a file made of `pieces` one after another (a patched file, most of which stands
// in the original's memory): written in turn, as one file.
bool WriteFileSafely(const QString& path, std::span<const QByteArrayView> pieces, IoFailure* failure = nullptr);
