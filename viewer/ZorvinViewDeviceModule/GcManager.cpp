/*
 * Joins the viewer to the camera client library around one selected object, which may be a device
 * or one of its streams. Opening, settings and acquisition resolve their device from that
 * selection, so it has to be set before they are called. A list update compares the producers'
 * devices with the list kept from the last change and hands back those that disappeared.
 * Acquisition starts as a chain of steps that undo themselves on failure, and frames then reach
 * the viewer through a callback object that carries its function and user pointer.
 */
#include "ZorvinViewDeviceModule/GcManager.h"

#include <atomic>

#include "TLClassFeature/DeviceSettingsFile.h"
#include "TLClassMain/BufferInitInfo.h"
#include "TLClassMain/GevTL.h"
#include "TLClassMain/IDataStream.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ParallelUpdater.h"
#include "TLClassMain/TLManager.h"
#include "TLClassMain/UpdateAgency.h"
#include "TLClassMain/ZvException.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"

namespace {

// The name is worked out once, on first use; C++ makes that initialization thread-safe, so logging
// from several threads can share it.
const std::string& SourceFile() {
    static const std::string name = MainSpace::SourceName(__FILE__).toStdString();
    return name;
}

// The line number is a parameter because __LINE__ has to expand where the message arises, not in
// this helper.
std::string LogLine(int line, const char* method, const std::string& message) {
    return FormatLogLine(SourceFile(), line, method, message);
}

void Log(int line, const char* method, const std::string& message) {
    CLogger::GetInstance().Write(LogLine(line, method, message));
}

// The client library's own description for its exceptions, the full text for others.
std::string DescriptionOf(const std::exception& e) {
    if (const CZvException* own = dynamic_cast<const CZvException*>(&e)) {
        return own->GetDescription();
    }
    return e.what();
}

// Counts buffers across all streams and is not reset by a new start, so numbering continues from
// one acquisition to the next. Being atomic, it gives concurrent callbacks different numbers.
std::atomic<int64_t> g_FrameCounter{0};

// Undoes one start step when the start fails later; dismissed once every step succeeded.
class CStartGuard {
public:
    void Dismiss() { m_Armed = false; }

protected:
    bool m_Armed = true;
};

// A camera that refuses the lock does not stop the start: the failure is only logged. The guard
// stays armed even then, so a later failure still writes 0.
class TLParamsLockedGuard : public CStartGuard {
public:
    explicit TLParamsLockedGuard(IFeatureControl& control) : m_Control(control) {
        try {
            m_Control.DoSetInt("TLParamsLocked", 1);
        } catch (const std::exception& e) {
            Log(__LINE__, "TLParamsLockedGuard::TLParamsLockedGuard", e.what());
        }
    }
    ~TLParamsLockedGuard() {
        if (!m_Armed) {
            return;
        }
        // An exception leaving a destructor would end the program, above all while another one is
        // already unwinding the start, so it ends here in the log.
        try {
            m_Control.DoSetInt("TLParamsLocked", 0);
        } catch (const std::exception& e) {
            Log(__LINE__, "TLParamsLockedGuard::~TLParamsLockedGuard", e.what());
        }
    }

private:
    IFeatureControl& m_Control;
};

class NewBufferCallbackGuard : public CStartGuard {
public:
    // If the registration throws, the guard was never constructed and its destructor does not run,
    // so only a registration that succeeded is undone.
    NewBufferCallbackGuard(const CDataStreamPointer& stream, const INewBufferCallback& callback) : m_Stream(stream) {
        m_Stream->RegisterNewBufferCallback(callback);
    }
    ~NewBufferCallbackGuard() {
        if (m_Armed) {
            m_Stream->UnregisterNewBufferCallback();
        }
    }

private:
    CDataStreamPointer m_Stream;
};

class StreamAcquisitionGuard : public CStartGuard {
public:
    StreamAcquisitionGuard(const CDataStreamPointer& stream, const TLClass::IBufferInitInfo& info) : m_Stream(stream) {
        m_Stream->DoStartDataStreamAcqusition(info);
    }
    ~StreamAcquisitionGuard() {
        if (m_Armed) {
            m_Stream->DoStopDataStreamAcquisition();
        }
    }

private:
    CDataStreamPointer m_Stream;
};

// The last step of a start. When the command itself throws, no AcquisitionStop is sent, as the
// guard does not exist yet; its undo matters for any step that may be added after it.
class AcquisitionStartGuard : public CStartGuard {
public:
    explicit AcquisitionStartGuard(IFeatureControl& control) : m_Control(control) {
        m_Control.DoSendCommand("AcquisitionStart");
    }
    ~AcquisitionStartGuard() {
        if (!m_Armed) {
            return;
        }
        try {
            m_Control.DoSendCommand("AcquisitionStop");
        } catch (const std::exception& e) {
            Log(__LINE__, "AcquisitionStartGuard::~AcquisitionStartGuard", e.what());
        }
    }

private:
    IFeatureControl& m_Control;
};

// IsImplemented is asked first, so a camera without the feature is not read. A failed read counts
// as chunk mode off and lets the start go on.
bool IsChunkModeActive(IFeatureControl& control) {
    try {
        return control.IsImplemented("ChunkModeActive") && control.DoGetBool("ChunkModeActive");
    } catch (const std::exception& e) {
        Log(__LINE__, "CGcManager::StartAcquisition", e.what());
        return false;
    }
}

// Unlike the chunk mode query, a failed read here is not caught: it reaches StartAcquisition,
// which gives up the start and undoes the steps taken so far.
void ReadChunkImageInfo(IFeatureControl& control, TLClass::CBufferInitInfo& info) {
    info.SetWidth(control.DoGetInt("Width"));
    info.SetHeight(control.DoGetInt("Height"));
    info.SetPixelFormat(control.DoGetEnum("PixelFormat"));
    info.SetOffsetX(control.DoGetInt("OffsetX"));
    info.SetOffsetY(control.DoGetInt("OffsetY"));
}

}  // namespace

CGcManager* CGcManager::GetInstance() {
    // Built on the first call (the GUI thread, while the main window is made), gone at exit.
    static std::unique_ptr<CGcManager> instance(new CGcManager());
    // The static keeps ownership; callers only borrow the pointer and must not delete it.
    return instance.get();
}

bool CGcManager::Init(const std::vector<std::string>& producerNames, std::string& error) {
    try {
        // The logger is configured ahead of DoInit, so that anything written while the producers
        // load already has this mode and a timestamp.
        CLogger::GetInstance().SetMode(CLogger::MODE_DEBUGGER);
        CLogger::GetInstance().EnableTimestamp();
        CTLManager::GetInstance().DoInit(producerNames);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "Unknown exception";
    }
    return false;
}

// Returns a copy of the pointer made under the lock, so the caller keeps its object even if
// another thread changes the selection right after.
CGcObjectPointer CGcManager::GetCurrentGcObject() const {
    std::lock_guard<std::mutex> guard(m_CurrentObjectLock);
    return *m_CurrentObject;
}

void CGcManager::SetCurrentGcObject(const CGcObjectPointer& object) {
    std::lock_guard<std::mutex> guard(m_CurrentObjectLock);
    *m_CurrentObject = object;
}

CDevicePointer CGcManager::GetCurrentDevice() const {
    // The selection is read once, so both casts judge the same object. With nothing selected, or
    // something that is neither a device nor a stream, the result is null.
    const CGcObjectPointer current = GetCurrentGcObject();
    if (CDevicePointer device = std::dynamic_pointer_cast<IDevice>(current)) {
        return device;
    }
    if (CDataStreamPointer stream = std::dynamic_pointer_cast<IDataStream>(current)) {
        return stream->GetParentDevice();
    }
    return nullptr;
}

CDataStreamPointer CGcManager::GetCurrentDataStream() const {
    const CGcObjectPointer current = GetCurrentGcObject();
    if (CDataStreamPointer stream = std::dynamic_pointer_cast<IDataStream>(current)) {
        return stream;
    }
    if (CDevicePointer device = std::dynamic_pointer_cast<IDevice>(current)) {
        // A selected device stands for its first stream, the same one that StartAcquisition and
        // StopAcquisition use.
        const std::vector<CDataStreamPointer> streams = device->GetDataStreams();
        return streams.empty() ? nullptr : streams.front();
    }
    return nullptr;
}

// Reads what the producers and interfaces hold at the moment without searching for cameras; the
// update methods do the searching first.
std::vector<CDevicePointer> CGcManager::CollectCurrentDevices() {
    std::vector<CDevicePointer> devices;
    for (const CTLPointer& tl : CTLManager::GetInstance().GetTLs()) {
        for (const std::shared_ptr<IInterface>& item : tl->GetInterfaces()) {
            const std::vector<CDevicePointer> own = item->GetDevices();
            devices.insert(devices.end(), own.begin(), own.end());
        }
    }
    return devices;
}

// Stores the new list and returns the devices that dropped out of it. With A and B known and B and
// C current, it returns A and keeps B and C. Without a change the old list stays and nothing is
// returned.
std::vector<CDevicePointer> CGcManager::__ReplaceDeviceList(bool changed) {
    std::vector<CDevicePointer> vanished;
    if (!changed) {
        return vanished;
    }
    std::vector<CDevicePointer> current = CollectCurrentDevices();
    for (const CDevicePointer& known : m_DeviceList) {
        bool found = false;
        for (const CDevicePointer& device : current) {
            // Devices are matched by object, not by serial number, so a camera that comes back as
            // a new object counts as one gone and one new.
            found = found || device.get() == known.get();
        }
        if (!found) {
            vanished.push_back(known);
        }
    }
    m_DeviceList = std::move(current);
    return vanished;
}

std::vector<CDevicePointer> CGcManager::UpdateDeviceListOfGevTL(unsigned timeoutMs, bool& changed) {
    changed = false;
    try {
        std::vector<CTLPointer> gev;
        for (const CTLPointer& tl : CTLManager::GetInstance().GetTLs()) {
            if (std::dynamic_pointer_cast<CGevTL>(tl)) {
                gev.push_back(tl);
            }
        }
        CGevUpdateAgency agency(std::unique_ptr<IParallelUpdater>(new CGevParallelUpdater(gev)));
        // The setting is read at each update, so switching it takes effect with the next search.
        if (MainSpace::IsEnumerateInWholeNetwork()) {
            agency.UpdateLimitedBroadcast(timeoutMs, 1, &changed);
        } else {
            agency.UpdateDirectedSubnetBroadcast(timeoutMs, 0, &changed);
        }
        return __ReplaceDeviceList(changed);
    } catch (const std::exception& e) {
        MakeErrorText(SourceFile(), __LINE__, "CGcManager::UpdateDeviceListOfGevTL", e.what());
    }
    // The agency may have set the flag before something threw. It is cleared so that an empty
    // result is not taken for a change; the stored list is still the old one, since it is replaced
    // as the last step.
    changed = false;
    return {};
}

std::vector<CDevicePointer> CGcManager::UpdateDeviceListOfGenericTL(unsigned timeoutMs, bool& changed) {
    changed = false;
    try {
        // Every loaded producer is handed over here, GigE ones included, whereas the GigE update
        // picks out only its own kind.
        CGenericUpdateAgency agency(
            std::unique_ptr<IParallelUpdater>(new CGenericParallelUpdater(CTLManager::GetInstance().GetTLs())));
        agency.Update(timeoutMs, 0, &changed);
        return __ReplaceDeviceList(changed);
    } catch (const std::exception& e) {
        MakeErrorText(SourceFile(), __LINE__, "CGcManager::UpdateDeviceListOfGenericTL", e.what());
    }
    changed = false;
    return {};
}

std::vector<CDevicePointer> CGcManager::UpdateDeviceList(unsigned timeoutMs, bool& changed) {
    bool gevChanged = false;
    bool genericChanged = false;
    // The order keeps a device from being reported twice: one found missing here has already left
    // the stored list when the second update compares against it. Each of the two searches is
    // given the full timeoutMs.
    std::vector<CDevicePointer> vanished = UpdateDeviceListOfGevTL(timeoutMs, gevChanged);
    const std::vector<CDevicePointer> generic = UpdateDeviceListOfGenericTL(timeoutMs, genericChanged);
    vanished.insert(vanished.end(), generic.begin(), generic.end());
    changed = gevChanged || genericChanged;
    return vanished;
}

bool CGcManager::OpenDevice(int openMode, std::string& error) {
    return OpenDevice(GetCurrentDevice(), openMode, error);
}

bool CGcManager::OpenDevice(const CDevicePointer& device, int openMode, std::string& error) {
    if (!device) {
        error = LogLine(__LINE__, "CGcManager::OpenDevice", "Can not open device because there is no valid device");
        return false;
    }
    if (device->IsOpen()) {
        error = LogLine(__LINE__, "CGcManager::OpenDevice", "Can not open device because the device is already open");
        return false;
    }
    // Only these two modes open the streams along with the device. CloseDevice tests the same two
    // values, so both places must change together.
    const bool withStreams = openMode == 3 || openMode == 4;
    std::vector<CDataStreamPointer> streams;
    try {
        COpenDeviceOptions options;
        options.SetRemoteDeviceEventOn(MainSpace::IsShowRemoteDeviceEvent());
        options.SetDeviceOfflineEventOn(true);
        // The options are handed over before the open, which is the call they are meant for.
        device->SetOpenOptions(options);
        device->DoOpenDevice(openMode);
        // Filled only once the device is open. If DoOpenDevice throws, the list is still empty and
        // the cleanup below has just the device to close.
        streams = device->GetDataStreams();
        if (withStreams) {
            for (const CDataStreamPointer& stream : streams) {
                stream->DoOpenDataStream();
            }
        }
        return true;
    } catch (const std::exception& e) {
        Log(__LINE__, "CGcManager::OpenDevice", e.what());
        error = DescriptionOf(e);
    } catch (...) {
        error = "Unknown exception";
    }
    // Undoes a partial open, streams before device. If the second of three streams failed, close
    // is called on all three. Failures here are only logged, so the caller still gets the reason
    // the open failed.
    try {
        if (withStreams) {
            for (const CDataStreamPointer& stream : streams) {
                stream->DoCloseDataStream();
            }
        }
        device->DoCloseDevice();
    } catch (const std::exception& e) {
        Log(__LINE__, "CGcManager::OpenDevice", e.what());
    }
    return false;
}

void CGcManager::CloseDevice(std::vector<CDataStreamPointer>& closedStreams) {
    const CDevicePointer device = GetCurrentDevice();
    if (!device) {
        Log(__LINE__, "CGcManager::CloseDevice", "Can not close device because there is no valid device.");
        return;
    }
    if (!device->IsOpen()) {
        return;
    }
    std::string ignored;
    // A refused stop does not prevent the close, as with a camera that is already unplugged;
    // StopAcquisition has logged the reason by then.
    StopAcquisition(ignored);
    const std::vector<CDataStreamPointer> streams = device->GetDataStreams();
    // Appends to the caller's list, so earlier entries remain. The streams are collected before
    // anything is closed, and are reported whether or not the access mode had them opened.
    closedStreams.insert(closedStreams.end(), streams.begin(), streams.end());
    const int32_t mode = device->GetAccessMode();
    if (mode == 3 || mode == 4) {
        for (const CDataStreamPointer& stream : streams) {
            stream->DoCloseDataStream();
        }
    }
    device->DoCloseDevice();
}

void CGcManager::CloseAllDevices() {
    for (const CDevicePointer& device : CollectCurrentDevices()) {
        // CloseDevice works on the selected object, so each device is selected in turn. The
        // devices must be closed while their producers are still loaded, hence DoUninit comes
        // after the loop.
        SetCurrentGcObject(device);
        std::vector<CDataStreamPointer> ignored;
        CloseDevice(ignored);
    }
    CTLManager::GetInstance().DoUninit();
    m_DeviceList.clear();
}

bool CGcManager::RegisterDeviceOffline(DEVICE_OFFLINE_FUNCTION function, void* user, std::string& error) {
    const CDevicePointer device = GetCurrentDevice();
    if (!device) {
        error = "There is no device now";
        return false;
    }
    // Only one registration is kept, so a second call replaces the first. The handle comes from
    // the device selected at that time, and the same device must be selected when it is replaced
    // or unregistered.
    if (m_DeviceOfflineHandle) {
        device->UnregisterDeviceOfflineCallback(m_DeviceOfflineHandle);
    }
    CDeviceOfflineCallback callback(function, device, user);
    m_DeviceOfflineHandle = device->RegisterDeviceOfflineCallback(callback);
    return true;
}

bool CGcManager::UnregisterDeviceOffline(std::string& error) {
    const CDevicePointer device = GetCurrentDevice();
    if (!device) {
        error = "There is no device now";
        return false;
    }
    device->UnregisterDeviceOfflineCallback(m_DeviceOfflineHandle);
    // Cleared so that the next registration does not try to remove this one again.
    m_DeviceOfflineHandle = nullptr;
    return true;
}

bool CGcManager::ExportDeviceSettings(std::ostream& out, std::string& error) {
    const CDevicePointer device = GetCurrentDevice();
    if (!device) {
        error = "There no device selected now";
        return false;
    }
    try {
        // Whatever was written to the stream before a failure is not taken back here; on false the
        // caller should not rely on its content.
        SaveFeaturesToStream(device, out);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool CGcManager::ImportDeviceSettings(std::istream& in, bool verify, std::vector<std::string>& loadErrors,
                                      std::string& error) {
    const CDevicePointer device = GetCurrentDevice();
    if (!device) {
        error = "There no device selected now";
        return false;
    }
    try {
        // Two kinds of failure are kept apart: single problems come back in loadErrors with a
        // result of true, while an exception gives false, fills error and leaves loadErrors as the
        // caller passed it.
        loadErrors = LoadFeaturesFromStream(device, in, verify);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
    }
    return false;
}

bool CGcManager::StartAcquisition(NEW_FRAME_FUNCTION function, void* user, std::string& error) {
    const CDevicePointer device = GetCurrentDevice();
    if (!device) {
        error = "Can not start acquisition because there is no valid device";
        return false;
    }
    if (!device->IsOpen()) {
        error = "Can not start acquisition because the device has been closed";
        return false;
    }
    const std::vector<CDataStreamPointer> streams = device->GetDataStreams();
    if (streams.empty()) {
        error = "Can not start acquisition because there is no valid stream";
        return false;
    }
    const CDataStreamPointer& stream = streams.front();
    if (stream->IsAcquiring()) {
        error = "Can not start acquisition because acquisition has already started";
        return false;
    }
    IFeatureControl* control = device->GetRemoteFeatureControl();
    if (!control) {
        error = "Can not start acquisition because there is no valid feature control";
        return false;
    }
    try {
        // From here each step is held by a guard, and guards are destroyed in reverse order. If
        // AcquisitionStart throws, the stream is stopped, then the callback is unregistered, then
        // TLParamsLocked goes back to 0.
        TLParamsLockedGuard paramsLocked(*control);
        TLClass::CBufferInitInfo info;
        info.SetPayloadSize(control->DoGetInt("PayloadSize"));
        // Registered before the stream starts, so that the first buffer already finds its
        // receiver.
        NewBufferCallbackGuard callback(stream, CNewBufferCallback(function, user));
        const bool chunkMode = IsChunkModeActive(*control);
        info.SetChunkInfoValid(chunkMode);
        if (chunkMode) {
            ReadChunkImageInfo(*control, info);
        }
        // The host side starts ahead of the camera, so that buffers are in place when the first
        // image is sent.
        StreamAcquisitionGuard acquisition(stream, info);
        AcquisitionStartGuard started(*control);
        // Reached only when every step has succeeded. Dismissing merely clears a flag and cannot
        // fail, so the acquisition is never left half undone.
        started.Dismiss();
        acquisition.Dismiss();
        callback.Dismiss();
        paramsLocked.Dismiss();
        return true;
    } catch (const std::exception& e) {
        // The guards have finished their undo by the time this runs, because the stack is unwound
        // before the handler is entered.
        error = DescriptionOf(e);
    }
    return false;
}

// Having nothing to stop counts as success: without a device, an open device, a running stream or
// a feature control it returns true and leaves error untouched.
bool CGcManager::StopAcquisition(std::string& error) {
    const char* method = "CGcManager::StopAcquisition";
    const CDevicePointer device = GetCurrentDevice();
    if (!device) {
        Log(__LINE__, method, "Can not stop acquisition because there is no valid device");
        return true;
    }
    if (!device->IsOpen()) {
        Log(__LINE__, method, "Can not stop acquisition because the device is not open");
        return true;
    }
    const std::vector<CDataStreamPointer> streams = device->GetDataStreams();
    if (streams.empty()) {
        Log(__LINE__, method, "Can not stop acquisition because there is no valid stream");
        return true;
    }
    const CDataStreamPointer& stream = streams.front();
    if (!stream->IsAcquiring()) {
        return true;
    }
    IFeatureControl* control = device->GetRemoteFeatureControl();
    if (!control) {
        Log(__LINE__, method, "Can not stop acquisition because there is no valid feature control");
        return true;
    }
    // Every step runs even when the camera is gone; the first refusal is the stop's failure.
    const auto firstFailure = [&](const std::exception& e) {
        Log(__LINE__, method, e.what());
        if (error.empty()) {
            error = DescriptionOf(e);
        }
    };
    // An empty text is how the lambda recognizes the first failure, so what the caller left in it
    // must go. If both the camera and the stream refuse, error keeps the camera's reason and the
    // stream's is only logged.
    error.clear();
    try {
        control->DoSendCommand("AcquisitionStop");
    } catch (const std::exception& e) {
        firstFailure(e);
    }
    try {
        stream->DoStopDataStreamAcquisition();
    } catch (const std::exception& e) {
        firstFailure(e);
    }
    // Unlocking comes last, once the stream has been told to stop. A refusal is logged but does
    // not turn the stop into a failure.
    try {
        control->DoSetInt("TLParamsLocked", 0);
    } catch (const std::exception& e) {
        Log(__LINE__, method, e.what());
    }
    return error.empty();
}

// Sends no command to the camera, which suits devices an update reported as vanished. It covers
// all streams of each device, and an exception from one ends the loop and reaches the caller.
void CGcManager::StopStreamAcquisitionOf(const std::vector<CDevicePointer>& devices) {
    for (const CDevicePointer& device : devices) {
        for (const CDataStreamPointer& stream : device->GetDataStreams()) {
            stream->DoStopDataStreamAcquisition();
        }
    }
}

CGcManager::CDeviceOfflineCallback::CDeviceOfflineCallback(DEVICE_OFFLINE_FUNCTION function,
                                                           const CDevicePointer& device, void* user)
    : m_Function(function), m_Device(device), m_User(user) {}

// The caller takes ownership of the new object. The copy refers to the same device and user
// pointer.
IEventCallback* CGcManager::CDeviceOfflineCallback::Clone() const {
    return new CDeviceOfflineCallback(m_Function, m_Device, m_User);
}

void CGcManager::CDeviceOfflineCallback::OnDeviceOffline() {
    if (m_Function) {
        m_Function(m_Device, m_User);
    }
}

// No two callbacks count as equal, not even one and its clone; a registration is identified by the
// handle it returned.
bool CGcManager::CDeviceOfflineCallback::IsEqual(const IDeviceOfflineCallback&) const {
    return false;
}

// StartAcquisition registers a temporary that is gone after the statement, so a copy made here is
// what can live on with the stream.
IEventCallback* CGcManager::CNewBufferCallback::Clone() const {
    return new CNewBufferCallback(m_Function, m_User);
}

void CGcManager::CNewBufferCallback::OnNewBuffer(const BUFFER_MODULE_INFO* info) {
    // Counted before the checks, so a rejected buffer leaves a gap: if the second of three is
    // invalid, the viewer sees 1 and 3.
    const int64_t frameNumber = ++g_FrameCounter;
    if (!m_Function) {
        return;
    }
    // The record has no way to mark a missing size, format or address, so a buffer lacking one of
    // them is logged and dropped rather than passed on with made-up values.
    if (!info || !info->WidthValid || !info->HeightValid || !info->PixelFormatValid || !info->BaseValid) {
        Log(__LINE__, "CGcManager::CNewBufferCallback::OnNewBuffer", "Invalid BUFFER_INFO");
        return;
    }
    WN_FRAME_DATA frame;
    frame.ImageSize = info->BufferSize;
    frame.Width = info->Width;
    frame.Height = info->Height;
    frame.PixelFormat = static_cast<uint32_t>(info->PixelFormat);
    // A producer that does not report completeness has its frames treated as complete.
    frame.IsIncomplete = info->IsIncompleteValid && info->IsIncomplete;
    frame.Buffer = static_cast<uint8_t*>(info->Base);
    frame.UserPointer = m_User;
    frame.FrameNumber = frameNumber;
    m_Function(&frame);
}
