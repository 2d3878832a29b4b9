/*
 * Represents one opened camera: it fills the device registers from the discovery record, hands out
 * the port to the camera and opens its data stream. At most one stream is open at a time, and
 * m_stream, guarded by the stream lock, points to it. The stream tells the device of its own end
 * through ReleaseDS, so either side can start the closing. Stream IDs are not stored but built
 * from the index wherever they are needed.
 */
#include "Device.h"

#include "DataStream/DataStream.h"
#include "Descriptions.h"
#include "Description/LocalDescription.h"
#include "DevicePort.h"
#include "Errors/TLException.h"
#include "Interface.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"
#include "TLIdentity.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t { REG_DEVICE_TYPE = 0x180, REG_STREAM_SELECTOR = 0x328, REG_STREAM_COUNT = 0x32C, REG_STREAM_ID = 0x330 };

constexpr uint32_t kDeviceTypeCustom = 1;

// Index 0 gives DataStream0. Opening, listing and the ID register all use this, so the names
// agree.
std::string StreamID(uint32_t index) { return FormatString("%s%d", "DataStream", index); }

}  // namespace

// Takes over the adapter device, which the destructor releases. The texts shown in the registers
// are copied once from the record, at construction.
CDevice::CDevice(CTL* system, CInterface* parent, const std::shared_ptr<CDeviceInfo>& record,
                 VirtualFG::IDevice* adapter, uint32_t accessFlags)
    : CLocalModule(XML_DEVICE),
      m_system(system),
      m_parent(parent),
      m_record(record),
      m_adapter(adapter),
      m_accessFlags(accessFlags) {
    m_port = std::make_shared<CDevicePort>(this, accessFlags);
    CRegisterMap& map = _RegisterMap();
    AddDeclaredRegisters(map, *FindLocalDescription(XML_DEVICE), __StreamSelectorHook, this);
    ShowText(map, 0x000, 64, m_record->GetID());
    ShowText(map, 0x100, 16, m_record->GetSerialNumber());
    ShowText(map, 0x120, 32, m_record->GetVendor());
    ShowText(map, 0x140, 32, m_record->GetModel());
    map.SetRegValue(REG_DEVICE_TYPE, kDeviceTypeCustom);
    ShowText(map, 0x184, 128, m_record->GetDisplayName());
    map.SetRegValue(REG_STREAM_COUNT, m_streamCount);
    // Shows stream 0 until a consumer changes the selector.
    ShowText(map, REG_STREAM_ID, 64, StreamID(0));
    _FinishRegisters();
}

// The port goes before the adapter device it reaches; releasing that closes the camera.
CDevice::~CDevice() {
    // Deleting a null pointer does nothing when no stream is open. GetDataStream has let go of the
    // stream lock before the delete starts, which is needed because the stream's destructor calls
    // ReleaseDS and that takes the same lock. The stream must go while the adapter is still there.
    delete GetDataStream(0);
    m_parent->RemoveDevice(m_record->GetID());
    m_port.reset();
    m_adapter->Release();
}

void CDevice::__StreamSelectorHook(uint64_t address, uint32_t* pValue, void* context) {
    // The hook serves only the selector. Writing 1 there makes the ID register read DataStream1;
    // ShowText runs no hooks, so this does not call itself.
    if (address != REG_STREAM_SELECTOR) return;
    ShowText(static_cast<CDevice*>(context)->_RegisterMap(), REG_STREAM_ID, 64, StreamID(*pValue));
}

void CDevice::GetNumDataStreams(uint32_t* piNumDataStreams) {
    if (piNumDataStreams == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pui32NumChannel Invalid Paramete");
    // Stays 0 if the adapter sets no count.
    int32_t count = 0;
    m_adapter->GetNumStreams(&count);
    // The stored count is also the limit for the IDs that OpenDataStream and GetDataStreamID
    // accept.
    m_streamCount = static_cast<uint32_t>(count);
    *piNumDataStreams = m_streamCount;
}

void CDevice::GetPort(PORT_HANDLE* phRemoteDevice) {
    if (phRemoteDevice == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pPort Invalid Paramete");
    *phRemoteDevice = m_port->ToHandle();
}

void CDevice::OpenDataStream(const char* sDataStreamID, DS_HANDLE* phDataStream) {
    if (sDataStreamID == nullptr || phDataStream == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pID or  hDS Invalid Paramete");
    bool valid = false;
    // The ID is compared with the name built for each index, so a count of 1 accepts DataStream0
    // and nothing else.
    for (uint32_t index = 0; index < m_streamCount && !valid; ++index) valid = StreamID(index) == sDataStreamID;
    if (!valid) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "pID is invalid");
    std::lock_guard<std::mutex> guard(m_streamLock);
    if (m_stream != nullptr) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "DateStream already open");
    // If the constructor throws, m_stream stays null and the open can be tried again. The stream
    // lock is held meanwhile, so the constructor must not call GetDataStream or ReleaseDS.
    m_stream = new CDataStream(this, sDataStreamID, 0);
    *phDataStream = m_stream->ToHandle();
}

CDataStream* CDevice::GetDataStream(uint32_t iIndex) {
    std::lock_guard<std::mutex> guard(m_streamLock);
    return iIndex == 0 ? m_stream : nullptr;
}

// Only forgets the pointer and deletes nothing: the call comes from the stream's destructor, when
// the object is already going.
void CDevice::ReleaseDS(uint32_t iIndex) {
    std::lock_guard<std::mutex> guard(m_streamLock);
    if (iIndex != 0 || m_stream == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Stream Channel Index");
    m_stream = nullptr;
}

// The ID whatever the stream's state: a consumer lists stream IDs also after opening one.
void CDevice::GetDataStreamID(uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
    if (iIndex >= m_streamCount) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Stream Index %d", iIndex);
    // This call has no parameter for the data type, so the type goes into a local that is dropped.
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    Helper::SetReturnParam(sDataStreamID, piSize, &type, StreamID(iIndex));
}

void CDevice::GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    m_record->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CDevice::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "ui32NumURLs Invalid Parameter.");
    *piNumURLs = 1;
}

void CDevice::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    // Describes the port of this module; the camera's own port is the one from GetPort.
    const PORT_INFO info{m_record->GetID(), m_record->GetVendor(), m_record->GetModel(), GetTLType(),
                         "TLDevice",        GetTLVersion(),        "DevicePort"};
    ReplyModulePortInfo(info, ZV_FUNCTION_NAME, "INFO ID %d is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

void CDevice::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    // The null test comes first, so a missing handle is reported as a bad parameter and not as an
    // unsupported event.
    if (phEvent == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "phEvent is Invalid Parameter.");
    THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %ld not implemented", iEventID);
}

void CDevice::Unregister(EVENT_TYPE iEventID) { RefuseEvent(ZV_FUNCTION_NAME, iEventID); }

}  // namespace Client
}  // namespace GenICam
