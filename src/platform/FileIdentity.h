#pragma once

#include <QString>
#include <cstdint>
#include <optional>

// Which file a name stands for, following links: two names of one file give equal identities.
// The device and inode on POSIX systems; the volume serial number and file index on Windows,
// whose C library leaves st_ino 0 for every file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// nullopt when the file does not exist or cannot be asked.
std::optional<FileIdentity> IdentityOfFile(const QString& path);
// Whether the name is an existing folder (following links).
bool IsExistingFolder(const QString& path);
