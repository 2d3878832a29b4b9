#include "DeviceManager.h"

#include "ZVIError.h"
#include "ZvCallback.h"

#include "TLClassMain/Logger.h"
#include "TLClassMain/StringHelper.h"
#include "TLClassMain/TLManager.h"
#include "TLClassMain/ZvException.h"
#include "os/ModuleChange.h"
#include "os/Resource.h"
#include "os/Thread.h"

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <cxxabi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{
// String resources of this module that act as build-time switches.
const uint32_t kProducerListResource = 101;
const uint32_t kLogModeResource = 102;
const uint32_t kErrorDetailResource = 103;

const int32_t kScopeAllSubnets = 0;
const int32_t kScopeOwnSubnet = 1;
const int kCloseTurnCheckMs = 10;

std::string ReadSwitch(uint32_t id)
{
    char text[16] = {};
    ZvOS::CResource::LoadString(id, text, sizeof text);
    return text;
}

std::vector<std::string> ReadProducerNames()
{
    char names[1024] = {};
    ZvOS::CResource::LoadString(kProducerListResource, names, sizeof names);
    return SplitString(names, ";");
}

// The producers set the image-processing library's folder when it is absent as they are loaded,
// inside ZVInitLib, where the program's other threads may be reading the environment. Set here,
// as this library loads (before main for a program linked with it), they find it set.
__attribute__((constructor)) void DefaultImageProcessingPathAtLoad()
{
    const char* kVariable = "Rk_QmImageProcEnvPath";
    const char* value = std::getenv(kVariable);
    if (!value || !*value)
        setenv(kVariable, "c:\\", 1);
}

[[noreturn]] void EndProcessNow(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

void CloseLibAtExit(int status, void*)
{
    CDeviceManager::GetInstance().CloseAtExit(status);
}

// Set once the manager and its exit handler are in, under the module-change guard that a fork
// waits for: a child sees both or neither.
std::atomic<bool> g_managerMade{false};

// A child may be forked before any exit step went in, or after statics made since the last one:
// their destructors would meet locks the parent's threads held at the fork. The step registered in
// the child itself runs before all of them. A child of a program that never used the library
// keeps its exit as it is.
void ArmExitStepInChild()
{
    if (g_managerMade)
        on_exit(CloseLibAtExit, nullptr);
}

// In before any thread can call the library: a fork takes the handlers registered when it begins,
// so that one registered by a first call beside the fork would neither make it wait for the
// guard nor arm its child, whose copy of the manager might hold a lock of a parent's thread.
__attribute__((constructor)) void ArmForkHandlersAtLoad()
{
    const ZvOS::CModuleChangeGuard armingTheForkWait;
    pthread_atfork(nullptr, nullptr, ArmExitStepInChild);
}

// The process's one herald of the exit step, told apart from every other exit handler by this
// address. Run at the exit, it registers the step, which the C library then runs next with the
// exit status; retired, it does nothing, and its slot is free for the next one.
char g_heraldToken;
thread_local bool t_retiringHerald = false;

void HeraldExitStep(void*)
{
    if (!t_retiringHerald)
        on_exit(CloseLibAtExit, nullptr);
}

void RetireHerald()
{
    t_retiringHerald = true;
    abi::__cxa_finalize(&g_heraldToken);
    t_retiringHerald = false;
}

void RegisterHerald()
{
    abi::__cxa_atexit(HeraldExitStep, nullptr, &g_heraldToken);
}

// While it lives, no herald is registered: the slots of a former round's herald and of the
// producers unloaded after it are free for the producers loaded now, and the herald goes in after
// them whether or not the loading succeeds. Made only under the module-change guard: retiring
// waits for the fork handlers' lock while holding the exit-handler lock, which a child forked
// meanwhile would find taken for good.
class CHeraldReplacement
{
public:
    CHeraldReplacement() { RetireHerald(); }
    ~CHeraldReplacement() { RegisterHerald(); }
    CHeraldReplacement(const CHeraldReplacement&) = delete;
    CHeraldReplacement& operator=(const CHeraldReplacement&) = delete;
};

// The exit step is this module's code: a host that loaded the library as a plug-in and unloads it
// after an initialisation keeps it mapped, so that the step is still there when the process ends.
void KeepLoadedUntilExit()
{
    Dl_info self;
    if (dladdr(reinterpret_cast<void*>(&CloseLibAtExit), &self) && self.dli_fname)
        dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Reopens the gate on every way out of a closing.
class CReopenGate
{
public:
    explicit CReopenGate(CUseGate& gate) : m_gate(gate) {}
    ~CReopenGate() { m_gate.Reopen(); }
    CReopenGate(const CReopenGate&) = delete;
    CReopenGate& operator=(const CReopenGate&) = delete;

private:
    CUseGate& m_gate;
};
}

// Made under the module-change guard: the manager's destructor goes in as an exit handler, and a
// child forked while the C library holds its exit-handler lock could never exit.
CDeviceManager& CDeviceManager::GetInstance()
{
    static CDeviceManager& manager = [] () -> CDeviceManager& {
        const ZvOS::CModuleChangeGuard registering;
        static CDeviceManager made;
        g_managerMade = true;
        return made;
    }();
    return manager;
}

CUseGateEntry CDeviceManager::CheckInit()
{
    if (m_initialised && m_calls.TryEnter()) {
        CUseGateEntry entry(&m_calls);
        if (m_initialised)
            return entry;
    }
    throw CNotInitApiError("Not init API", __FILE__, __LINE__, "CDeviceManager::CheckInit");
}

void CDeviceManager::InitLib()
{
    CCriticalSectionGuard guard(m_lock);
    if (m_initialised)
        return;
    // A fork waits for the loading, up to the exit step that ends a forked child at once; also for
    // the logger, which registers an exit handler when first made.
    const ZvOS::CModuleChangeGuard loading;
    CZvException::SetTextMode(ReadSwitch(kErrorDetailResource) == "1" ? CZvException::DETAILED_TEXT_MODE : 1);
    CLogger& logger = CLogger::GetInstance();
    logger.EnableTimestamp();
    logger.SetMode(ReadSwitch(kLogModeResource) == "1" ? CLogger::MODE_DEBUGGER : CLogger::MODE_OFF);
    {
        const CHeraldReplacement replacement;
        CTLManager::GetInstance().DoInit(ReadProducerNames());
    }
    m_initialised = true;
    m_exitStepsArmed = EXIT_STEP_AT_INIT;
    m_exitStepProcess = getpid();
    KeepLoadedUntilExit();
}

// The exit handlers run last registered first: the step goes in after the producers are loaded,
// and again after the first open and the first start of an initialisation, where the producers
// make the statics their threads use (socket registries, device lists) on first use. Only its
// herald goes in each time, in place of the former one, so that however many rounds a program
// runs, the step runs once at its exit, before all of those statics go.
void CDeviceManager::__ArmExitStep(EXIT_STEP_POINT point)
{
    if (!(m_exitStepsArmed.fetch_or(point) & point)) {
        const ZvOS::CModuleChangeGuard registering;
        const CHeraldReplacement replacement;
    }
}

// A program may end (return from main, exit) with cameras streaming and without ZVCloseLib. The
// library closes them first, while everything the producers' threads use is still whole. On a
// callback thread, or inside a call, the closing would wait for the exiting thread itself: the
// process ends there with the program's status, before any static goes. So does a forked child,
// also after a ZVCloseLib: it has the parent's cameras, locks and statics but none of its threads,
// and closing or the statics' destructors would wait for those forever.
void CDeviceManager::CloseAtExit(int status)
{
    if (m_exitStepProcess != getpid())
        EndProcessNow(status);
    if (!m_initialised)
        return;
    if (m_calls.IsEnteredByThisThread() || m_factory.IsOnCallbackThread())
        EndProcessNow(status);
    ZVCloseLib();
}

// Refusals come first: a callback thread must not wait for the calls in progress, one of
// which may be a close waiting for that very thread. Then those calls end before the devices
// and producers go. One closing runs at a time: a second one would reopen the gate behind the
// first and let calls in while the first frees what they use. A callback thread waiting its turn
// is refused as soon as the closing reaches its device.
void CDeviceManager::CloseLib()
{
    if (m_calls.IsEnteredByThisThread())
        throw CInvalidCallError("Can't close lib in event callback", __FILE__, __LINE__, "CDeviceManager::CloseLib");
    m_factory.CheckCloseAllDevice();
    std::unique_lock<std::mutex> closing(m_closing, std::try_to_lock);
    while (!closing.owns_lock()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kCloseTurnCheckMs));
        m_factory.CheckCloseAllDevice();
        closing.try_lock();
    }
    m_calls.CloseAndWait([this] { m_factory.AbortImageWaits(); });
    CReopenGate reopen(m_calls);
    CCriticalSectionGuard guard(m_lock);
    if (!m_initialised)
        return;
    m_factory.CloseAllDevice();
    m_factory.ClearDeviceList();
    CZVIError::GetInstance()->Reset();
    const ZvOS::CModuleChangeGuard unloading;
    CTLManager::GetInstance().DoUninit();
    m_initialised = false;
}

void CDeviceManager::UpdateDeviceList(uint32_t* count, uint32_t timeoutMs)
{
    __UpdateDeviceList(kScopeOwnSubnet, count, timeoutMs, ZV_SOURCE_POINT("CDeviceManager::UpdateDeviceList"));
}

void CDeviceManager::UpdateAllDeviceList(uint32_t* count, uint32_t timeoutMs)
{
    __UpdateDeviceList(kScopeAllSubnets, count, timeoutMs, ZV_SOURCE_POINT("CDeviceManager::UpdateAllDeviceList"));
}

void CDeviceManager::__UpdateDeviceList(int32_t scope, uint32_t* count, uint32_t timeoutMs, const SOURCE_POINT& where)
{
    CheckNullPointer(count, where);
    CCriticalSectionGuard guard(m_lock);
    m_factory.SetScope(scope);
    m_factory.UpdateDeviceList(count, timeoutMs);
}

void CDeviceManager::GetAllDeviceBaseInfo(ZV_DEVICE_BASE_INFO* infos, size_t* size)
{
    CheckNullPointer(size, ZV_SOURCE_POINT("CDeviceManager::GetAllDeviceBaseInfo"));
    m_factory.GetAllDeviceBaseInfo(infos, size);
}

void CDeviceManager::GetDeviceIPInfo(uint32_t index, ZV_DEVICE_IP_INFO* info)
{
    CheckNullPointer(info, ZV_SOURCE_POINT("CDeviceManager::GetDeviceIPInfo"));
    m_factory.GetDeviceIPInfo(index, info);
}

void CDeviceManager::OpenDevice(const ZV_OPEN_PARAM* param, ZV_DEV_HANDLE* handle)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::OpenDevice");
    CheckNullPointer(param, where);
    CheckNullPointer(param->pszContent, where);
    CheckNullPointer(handle, where);
    if (param->pszContent[0] == '\0')
        throw CInvalidParameterError("ZV_OPEN_PARAM::pszContent's length is 0", where.file, where.line, where.method);
    if (param->openMode < ZV_OPEN_SN || param->openMode > ZV_OPEN_USERID)
        throw CInvalidParameterError("Error Open Mode", where.file, where.line, where.method);
    if (param->accessMode < ZV_ACCESS_READONLY || param->accessMode > ZV_ACCESS_EXCLUSIVE)
        throw CInvalidParameterError("Error Access Mode", where.file, where.line, where.method);
    *handle = m_factory.OpenDevice(param->pszContent, param->accessMode, param->openMode);
    __ArmExitStep(EXIT_STEP_AT_OPEN);
}

void CDeviceManager::OpenDeviceByIndex(uint32_t index, ZV_DEV_HANDLE* handle)
{
    CheckNullPointer(handle, ZV_SOURCE_POINT("CDeviceManager::OpenDeviceByIndex"));
    *handle = m_factory.OpenDeviceByIndex(index, ZV_ACCESS_EXCLUSIVE);
    __ArmExitStep(EXIT_STEP_AT_OPEN);
}

// Found without entering the handle's gate: the close itself waits for the calls holding it.
// Whatever it returns, no callback of the device runs after: a close that meets another closing
// of the device or of the library returns once that one has closed the device.
void CDeviceManager::CloseDevice(ZV_DEV_HANDLE handle)
{
    const CUseGateEntry call = __CheckInitForClose();
    const CDeviceInfoFactory::CDeviceInfoPointer open = m_factory.FindOpenDevice(handle);
    if (!open) {
        m_factory.WaitWhileClosing(handle);
        throw CInvalidHandleError("Invalid device handle", __FILE__, __LINE__, "CDeviceManager::CloseDevice");
    }
    m_factory.CloseDevice(open);
}

// The closing library holds its lock until every device is closed. A callback thread, or a thread
// inside a call, does not wait for it: the closing waits for that thread.
CUseGateEntry CDeviceManager::__CheckInitForClose()
{
    try {
        return CheckInit();
    } catch (const CNotInitApiError&) {
        if (!m_calls.IsEnteredByThisThread() && !m_factory.IsOnCallbackThread()) {
            const std::lock_guard<std::mutex> closed(m_closing);
        }
        throw;
    }
}

void CDeviceManager::RegisterDeviceOfflineCallback(ZV_DEV_HANDLE handle, void* userData, ZV_OFFLINE_CALLBACK function,
                                                   ZV_EVENT_CALLBACK_HANDLE* registration)
{
    const SOURCE_POINT where = ZV_SOURCE_POINT("CDeviceManager::RegisterDeviceOfflineCallback");
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, where);
    CheckNullPointer(reinterpret_cast<const void*>(function), where);
    CheckNullPointer(registration, where);
    __CheckNotOnThread(device.handle->device->GetDeviceOfflineEventThreadId(),
                       "Can't register offline callback in callback", where.method);
    CZvDeviceOfflineCallback callback(userData, function);
    IDeviceOfflineCallback* registered = device.handle->device->RegisterDeviceOfflineCallback(callback);
    device.handle->AddRegistration(CZvDeviceInfo::OFFLINE_REGISTRATION, registered);
    *registration = registered;
}

// A registration of another device leaves both devices as they are.
void CDeviceManager::UnregisterDeviceOfflineCallback(ZV_DEV_HANDLE handle, ZV_EVENT_CALLBACK_HANDLE registration)
{
    const char* method = "CDeviceManager::UnregisterDeviceOfflineCallback";
    const DEVICE_LEASE device = VerifyDeviceHandle(handle, ZV_SOURCE_POINT(method));
    if (!registration || !m_factory.HasRegistration(CZvDeviceInfo::OFFLINE_REGISTRATION, registration))
        throw CInvalidHandleError("Invalid event callback handle", __FILE__, __LINE__, method);
    __CheckNotOnThread(device.handle->device->GetDeviceOfflineEventThreadId(),
                       "Can't unregister offline callback in callback", method);
    if (device.handle->RemoveRegistration(CZvDeviceInfo::OFFLINE_REGISTRATION, registration))
        device.handle->device->UnregisterDeviceOfflineCallback(static_cast<IDeviceOfflineCallback*>(registration));
}

void CDeviceManager::__CheckNotOnThread(uint32_t threadId, const char* text, const char* method)
{
    if (GenICam::Client::GetCurrentThreadId() == threadId)
        throw CInvalidCallError(text, __FILE__, __LINE__, method);
}

// The handle is compared with the open handles by value, never read before it is found.
DEVICE_LEASE CDeviceManager::VerifyDeviceHandle(ZV_DEV_HANDLE handle, const SOURCE_POINT& where)
{
    const CDeviceInfoFactory::CDeviceInfoPointer open = m_factory.FindOpenDevice(handle);
    if (open && open->calls.TryEnter()) {
        DEVICE_LEASE lease{open, CUseGateEntry(&open->calls)};
        if (open->device->IsOpen())
            return lease;
    }
    throw CInvalidHandleError("Invalid device handle", where.file, where.line, where.method);
}

void CDeviceManager::CheckFeatureType(ZV_FEATURE_ID featureID, uint32_t type, const SOURCE_POINT& where) const
{
    if (ZV_FEATURE_TYPE_OF(featureID) != type)
        throw CErrorTypeError("FeatureID type error", where.file, where.line, where.method);
}

std::string CDeviceManager::LookUpFeatureName(ZV_FEATURE_ID featureID, const SOURCE_POINT& where) const
{
    const std::optional<std::string> name = m_featureNames.GetFeatureName(featureID);
    if (!name)
        throw CInvalidParameterError("Invalid feature ID", where.file, where.line, where.method);
    return *name;
}

void CDeviceManager::CheckNullPointer(const void* pointer, const SOURCE_POINT& where)
{
    if (!pointer)
        throw CInvalidParameterError("NULL Pointer", where.file, where.line, where.method);
}
