// Network service components installed and removed under the configuration's write lock,
// and the box that explains a failed filter install.
#pragma once

#include <memory>
#include <string>

#include "driverstore/DriverStore.h"

using ZvDriverStore::HRESULT;

// Result codes besides the configuration's own.
constexpr HRESULT COMPONENT_INTERNAL_ERROR = -1;
constexpr HRESULT COMPONENT_ID_TOO_LONG = -2;
constexpr HRESULT COMPONENT_ID_MISSING = -3;

HRESULT InstallNetComponent(const char* id);
HRESULT UninstallNetComponent(const char* id);
// The write lock for this program, waiting at most 15000 ms; NETCFG_E_NO_WRITE_LOCK
// (after a console line naming the holder) when another holder keeps it.
HRESULT AcquireNetCfg(std::unique_ptr<ZvDriverStore::INetCfgLock>& lock);

// The failure box text for the code (after its four blanks); empty for 0.
std::string FilterInstallErrorText(HRESULT code);
void ShowFilterInstallError(HRESULT code);
