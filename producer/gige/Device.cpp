/*
 * Represents one opened camera: it owns the control port, mirrors the discovery record in its own
 * registers and hands out data streams. The constructor opens the port first, because the stream
 * count and the command settings in the registers come from it. Afterwards, writes to hooked
 * registers reach the port through a callback, and a changed record from a device-list update is
 * swapped in and copied to the registers that can change. Open streams sit in a list that they
 * leave through ReleaseDS. Where both stream-list locks are needed, m_deviceLock is taken before
 * m_streamsLock.
 */
#include "Device.h"

#include "DataStream/GigEDataStream.h"
#include "Descriptions.h"
#include "DevicePort.h"
#include "Event/DeviceEventChannel.h"
#include "Errors/TLException.h"
#include "GVTLInfo.h"
#include "Interface.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"

namespace GenICam {
namespace Client {

namespace {

// These offsets have to match kDeviceRegisters in Descriptions.cpp, which declares the registers
// they address.
enum : uint64_t {
    REG_DEVICE_ID = 0x000,
    REG_SERIAL_NUMBER = 0x100,
    REG_USER_ID = 0x110,
    REG_VENDOR_NAME = 0x120,
    REG_MODEL_NAME = 0x140,
    REG_VERSION = 0x160,
    REG_DEVICE_TYPE = 0x180,
    REG_DISPLAY_NAME = 0x184,
    REG_ACCESS_STATUS = 0x284,
    REG_CHUNK_FORMAT = 0x288,
    REG_EVENT_FORMAT = 0x28C,
    REG_IP_ADDRESS = 0x290,
    REG_SUBNET_MASK = 0x294,
    REG_MAC_ADDRESS = 0x298,
    REG_GATEWAY = 0x2A0,
    REG_ENDIANESS = 0x2E0,
    REG_COMMAND_TIMEOUT = 0x2E4,
    REG_COMMAND_RETRY_COUNT = 0x2E8,
    REG_STREAM_SELECTOR = 0x328,
    REG_STREAM_COUNT = 0x32C,
    REG_STREAM_ID = 0x330,
};

// Prefix plus decimal index makes a stream ID, such as "DataStream0". Enumeration, opening and the
// stream selector all build IDs from it, so they agree on the spelling.
constexpr char kStreamPrefix[] = "DataStream";

// What other openers are left: read-write after read-only, read-only after control, none after exclusive.
int32_t AccessStatusOf(uint32_t accessFlags) {
    // Read-only takes the default branch. Unsupported flags do not get this far, since the port's
    // constructor has already thrown on them.
    switch (accessFlags) {
        case DEVICE_ACCESS_CONTROL: return DEVICE_ACCESS_STATUS_READONLY;
        case DEVICE_ACCESS_EXCLUSIVE: return DEVICE_ACCESS_STATUS_NOACCESS;
        default: return DEVICE_ACCESS_STATUS_READWRITE;
    }
}

}  // namespace

CDevice::CDevice(CTL* system, CInterface* parent, const std::shared_ptr<CDeviceInfo>& record, uint32_t accessFlags)
    : CLocalModule(XML_DEVICE), m_system(system), m_parent(parent), m_record(record), m_accessFlags(accessFlags) {
    // The port may start a heartbeat thread that calls back into WakeStreamWaits. Creating it in
    // the body means that the stream list and its lock, members declared after m_port, are already
    // constructed.
    m_port.reset(new CDevicePort(this, parent->GetDefaultIP(), record->GetIP(), accessFlags));
    m_events.reset(new CDeviceEventChannel(*m_port, parent->GetDefaultIP(), record->GetIP()));
    // Set once the port is open, so a failed open leaves the shared record's status as it was.
    record->SetAccessStatus(AccessStatusOf(accessFlags));
    // Read from the camera once; every later index check and enumeration uses this cached count.
    m_streamCount = m_port->GetNumStreamChannels();
    AddDeclaredRegisters(_RegisterMap(), *FindLocalDescription(XML_DEVICE), __RegCB_WriteAccessParam, this);
    __FillRegisters();
    _FinishRegisters();
}

CDevice::~CDevice() {
    // Each stream leaves the list itself (ReleaseDS), so every one is deleted exactly once.
    for (;;) {
        CDataStream* stream = nullptr;
        {
            // The lock covers just the look at the front entry and is released before the delete.
            // ReleaseDS takes it again to erase that entry, which is what brings the loop to its
            // end.
            std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
            if (m_streams.empty()) break;
            stream = m_streams.front();
        }
        delete stream;
    }
    // Off the interface's list first, so that a device-list update never reaches a half-destroyed one.
    try {
        // An exception leaving a destructor would end the program, and the steps below still have
        // to run.
        m_parent->RemoveDevice(GetDeviceInfo()->GetID());
    } catch (...) {
    }
    // The port gives up control as it closes, so the record turns back to read-write after that
    // and not before.
    m_port.reset();
    GetDeviceInfo()->SetAccessStatus(DEVICE_ACCESS_STATUS_READWRITE);
}

// Writes the values that stay fixed while the device is open, then leaves the changeable ones to
// __RefreshRecordRegisters, which SetDeviceInfo uses again later.
void CDevice::__FillRegisters() {
    const std::shared_ptr<CDeviceInfo> record = GetDeviceInfo();
    CRegisterMap& map = _RegisterMap();
    SetTextRegister(map, REG_DEVICE_ID, 64, record->GetID());
    SetTextRegister(map, REG_SERIAL_NUMBER, 16, record->GetSerialNumber());
    SetTextRegister(map, REG_VENDOR_NAME, 32, record->GetVendorName());
    SetTextRegister(map, REG_MODEL_NAME, 32, record->GetModelName());
    SetTextRegister(map, REG_VERSION, 32, record->GetVersion());
    map.SetRegValue(REG_DEVICE_TYPE, 0);
    SetTextRegister(map, REG_DISPLAY_NAME, 128, record->GetDisplayName());
    map.SetRegValue(REG_CHUNK_FORMAT, 1);
    map.SetRegValue(REG_EVENT_FORMAT, 1);
    map.SetRegValue64(REG_MAC_ADDRESS, record->GetMACValue(), true);
    map.SetRegValue(REG_ENDIANESS, 1);
    map.SetRegValue(REG_COMMAND_TIMEOUT, m_port->GetCommandTimeout());
    map.SetRegValue(REG_COMMAND_RETRY_COUNT, m_port->GetCommandRetryCount());
    map.SetRegValue(REG_STREAM_COUNT, m_streamCount);
    // Stream 0 is shown until a write to the selector replaces the text.
    SetTextRegister(map, REG_STREAM_ID, 64, std::string(kStreamPrefix) + "0");
    __RefreshRecordRegisters();
}

// Takes the record once, so that all five registers come from the same one even if another thread
// swaps it meanwhile. The access status is a copy: a later SetAccessStatus on the record does not
// change the register until the next refresh.
void CDevice::__RefreshRecordRegisters() {
    const std::shared_ptr<CDeviceInfo> record = GetDeviceInfo();
    CRegisterMap& map = _RegisterMap();
    SetTextRegister(map, REG_USER_ID, 16, record->GetUserDefinedName());
    map.SetRegValue(REG_ACCESS_STATUS, static_cast<uint32_t>(record->GetAccessStatus()));
    map.SetRegValue(REG_IP_ADDRESS, record->GetIP());
    map.SetRegValue(REG_SUBNET_MASK, record->GetSubnetMask());
    map.SetRegValue(REG_GATEWAY, record->GetGateway());
}

// The context is the device passed to AddDeclaredRegisters. Time-out and retry writes go on to the
// port and wait there for running camera accesses to finish.
void CDevice::__RegCB_WriteAccessParam(uint64_t address, uint32_t* pValue, void* context) {
    CDevice* self = static_cast<CDevice*>(context);
    switch (address) {
        case REG_COMMAND_TIMEOUT: return self->m_port->SetCommandTimeout(*pValue);
        case REG_COMMAND_RETRY_COUNT: return self->m_port->SetCommandRetryCount(*pValue);
        case REG_STREAM_SELECTOR:
            // Selecting 2 makes the ID register read "DataStream2".
            return SetTextRegister(self->_RegisterMap(), REG_STREAM_ID, 64,
                                   FormatString("%s%u", kStreamPrefix, *pValue));
        default: return;
    }
}

// Returns a shared pointer copied under the lock, so the caller's record stays alive when
// SetDeviceInfo replaces the member.
std::shared_ptr<CDeviceInfo> CDevice::GetDeviceInfo() {
    std::lock_guard<std::mutex> recordLock(m_recordLock);
    return m_record;
}

void CDevice::SetDeviceInfo(const std::shared_ptr<CDeviceInfo>& record) {
    if (!record) THROW_TL_EXCEPTION(GC_ERR_ERROR, "UnExpected Error !");
    // Held until the registers have been rewritten, so register writes cannot mix with the
    // refresh. It is taken before m_recordLock; keep that order.
    const auto writeLock = _RegisterMap().LockWrites();
    {
        std::lock_guard<std::mutex> recordLock(m_recordLock);
        // Equality covers just the fields compared in CDeviceInfo::operator==. When those match,
        // the old record is kept and the registers stay untouched.
        if (*m_record == *record) return;
        m_record = record;
    }
    // Runs after m_recordLock is released: it calls GetDeviceInfo, which locks that non-recursive
    // mutex again.
    __RefreshRecordRegisters();
}

bool CDevice::IsSameID(const std::string& id) { return GetDeviceInfo()->IsSameID(id); }

uint32_t CDevice::GetDeviceMode() { return GetDeviceInfo()->GetDeviceMode(); }

void CDevice::GetPort(PORT_HANDLE* phRemoteDevice) {
    if (phRemoteDevice == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pPort Invalid Paramete");
    *phRemoteDevice = m_port->ToHandle();
}

void CDevice::GetNumDataStreams(uint32_t* piNumDataStreams) {
    if (piNumDataStreams == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pui32NumChannel Invalid Paramete");
    *piNumDataStreams = m_streamCount;
}

void CDevice::GetDataStreamID(uint32_t iIndex, char* sDataStreamID, size_t* piSize) {
    if (iIndex >= m_streamCount) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Stream Index %d", iIndex);
    // The ID of an open stream is refused with an error instead of being returned.
    if (__IsDataStreamOpened(FormatString("%s%d", kStreamPrefix, iIndex)))
        THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "DateStream already open");
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    Helper::SetReturnParam(sDataStreamID, piSize, &type, FormatString("%s%d", kStreamPrefix, iIndex));
}

void CDevice::OpenDataStream(const char* sDataStreamID, DS_HANDLE* phDataStream) {
    if (sDataStreamID == nullptr || phDataStream == nullptr)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pID or  hDS Invalid Paramete");
    // m_streamCount doubles as the "not found" mark. Comparing whole generated IDs, not parsing
    // the number, means that "DataStream01" does not match stream 1.
    uint32_t index = m_streamCount;
    for (uint32_t i = 0; i < m_streamCount; ++i)
        if (FormatString("%s%u", kStreamPrefix, i) == sDataStreamID) index = i;
    if (index == m_streamCount) THROW_TL_EXCEPTION(GC_ERR_INVALID_ID, "pID is invalid");
    // Held over both the check and the insertion, so two callers cannot open the same stream.
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    if (__IsDataStreamOpened(sDataStreamID)) THROW_TL_EXCEPTION(GC_ERR_RESOURCE_IN_USE, "DateStream already open");
    // The stream's index is the number in its ID: channel n's registers and open record.
    std::unique_ptr<CDataStream> stream(new CDataStream(m_system, m_parent, this, sDataStreamID, index));
    {
        // WakeStreamWaits reads the list under this lock alone, so every change to the list needs
        // it as well as m_deviceLock.
        std::lock_guard<std::mutex> streams(m_streamsLock);
        m_streams.push_back(stream.get());
    }
    *phDataStream = stream.release()->ToHandle();
}

// OpenDataStream calls this with m_deviceLock already held, which works because the mutex is
// recursive.
bool CDevice::__IsDataStreamOpened(const std::string& id) {
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    for (CDataStream* stream : m_streams)
        if (stream->IsSameID(id)) return true;
    return false;
}

// By identity, not by list position: streams close in any order.
void CDevice::ReleaseDS(CDataStream* stream) {
    std::lock_guard<std::recursive_mutex> guard(m_deviceLock);
    std::lock_guard<std::mutex> streams(m_streamsLock);
    for (auto it = m_streams.begin(); it != m_streams.end(); ++it)
        if (*it == stream) {
            // Removes the entry without deleting the stream, since the call comes from a stream
            // that is already being destroyed.
            m_streams.erase(it);
            return;
        }
    THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid Stream Channel Index");
}

// A stream being destroyed is still listed until its last step, so its waits are woken safely.
void CDevice::WakeStreamWaits() {
    std::lock_guard<std::mutex> streams(m_streamsLock);
    for (CDataStream* stream : m_streams) stream->WakeWaitsWhenOffline();
}

namespace {
constexpr uint64_t kSCP0 = 0x0D00, kSCPS0 = 0x0D04, kSCDA0 = 0x0D18, kChannelStride = 0x40;
}  // namespace

// Channel 2, for example, is read at 0x0D04 + 2 * 0x40 = 0x0D84.
uint32_t CDevice::GetPacketSize(uint32_t channel) {
    uint8_t bytes[4] = {};
    size_t size = sizeof(bytes);
    m_port->ReadData(kSCPS0 + kChannelStride * channel, bytes, &size);
    // The register arrives big-endian with the size in its low 16 bits: bytes 40 00 05 DC give
    // 0x05DC = 1500, and the upper half is dropped.
    const uint32_t packetSize = uint32_t(bytes[2]) << 8 | bytes[3];
    m_port->WarnWhenLargerThanAdapter(packetSize);
    return packetSize;
}

// Sends the value in network byte order whatever the host's: 0xC0A80102 goes out as C0 A8 01 02.
void CDevice::__WriteCameraWord(uint64_t address, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    size_t size = sizeof(bytes);
    m_port->WriteData(address, bytes, &size);
}

// Without write access this returns quietly, leaving the channel as the controlling host has set
// it up.
void CDevice::SetStreamDestination(uint32_t hostAddress, uint16_t hostPort, uint32_t channel) {
    if (!m_port->HasWriteAccess()) return;
    // The address goes first, so it is in place when the non-zero port number opens the channel.
    __WriteCameraWord(kSCDA0 + kChannelStride * channel, hostAddress);
    __WriteCameraWord(kSCP0 + kChannelStride * channel, hostPort);
}

void CDevice::ClearStreamDestination(uint32_t channel) {
    if (!m_port->HasWriteAccess()) return;
    // The reverse of opening: port 0 closes the channel before its address is cleared.
    __WriteCameraWord(kSCP0 + kChannelStride * channel, 0);
    __WriteCameraWord(kSCDA0 + kChannelStride * channel, 0);
}

bool CDevice::IsOffline() const { return m_port->IsOffline(); }

void CDevice::GetInfo(DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    GetDeviceInfo()->GetInfo(iInfoCmd, piType, pBuffer, piSize);
}

void CDevice::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "ui32NumURLs Invalid Parameter.");
    *piNumURLs = 1;
}

// Describes this module's own register port. The camera's port answers through
// CDevicePort::GetPortInfo with different names.
void CDevice::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    const std::shared_ptr<CDeviceInfo> record = GetDeviceInfo();
    const PORT_INFO info{record->GetID(), record->GetVendorName(), record->GetModelName(), GetTLType(),
                         "TLDevice",      GetTLVersion(),          "DevicePort"};
    ReplyModulePortInfo(info, ZV_FUNCTION_NAME, "INFO ID %ld is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

// Events registered here belong to the event channel; the offline event is registered on the port
// instead.
void CDevice::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) { m_events->Register(iEventID, phEvent); }

void CDevice::Unregister(EVENT_TYPE iEventID) { m_events->Unregister(iEventID); }

}  // namespace Client
}  // namespace GenICam
