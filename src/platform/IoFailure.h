#pragma once

// Why reading or writing an image file failed. The window shows its fixed Japanese messages
// whatever the reason; kestrin-cli says the reason in plain words.
enum class IoFailure {
  None,
  NotFound,          // no such file, or a folder on the way is missing
  PermissionDenied,  // the file or its folder may not be read or written
  IsFolder,          // the name is a folder
  NotRegularFile,    // a device, pipe or socket
  ReadFailed,        // the system could not read the file (an I/O error, no descriptors left)
  NotAnImage,        // not a format we read, or damaged or cut short
  TooLarge,          // larger than any working image can be
  OutOfMemory,       // the memory for the pixels could not be had
  DiskFull,          // no room left on the device (or over a file size limit)
  DanglingLink,      // the name is a symbolic link to a file that does not exist
  WriteFailed,       // any other failure to write
  Cancelled,         // the work was stopped (the program was told to quit) before it was done
};

// A short English phrase for `failure` ("not found", "disk full", ...), for kestrin-cli.
const char* IoFailureText(IoFailure failure);

// The reason a system error number gives for a file being read or written. A name that is
// missing, or that runs through something other than a folder, is NotFound either way.
enum class IoDirection { Reading, Writing };
IoFailure IoFailureFromErrno(int error, IoDirection direction);
