// The driver store, device tree, registry and network configuration the installer works
// on, with the platform's result codes. CFolderDriverStore serves them from one folder
// (the root) and never touches the real system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "os/Win32.h"

namespace ZvDriverStore {

typedef int32_t HRESULT;

constexpr DWORD SP_COPY_NOOVERWRITE = 0x8;
constexpr DWORD SUOI_FORCEDELETE = 0x1;
constexpr DWORD ERROR_NO_SUCH_DEVINST = 0xE000020Bu;
constexpr DWORD ERROR_NOT_AN_INSTALLED_OEM_INF = 0xE000023Cu;
constexpr DWORD ERROR_INF_IN_USE_BY_DEVICES = 0xE000023Du;
constexpr DWORD CR_SUCCESS = 0;
constexpr DWORD CR_NO_SUCH_DEVINST = 13;
constexpr DWORD CONFIGFLAG_REINSTALL = 0x20;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT NETCFG_S_REBOOT = 0x0004A020;
constexpr HRESULT NETCFG_E_NO_WRITE_LOCK = static_cast<HRESULT>(0x8004A024u);
constexpr HRESULT NETCFG_E_MAX_FILTER_LIMIT = static_cast<HRESULT>(0x8004A029u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
// The result that carries a system error code.
constexpr HRESULT HResultFromWin32(DWORD error) {
    return error == 0 ? S_OK : static_cast<HRESULT>(0x80070000u | (error & 0xFFFFu));
}

// Filters allowed when the registry holds no MaxNumFilters.
constexpr DWORD DEFAULT_MAX_FILTERS = 8;

struct DEVICE_RECORD {
    std::string instanceId;
    std::vector<std::string> hardwareIds;
    bool present = false;
    DWORD configFlags = 0;
    std::string driver;  // OEM INF name
    bool needsRebootOnRemoval = false;
};

// A place an undo could not put back, with the system's error code.
struct UNDO_LEFT {
    std::string path;
    DWORD error = 0;
};

// The network configuration's exclusive write lock, held until Release or destruction.
class INetCfgLock {
public:
    virtual ~INetCfgLock() = default;
    // S_OK when taken within the time-out; S_FALSE with the holder's description when
    // another holder keeps it; E_ACCESSDENIED when the lock cannot be made.
    virtual HRESULT Acquire(DWORD timeoutMs, const std::string& description, std::string& holder) = 0;
    virtual void Release() = 0;
};

class IDriverStore {
public:
    virtual ~IDriverStore() = default;

    // The store's own folder and the one that stands for the Windows folder, without a
    // trailing separator.
    virtual std::string RootFolder() const = 0;
    virtual std::string WindowsFolder() const = 0;
    // The udev rules the store writes for its packages, as a pattern of file names: udev reads
    // them only once they are copied to /etc/udev/rules.d.
    virtual std::string RuleFiles() const = 0;
    // The first folder an install writes in that cannot be written; empty when all can.
    virtual std::string FindUnwritablePlace() const = 0;

    // The journal of a run. BeginChanges notes the store before the run's first change (an
    // error code, and nothing changed, when it cannot); KeepChanges forgets the notes;
    // UndoChanges puts the store back as noted, also after a run that was killed, and names what
    // it could not put back (the notes then stay for the next try); HasUnfinishedChanges tells
    // that a run that has ended neither kept nor undid its changes. One run at a time: while one
    // holds the store, BeginChanges of another gives ERROR_BUSY.
    virtual DWORD BeginChanges() = 0;
    virtual DWORD KeepChanges() = 0;
    virtual DWORD UndoChanges(std::vector<UNDO_LEFT>& left) = 0;
    virtual bool HasUnfinishedChanges() const = 0;

    // INF store. The copy names the stored INF oemN.inf (N the lowest free number); an
    // identical INF already stored gives its name, and ERROR_FILE_EXISTS with
    // SP_COPY_NOOVERWRITE. Returns a system error code (0 on success).
    virtual DWORD CopyOemInf(const std::string& infPath, DWORD copyStyle, std::string& destinationPath,
                             std::string& oemName) = 0;
    // The file of the package the last CopyOemInf refused, and why; false when it refused none.
    virtual bool LastCopyRefusal(std::string& file, std::string& why) const = 0;
    // The file the last UpdateDriverForPlugAndPlayDevices could not write; empty when it wrote all.
    virtual std::string LastUnwrittenFile() const = 0;
    virtual DWORD UninstallOemInf(const std::string& oemName, DWORD flags) = 0;
    // Removes a package folder of the repository with every stored INF that belongs to it
    // (the way packages leave the store, so that no record points at a missing package).
    virtual DWORD DeletePackage(const std::string& packageFolder) = 0;

    // Devices of all classes, present and absent.
    virtual std::vector<DEVICE_RECORD> EnumerateDevices() = 0;
    virtual DWORD GetDevNodeStatus(const std::string& instanceId) = 0;  // CR_SUCCESS or CR_NO_SUCH_DEVINST
    virtual DWORD SetConfigFlags(const std::string& instanceId, DWORD flags) = 0;
    // Sets the device's driver (an OEM INF name, or empty for none), as an undo sets it back.
    virtual DWORD SetDeviceDriver(const std::string& instanceId, const std::string& oemName) = 0;
    // Applies the stored INF to the present devices whose hardware ids hold the id.
    virtual DWORD UpdateDriverForPlugAndPlayDevices(const std::string& hardwareId, const std::string& oemInfPath,
                                                    bool& rebootRequired) = 0;
    virtual DWORD RemoveDevice(const std::string& instanceId, bool& rebootRequired) = 0;
    virtual DWORD ReenumerateDevices() = 0;

    // DWORD values below HKEY_LOCAL_MACHINE.
    virtual DWORD ReadDword(const std::string& keyPath, const std::string& name, DWORD& value) = 0;
    virtual DWORD WriteDword(const std::string& keyPath, const std::string& name, DWORD value) = 0;
    virtual DWORD DeleteValue(const std::string& keyPath, const std::string& name) = 0;

    // Network service components; install and removal expect the write lock held.
    virtual std::unique_ptr<INetCfgLock> NetCfgLock() = 0;
    virtual HRESULT InstallNetComponent(const std::string& id) = 0;
    virtual HRESULT RemoveNetComponent(const std::string& id) = 0;  // S_FALSE: not installed
    virtual bool HasNetComponent(const std::string& id) const = 0;

    // The store file whose damage made the last registry or network-component call fail, and what
    // is wrong with it ("<path>: not a regular file", with ERROR_ACCESS_DENIED, or "<path>: larger
    // than the store reads", with ERROR_FILE_TOO_LARGE); empty when none did.
    virtual std::string DamagedFile() const = 0;

    // Files below the root only: paths are checked to stay there, without following links.
    virtual bool DeleteFile(const std::string& path) = 0;
    virtual bool RemoveDirectory(const std::string& path) = 0;
    virtual bool CopyFile(const std::string& source, const std::string& destination, bool failIfExists) = 0;
};

// The store over a root folder; null with the reason when the root cannot be used.
std::unique_ptr<IDriverStore> OpenFolderDriverStore(const std::string& root, std::string& reason);

// The names in the folder that match the pattern ('*' and '?', case ignored), sorted;
// the two dot entries are left out.
std::vector<std::string> FindFiles(const std::string& folder, const std::string& pattern);
// A name that can only mean a file in its folder: no separator, not "." or "..".
bool IsPlainName(const std::string& name);
// True when a process other than this one has the file open or mapped.
bool IsFileHeldByOtherProcess(const std::string& path);

}  // namespace ZvDriverStore
