// Small C API calls the tests share.
#pragma once

#include "ZvIAPI.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

inline ZV_STATUS Open(const char* key, ZV_OPEN_MODE mode, ZV_DEV_HANDLE* handle,
                      ZV_ACCESS_MODE access = ZV_ACCESS_CONTROL)
{
    const ZV_OPEN_PARAM param{key, mode, access};
    return ZVOpenDevice(&param, handle);
}

// The calling thread's last error as "{code}text", read with the size protocol.
inline std::string LastErrorText(int32_t* code = nullptr)
{
    size_t size = 0;
    int32_t ignored = 0;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetLastError(code ? code : &ignored, nullptr, &size));
    std::string text(size, '\0');
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetLastError(code ? code : &ignored, text.data(), &size));
    return text.c_str();
}

// The records of the listed devices, in list order.
inline std::vector<ZV_DEVICE_BASE_INFO> ListedDevices()
{
    size_t size = 0;
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(nullptr, &size));
    std::vector<ZV_DEVICE_BASE_INFO> infos(size / sizeof(ZV_DEVICE_BASE_INFO));
    EXPECT_EQ(ZV_STATUS_SUCCESS, ZVGetAllDeviceBaseInfo(infos.data(), &size));
    return infos;
}

// The serial numbers of the listed devices, in list order.
inline std::vector<std::string> ListedSerials()
{
    std::vector<std::string> serials;
    for (const ZV_DEVICE_BASE_INFO& info : ListedDevices())
        serials.push_back(info.szSN);
    return serials;
}

// The producers in the folder given, none of them looking at USB, with their files in a new folder
// of the test's own; its path (empty when it could not be made).
inline std::string UseProducersWithOwnFiles(const char* producerDir, const char* folderPattern)
{
    std::string folder = folderPattern;
    if (!mkdtemp(&folder[0]))
        return std::string();
    setenv("GENICAM_GENTL64_PATH", producerDir, 1);
    setenv("ZV_U3V_USB", "0", 1);
    setenv("ZV_U3V_CACHE_DIR", folder.c_str(), 1);
    for (const char* name : {"ZORVIN_GENICAM_ROOT", "ZORVIN_GENICAM_LOG_CONFIG", "ZORVIN_GENICAM_CACHE"})
        setenv(name, folder.c_str(), 1);
    return folder;
}
