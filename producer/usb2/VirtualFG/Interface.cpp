/*
 * Loads one base library by name, resolves its functions into a table, and uses them to enumerate
 * cameras and open devices. Devices call the library through the same table, and Require turns a
 * missing entry into an exception at the time of the call, so an interface whose library did not
 * load can still be created. One lock guards the camera names and the open devices. The library
 * stays loaded until the interface's count is used up and its last device has closed.
 */
#include "Interface.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Device.h"
#include "System.h"
#include "os/OSAPI.h"

namespace VirtualFG {

namespace {

enum : int32_t { PARAM_NAME = 1, PARAM_TYPE = 2, PARAM_DISPLAY_NAME = 3 };

// The folder of the module this code is part of, with its trailing "/".
std::string OwnFolder() {
    std::unique_ptr<GenICam::Client::IOSAPI, void (*)(GenICam::Client::IOSAPI*)> os(GenICam::Client::CreateOSAPI(),
                                                                                      GenICam::Client::ReleaseOSAPI);
    std::vector<char> path(4096, '\0');
    os->GetModuleFileName(path.data(), path.size());
    path.back() = '\0';
    const std::string text = path.data();
    // In "/opt/x/a.cti" the last "/" is at 6, so the first 7 characters, "/opt/x/", are kept.
    return text.substr(0, text.rfind('/') + 1);
}

template <typename F>
void Find(void* module, const char* name, F& function) {
    // On Linux a null handle makes dlsym search the symbols already loaded in the process, so a
    // null module gives a null function instead.
    function = module != nullptr ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
}

}  // namespace

CInterface::CInterface(const std::string& name, CSystem* system) : m_system(system), m_name(name) { __Load(); }

CInterface::~CInterface() {
    // The system may delete itself in this call, so m_system must not be used after it.
    m_system->OnInterfaceClosed(this);
    // Cleared before dlclose, after which the pointers would lead into unloaded code.
    m_functions = BASE_FUNCTIONS();
    if (m_module != nullptr) dlclose(m_module);
}

// By absolute path, so that the loader's search path cannot pick another file; a name that
// could leave the folder is not loaded. A library that does not load leaves every entry empty.
void CInterface::__Load() {
    if (m_name.find('/') != std::string::npos || m_name.find("..") != std::string::npos) {
        ZvOS::OutputDebugStringA(("Base DLL name refused: " + m_name + "\n").c_str());
        return;
    }
    const std::string path = OwnFolder() + m_name + ".so";
    // RTLD_NOW makes a library with unresolved functions fail here instead of at a later call;
    // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded afterwards.
    m_module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_module == nullptr) {
        // Reading dlerror also clears it, and it can be null, so it is called once and its result
        // tested.
        const char* reason = dlerror();
        ZvOS::OutputDebugStringA(
            ("Failed to load base DLL " + path + ": " + (reason != nullptr ? reason : "") + "\n").c_str());
        return;
    }
    Find(m_module, "WNEnumerate", m_functions.Enumerate);
    Find(m_module, "WNOpen", m_functions.Open);
    Find(m_module, "WNClose", m_functions.Close);
    Find(m_module, "WNSetParam", m_functions.SetParam);
    Find(m_module, "WNGetParam", m_functions.GetParam);
    Find(m_module, "WNGetImage", m_functions.GetImage);
    Find(m_module, "WNGetStatusDescription", m_functions.GetStatusDescription);
    Find(m_module, "WNSnapCallbackReg", m_functions.SnapCallbackReg);
    Find(m_module, "WNSnapCallbackUnReg", m_functions.SnapCallbackUnReg);
    Find(m_module, "WNUtiCallbackRegister", m_functions.UtiCallbackRegister);
    Find(m_module, "WNUtiCallbackUnRegister", m_functions.UtiCallbackUnRegister);
    Find(m_module, "WNIPConfig", m_functions.IPConfig);
}

int32_t CInterface::GetNumDevices(int32_t* count) {
    std::lock_guard<std::mutex> guard(m_lock);
    *count = static_cast<int32_t>(m_names.size());
    return VFG_OK;
}

int32_t CInterface::GetDeviceName(uint32_t index, char* buffer, size_t* size) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (index >= m_names.size()) return VFG_UNSUPPORTED;
    CopyTextOut(buffer, size, nullptr, m_names[index]);
    return VFG_OK;
}

// The records taken are those both calls agree on: the buffer sized by the first call bounds
// them, whatever the second reports, and each name stays within its record.
int32_t CInterface::UpdateDeviceList(uint32_t timeoutMs) {
    // Checked before the list is cleared, so a missing function leaves the earlier names in place.
    const PFN_WNEnumerate enumerate = Require(m_functions.Enumerate, "TL_WNEnumerate");
    std::lock_guard<std::mutex> guard(m_lock);
    // Cleared up front, so a failure further down leaves an empty list, not the cameras of the
    // previous enumeration.
    m_names.clear();
    int32_t bytes = 0;
    // The status is not tested: if the library reports no bytes, the count below is 0 and the
    // result is VFG_NOTHING_FOUND.
    enumerate(nullptr, 0, &bytes, timeoutMs);
    // The division drops a partial record: bytes for two and a half records give 2, and a negative
    // count gives 0.
    const size_t allocated = bytes > 0 ? static_cast<size_t>(bytes) / WN_RECORD_SIZE : 0;
    if (allocated == 0) return VFG_NOTHING_FOUND;
    std::vector<char> records(allocated * WN_RECORD_SIZE, '\0');
    const int32_t status = enumerate(records.data(), static_cast<uint32_t>(records.size()), &bytes, timeoutMs);
    if (status != 0) throw VFGExceptionVendorError(GetStatusText(status));
    const size_t reported = bytes > 0 ? static_cast<size_t>(bytes) / WN_RECORD_SIZE : 0;
    // With 3 records allocated and 5 reported, 3 are read; with 2 reported, only those 2.
    for (size_t i = 0; i < std::min(allocated, reported); ++i) {
        const char* record = records.data() + i * WN_RECORD_SIZE;
        // A name that fills its whole record has no terminator, so the search for one stops at the
        // record's end.
        m_names.emplace_back(record, strnlen(record, WN_RECORD_SIZE));
    }
    return VFG_OK;
}

int32_t CInterface::OpenDevice(const char* deviceID, IDevice** device, uint32_t access, const char* baseName) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_devices.reserve(m_devices.size() + 1);  // nothing throws once the camera is open
    // The constructor runs with m_lock held, so nothing it calls on this interface may take that
    // lock. If it throws, no destructor runs, the list is unchanged and *device is not set.
    m_devices.push_back(new CDevice(deviceID, this, access, baseName));
    *device = m_devices.back();
    return VFG_OK;
}

int32_t CInterface::OnDeviceClosed(IDevice* device) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const auto found = std::find(m_devices.begin(), m_devices.end(), device);
        if (found == m_devices.end()) return VFG_UNSUPPORTED;
        m_devices.erase(found);
        // An interface already released down to 0 waits for its devices; the last one to close
        // deletes it below, outside the lock, which is a member.
        last = m_count <= 0 && m_devices.empty();
    }
    if (last) delete this;
    return VFG_OK;
}

int32_t CInterface::SetParam(int32_t type, const char* text) {
    // A new name changes only the stored text; the library loaded at construction stays.
    if (type == PARAM_NAME) m_name = text;
    else if (type == PARAM_DISPLAY_NAME) m_displayName = text;
    else return VFG_UNSUPPORTED;
    return VFG_OK;
}

int32_t CInterface::GetParam(int32_t type, char* buffer, size_t* size) {
    if (type == PARAM_NAME) CopyTextOut(buffer, size, nullptr, m_name);
    if (type == PARAM_TYPE) CopyTextOut(buffer, size, nullptr, "USB");
    if (type == PARAM_DISPLAY_NAME) CopyTextOut(buffer, size, nullptr, m_displayName);
    return VFG_OK;
}

int32_t CInterface::IsDeviceOpen(const char* baseName, bool* open) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Only names from the last enumeration are known here; for another name *open is left unset.
    if (std::find(m_names.begin(), m_names.end(), baseName) == m_names.end()) return VFG_UNSUPPORTED;
    *open = std::any_of(m_devices.begin(), m_devices.end(),
                        [&](IDevice* device) { return static_cast<CDevice*>(device)->GetID() == baseName; });
    return VFG_OK;
}

// Asks the library twice, first for the length and then for the text. It takes no lock, because
// UpdateDeviceList and OpenDevice reach it with m_lock held. Without the library's function,
// status 5 reads "Base DLL error: 5".
std::string CInterface::GetStatusText(int32_t status) {
    if (m_functions.GetStatusDescription == nullptr) return FormatText("Base DLL error: %d", status);
    uint32_t size = 0;
    if (m_functions.GetStatusDescription(status, nullptr, 0, &size) != 0 || size == 0)
        return "Base DLL WNGetStatusDescription error";
    // The extra zero byte terminates the text even when the library fills all size bytes.
    std::vector<char> text(size + 1, '\0');
    if (m_functions.GetStatusDescription(status, text.data(), size, &size) != 0)
        return "Base DLL WNGetStatusDescription error";
    return FormatText("Base DLL error: [%d] %s", status, text.data());
}

// The interface goes with the last of its count and its devices (decided under the list lock).
int32_t CInterface::Release() {
    int32_t count = 0;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        count = --m_count;
        last = count <= 0 && m_devices.empty();
    }
    if (last) delete this;
    return count;
}

}  // namespace VirtualFG
