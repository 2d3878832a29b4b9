/*
 * Opens a camera as a device module, serves it while open and takes it down again. The constructor
 * does the whole open in a fixed order: claim the process flag, take the endpoints, build the
 * port, read the bootstrap values, start the event channel, name the streams and fill the module's
 * own registers. Later calls answer from the device info and the stream names, hand out the port
 * or the remote event, and open data streams, which the device owns. The recursive m_deviceLock
 * guards the exchange of the info and the list of open streams.
 */
#include "Device.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>

#include <unistd.h>

#include "DataStream/DataStream.h"
#include "DevicePort/DevicePort.h"
#include "Errors/TLException.h"
#include "Event/DeviceEventRemote.h"
#include "Interface/Interface.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"
#include "U3V/Control/U3VEventPort.h"
#include "U3V/Control/U3VLimits.h"
#include "U3V/DeviceHelper.h"
#include "USB/ControlEndpoint.h"
#include "USB/USBAPI.h"
#include "os/OSAPI.h"
#include "os/Win32.h"

namespace GenICam {
namespace Client {

namespace {

// Byte addresses in the module's own register map. The text fields must fit the gaps: the serial
// number at 0x080 has 64 bytes before the user-defined name at 0x0C0.
enum : uint64_t {
    REG_DEVICE_ID = 0x000,
    REG_SERIAL_NUMBER = 0x080,
    REG_USER_DEFINED_NAME = 0x0C0,
    REG_VENDOR_NAME = 0x100,
    REG_MODEL_NAME = 0x140,
    REG_DEVICE_VERSION = 0x180,
    REG_DISPLAY_NAME = 0x1C4,
    REG_STREAM_SELECTOR = 0x400,
    REG_STREAM_SELECTOR_MAX = 0x404,
    REG_STREAM_ID = 0x408,
};

// Addresses in the camera, not in this module. The SBRM_ and EIRM_ values are offsets to a base
// read from the camera: with the default base 0x10000, the number of stream channels is read at
// 0x1001C.
enum : uint64_t {
    ABRM_SBRM_ADDRESS = 0x1D8,
    SBRM_U3VCP_CAPABILITY = 0x04,
    SBRM_NUM_STREAM_CHANNELS = 0x1C,
    SBRM_EIRM_ADDRESS = 0x2C,
    EIRM_MAX_EVENT_TRANSFER_LENGTH = 0x04,
    REG_VENDOR_INIT = 0x800004,
};

// Only this exact value of the init register counts as initialised. With another value the device
// still opens, but without event and stream endpoints and with default bootstrap values.
constexpr uint32_t kInitialisedWord = 0xFFFFFFFF;
constexpr size_t kStreamIDSize = 64;
constexpr uint64_t kDefaultSbrmAddress = 0x10000;
constexpr uint64_t kDefaultEirmAddress = 0x21000;
// Bounds on what the camera reports; a value outside them takes its default.
constexpr uint32_t kMaxStreamChannels = 32;
// Host controllers that take fewer outstanding stream requests.
constexpr uint16_t kLimitedHostControllerVendor = 0x1B73;
constexpr uint64_t kCapabilityEventInterface = 0x2;

}  // namespace

// When the flag cannot be taken, CreateProcessFlag throws out of this constructor, so the
// destructor below does not run and gives back nothing that was not acquired.
CDevice::CAutoCreateProcessFlag::CAutoCreateProcessFlag(CProcessFlag* flag, const std::string& name,
                                                        ZvOS::FLAG_SCOPE scope)
    : m_flag(flag) {
    m_flag->CreateProcessFlag(name, scope);
}

// Still armed only when the open failed before Dismiss. After a successful open the flag lives on
// in m_processFlag.
CDevice::CAutoCreateProcessFlag::~CAutoCreateProcessFlag() {
    if (_IsArmed()) m_flag->ReleaseProcessFlag();
}

CDevice::CDevice(CTL* parentTL, CInterface* parentIF, const std::shared_ptr<CDeviceInfo>& info, int32_t accessFlags,
                 const std::shared_ptr<USB::CUSBAPI>& usb)
    : CLocalModule(XML_DEVICE),
      m_parentTL(parentTL),
      m_parentIF(parentIF),
      m_info(info),
      m_accessFlags(accessFlags),
      m_usb(usb),
      m_processFlag(std::make_shared<CProcessFlag>()) {
    // Every open takes the flag, whichever name found the device, so that it is opened once.
    const std::string flagName = __ProcessFlagName();
    // Held in this process only: a camera on the bus is kept from other processes by the kernel's
    // claim of its interface, a simulated one lives in its process; a machine-wide name, which
    // anyone who reads the serial (and the process id) could take first, would lock it for them.
    const ZvOS::FLAG_SCOPE flagScope = ZvOS::FLAG_SCOPE_PROCESS;
    // Asked first so that a second open gets GC_ERR_RESOURCE_IN_USE. If another thread takes the
    // flag between this check and the claim, CreateProcessFlag refuses with GC_ERR_ERROR instead.
    if (CProcessFlag::IsProcessFlagCreated(flagName, flagScope))
        THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "The device has been open");
    CAutoCreateProcessFlag flagGuard(m_processFlag.get(), flagName, flagScope);
    if (!m_usb) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");

    const U3V_ENDPOINTS endpoints = __TakeEndpoints();
    // Needs m_inited, which __TakeEndpoints has just set; the bootstrap reads that follow go
    // through this port.
    m_port.reset(CreateDevicePort(this, endpoints, m_inited, m_accessFlags));
    __ReadBootstrap(m_usb->IsSuperSpeed());
    __StartEventChannel(endpoints);
    // A name's position is its channel number: two channels give DataStream0 and DataStream1.
    // OpenDataStream relies on this to turn a name back into an index.
    for (uint32_t channel = 0; channel < m_bootstrap.numStreamChannels; ++channel)
        m_streamIDs.push_back(FormatString("%s%d", "DataStream", channel));
    if (m_inited) __ClearVendorInit();
    m_port->EndOpen();
    __FillRegisters();
    // The last step, because a throw before it must give the flag back, or the camera could not be
    // opened again.
    flagGuard.Dismiss();
}

// A simulated camera belongs to its process, so its flag carries the process id: a forked child,
// which inherits the flags, still has a camera of that serial of its own.
std::string CDevice::__ProcessFlagName() const {
    // For a simulated camera with serial "A1" in process 4711 the name is "A1@4711"; for others it
    // is the serial alone.
    const std::string serial = m_info->GetSerialNumber();
    if (!ZvOS::IsProcessLocalDevice(m_info->GetDevicePath().c_str())) return serial;
    return serial + "@" + std::to_string(getpid());
}

// Streams go first, since their destructors still call into this device and need its list and
// lock. Exceptions are swallowed because one that left a destructor would end the process, and the
// remaining steps would be skipped.
CDevice::~CDevice() {
    __CloseDataStreams();
    try {
        m_parentIF->RemoveDevice(this);
    } catch (...) {
        // Closing goes on.
    }
    if (m_remoteEvent) m_remoteEvent->DisableEvent(false);
    try {
        StopEventChannel();
    } catch (...) {
        // Closing goes on.
    }
}

// The control endpoints are taken and resynchronised before the init register is read, because
// that read runs over the control endpoint. Its result then decides whether event and stream
// endpoints are taken at all; otherwise both stay empty in the returned structure.
U3V_ENDPOINTS CDevice::__TakeEndpoints() {
    U3V_ENDPOINTS endpoints;
    endpoints.device = m_usb;
    CDeviceHelper::GetU3VControlEndPoint(m_usb, endpoints.control, endpoints.controlIn, endpoints.controlOut);
    CDeviceHelper::ResynControlEndPoint(endpoints.control, endpoints.controlIn, endpoints.controlOut);
    m_initRegister = endpoints.control->ReadVendorRequestB0();
    m_inited = m_initRegister == kInitialisedWord;
    if (m_inited) {
        // A camera without an event interface opens without events.
        if (m_usb->HasEventInterface()) {
            CDeviceHelper::GetU3VEventBulkInPoint(m_usb, endpoints.eventIn);
            CDeviceHelper::ResynEventBulkInPoint(endpoints.control, endpoints.eventIn);
        }
        CDeviceHelper::GetU3VStreamBulkInPoint(m_usb, endpoints.streamIn);
        CDeviceHelper::ResynStreamBulkInPoint(endpoints.control, endpoints.streamIn);
    }
    return endpoints;
}

// Sets every default first, then lets each successful read replace its own value, so one
// unreadable register does not spoil the others. A camera that is not initialised is not read and
// keeps one stream channel.
void CDevice::__ReadBootstrap(bool superSpeed) {
    m_bootstrap.sbrmAddress = kDefaultSbrmAddress;
    m_bootstrap.u3vcpCapability = 0;
    m_bootstrap.numStreamChannels = 1;
    m_bootstrap.eirmAddress = kDefaultEirmAddress;
    m_bootstrap.maxEventTransferLength = superSpeed ? 1024 : 512;
    if (!m_inited) return;

    // Reads into a copy, so that a read that fails halfway cannot damage the default. The type of
    // the value sets the length asked for: 8 bytes for the addresses and the capability, 4 for the
    // counts.
    auto tryRead = [this](uint64_t address, auto& value) {
        auto read = value;
        size_t size = sizeof(read);
        try {
            m_port->ReadData(address, &read, &size);
        } catch (const std::exception&) {
            return false;
        }
        value = read;
        return true;
    };
    // Must come first: the next reads are offsets from this address, or from its default when the
    // read fails.
    tryRead(ABRM_SBRM_ADDRESS, m_bootstrap.sbrmAddress);
    tryRead(m_bootstrap.sbrmAddress + SBRM_U3VCP_CAPABILITY, m_bootstrap.u3vcpCapability);
    uint32_t channels = 0;
    // A count of 32 is taken as reported; 33 is dropped and the default of 1 stays.
    if (tryRead(m_bootstrap.sbrmAddress + SBRM_NUM_STREAM_CHANNELS, channels) && channels <= kMaxStreamChannels)
        m_bootstrap.numStreamChannels = channels;
    tryRead(m_bootstrap.sbrmAddress + SBRM_EIRM_ADDRESS, m_bootstrap.eirmAddress);
    uint32_t eventLength = 0;
    if (tryRead(m_bootstrap.eirmAddress + EIRM_MAX_EVENT_TRANSFER_LENGTH, eventLength))
        m_bootstrap.maxEventTransferLength = U3V::BoundedEventTransferLength(eventLength, superSpeed);
}

// A channel whose thread cannot start stays stopped; registration refuses it then.
void CDevice::__StartEventChannel(const U3V_ENDPOINTS& endpoints) {
    // Both the capability bit and an endpoint are needed: a capability of 0x3 passes, 0x1 does
    // not. On return here m_remoteEvent and m_eventPort are both left null, which is why Register
    // may use m_eventPort after testing only m_remoteEvent.
    if ((m_bootstrap.u3vcpCapability & kCapabilityEventInterface) == 0 || !endpoints.eventIn) return;
    m_remoteEvent = std::make_shared<CDeviceEventRemote>(m_bootstrap.maxEventTransferLength);
    m_eventPort = std::make_shared<CU3VEventPort>(m_remoteEvent, m_port, endpoints.control, endpoints.eventIn,
                                                  m_bootstrap.maxEventTransferLength, m_bootstrap.eirmAddress);
    m_eventPort->Start();
}

// Does nothing for a camera without an event channel. The destructor calls it too, even when it
// was called before.
void CDevice::StopEventChannel() {
    if (m_eventPort) m_eventPort->Stop();
}

void CDevice::__ClearVendorInit() {
    const uint32_t zero = 0;
    size_t size = sizeof(zero);
    // Only a CTLException is forgiven; another kind of exception ends the open.
    try {
        m_port->WriteData(REG_VENDOR_INIT, &zero, &size);
    } catch (const CTLException&) {
        // The camera works without it.
    }
}

// The size is in bytes and must be a multiple of 4: 64 bytes make 16 words. The field starts
// zeroed and is written whole, so a shorter text leaves nothing of a longer one behind.
void CDevice::__SetTextRegister(uint64_t address, size_t size, const std::string& text) {
    std::vector<uint32_t> field(size / 4, 0);
    Helper::StringCopytoArr(reinterpret_cast<char*>(field.data()), size, text, size);
    _RegisterMap().SetRegValues(address, field.data(), size);
}

// Hands the write callback over together with this device as its context. Until the selector is
// written, the stream ID register shows the first stream.
void CDevice::__FillRegisters() {
    AddDeclaredRegisters(_RegisterMap(), *FindLocalDescription(XML_DEVICE), __RegCB_WriteAccessParam, this);
    __SetTextRegister(REG_DEVICE_ID, 128, m_info->GetID());
    __SetTextRegister(REG_SERIAL_NUMBER, 64, m_info->GetSerialNumber());
    __SetTextRegister(REG_USER_DEFINED_NAME, 64, m_info->GetUserDefinedName());
    __SetTextRegister(REG_VENDOR_NAME, 64, m_info->GetVendorName());
    __SetTextRegister(REG_MODEL_NAME, 64, m_info->GetModelName());
    __SetTextRegister(REG_DEVICE_VERSION, 64, m_info->GetVersion());
    __SetTextRegister(REG_DISPLAY_NAME, 128, m_info->GetDisplayName());
    _RegisterMap().SetRegValue(REG_STREAM_SELECTOR_MAX, static_cast<uint32_t>(m_streamIDs.size() - 1));
    __SetTextRegister(REG_STREAM_ID, kStreamIDSize, m_streamIDs.empty() ? std::string() : m_streamIDs.front());
    _FinishRegisters();
}

// Ties the stream ID register to the selector. With two streams, writing 1 shows DataStream1,
// while writing 2 throws and leaves the ID register as it was. Writes to other addresses pass
// without action.
void CDevice::__RegCB_WriteAccessParam(uint64_t address, uint32_t* pValue, void* context) {
    if (address != REG_STREAM_SELECTOR) return;
    CDevice* self = static_cast<CDevice*>(context);
    const size_t count = self->m_streamIDs.size();
    if (*pValue >= count)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_INDEX,
                           "The number of DataStreams is %d,the DataStream Selected value to set is out of boundary!",
                           static_cast<int32_t>(count));
    self->__SetTextRegister(REG_STREAM_ID, kStreamIDSize, self->m_streamIDs[*pValue]);
}

bool CDevice::IsSameID(const std::string& id) { return GetDeviceInfo()->IsSameID(id); }

bool CDevice::IsSamePath(const std::string& path) { return GetDeviceInfo()->IsSamePath(path); }

// Returns a shared pointer taken under the lock, so a caller can go on using its info after
// SetDeviceInfo has put another in place.
std::shared_ptr<CDeviceInfo> CDevice::GetDeviceInfo() {
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    return m_info;
}

// Equal info changes nothing. Of the text registers only the user-defined name is rewritten; the
// others keep what they got at opening.
void CDevice::SetDeviceInfo(const std::shared_ptr<CDeviceInfo>& info) {
    if (!info) THROW_TL_EXCEPTION(GC_ERR_ERROR, "UnExpected Error!");
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    if (m_info->IsSameInfo(*info)) return;
    m_info = info;
    __SetTextRegister(REG_USER_DEFINED_NAME, 64, m_info->GetUserDefinedName());
}

void CDevice::GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    GetDeviceInfo()->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CDevice::GetPort(PORT_HANDLE* pPort) {
    if (pPort == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pPort Invalid Parameter");
    *pPort = m_port->ToHandle();
}

void CDevice::GetNumDataStreams(uint32_t* piNumStreams) {
    if (piNumStreams == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pui32NumChannel Invalid Parameter");
    *piNumStreams = static_cast<uint32_t>(m_streamIDs.size());
}

void CDevice::GetDataStreamID(uint32_t iIndex, char* sID, size_t* piSize) {
    if (iIndex >= m_streamIDs.size())
        THROW_TL_EXCEPTION(GC_ERR_INVALID_INDEX, "Invalid Stream Index %d", static_cast<int32_t>(iIndex));
    // An ID is handed out only while its stream is closed.
    if (__IsDataStreamOpen(m_streamIDs[iIndex])) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "DateStream already open");
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    Helper::SetReturnParam(sID, piSize, &type, m_streamIDs[iIndex]);
}

// Passes this method's own name along, so that a refused command is reported under it and not
// under the shared helper.
void CDevice::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    ReplyPortInfo({GetDeviceInfo()->GetID(), "TLDevice", "DevicePort", ZV_FUNCTION_NAME}, iInfoCmd, piType, pBuffer,
                  piSize);
}

void CDevice::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "ui32NumURLs Invalid Parameter.");
    CLocalModule::GetNumPortURLs(piNumURLs);
}

void CDevice::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    if (phEvent == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "phEvent is Invalid Parameter.");
    if (iEventID != EVENT_REMOTE_DEVICE)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %ld not implemented", iEventID);
    if (!m_remoteEvent)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED,
                           "Can not register remote device event, because the device does not support it");
    if (!m_eventPort->IsStarted())
        THROW_TL_EXCEPTION(GC_ERR_ERROR,
                           "Can not register remote device event, because the remote device event thread is not started");
    // Reached only after every check has passed, so a refused call neither enables the event nor
    // touches the caller's handle.
    m_remoteEvent->EnableEvent();
    *phEvent = m_remoteEvent->ToHandle();
}

void CDevice::Unregister(EVENT_TYPE iEventID) {
    if (iEventID != EVENT_REMOTE_DEVICE)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %ld not implemented", iEventID);
    if (!m_remoteEvent)
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED,
                           "Can not unregister remote device event, because the device dees not support it");
    m_remoteEvent->DisableEvent(true);
}

// ---- data streams ----

bool CDevice::__IsDataStreamOpen(const std::string& id) {
    // OpenDataStream calls this with the lock already held, which works because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    for (CDataStream* stream : m_dataStreams)
        if (stream->IsSameID(id)) return true;
    return false;
}

void CDevice::OpenDataStream(const char* sDataStreamID, DS_HANDLE* phDataStream) {
    if (sDataStreamID == nullptr || phDataStream == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pID or  hDS Invalid Parameter");
    const auto found = std::find(m_streamIDs.begin(), m_streamIDs.end(), std::string(sDataStreamID));
    if (found == m_streamIDs.end()) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "pID is invalid");
    const uint32_t index = static_cast<uint32_t>(found - m_streamIDs.begin());
    // Held from the check to the entry in the list, so that two threads cannot both open the same
    // stream.
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    if (__IsDataStreamOpen(*found)) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "DateStream already open");
    auto stream = std::make_unique<CDataStream>(this, m_usb, sDataStreamID, index);
    if (GetDeviceInfo()->GetHostControllerVendorID() == kLimitedHostControllerVendor) stream->LimitTransferNumberUrb();
    // Listed before the unique_ptr lets go, so the stream has an owner if push_back throws. From
    // then on the list owns it.
    m_dataStreams.push_back(stream.get());
    *phDataStream = stream.release()->ToHandle();
}

CDataStream* CDevice::GetDataStream(size_t position) {
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    return position < m_dataStreams.size() ? m_dataStreams[position] : nullptr;
}

void CDevice::ReleaseDS(uint32_t streamIndex) {
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    const auto found = std::find_if(m_dataStreams.begin(), m_dataStreams.end(),
                                    [streamIndex](CDataStream* stream) { return stream->GetStreamIndex() == streamIndex; });
    if (found == m_dataStreams.end()) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Stream Channel Index");
    // Takes the stream off the list without deleting it. Streams opened later move down one
    // position, which changes what GetDataStream returns for them.
    m_dataStreams.erase(found);
}

// Each stream's destructor takes itself off the list.
void CDevice::__CloseDataStreams() {
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    // Takes the front anew each round, because deleting a stream changes the list and would
    // invalidate an iterator.
    while (!m_dataStreams.empty()) {
        CDataStream* stream = m_dataStreams.front();
        try {
            delete stream;
        } catch (...) {
            // Closing goes on.
        }
        // Covers a stream whose destructor did not take it off the list; left there, it would be
        // deleted again in the next round. Only the pointer's value is compared.
        if (!m_dataStreams.empty() && m_dataStreams.front() == stream) m_dataStreams.erase(m_dataStreams.begin());
    }
}

}  // namespace Client
}  // namespace GenICam
