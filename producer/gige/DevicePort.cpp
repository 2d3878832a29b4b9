/*
 * Carries register access to the camera over its control channel and watches whether that channel
 * still holds. With write access, the constructor takes control and starts a timer that reads the
 * control register back; a foreign value, a refused read or a time-out turns the port offline for
 * good, which signals the offline event and wakes stream waits. Ordinary accesses pass an offline
 * check, share m_channelLock and run inside __Guarded. A few addresses are computed here instead
 * of passed through. Lazily built data is guarded by m_lazyLock, which is taken before
 * m_channelLock.
 */
#include "DevicePort.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Description/URLParser.h"
#include "Device.h"
#include "Errors/TLException.h"
#include "Errors/TLIError.h"
#include "GVCPCtrlPort.h"
#include "GVTLInfo.h"
#include "Heartbeat/DeviceEventOffline.h"
#include "Heartbeat/TimerThread.h"
#include "InstanceFactory.h"
#include "LUT/BezierCurve.h"
#include "LutInfo.h"
#include "Module/Helper.h"
#include "Module/PortInfo.h"
#include "RegisterMap/Feature.h"
#include "gvfilter/GvFilter.h"
#include "os/OSAPI.h"
#include "os/Trace.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t {
    REG_USER_DEFINED_NAME = 0x00E8,
    REG_FIRST_URL = 0x0200,
    REG_SECOND_URL = 0x0400,
    REG_PERSISTENT_IP = 0x064C,
    REG_STREAM_CHANNELS = 0x0904,
    REG_HEARTBEAT_TIMEOUT = 0x0938,
    REG_FIRST_SCPS = 0x0D04,
    // Channel 511's packet size register, at 0x0D04 + 0x7FC0 = 0x8CC4.
    REG_LAST_SCPS = 0x0D04 + 511 * 0x40,
    REG_CHANNEL_STRIDE = 0x40,
    REG_LUT_INFO_B00C = 0xB00C,
    REG_LUT_INFO_B010 = 0xB010,
    REG_LUT_LENGTH = 0xB02C,
    REG_LUT = 0xD040,
    REG_COLOR_CORRECT_PARAM = 0xD440,
};

constexpr size_t kURLRegisterSize = 512;
constexpr size_t kURLListLimit = 1024;
constexpr size_t kCameraLutEntries = 512;
constexpr uint32_t kDebuggerHeartbeatTimeoutMs = 300000;

// A status the camera answered; its size tells how far the access got.
bool IsGvcpDeviceStatus(int32_t code) { return code >= 0x8002 && code <= 0xFFFE; }

// Called under HasWriteAccess, so a read-only flag does not reach the 2 that stands for plain
// control.
uint32_t CCPValueOf(uint32_t accessFlags) { return accessFlags == DEVICE_ACCESS_EXCLUSIVE ? 1 : 2; }

// memcpy allows for a caller's buffer that is not aligned for a 32-bit load.
uint32_t ReadBE32(const void* bytes) {
    uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof(value));
    return ntohl(value);
}

// The leading decimal number of TOV_HEARTBEAT_TIMEOUT when it is above 0, else 0.
uint32_t HeartbeatTimeoutFromEnvironment(IOSAPI& os) {
    // One byte fewer than the buffer is offered, so the last zero stays and strtoll finds a
    // terminator.
    char text[260] = {};
    if (os.GetEnvironmentVariable("TOV_HEARTBEAT_TIMEOUT", text, sizeof(text) - 1) == 0) return 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (value <= 0) return 0;
    // Values too large for the 32-bit register are clamped to UINT32_MAX instead of wrapping to a
    // short time-out.
    return static_cast<uint32_t>(std::min<long long>(value, UINT32_MAX));
}

// Checking ends at the first zero byte, so padding after the text does not matter. An empty text
// passes, and so do spaces (0x20).
bool IsAllVisibleASCII(const void* pBuffer, const size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const auto* text = static_cast<const uint8_t*>(pBuffer);
    for (size_t i = 0; i < *piSize && text[i] != 0; ++i)
        if (text[i] < 0x20 || text[i] > 0x7E) return false;
    return true;
}

// Takes exactly four bytes in network order. C0 A8 01 0A has first octet 192 and passes; 0, 127
// and anything from 224 up, the multicast and reserved ranges, are refused.
void CheckValidIP(const void* pBuffer, const size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize != 4)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const uint32_t firstOctet = ReadBE32(pBuffer) >> 24;
    if (firstOctet == 0 || firstOctet >= 224)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "The first field of IP adresses should be between 1~223.");
    if (firstOctet == 127)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER,
                           "IP adresses Starting With 127 are not valid,Please specify some other valid value "
                           "between 1~223.");
}

// Decides between one register list and separate accesses. An empty stack would also count as all
// registers, but CheckStack has refused it by then.
bool IsAllRegistInStack(const PORT_REGISTER_STACK_ENTRY* pEntries, size_t count) {
    return std::all_of(pEntries, pEntries + count,
                       [](const PORT_REGISTER_STACK_ENTRY& entry) { return entry.Size == sizeof(uint32_t); });
}

void CheckStack(const PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    if (pEntries == nullptr || piNumEntries == nullptr || *piNumEntries == 0) {
        if (piNumEntries != nullptr) *piNumEntries = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    }
}

}  // namespace

CDevicePort::CDevicePort(CDevice* device, uint32_t hostAddress, uint32_t deviceAddress, uint32_t accessFlags)
    : m_device(device), m_hostAddress(hostAddress), m_accessFlags(accessFlags) {
    // Refused before anything is acquired, so there is nothing to release on this path.
    if (accessFlags != DEVICE_ACCESS_READONLY && !HasWriteAccess())
        THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Access Device Flag %ld is not implemented", accessFlags);
    m_channel = CInstanceFactory::CreateCtrlPort(hostAddress, deviceAddress);
    // The destructor does not run when a constructor throws, so both handlers release the raw
    // pointers themselves.
    try {
        m_feature = new CFeature(m_channel);
        m_offlineEvent = new CDeviceEventOffline();
        if (HasWriteAccess()) {
            m_channel->SetPrivilege(CCPValueOf(accessFlags));
            // Recorded once the camera has granted control and before the timer starts, because
            // __CheckCCP compares each reading with it. Zero means that no control is held.
            m_heldCCP = CCPValueOf(accessFlags);
            // Sets m_heartbeatPeriod, which __CreateHbThread passes to the timer, so it has to
            // come first.
            __InitHeartbeatTimeout();
            __CreateHbThread();
        }
    } catch (const CTLException&) {
        __ReleaseResource();
        throw;
    } catch (...) {
        __ReleaseResource();
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect Error!");
    }
    // Can stand outside the try block because it catches every failure itself.
    __InitURLCount();
}

CDevicePort::~CDevicePort() {
    // The timer goes first: a tick that read the control register after control was given up would
    // take the change for a loss.
    __DestroyHbThread();
    // Once offline, control is already lost or the camera does not answer, so no release is sent.
    if (m_heldCCP != 0 && !m_offline) {
        try {
            m_channel->SetPrivilege(0);
        } catch (...) {
            // The camera takes control back at its heartbeat expiry.
        }
    }
    __ReleaseResource();
}

// Takes things down against their dependencies: the timer uses the event and the feature object,
// and the feature object uses the channel. __DestroyHbThread may already have run; its null check
// makes the second call do nothing.
void CDevicePort::__ReleaseResource() {
    __DestroyHbThread();
    delete m_offlineEvent;
    m_offlineEvent = nullptr;
    delete m_feature;
    m_feature = nullptr;
    CInstanceFactory::DestroyCtrlPort(m_channel);
    m_channel = nullptr;
}

// The time-out comes from the environment variable if set, else from the long debugger value when
// a debugger is attached, else from the camera, which is then read and not written.
void CDevicePort::__InitHeartbeatTimeout() {
    const std::shared_ptr<IOSAPI> os(CreateGigEOSAPI(), DestroyGigEOSAPI);
    uint32_t timeoutMs = HeartbeatTimeoutFromEnvironment(*os);
    if (timeoutMs == 0 && os->IsDebuggerPresent()) timeoutMs = kDebuggerHeartbeatTimeoutMs;
    const uint64_t address = REG_HEARTBEAT_TIMEOUT;
    size_t count = 1;
    if (timeoutMs != 0) {
        const uint32_t value = htonl(timeoutMs);
        m_channel->WriteRegList(&address, &value, &count);
    } else {
        uint32_t value = 0;
        m_channel->ReadRegList(&address, &value, &count);
        timeoutMs = ntohl(value);
    }
    // Ticking at a third of the time-out leaves room for a late or failed read: 3000 ms gives a
    // tick every 1000 ms.
    m_heartbeatPeriod = timeoutMs / 3;
}

void CDevicePort::__CreateHbThread() {
    // Stored in the member before Start, so that if Start fails the constructor's cleanup finds
    // and deletes it.
    m_heartbeat = new CTimerThread();
    if (!m_heartbeat->Start(static_cast<int32_t>(m_heartbeatPeriod), &CDevicePort::__HbTimerProc, this))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "SetTimer Failed");
}

void CDevicePort::__DestroyHbThread() {
    if (m_heartbeat == nullptr) return;
    m_heartbeat->Stop();
    delete m_heartbeat;
    m_heartbeat = nullptr;
}

void CDevicePort::__HbTimerProc(void* port) { static_cast<CDevicePort*>(port)->__CheckCCP(); }

// Runs on the timer's thread. The read serves two ends: traffic from the controlling host keeps
// the camera's heartbeat alive, and the answer shows who holds control. Once the port is offline,
// __CommonReadData throws before reaching the camera and the tick ends quietly.
void CDevicePort::__CheckCCP() {
    try {
        uint32_t value = 0;
        size_t size = sizeof(value);
        __CommonReadData(REG_CCP, &value, &size);
        // Another controller, or a camera that restarted and forgot this port.
        if (ntohl(value) != m_heldCCP) __SetOffline();
    } catch (const CTLException& error) {
        // Another host took exclusive control: it refuses our reads from now on, and the stream
        // is no longer ours. A time-out already made the port offline; anything else is tried
        // again next tick.
        if (error.code() == GC_ERR_ACCESS_DENIED) __SetOffline();
    } catch (...) {
    }
}

// Frame waits end too: a camera that streams on after the loss delivers nothing that would wake them.
void CDevicePort::__SetOffline() {
    // The exchange lets exactly one caller through, so the event is signalled once even when a
    // tick and an access find the loss together. The flag is set before the waits are woken, so a
    // woken wait that asks IsOffline gets true.
    if (m_offline.exchange(true)) return;
    m_offlineEvent->Notify();
    // This thread may hold m_channelLock from inside __Guarded; WakeStreamWaits takes just the
    // device's stream-list lock.
    if (m_device) m_device->WakeStreamWaits();
}

void CDevicePort::__InitURLCount() {
    try {
        // An empty or unreadable second URL leaves a count of one, so the count is at least 1.
        m_urlCount = __GetURLByIndex(1).empty() ? 1 : 2;
    } catch (...) {
        m_urlCount = 1;
    }
}

template <typename Access>
void CDevicePort::__Guarded(const char* function, size_t* piSize, Access&& access) {
    try {
        access();
    } catch (const CTLException& error) {
        // A time-out means that the camera stopped answering, so it ends the connection for every
        // later access, not for this call alone.
        if (error.code() == GC_ERR_TIMEOUT) __SetOffline();
        // After a camera status the size still tells the progress made, so it is kept. For other
        // errors, such as GenTL's negative codes, nothing is reported as transferred.
        if (!IsGvcpDeviceStatus(error.code())) *piSize = 0;
        throw;
    } catch (...) {
        *piSize = 0;
        throw CTLException(std::string("GenICam::Client::CDevicePort::") + function, __LINE__, GC_ERR_ERROR,
                           "Unexpert Error.");
    }
}

void CDevicePort::__CommonReadData(uint64_t address, void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // Checked before locking, so an offline port fails at once without waiting for the channel.
    if (m_offline) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE, "Device offline.");
    }
    // Shared, so accesses do not exclude each other here; they exclude just the setters of
    // time-out and retry count.
    std::shared_lock<std::shared_mutex> channel(m_channelLock);
    __Guarded("__CommonReadData", piSize, [&] { m_feature->ReadData(address, pBuffer, piSize); });
}

void CDevicePort::__CommonWriteData(uint64_t address, const void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    if (m_offline) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE, "Device offline.");
    }
    std::shared_lock<std::shared_mutex> channel(m_channelLock);
    __Guarded("__CommonWriteData", piSize, [&] { m_feature->WriteData(address, pBuffer, piSize); });
}

// The special cases match on the exact start address. A read that begins anywhere else goes to the
// camera unchanged.
void CDevicePort::ReadData(uint64_t address, void* pBuffer, size_t* piSize) {
    switch (address) {
        case REG_LUT_LENGTH: return __ReadLUTLength(pBuffer, piSize);
        case REG_LUT: return __ReadLUT(pBuffer, piSize);
        case REG_COLOR_CORRECT_PARAM: return __GetColorCorrectParam(pBuffer, piSize);
        default: return __CommonReadData(address, pBuffer, piSize);
    }
}

void CDevicePort::__RefuseWriteWhenReadOnly(size_t* piDone) const {
    if (HasWriteAccess()) return;
    *piDone = 0;
    THROW_TL_EXCEPTION(GC_ERR_ACCESS_DENIED, "Can not write data to remote device because it is read only");
}

void CDevicePort::WriteData(uint64_t address, const void* pBuffer, size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid point piSize.");
    // Comes before the content checks, so a read-only port answers "access denied" whatever the
    // data.
    __RefuseWriteWhenReadOnly(piSize);
    switch (address) {
        case REG_USER_DEFINED_NAME:
            if (!IsAllVisibleASCII(pBuffer, piSize)) {
                *piSize = 0;
                THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "the string of User Define Name should be all ASCII.");
            }
            break;
        case REG_PERSISTENT_IP: CheckValidIP(pBuffer, piSize); break;
        // Returns directly: the table is converted and sent by __WriteLUT, and no follow-up
        // applies to it.
        case REG_LUT: return __WriteLUT(pBuffer, piSize);
        default: break;
    }
    __CommonWriteData(address, pBuffer, piSize);
    // Reached when the write did not throw. Both follow-ups concern 4-byte registers, so other
    // sizes skip them.
    if (*piSize == sizeof(uint32_t)) __ProcAfterWriteReg(address, pBuffer, piSize);
}

void CDevicePort::WarnWhenLargerThanAdapter(uint32_t packetSize) const {
    const uint32_t mtu = ZvGvFilter::AdapterMtuOf(m_hostAddress);
    // An MTU of 0 gives nothing to compare with. A packet as large as the MTU passes: with 1500, a
    // size of 1500 is silent and 1501 warns.
    if (mtu == 0 || packetSize <= mtu) return;
    char message[160];
    std::snprintf(message, sizeof(message),
                  "The packet size %u is larger than the MTU %u of the host adapter: such packets arrive only as "
                  "IP fragments, or never.",
                  packetSize, mtu);
    const CTLException warning(ZV_FUNCTION_NAME, __LINE__, GC_ERR_INVALID_VALUE, message);
    // The warning is left as the last error without being thrown, so the caller's read or write
    // still succeeds.
    CTLIError::GetInstance().Set(warning.code(), warning.what());
    VxTRACE(__FILE__, __LINE__, "%s", message);
}

void CDevicePort::__ProcAfterWriteReg(uint64_t address, const void* pBuffer, const size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize > sizeof(uint32_t))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect Error");
    uint8_t bytes[4] = {};
    // Right-aligns a shorter value as a big-endian number: two bytes would land in bytes[2] and
    // bytes[3].
    std::memcpy(bytes + sizeof(bytes) - *piSize, pBuffer, *piSize);
    // The remainder test picks out the packet size registers: 0x0D44 is channel 1's, while 0x0D18
    // leaves 0x14 and is skipped. The mask keeps the 16-bit size and drops the upper half.
    if (address >= REG_FIRST_SCPS && address <= REG_LAST_SCPS && (address - REG_FIRST_SCPS) % REG_CHANNEL_STRIDE == 0)
        return WarnWhenLargerThanAdapter(ReadBE32(bytes) & 0xFFFF);
    if (address != REG_HEARTBEAT_TIMEOUT || m_heartbeat == nullptr) return;
    // A client that changes the camera's time-out changes the tick with it: writing 6000 gives
    // 2000 ms. Without this, a shorter time-out could run out between two ticks.
    m_heartbeatPeriod = ReadBE32(bytes) / 3;
    if (!m_heartbeat->Start(static_cast<int32_t>(m_heartbeatPeriod), &CDevicePort::__HbTimerProc, this))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "SetTimer Failed");
}

// On the one-by-one path the count grows after each success, so a failure at the third entry
// leaves 2 and the error reaches the caller.
void CDevicePort::ReadDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    CheckStack(pEntries, piNumEntries);
    if (IsAllRegistInStack(pEntries, *piNumEntries)) return __ReadRegisterStacked(pEntries, piNumEntries);
    const size_t count = *piNumEntries;
    *piNumEntries = 0;
    for (size_t i = 0; i < count; ++i) {
        ReadData(pEntries[i].Address, pEntries[i].pBuffer, &pEntries[i].Size);
        ++*piNumEntries;
    }
}

void CDevicePort::WriteDataStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    CheckStack(pEntries, piNumEntries);
    __RefuseWriteWhenReadOnly(piNumEntries);
    if (IsAllRegistInStack(pEntries, *piNumEntries)) return __WriteRegisterStacked(pEntries, piNumEntries);
    const size_t count = *piNumEntries;
    *piNumEntries = 0;
    for (size_t i = 0; i < count; ++i) {
        // Goes through WriteData, so each entry gets the same checks and follow-up as a single
        // write.
        WriteData(pEntries[i].Address, pEntries[i].pBuffer, &pEntries[i].Size);
        ++*piNumEntries;
    }
}

void CDevicePort::__ReadRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    if (m_offline) {
        *piNumEntries = 0;
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE, "Device offline.");
    }
    {
        std::shared_lock<std::shared_mutex> channel(m_channelLock);
        __Guarded("__ReadRegisterStacked", piNumEntries,
                  [&] { m_feature->ReadRegisterStacked(pEntries, piNumEntries); });
    }
    // The camera's raw answer for this address is replaced by the computed length, as in ReadData.
    // It happens after the lock's scope has closed, because __ReadLUTLength may lock m_channelLock
    // again and a shared_mutex must not be locked twice by one thread.
    for (size_t i = 0; i < *piNumEntries; ++i)
        if (pEntries[i].Address == REG_LUT_LENGTH) __ReadLUTLength(pEntries[i].pBuffer, &pEntries[i].Size);
}

void CDevicePort::__WriteRegisterStacked(PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries) {
    if (m_offline) {
        *piNumEntries = 0;
        THROW_TL_EXCEPTION(GC_ERR_DEVICE_OFFLINE, "Device offline.");
    }
    {
        std::shared_lock<std::shared_mutex> channel(m_channelLock);
        __Guarded("__WriteRegisterStacked", piNumEntries,
                  [&] { m_feature->WriteRegisterStacked(pEntries, piNumEntries); });
    }
    // Runs when the stacked write returned without throwing, over the entries it reports as done.
    for (size_t i = 0; i < *piNumEntries; ++i)
        if (pEntries[i].Size == sizeof(uint32_t))
            __ProcAfterWriteReg(pEntries[i].Address, pEntries[i].pBuffer, &pEntries[i].Size);
}

// Reads the two describing registers on first use and keeps the result, so the returned reference
// stays valid while the port lives. If a read throws, nothing is stored and the next call tries
// again.
const CLutInfo& CDevicePort::__GetLutInfo() {
    std::lock_guard<std::mutex> guard(m_lazyLock);
    if (!m_lutInfo) {
        uint32_t rawB010 = 0;
        uint32_t rawB00C = 0;
        size_t size = sizeof(uint32_t);
        __CommonReadData(REG_LUT_INFO_B010, &rawB010, &size);
        // The first read may have changed the size, so it is set again.
        size = sizeof(uint32_t);
        __CommonReadData(REG_LUT_INFO_B00C, &rawB00C, &size);
        m_lutInfo.reset(new CLutInfo(ntohl(rawB010), ntohl(rawB00C)));
    }
    return *m_lutInfo;
}

void CDevicePort::__ReadLUTLength(void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // Answered in network order like a camera register. A buffer under four bytes receives the
    // leading, high-order bytes.
    const uint32_t length = htonl(__GetLutInfo().GetByteLength());
    *piSize = std::min(*piSize, sizeof(length));
    std::memcpy(pBuffer, &length, *piSize);
}

void CDevicePort::__ReadLUT(void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const CLutInfo& info = __GetLutInfo();
    // The caller must have room for the whole expanded table; part of it is not delivered.
    if (*piSize < info.GetByteLength()) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    uint8_t camera[kCameraLutEntries] = {};
    size_t size = sizeof(camera);
    __CommonReadData(REG_LUT, camera, &size);
    // The camera's 8-bit table of 512 entries, scaled on both axes to the 12-bit table.
    std::vector<LUT_POINT> points(kCameraLutEntries);
    // Index times 8 and value times 16: the last entry, 511, with value 255 becomes the point
    // (4088, 4080).
    for (size_t i = 0; i < kCameraLutEntries; ++i)
        points[i] = LUT_POINT{static_cast<int32_t>(i * 8), static_cast<int32_t>(camera[i]) * 16};
    std::vector<int32_t> table(info.GetEntries(), 0);
    CBezierCurve curve;
    if (curve.CreateCurveLut(points.data(), static_cast<int32_t>(points.size()), static_cast<int32_t>(info.GetBits()),
                             table.data()) != LUT_SUCCESS)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "Unexpect Error.");
    // The 32-bit entries are copied in the host's byte order, unlike the length register, which is
    // big-endian.
    std::memcpy(pBuffer, table.data(), info.GetByteLength());
    *piSize = info.GetByteLength();
}

// The reverse of __ReadLUT: takes the full 32-bit table, resamples it to 512 entries and sends one
// byte for each. The size reported back is that of the caller's table, not the 512 bytes sent.
void CDevicePort::__WriteLUT(const void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    const CLutInfo& info = __GetLutInfo();
    if (*piSize < info.GetByteLength()) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::vector<int32_t> table(info.GetEntries(), 0);
    std::memcpy(table.data(), pBuffer, info.GetByteLength());
    std::vector<int32_t> resampled(kCameraLutEntries, 0);
    CBezierCurve::ResampleLut(table.data(), static_cast<int32_t>(info.GetBits()),
                              static_cast<int32_t>(kCameraLutEntries), resampled.data());
    uint8_t camera[kCameraLutEntries] = {};
    // Just the low byte is kept, so the resampled values must already lie within 0 to 255.
    for (size_t i = 0; i < kCameraLutEntries; ++i) camera[i] = static_cast<uint8_t>(resampled[i] & 0xFF);
    size_t size = sizeof(camera);
    __CommonWriteData(REG_LUT, camera, &size);
    *piSize = info.GetByteLength();
}

// What the caller receives is not the coefficients but the handle of a parameter block built from
// them. The block is made on the first read and its handle is returned again afterwards, without
// asking the camera.
void CDevicePort::__GetColorCorrectParam(void* pBuffer, size_t* piSize) {
    if (pBuffer == nullptr || piSize == nullptr || *piSize == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    HGLOBAL handle = nullptr;
    {
        // One lock over read and build: two first readers must not build two blocks.
        std::lock_guard<std::mutex> guard(m_lazyLock);
        handle = m_colorManager.GetHandle();
        if (handle == nullptr) {
            uint32_t words[COLOR_CORRECT_COEFFICIENTS] = {};
            size_t size = sizeof(words);
            __CommonReadData(REG_COLOR_CORRECT_PARAM, words, &size);
            COLOR_CORRECT_MATRIX matrix{};
            // The coefficients arrive in network order and are signed, hence the cast after the
            // swap.
            for (size_t i = 0; i < matrix.size(); ++i) matrix[i] = static_cast<int32_t>(ntohl(words[i]));
            handle = m_colorManager.GenerateColorCorrectParam(matrix);
        }
    }
    uint64_t value = reinterpret_cast<uintptr_t>(handle);
    uint8_t bigEndian[sizeof(value)];
    // Fills from the last byte backwards, giving a big-endian value: a handle of 0x1234 ends in
    // the bytes 12 34.
    for (size_t i = sizeof(value); i-- > 0; value >>= 8) bigEndian[i] = static_cast<uint8_t>(value & 0xFF);
    std::memcpy(pBuffer, bigEndian, std::min(*piSize, sizeof(bigEndian)));
}

std::string CDevicePort::__GetURLByIndex(uint32_t index) {
    if (index > 1) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "URL Index %d is out of range", index);
    std::vector<char> text(kURLRegisterSize, '\0');
    size_t size = text.size();
    __CommonReadData(index == 0 ? REG_FIRST_URL : REG_SECOND_URL, text.data(), &size);
    // Guarantees an end for the string even when the camera fills all 512 bytes; the text is then
    // cut to 511 characters.
    text.back() = '\0';
    return text.data();
}

// Builds a list in which each URL ends in a zero and one more zero closes it: "A", 0, "B", 0, 0.
void CDevicePort::GetURL(char* pURL, size_t* piSize) {
    std::string list = __GetURLByIndex(0);
    list.push_back('\0');
    if (m_urlCount == 2) {
        list += __GetURLByIndex(1);
        list.push_back('\0');
    }
    // Two URLs of 511 characters make 1024 bytes with their zeros and are refused; at most 1023
    // pass, leaving room for the closing zero.
    if (list.size() >= kURLListLimit) THROW_TL_EXCEPTION(GC_ERR_ERROR, "the length of URL string is too long.");
    list.push_back('\0');
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    Helper::SetReturnParam(pURL, piSize, &type, INFO_DATATYPE_STRING, list.data(), list.size());
}

void CDevicePort::GetNumPortURLs(uint32_t* piNumURLs) {
    if (piNumURLs == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    *piNumURLs = m_urlCount;
}

void CDevicePort::GetPortURLInfo(uint32_t iURLIndex, URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                                 size_t* piSize) {
    if (piSize == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    // The subtraction cannot wrap, because __InitURLCount sets the count to 1 or 2.
    if (iURLIndex > m_urlCount - 1) {
        *piSize = 0;
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "URL Index %ld is out of range", iURLIndex);
    }
    switch (iInfoCmd) {
        case URL_INFO_URL: return Helper::SetReturnParam(pBuffer, piSize, piType, __GetURLByIndex(iURLIndex));
        case URL_INFO_SCHEMA_VER_MAJOR:
        case URL_INFO_SCHEMA_VER_MINOR: return Helper::SetReturnParam(pBuffer, piSize, piType, int32_t{1});
        case URL_INFO_FILE_VER_MAJOR:
        case URL_INFO_FILE_VER_MINOR:
        case URL_INFO_FILE_VER_SUBMINOR: {
            // The URL is parsed for version queries alone; the other commands do without the
            // parser.
            const CURLParser& parser = __GetURLParser(iURLIndex);
            const int32_t version = iInfoCmd == URL_INFO_FILE_VER_MAJOR   ? parser.GetMajorVersion()
                                    : iInfoCmd == URL_INFO_FILE_VER_MINOR ? parser.GetMinorVersion()
                                                                          : parser.GetSubMinorVersion();
            return Helper::SetReturnParam(pBuffer, piSize, piType, version);
        }
        default: THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "INFO ID %ld is not implemented", iInfoCmd);
    }
}

// Keeps one parser for each URL, built on first use. The index must already have been checked
// against the URL count, as GetPortURLInfo does.
const CURLParser& CDevicePort::__GetURLParser(uint32_t index) {
    std::lock_guard<std::mutex> guard(m_lazyLock);
    std::unique_ptr<CURLParser>& parser = m_urlParsers[index];
    if (!parser) {
        const std::string url = __GetURLByIndex(index);
        parser.reset(new CURLParser(url.c_str(), url.size()));
    }
    return *parser;
}

void CDevicePort::GetPortInfo(PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize) {
    PORT_INFO info{m_device->GetDeviceInfo()->GetID(), GetTLVendorName(), "the model of TLDevciePort Module",
                   GetTLType(), "Device", GetTLVersion(), "Device"};
    // Bit 0 of the device mode clear means little-endian, set means big-endian.
    info.littleEndian = (m_device->GetDeviceMode() & 1) == 0;
    info.writable = HasWriteAccess();
    ReplyModulePortInfo(info, ZV_FUNCTION_NAME, "INFO ID %ld is not implemented", iInfoCmd, piType, pBuffer, piSize);
}

void CDevicePort::Register(EVENT_TYPE iEventID, EVENT_HANDLE* phEvent) {
    if (phEvent == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "phEvent is Invalid Parameter.");
    if (iEventID != EVENT_DEVICE_OFFLINE) THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
    // Enabled before the handle is handed out, so the caller never receives one for an event that
    // is still off.
    m_offlineEvent->EnableEvent();
    *phEvent = m_offlineEvent->ToHandle();
}

void CDevicePort::Unregister(EVENT_TYPE iEventID) {
    if (iEventID != EVENT_DEVICE_OFFLINE) THROW_TL_EXCEPTION(GC_ERR_NOT_IMPLEMENTED, "Event ID %d not implemented", iEventID);
    m_offlineEvent->DisableEvent();
}

// Goes straight to the channel, outside __Guarded: a failure is thrown to the caller, CDevice's
// constructor, without turning the port offline.
uint32_t CDevicePort::GetNumStreamChannels() {
    const uint64_t address = REG_STREAM_CHANNELS;
    uint32_t value = 0;
    size_t count = 1;
    std::shared_lock<std::shared_mutex> channel(m_channelLock);
    m_channel->ReadRegList(&address, &value, &count);
    return ntohl(value);
}

uint32_t CDevicePort::GetCommandRetryCount() const {
    uint32_t count = 0;
    std::shared_lock<std::shared_mutex> channel(m_channelLock);
    m_channel->GetRetryCount(&count);
    return count;
}

// Alone on the channel: a transaction in flight (the heartbeat's included) reads these settings.
void CDevicePort::SetCommandRetryCount(uint32_t count) {
    // Waits until the accesses holding the lock in shared mode are done, so this call can take as
    // long as a running transaction with its retries.
    std::unique_lock<std::shared_mutex> channel(m_channelLock);
    m_channel->SetRetryCount(count);
}

uint32_t CDevicePort::GetCommandTimeout() const {
    uint32_t timeoutMs = 0;
    std::shared_lock<std::shared_mutex> channel(m_channelLock);
    m_channel->GetTimeout(&timeoutMs);
    return timeoutMs;
}

void CDevicePort::SetCommandTimeout(uint32_t timeoutMs) {
    // Exclusive for the same reason as in SetCommandRetryCount; the new time-out applies from the
    // next transaction on.
    std::unique_lock<std::shared_mutex> channel(m_channelLock);
    m_channel->SetTimeout(timeoutMs);
}

}  // namespace Client
}  // namespace GenICam
