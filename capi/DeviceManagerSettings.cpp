// Persistent IP configuration, raw register access and device-settings files.
#include "DeviceManager.h"

#include "ipcalc.h"

#include "TLClassFeature/DeviceSettingsFile.h"
#include "TLClassLoadTL/GenTLLib.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/ZvException.h"

#include "os/FileUtil.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>

namespace
{
// The order is a contract: address, mask, gateway. The getter and the setter pair these names by
// index with their own arrays of texts, sizes and error messages, so a reordering here must be
// repeated there.
const std::array<const char*, 3> kPersistentIPFeatures = {"GevPersistentIPAddress", "GevPersistentSubnetMask",
                                                          "GevPersistentDefaultGateway"};

// Looks for all three features before the caller reads or writes one, so a camera lacking, say,
// only the gateway is refused before its address is touched. The error names the first one absent,
// as in "Not implemented GevPersistentIPAddress".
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
    // A device without streams cannot be acquiring and passes. Only the first stream counts, since
    // acquisition runs on that one.
    if (!streams.empty() && streams.front()->IsAcquiring())
        throw CInvalidCallError(text, where.file, where.line, where.method);
}

// File names are 8-bit text here: the conversion keeps only its refusal of an empty path.
void CheckFileName(const char* path, const SOURCE_POINT& where)
{
    // Reads the first character, so the path must have passed CheckNullPointer already;
    // __VerifyConfigFileCall keeps that order.
    if (path[0] == '\0')
        throw CUnexpectedError("Failed to resolve file name", where.file, where.line, where.method);
}

// Being [[noreturn]], it can end ReadConfigFile without a return value and close a switch case in
// WriteConfigFile without a break.
[[noreturn]] void ThrowCannotOpen(const SOURCE_POINT& where)
{
    throw CUnexpectedError("Can't open config file", where.file, where.line, where.method);
}

// A settings file is about a kilobyte; anything near this bound is not one.
constexpr size_t kMaxConfigFileSize = size_t{16} << 20;

[[noreturn]] void ThrowCannotWrite(const SOURCE_POINT& where)
{
    throw CUnexpectedError("Can't write config file", where.file, where.line, where.method);
}

// Turns the outcome of the replacement into the API's errors, keeping a file that could not be
// opened apart from one that could not be written.
void WriteConfigFile(const char* path, const std::string& text, const SOURCE_POINT& where)
{
    switch (GenICam::Client::ReplaceFile(path, text)) {
    case GenICam::Client::REPLACE_DONE:
        return;
    case GenICam::Client::REPLACE_OPEN_FAILED:
        ThrowCannotOpen(where);
    case GenICam::Client::REPLACE_WRITE_FAILED:
        ThrowCannotWrite(where);
    }
}

std::string ReadConfigFile(const char* path, const SOURCE_POINT& where)
{
    std::string text;
    if (GenICam::Client::ReadRegularFile(path, kMaxConfigFileSize, true, text))
        return text;
    // errno still holds the reason of the failed read only while no other library call has run in
    // between, so these tests must directly follow it. Reasons other than these two are reported
    // as a file that can't be opened.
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
    // The three sizes are mandatory, the three texts are not: a NULL text asks for the size of
    // that value alone, so one call may query some values and fetch others.
    for (const size_t* size : sizes)
        CheckNullPointer(size, where);
    IFeatureControl& control = *device.handle->device->GetRemoteFeatureControl();
    CheckPersistentIPFeatures(control, "Not implemented ", where);
    // All values are read from the camera before the caller's memory is touched; a failing read
    // leaves texts and sizes as they were.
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
    // Every size is compared before the first copy, so a gateway buffer that is too small leaves
    // the address and mask buffers unfilled as well. Sizes stored for NULL texts by the loop above
    // remain.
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
    // From here to the final loop nothing is written to the camera, so a refusal by one of the
    // checks leaves its configuration unchanged.
    CheckPersistentIPFeatures(control, "Not Implemented ", where);
    const Cipcalc calc;
    // The form of each text is checked before IpToUInt converts it. With several bad texts the
    // address is reported first, then the gateway, then the mask.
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
    // Widening through uint64_t keeps values with the top bit set positive: 0xFFFFFF00 arrives as
    // 4294967040, not -256. The features are written one after another, so if a write throws, the
    // earlier ones stay in the camera.
    for (size_t i = 0; i < kPersistentIPFeatures.size(); ++i)
        control.DoSetInt(kPersistentIPFeatures[i], static_cast<int64_t>(uint64_t{calc.IpToUInt(texts[i])}));
}

void CDeviceManager::ReadRemoteDevicePort(ZV_DEV_HANDLE handle, uint64_t address, void* data, size_t* size)
{
    __TransferRemotePort(handle, address, data, size, false, ZV_SOURCE_POINT("CDeviceManager::ReadRemoteDevicePort"));
}

void CDeviceManager::WriteRemoteDevicePort(ZV_DEV_HANDLE handle, uint64_t address, const void* data, size_t* size)
{
    // The shared helper takes a non-const pointer because a read fills it. With write set, the
    // data goes only to GCWritePort, which does not modify it.
    __TransferRemotePort(handle, address, const_cast<void*>(data), size, true,
                         ZV_SOURCE_POINT("CDeviceManager::WriteRemoteDevicePort"));
}

// Common path of the raw read and write. The address and size reach the GenTL producer as given,
// and the producer may update the size to the number of bytes transferred.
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
    // The source point comes from the public method, so the error text names the read or the write
    // and not this helper.
    CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(result, lib, where.file, where.line, where.method);
}

DEVICE_LEASE CDeviceManager::__VerifyConfigFileCall(ZV_DEV_HANDLE handle, const char* path, const char* refusingText,
                                                    const SOURCE_POINT& where)
{
    // Not const, unlike the leases elsewhere, so that it can be moved out on return. The caller
    // must keep the returned lease until its file work ends, because it is what holds off a
    // concurrent close.
    DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(path, where);
    CheckCameraOnline(*device.handle, where);
    CheckNotAcquiring(*device.handle->device, refusingText, where);
    CheckFileName(path, where);
    return device;
}

void CDeviceManager::ExportConfigFile(ZV_DEV_HANDLE handle, const char* path)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::ExportConfigFile");
    const DEVICE_LEASE device =
        __VerifyConfigFileCall(handle, path, "Can't export config file after start capture", where);
    // The settings are collected in memory first. If reading a feature throws, WriteConfigFile is
    // not reached and an existing file at the path keeps its content.
    std::ostringstream settings;
    SaveFeaturesToStream(device.handle->device, settings);
    WriteConfigFile(path, settings.str(), where);
}

// Settings applied before an error stay applied; the errors come back joined as one text.
void CDeviceManager::ImportConfigFile(ZV_DEV_HANDLE handle, const char* path, bool verify)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::ImportConfigFile");
    const DEVICE_LEASE device =
        __VerifyConfigFileCall(handle, path, "Can't import config file after start capture", where);
    // The file is read completely before the first setting is applied, so a missing, oversized or
    // irregular file changes nothing in the camera.
    std::istringstream file(ReadConfigFile(path, where));
    std::string errors;
    // Loading reports its problems as a list instead of stopping the call here; an empty list
    // means success. The texts are joined without a separator.
    for (const std::string& error : LoadFeaturesFromStream(device.handle->device, file, verify))
        errors += error;
    if (!errors.empty())
        throw CUnexpectedError(errors, where.file, where.line, where.method);
}
