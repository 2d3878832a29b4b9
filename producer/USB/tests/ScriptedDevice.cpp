/*
 * Answers driver control requests from a test's script and records them. The provider claims the
 * scripted path and hands out handles that all work on one process-wide state, guarded by a mutex.
 * Constructing the scripted device loads the script and clears the record; each request is then
 * logged before its control code picks the answer. Answers are delivered through the OVERLAPPED
 * record, while bulk requests without a scripted answer wait in a pending list until an abort or a
 * cancel completes them. Since the state is shared, only one scripted device can be in use at a
 * time.
 */
#include "ScriptedDevice.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "USBTypes.h"

namespace ZvTest {

namespace {

using namespace GenICam::USB;
// Completion status for a descriptor that the script lacks or that the cache is told not to serve.
constexpr DWORD ERROR_FAILED = 31;

// Pending holds plain pointers to the callers' records. Each must stay alive until it is
// completed, or the completion writes to freed memory.
struct STATE {
    std::mutex Lock;
    SCRIPT Script;
    std::vector<RECORDED_REQUEST> Requests;
    std::vector<OVERLAPPED*> Pending;
};

// A local static is built on first use, and lets handles reach the script without a reference to
// the CScriptedDevice.
STATE& State() {
    static STATE state;
    return state;
}

// The record is already finished on return, yet the caller sees FALSE with ERROR_IO_PENDING, as
// for a real asynchronous request. It must therefore collect status and byte count from the
// record, failures included.
BOOL Complete(OVERLAPPED* overlapped, DWORD status, DWORD bytes) {
    ZvOS::CompleteOverlapped(overlapped, status, bytes);
    ZvOS::SetLastError(ZvOS::ERROR_IO_PENDING);
    return FALSE;
}

class CHandle : public ZvOS::IDevice {
public:
    BOOL IoControl(DWORD code, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize, DWORD*,
                   OVERLAPPED* overlapped) override {
        // Held for the whole call. The mutex is not recursive, so nothing called below may lock it
        // again.
        std::lock_guard<std::mutex> guard(State().Lock);
        const auto* input = static_cast<const uint8_t*>(inBuffer);
        // Recording comes before the switch, so refused and failed requests are listed too. The
        // input is copied, which keeps it valid after the caller reuses its buffer.
        State().Requests.push_back({code, std::vector<uint8_t>(input, input + inSize), outSize});
        const SCRIPT& script = State().Script;
        auto* output = static_cast<uint8_t*>(outBuffer);
        switch (code) {
            case IOCTL_CONTROL_TRANSFER: {
                if (input[0] == 0x80 && input[1] == 6) {
                    // A setup packet carries the index in byte 2 and the type in byte 3, while the
                    // map key is type first, hence the swap.
                    const auto found = script.Descriptors.find({input[3], input[2]});
                    if (found == script.Descriptors.end()) return Complete(overlapped, ERROR_FAILED, 0);
                    const uint32_t wLength = input[6] | input[7] << 8;
                    // The smallest of three limits wins: a wLength of 255, an 18-byte descriptor
                    // and a MaxAnswer of 8 give 8 bytes.
                    const uint32_t n = std::min({wLength, static_cast<uint32_t>(found->second.size()), script.MaxAnswer});
                    std::memcpy(output + SINGLE_TRANSFER_SIZE, found->second.data(), n);
                    // The answer lies behind the echoed header space, so the count includes it: 69
                    // + 8 = 77.
                    return Complete(overlapped, 0, SINGLE_TRANSFER_SIZE + n);
                }
                if (input[0] == 0xC0 && input[1] == 0xB0) {
                    std::memcpy(output + SINGLE_TRANSFER_SIZE, script.VendorAnswer.data(), script.VendorAnswer.size());
                    return Complete(overlapped, 0, SINGLE_TRANSFER_SIZE + static_cast<DWORD>(script.VendorAnswer.size()));
                }
                return Complete(overlapped, 0, SINGLE_TRANSFER_SIZE);
            }
            case IOCTL_GET_CACHED_DESCRIPTOR: {
                // This request carries the type first and then the index, so no swap is needed,
                // and its answer has no header in front.
                const auto found = script.Descriptors.find({input[0], input[1]});
                if (!script.CacheAnswers || found == script.Descriptors.end())
                    return Complete(overlapped, ERROR_FAILED, 0);
                const DWORD n = std::min<DWORD>(outSize, static_cast<DWORD>(found->second.size()));
                std::memcpy(output, found->second.data(), n);
                return Complete(overlapped, 0, n);
            }
            case IOCTL_BULK_TRANSFER:
                if (script.BulkAnswer.empty()) {
                    State().Pending.push_back(overlapped);
                    ZvOS::SetLastError(ZvOS::ERROR_IO_PENDING);
                    return FALSE;
                } else {
                    // A scripted answer longer than the caller's buffer is cut to the buffer size.
                    const DWORD n = std::min<DWORD>(outSize, static_cast<DWORD>(script.BulkAnswer.size()));
                    std::memcpy(output, script.BulkAnswer.data(), n);
                    return Complete(overlapped, 0, n);
                }
            case REFUSED_CODE:
                // Unlike the other failures, this one leaves the OVERLAPPED untouched; the refusal
                // shows only in the return value and the last error.
                ZvOS::SetLastError(ZvOS::ERROR_NOT_SUPPORTED);
                return FALSE;
            case IOCTL_ABORT_PIPE:
                // Completes the pending requests of all pipes, whatever address the abort names.
                // The abort itself succeeds either way.
                if (script.AbortCompletes) __CompletePending();
                return Complete(overlapped, 0, 0);
            default:
                return overlapped != nullptr ? Complete(overlapped, 0, 0) : TRUE;
        }
    }

    // Ignores AbortCompletes, so requests that survived an abort are still completed here.
    void CancelAll() override {
        std::lock_guard<std::mutex> guard(State().Lock);
        __CompletePending();
    }

private:
    // The caller must hold the lock. Clearing the list afterwards keeps a record from being
    // completed twice.
    static void __CompletePending() {
        for (OVERLAPPED* pending : State().Pending) ZvOS::CompleteOverlapped(pending, ZvOS::ERROR_OPERATION_ABORTED, 0);
        State().Pending.clear();
    }
};

class CProvider : public ZvOS::IDeviceProvider {
public:
    bool Claims(const char* path) const override { return std::string(path) == SCRIPTED_PATH; }
    ZvOS::IDevice* Open(const char*) override { return new CHandle; }
};

CProvider g_provider;

}  // namespace

CScriptedDevice::CScriptedDevice(const SCRIPT& script) {
    {
        // The script is in place and the old record gone before the provider is registered, so the
        // first open already meets the new state. The block releases the lock before that call.
        std::lock_guard<std::mutex> guard(State().Lock);
        State().Script = script;
        State().Requests.clear();
        State().Pending.clear();
    }
    ZvOS::RegisterDeviceProvider(&g_provider);
}

CScriptedDevice::~CScriptedDevice() { ZvOS::UnregisterDeviceProvider(&g_provider); }

std::vector<RECORDED_REQUEST> CScriptedDevice::Requests() const {
    std::lock_guard<std::mutex> guard(State().Lock);
    return State().Requests;
}

// Takes no lock itself, because Requests() locks and returns a copy; locking here as well would
// deadlock.
std::vector<RECORDED_REQUEST> CScriptedDevice::Requests(DWORD code) const {
    std::vector<RECORDED_REQUEST> matching;
    for (const RECORDED_REQUEST& request : Requests())
        if (request.Code == code) matching.push_back(request);
    return matching;
}

size_t CScriptedDevice::PendingBulk() const {
    std::lock_guard<std::mutex> guard(State().Lock);
    return State().Pending.size();
}

}  // namespace ZvTest
