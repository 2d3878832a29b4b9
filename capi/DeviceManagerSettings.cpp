// Persistent IP configuration, raw register access and device-settings files.
#include "DeviceManager.h"

#include "ipcalc.h"

#include "TLClassFeature/DeviceSettingsFile.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/ZvException.h"

#include "os/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

namespace
{
const std::array<const char*, 3> kPersistentIPFeatures = {"GevPersistentIPAddress", "GevPersistentSubnetMask",
                                                          "GevPersistentDefaultGateway"};

void CheckPersistentIPFeatures(IFeatureControl& control, const char* textPrefix, const SOURCE_POINT& where)
{
    for (const char* feature : kPersistentIPFeatures) {
        if (!control.IsImplemented(feature))
            throw CNotImplementedError(std::string(textPrefix) + feature, where.file, where.line, where.method);
    }
}

void CheckNotAcquiring(const IDevice& device, const char* text, const SOURCE_POINT& where)
{
    const std::vector<std::shared_ptr<IDataStream>> streams = device.GetDataStreams();
    if (!streams.empty() && streams.front()->IsAcquiring())
        throw CInvalidCallError(text, where.file, where.line, where.method);
}

// File names are 8-bit text here: the conversion keeps only its refusal of an empty path.
void CheckFileName(const char* path, const SOURCE_POINT& where)
{
    if (path[0] == '\0')
        throw CUnexpectedError("Failed to resolve file name", where.file, where.line, where.method);
}

[[noreturn]] void ThrowCannotOpen(const SOURCE_POINT& where)
{
    throw CUnexpectedError("Can't open config file", where.file, where.line, where.method);
}

// A settings file is about a kilobyte; anything near this bound is not one.
constexpr size_t kMaxConfigFileSize = size_t{16} << 20;

// Closes on every path; Close tells whether the file took everything written.
class CFileDescriptor
{
public:
    explicit CFileDescriptor(int fd) : m_fd(fd) {}
    ~CFileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;
    int Get() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    bool Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

// The temporary file beside the target, removed unless it was renamed into place.
class CTemporaryFileGuard
{
public:
    explicit CTemporaryFileGuard(std::string path) : m_path(std::move(path)) {}
    ~CTemporaryFileGuard()
    {
        if (m_armed)
            ::unlink(m_path.c_str());
    }
    CTemporaryFileGuard(const CTemporaryFileGuard&) = delete;
    CTemporaryFileGuard& operator=(const CTemporaryFileGuard&) = delete;
    void Release() { m_armed = false; }

private:
    std::string m_path;
    bool m_armed = true;
};

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

[[noreturn]] void ThrowCannotWrite(const SOURCE_POINT& where)
{
    throw CUnexpectedError("Can't write config file", where.file, where.line, where.method);
}

// A new file beside the target, made with the target's permissions (or the umask's for a new one).
int CreateBeside(const std::string& target, std::string& temporary)
{
    static std::atomic<uint32_t> counter{0};
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder + "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && exists)
            ::fchmod(fd, existing.st_mode & 07777);
        return fd;
    }
    return -1;
}

// Written to a temporary file beside the target and renamed over it, so that a failed write never
// leaves a half-written file in the place of a good one. A target that is no regular file (a
// device, a pipe) is written as it is; so is a regular file in a folder that takes no new files.
void WriteConfigFile(const char* path, const std::string& text, const SOURCE_POINT& where)
{
    // Through a link, the file it names is replaced, and the link stays.
    char resolved[PATH_MAX];
    const std::string target = ::realpath(path, resolved) ? resolved : path;
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    // A file the caller may not write is not replaced either.
    if (exists && ::access(target.c_str(), W_OK) != 0)
        ThrowCannotOpen(where);
    const bool regularOrMissing = !exists || S_ISREG(status.st_mode);
    std::string temporary;
    CFileDescriptor beside(regularOrMissing ? CreateBeside(target, temporary) : -1);
    if (beside.IsOpen()) {
        CTemporaryFileGuard guard(temporary);
        if (!WriteAll(beside.Get(), text) || ::fsync(beside.Get()) != 0 || !beside.Close())
            ThrowCannotWrite(where);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            ThrowCannotWrite(where);
        guard.Release();
        return;
    }
    CFileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
    if (!file.IsOpen())
        ThrowCannotOpen(where);
    if (!WriteAll(file.Get(), text) || !file.Close())
        ThrowCannotWrite(where);
}

std::string ReadConfigFile(const char* path, const SOURCE_POINT& where)
{
    std::string text;
    if (GenICam::Client::ReadRegularFile(path, kMaxConfigFileSize, true, text))
        return text;
    if (errno == EINVAL)
        throw CUnexpectedError("Config file is not a regular file", where.file, where.line, where.method);
    if (errno == EFBIG)
        throw CUnexpectedError("Config file is larger than 16 MiB", where.file, where.line, where.method);
    ThrowCannotOpen(where);
}
}

void CDeviceManager::GetDevicePersistentIpAddress(ZV_DEV_HANDLE handle, char* ip, size_t* ipSize, char* mask,
                                                  size_t* maskSize, char* gateway, size_t* gatewaySize)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::GetDevicePersistentIpAddress");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    char* const texts[] = {ip, mask, gateway};
    size_t* const sizes[] = {ipSize, maskSize, gatewaySize};
    for (const size_t* size : sizes)
        CheckNullPointer(size, where);
    IFeatureControl& control = *device.handle->device->GetRemoteFeatureControl();
    CheckPersistentIPFeatures(control, "Not implemented ", where);
    std::string values[3];
    for (size_t i = 0; i < kPersistentIPFeatures.size(); ++i)
        values[i] = Cipcalc().UIntToIp(static_cast<uint32_t>(control.DoGetInt(kPersistentIPFeatures[i])));
    static const char* const tooSmall[] = {"Need more buffer to get device persistent IP",
                                           "Need more buffer to get device persistent subnet mask",
                                           "Need more buffer to get device persistent default gateway"};
    for (size_t i = 0; i < 3; ++i) {
        if (!texts[i])
            *sizes[i] = values[i].size() + 1;
    }
    for (size_t i = 0; i < 3; ++i) {
        if (*sizes[i] < values[i].size() + 1)
            throw CNeedMoreBufferError(tooSmall[i], where.file, where.line, where.method);
    }
    for (size_t i = 0; i < 3; ++i) {
        if (texts[i]) {
            std::memcpy(texts[i], values[i].c_str(), values[i].size() + 1);
            *sizes[i] = values[i].size() + 1;
        }
    }
}

void CDeviceManager::SetDevicePersistentIpAddress(ZV_DEV_HANDLE handle, const char* ip, const char* mask,
                                                  const char* gateway)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::SetDevicePersistentIpAddress");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(ip, where);
    CheckNullPointer(mask, where);
    CheckNullPointer(gateway, where);
    IFeatureControl& control = *device.handle->device->GetRemoteFeatureControl();
    CheckPersistentIPFeatures(control, "Not Implemented ", where);
    const Cipcalc calc;
    if (!calc.IsValidIp(ip))
        throw CInvalidParameterError("Invalid IP", where.file, where.line, where.method);
    if (!calc.IsValidIp(gateway))
        throw CInvalidParameterError("Invalid GateWay", where.file, where.line, where.method);
    if (!calc.IsValidSubnetMask(mask))
        throw CInvalidParameterError("Invalid SubNetMask", where.file, where.line, where.method);
    // Addresses that would cut the camera or the PC off the network.
    const uint32_t address = calc.IpToUInt(ip);
    const uint32_t maskValue = calc.IpToUInt(mask);
    if (!Cipcalc::IsContiguousMask(maskValue))
        throw CInvalidParameterError("Invalid SubNetMask: its one bits are not contiguous", where.file, where.line,
                                     where.method);
    if (!calc.IsValidIPMaskPair(address, maskValue))
        throw CInvalidParameterError("Invalid IP: the network or broadcast address of its subnet", where.file,
                                     where.line, where.method);
    if (Cipcalc::IsHostAddress(address))
        throw CInvalidParameterError("Invalid IP: an address of this PC", where.file, where.line, where.method);
    const char* const texts[] = {ip, mask, gateway};
    for (size_t i = 0; i < kPersistentIPFeatures.size(); ++i)
        control.DoSetInt(kPersistentIPFeatures[i], static_cast<int64_t>(uint64_t{calc.IpToUInt(texts[i])}));
}

void CDeviceManager::ReadRemoteDevicePort(ZV_DEV_HANDLE handle, uint64_t address, void* data, size_t* size)
{
    __TransferRemotePort(handle, address, data, size, false, ZV_SOURCE_POINT("CDeviceManager::ReadRemoteDevicePort"));
}

void CDeviceManager::WriteRemoteDevicePort(ZV_DEV_HANDLE handle, uint64_t address, const void* data, size_t* size)
{
    __TransferRemotePort(handle, address, const_cast<void*>(data), size, true,
                         ZV_SOURCE_POINT("CDeviceManager::WriteRemoteDevicePort"));
}

void CDeviceManager::__TransferRemotePort(ZV_DEV_HANDLE handle, uint64_t address, void* data, size_t* size,
                                          bool write, const SOURCE_POINT& where)
{
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(data, where);
    CheckNullPointer(size, where);
    const PORT_HANDLE port = device.handle->device->GetRemotePortHandle();
    const CGenTLLib& lib = *device.handle->device->GetTLLib();
    const GC_ERROR result =
        write ? lib.GCWritePort(port, address, data, size) : lib.GCReadPort(port, address, data, size);
    CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(result, lib, where.file, where.line, where.method);
}

void CDeviceManager::ExportConfigFile(ZV_DEV_HANDLE handle, const char* path)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::ExportConfigFile");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(path, where);
    CheckNotAcquiring(*device.handle->device, "Can't export config file after start capture", where);
    CheckFileName(path, where);
    std::ostringstream settings;
    SaveFeaturesToStream(device.handle->device, settings);
    WriteConfigFile(path, settings.str(), where);
}

// Settings applied before an error stay applied; the errors come back joined as one text.
void CDeviceManager::ImportConfigFile(ZV_DEV_HANDLE handle, const char* path, bool verify)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::ImportConfigFile");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(path, where);
    CheckNotAcquiring(*device.handle->device, "Can't import config file after start capture", where);
    CheckFileName(path, where);
    std::istringstream file(ReadConfigFile(path, where));
    std::string errors;
    for (const std::string& error : LoadFeaturesFromStream(device.handle->device, file, verify))
        errors += error;
    if (!errors.empty())
        throw CUnexpectedError(errors, where.file, where.line, where.method);
}
