/*
 * Runs the environment's life cycle and the device search, and answers lookups over the cameras
 * found. InitEnvironment must come before UpdateDeviceList, which fails without it, while the
 * lookups just return false. An update starts a thread per adapter, joins them, and then removes
 * duplicates and marks address conflicts on the calling thread. Failures inside the guarded
 * methods become return codes, with the text stored for the calling thread.
 */
#include "DeviceManager.h"

#include <os/Win32.h>

#include <new>

#include "AppException.h"
#include "LastError.h"

namespace GenICam {
namespace Client {

namespace {
CDeviceManager* g_instance = nullptr;
constexpr size_t LAST_ERROR_TEXT_MAX = 256;

// The order is by adapter, then by device within it, and decides which duplicate survives. The
// pointers are a snapshot, so a list taken before a removal must not be reused after it.
std::vector<CDevice*> AllDevices(const std::vector<CInterface*>& adapters) {
    std::vector<CDevice*> devices;
    for (CInterface* adapter : adapters)
        for (CDevice* device : adapter->GetDevices()) devices.push_back(device);
    return devices;
}
}  // namespace

CDeviceManager* CDeviceManager::GetInstance() {
    // A failed allocation gives null, and the next call tries again.
    if (g_instance == nullptr) g_instance = new (std::nothrow) CDeviceManager;
    return g_instance;
}

void CDeviceManager::ReleaseInstance() {
    delete g_instance;
    g_instance = nullptr;
}

CDeviceManager::~CDeviceManager() = default;

// Keeps exceptions from leaving the public methods. A CAppException passes on its own code and
// text, and anything else becomes GC_ERR_ERROR. Success does not clear the stored error, so the
// text is meaningful only after a failure.
template <typename Body>
int CDeviceManager::__Guarded(const char* method, Body body) {
    try {
        body();
        return 0;
    } catch (const CAppException& error) {
        SetLastError(error.GetCode(), error.GetDescription());
        return error.GetCode();
    } catch (const std::exception& error) {
        SetLastError(GC_ERR_ERROR, CAppException(method, __LINE__, GC_ERR_ERROR, error.what()).GetDescription());
    } catch (...) {
        SetLastError(GC_ERR_ERROR, "Unexpect Error");
    }
    return GC_ERR_ERROR;
}

int CDeviceManager::InitEnvironment() {
    return __Guarded("GenICam::Client::CDeviceManager::InitEnvironment", [this] {
        // A repeated call builds the new object before the old one is released.
        m_tl.reset(new (std::nothrow) CTL);
        if (!m_tl) ZV_THROW_IN("GenICam::Client::CDeviceManager::InitEnvironment", GC_ERR_ERROR, "Unexpected error");
    });
}

int CDeviceManager::UnInitEnvironment() {
    return __Guarded("GenICam::Client::CDeviceManager::UnInitEnvironment", [this] { m_tl.reset(); });
}

int CDeviceManager::UpdateDeviceList(unsigned timeoutMs) {
    return __Guarded("GenICam::Client::CDeviceManager::UpdateDeviceList", [&] {
        if (!m_tl) ZV_THROW_IN("GenICam::Client::CDeviceManager::UpdateDeviceList", GC_ERR_ERROR, "Unexpected error");
        m_tl->UpdateInterfaceList(timeoutMs);
        const std::vector<CInterface*> adapters = m_tl->GetInterfaces();
        // Finding no adapter is a success with nothing to do.
        if (adapters.empty()) return;
        // Holds the adapters whose thread really started, so that a failure halfway joins those
        // and no others.
        std::vector<CInterface*> started;
        try {
            for (CInterface* adapter : adapters) {
                ZvOS::Sleep(1);
                adapter->StartUpdateThread();
                started.push_back(adapter);
            }
        } catch (...) {
            // Nobody may read an adapter's lists while its thread still writes them.
            for (CInterface* adapter : started) adapter->JoinUpdateThread();
            throw;
        }
        // The steps below read and change the device lists, so the threads must have finished.
        for (CInterface* adapter : started) adapter->JoinUpdateThread();
        // Duplicates go first. Otherwise one camera found through two adapters would carry the
        // same address twice and be marked as conflicting with itself.
        __RemoveDuplicates(adapters);
        __MarkAdapterConflicts(adapters);
        __MarkDeviceConflicts(adapters);
    });
}

void CDeviceManager::__RemoveDuplicates(const std::vector<CInterface*>& adapters) {
    std::vector<CDevice*> devices = AllDevices(adapters);
    // With cameras A, B, A the first A is taken as reference and the second removed; B is then
    // alone and the loop ends.
    while (devices.size() >= 2) {
        // The ID is copied because the front entry is erased next.
        const std::string id = devices.front()->GetID();
        devices.erase(devices.begin());
        for (auto it = devices.begin(); it != devices.end();) {
            if ((*it)->IsSameID(id)) {
                (*it)->RemoveFromInterface();
                // The pointer is dropped right after the removal and not used again.
                it = devices.erase(it);
            } else {
                ++it;
            }
        }
    }
}

void CDeviceManager::__MarkAdapterConflicts(const std::vector<CInterface*>& adapters) {
    // Flags of an earlier update are cleared before comparing, so a solved conflict disappears.
    for (CInterface* adapter : adapters) adapter->SetIPConflict(false);
    for (size_t i = 0; i < adapters.size(); ++i)
        for (size_t j = i + 1; j < adapters.size(); ++j)
            if (adapters[i]->GetIP() == adapters[j]->GetIP()) {
                adapters[i]->SetIPConflict(true);
                adapters[j]->SetIPConflict(true);
            }
}

void CDeviceManager::__MarkDeviceConflicts(const std::vector<CInterface*>& adapters) {
    const std::vector<CDevice*> devices = AllDevices(adapters);
    for (CDevice* device : devices) device->SetIPConflict(false);
    // Written as i + 1 because size() - 1 would wrap to a huge number for an empty list.
    for (size_t i = 0; i + 1 < devices.size(); ++i)
        for (size_t j = i + 1; j < devices.size(); ++j)
            if (devices[i]->Info().GetIP() == devices[j]->Info().GetIP()) {
                devices[i]->SetIPConflict(true);
                devices[j]->SetIPConflict(true);
            }
}

bool CDeviceManager::FindDeviceByID(const std::string& id, CDevice** device) {
    if (!m_tl) return false;
    for (CInterface* adapter : m_tl->GetInterfaces())
        for (CDevice* candidate : adapter->GetDevices())
            if (candidate->IsSameID(id)) {
                // The out pointer may be null when only existence matters, and it is left
                // untouched when nothing matches.
                if (device) *device = candidate;
                return true;
            }
    return false;
}

// Searches the cameras of every adapter, including the one about to be configured, so its own
// current address also gives true.
bool CDeviceManager::IsIPConflict(const char* ip) {
    if (!m_tl) return false;
    for (CInterface* adapter : m_tl->GetInterfaces())
        for (CDevice* device : adapter->GetDevices())
            if (device->IsCurrentIP(ip)) return true;
    return false;
}

std::string CDeviceManager::GetLastErrorText() {
    char text[LAST_ERROR_TEXT_MAX];
    size_t size = sizeof(text);
    int32_t code = 0;
    // The failed first call leaves code at 0 but puts the needed size in size. A text of 300
    // characters gives 301, the second call fetches it whole, and the format prints its first 255.
    if (GetLastError(&code, text, &size) != 0) {
        // Too long for the buffer: the start of the text, and the code all the same.
        std::vector<char> whole(size);
        GetLastError(&code, whole.data(), &size);
        return FormatString("{%d}{%.*s}", code, int(LAST_ERROR_TEXT_MAX - 1), whole.data());
    }
    return FormatString("{%d}{%s}", code, text);
}

}  // namespace Client
}  // namespace GenICam
