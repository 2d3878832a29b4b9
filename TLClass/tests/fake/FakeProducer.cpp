// A scriptable GenTL producer for failures the real producers cannot be made to show:
// hostile URLs and lengths, chosen error codes and texts, missing last-error support.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FakeProducerControl.h"
#include "FakeProducerState.h"

// Gives the control functions unmangled names that stay visible even when the library is built
// with hidden symbols, so that a test can look them up by name.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A run of port memory; Address is the port address of Bytes[0].
struct MEMORY_BLOCK {
    uint64_t Address;
    std::vector<uint8_t> Bytes;
};

// Skip counts the calls still to be answered normally. At 0 the result applies to each further
// call until it is replaced, cleared or reset.
struct SCRIPTED_RESULT {
    GC_ERROR Code;
    std::string Text;
    uint32_t Skip;
};

// Everything a test has scripted or can count. Ports that are not FakeWorld modules share this one
// URL, port name and memory. HasUrl is separate from Url so that an empty URL can still be served.
struct STATE {
    std::map<std::string, SCRIPTED_RESULT> Results;
    std::vector<std::string> CallLog;
    std::map<std::string, uint32_t> Calls;
    bool HasUrl = false;
    std::string Url;
    std::string PortName = "Device";
    std::vector<MEMORY_BLOCK> Memory;
};

// Guards g_State. The last error below is per thread and needs no lock, which lets Fail be called
// while this non-recursive mutex is held.
std::mutex g_Lock;
STATE g_State;
thread_local std::string t_LastError;
thread_local GC_ERROR t_LastCode = GC_ERR_SUCCESS;

// The caller must hold g_Lock for as long as it uses the pointer. The range must lie in one block;
// two adjacent blocks are not joined.
MEMORY_BLOCK* FindBlock(uint64_t address, size_t size) {
    for (MEMORY_BLOCK& block : g_State.Memory) {
        // Comparing the size first keeps the subtraction from wrapping, and no sum of address and
        // size is formed that could overflow. For 16 bytes at 0x100, a 4-byte access is accepted
        // up to 0x10C and refused at 0x10D.
        if (address >= block.Address && size <= block.Bytes.size() && address - block.Address <= block.Bytes.size() - size) {
            return &block;
        }
    }
    return nullptr;
}

// Follows the two-step GenTL query: a null buffer asks for the size, a second call fetches the
// text. Sizes include the ending zero, so "Device" needs 7. When the buffer is too small, the size
// is left unchanged.
GC_ERROR CopyText(const std::string& text, void* buffer, size_t* size) {
    if (!size) {
        return GC_ERR_INVALID_PARAMETER;
    }
    if (!buffer) {
        *size = text.size() + 1;
        return GC_ERR_SUCCESS;
    }
    if (*size < text.size() + 1) {
        return FakeTL::Fail(GC_ERR_BUFFER_TOO_SMALL, "buffer too small");
    }
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *size = text.size() + 1;
    return GC_ERR_SUCCESS;
}

}  // namespace

namespace FakeTL {

// Returns the code so that a caller can record the error and return it in one statement.
GC_ERROR Fail(GC_ERROR code, const std::string& text) {
    t_LastCode = code;
    t_LastError = text;
    return code;
}

// Counts and logs the call first, so scripted failures and skipped calls are included. True means
// code holds the answer to return, even if that code is success; false means the function should
// answer normally.
bool Scripted(const char* name, GC_ERROR& code) {
    std::lock_guard<std::mutex> lock(g_Lock);
    ++g_State.Calls[name];
    g_State.CallLog.push_back(name);
    const auto found = g_State.Results.find(name);
    if (found == g_State.Results.end()) {
        return false;
    }
    // With a skip of 2, calls one and two answer normally and the third and later ones fail.
    if (found->second.Skip > 0) {
        --found->second.Skip;
        return false;
    }
    code = Fail(found->second.Code, found->second.Text);
    return true;
}

// For functions without behaviour of their own: they can still be scripted and counted, and
// otherwise report that they are not implemented.
GC_ERROR Stub(const char* name) {
    GC_ERROR code = GC_ERR_SUCCESS;
    return Scripted(name, code) ? code : Fail(GC_ERR_NOT_IMPLEMENTED, std::string(name) + " is not served");
}

}  // namespace FakeTL

FAKE_EXPORT void FakeTL_Reset() {
    {
        // The inner scope releases g_Lock before FakeWorld::Reset runs. The threads' last errors
        // are not part of STATE and survive the reset.
        std::lock_guard<std::mutex> lock(g_Lock);
        g_State = STATE();
    }
    FakeWorld::Reset();
}

FAKE_EXPORT void FakeTL_SetResult(const char* function, int32_t code, const char* text) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_State.Results[function] = {code, text ? text : "", 0};
}

FAKE_EXPORT void FakeTL_SetResultAfter(const char* function, uint32_t skip, int32_t code, const char* text) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // Replaces an earlier script for the function, including what was left of its skip count.
    g_State.Results[function] = {code, text ? text : "", skip};
}

FAKE_EXPORT void FakeTL_ClearResult(const char* function) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_State.Results.erase(function);
}

// The calls since the last reset or read, separated by ",".
FAKE_EXPORT size_t FakeTL_TakeCallLog(char* buffer, size_t size) {
    std::lock_guard<std::mutex> lock(g_Lock);
    std::string text;
    for (const std::string& name : g_State.CallLog) {
        text += (text.empty() ? "" : ",") + name;
    }
    // The log is cleared only after it was copied. A null or short buffer gets just the size and
    // can ask again: "GCInitLib,TLOpen" needs 17 bytes with the ending zero.
    if (buffer && size > text.size()) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        g_State.CallLog.clear();
    }
    return text.size() + 1;
}

FAKE_EXPORT void FakeTL_SetUrl(const char* url) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_State.HasUrl = url != nullptr;
    g_State.Url = url ? url : "";
}

FAKE_EXPORT void FakeTL_SetPortName(const char* name) {
    std::lock_guard<std::mutex> lock(g_Lock);
    g_State.PortName = name;
}

FAKE_EXPORT void FakeTL_SetMemory(uint64_t address, const void* data, size_t size) {
    std::lock_guard<std::mutex> lock(g_Lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto& memory = g_State.Memory;
    // A block set again at the same address replaces the old one, whatever its size; blocks at
    // other addresses stay.
    memory.erase(std::remove_if(memory.begin(), memory.end(), [address](const MEMORY_BLOCK& block) { return block.Address == address; }),
                 memory.end());
    memory.push_back({address, std::vector<uint8_t>(bytes, bytes + size)});
}

FAKE_EXPORT bool FakeTL_GetMemory(uint64_t address, void* data, size_t size) {
    std::lock_guard<std::mutex> lock(g_Lock);
    const MEMORY_BLOCK* block = FindBlock(address, size);
    if (block) {
        std::memcpy(data, block->Bytes.data() + (address - block->Address), size);
    }
    return block != nullptr;
}

FAKE_EXPORT uint32_t FakeTL_CallCount(const char* function) {
    std::lock_guard<std::mutex> lock(g_Lock);
    // A function never called gives 0. Taking the call log does not lower these counts.
    return g_State.Calls[function];
}

extern "C" {

GC_API GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize) {
    FAKE_SCRIPTED(GCGetLastError);
    if (piErrorCode) {
        *piErrorCode = t_LastCode;
    }
    return CopyText(t_LastError, sErrText, piSize);
}

GC_API GCInitLib(void) {
    FAKE_SCRIPTED(GCInitLib);
    return GC_ERR_SUCCESS;
}

GC_API GCCloseLib(void) {
    FAKE_SCRIPTED(GCCloseLib);
    return GC_ERR_SUCCESS;
}


GC_API GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* iNumURLs) {
    FAKE_SCRIPTED(GCGetNumPortURLs);
    // Modules are answered by FakeWorld before g_Lock is taken and have exactly one URL; the other
    // ports depend on FakeTL_SetUrl.
    if (FakeWorld::IsModule(hPort)) {
        *iNumURLs = 1;
        return GC_ERR_SUCCESS;
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    *iNumURLs = g_State.HasUrl ? 1 : 0;
    return GC_ERR_SUCCESS;
}

GC_API GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize) {
    FAKE_SCRIPTED(GCGetPortURLInfo);
    if (FakeWorld::IsModule(hPort)) {
        return iURLIndex == 0 && iInfoCmd == URL_INFO_URL ? CopyText(FakeWorld::Url(), pBuffer, piSize)
                                                          : FakeTL::Fail(GC_ERR_INVALID_INDEX, "no such URL");
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    if (!g_State.HasUrl || iURLIndex != 0 || iInfoCmd != URL_INFO_URL) {
        return FakeTL::Fail(GC_ERR_INVALID_INDEX, "no such URL");
    }
    if (piType) {
        *piType = INFO_DATATYPE_STRING;
    }
    return CopyText(g_State.Url, pBuffer, piSize);
}

GC_API GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    FAKE_SCRIPTED(GCGetPortInfo);
    // The fixed name matches the port that the module description refers to. Other commands on a
    // module fall through to the refusal below.
    if (FakeWorld::IsModule(hPort) && iInfoCmd == PORT_INFO_PORTNAME) {
        return CopyText("Device", pBuffer, piSize);
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    if (iInfoCmd != PORT_INFO_PORTNAME) {
        return FakeTL::Fail(GC_ERR_NOT_IMPLEMENTED, "only the port name is served");
    }
    if (piType) {
        *piType = INFO_DATATYPE_STRING;
    }
    return CopyText(g_State.PortName, pBuffer, piSize);
}

GC_API GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize) {
    FAKE_SCRIPTED(GCReadPort);
    if (FakeWorld::IsModule(hPort)) {
        return FakeWorld::ReadPort(hPort, iAddress, pBuffer, *piSize);
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    // A read is served whole or not at all; it is never shortened to what the block holds.
    const MEMORY_BLOCK* block = FindBlock(iAddress, *piSize);
    if (!block) {
        return FakeTL::Fail(GC_ERR_INVALID_ADDRESS, "read outside the port memory");
    }
    std::memcpy(pBuffer, block->Bytes.data() + (iAddress - block->Address), *piSize);
    return GC_ERR_SUCCESS;
}

GC_API GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize) {
    FAKE_SCRIPTED(GCWritePort);
    if (FakeWorld::IsModule(hPort)) {
        return FakeWorld::WritePort(hPort, iAddress, pBuffer, *piSize);
    }
    std::lock_guard<std::mutex> lock(g_Lock);
    MEMORY_BLOCK* block = FindBlock(iAddress, *piSize);
    if (!block) {
        return FakeTL::Fail(GC_ERR_INVALID_ADDRESS, "write outside the port memory");
    }
    // Changes the block in place, so FakeTL_GetMemory and later reads see the written bytes.
    // Writing cannot create or extend a block.
    std::memcpy(block->Bytes.data() + (iAddress - block->Address), pBuffer, *piSize);
    return GC_ERR_SUCCESS;
}

}  // extern "C"
