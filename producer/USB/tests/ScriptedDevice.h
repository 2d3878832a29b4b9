// A driver device whose answers a test scripts and whose requests it records, claimed
// under the path "\\.\scripted-usb".
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "os/Win32.h"

namespace ZvTest {

constexpr const char* SCRIPTED_PATH = "\\\\.\\scripted-usb";
// A control code the scripted device refuses with ERROR_NOT_SUPPORTED.
constexpr DWORD REFUSED_CODE = 0x22FFFC;

struct RECORDED_REQUEST {
    DWORD Code;
    std::vector<uint8_t> Input;
    DWORD OutputSize;
};

struct SCRIPT {
    std::map<std::pair<uint8_t, uint8_t>, std::vector<uint8_t>> Descriptors;  // (type, index)
    bool CacheAnswers = false;
    uint32_t MaxAnswer = 0xFFFFFFFF;  // the device sends at most this many descriptor bytes
    std::vector<uint8_t> VendorAnswer = std::vector<uint8_t>(4, 0xFF);
    std::vector<uint8_t> BulkAnswer;  // empty: bulk requests stay pending
    bool AbortCompletes = true;
};

// Installs the scripted device for the lifetime of the object.
class CScriptedDevice {
public:
    explicit CScriptedDevice(const SCRIPT& script);
    ~CScriptedDevice();

    std::vector<RECORDED_REQUEST> Requests() const;
    std::vector<RECORDED_REQUEST> Requests(DWORD code) const;
    size_t PendingBulk() const;
};

}  // namespace ZvTest
