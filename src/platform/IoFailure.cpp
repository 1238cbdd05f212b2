/*
 * Turns failure reasons into English phrases, and system error numbers into failure reasons. The
 * two functions share no state, so a caller passes an errno value through the second and may hand
 * its result to the first. The direction matters because one number can mean different things for
 * a read and a write.
 */
#include "platform/IoFailure.h"

#include <cerrno>

const char* IoFailureText(IoFailure failure) {
  switch (failure) {
    case IoFailure::None:
      return "no error";
    case IoFailure::NotFound:
      return "not found";
    case IoFailure::PermissionDenied:
      return "permission denied";
    case IoFailure::IsFolder:
      return "is a folder";
    case IoFailure::NotRegularFile:
      return "not a regular file";
    case IoFailure::ReadFailed:
      return "read failed";
    case IoFailure::NotAnImage:
      return "not an image, or damaged";
    case IoFailure::TooLarge:
      return "too large";
    case IoFailure::OutOfMemory:
      return "out of memory";
    case IoFailure::DiskFull:
      return "disk full";
    case IoFailure::DanglingLink:
      return "is a symbolic link to a file that does not exist";
    case IoFailure::Cancelled:
      return "cancelled";
    case IoFailure::WriteFailed:
      // Leaves the switch for the return after it, which also answers a value that is no
      // enumerator.
      break;
  }
  return "write failed";
}

// Never answers None, even for error 0, so call it only once something has failed.
IoFailure IoFailureFromErrno(int error, IoDirection direction) {
  const bool writing = direction == IoDirection::Writing;
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return IoFailure::PermissionDenied;
    case EISDIR:
      return IoFailure::IsFolder;
    case ENOMEM:
      return IoFailure::OutOfMemory;
    // Shares the quota error's answer; the guard is there because not every platform defines
    // EDQUOT.
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return IoFailure::DiskFull;
    case EFBIG:  // a write over the file size limit is, for the user, a full disk
      return writing ? IoFailure::DiskFull : IoFailure::TooLarge;
#if defined(EOVERFLOW)
    case EOVERFLOW:
      return IoFailure::TooLarge;
#endif
#if defined(ENXIO)
    case ENXIO:
#endif
#if defined(ENODEV)
    case ENODEV:
#endif
      return writing ? IoFailure::WriteFailed : IoFailure::NotRegularFile;
    case EMFILE:
    case ENFILE:
    case EIO:
      return writing ? IoFailure::WriteFailed : IoFailure::ReadFailed;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
#if defined(ELOOP)
    case ELOOP:
#endif
      return IoFailure::NotFound;
    default:
      // An unlisted number, 0 included, reads as NotFound but writes as WriteFailed.
      return writing ? IoFailure::WriteFailed : IoFailure::NotFound;
  }
}
