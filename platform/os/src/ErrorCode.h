#pragma once

#include "os/Win32.h"

namespace ZvOS {

// The Windows error code closest to a POSIX errno value.
DWORD ErrorFromErrno(int error);

// Sets the last error from errno and returns FALSE, for the many failure paths alike.
BOOL FailWithErrno();

}  // namespace ZvOS
