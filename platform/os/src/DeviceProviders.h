// The registered device providers that claim paths given to CreateFileA.
#pragma once

#include "os/Win32.h"

namespace ZvOS {

IDeviceProvider* FindDeviceProvider(const char* path);
HANDLE OpenProviderDevice(IDeviceProvider& provider, const char* path, DWORD access);

}  // namespace ZvOS
