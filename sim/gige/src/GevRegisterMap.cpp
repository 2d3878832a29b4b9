/*
 * Sorts each access by address range into bootstrap registers, description text, the model's
 * feature block or flash, and hands feature accesses to the model. Bootstrap registers are kept as
 * big-endian bytes in one array, so a read is a plain copy, while a write goes word by word
 * through rules for the register concerned. Those rules are written for stream channel 0, and
 * other channels are mapped onto it for checking only. One non-recursive lock guards the arrays
 * and the write log: public accessors take it, the private word and text helpers do not, so code
 * holding it must use the helpers.
 */
#include "GevRegisterMap.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "GvcpWire.h"

namespace ZvSim {

namespace {

using namespace Gvcp;

constexpr uint32_t VERSION_1_2 = 0x00010002;
// Big-endian registers, transmitter class; the bit of value 1 stays clear: the model's
// feature block is little-endian and hosts read the port's byte order from this bit.
constexpr uint32_t DEVICE_MODE_VALUE = 0x80000000;
constexpr uint32_t CAPABILITIES = 0xD000001F;  // user name, serial, link speed; resend, events, WRITEMEM
constexpr uint32_t GVCP_CONFIGURATION = 0x0954;
constexpr uint32_t SCPS_PACKET_SIZE_MASK = 0xFFFF;
constexpr uint32_t MIN_PACKET_SIZE = 64;
constexpr uint32_t TIMESTAMP_LATCH = 0x2;
constexpr uint32_t STREAM_CHANNEL_FIRST = 0x0D00;  // registers past the last channel's are not implemented
constexpr uint32_t USER_NAME_SIZE = 16;

// CCP is not here: who may write it is the control port's decision (SetWord).
constexpr uint32_t WRITABLE[] = {
    GevReg::IP_CONFIG_CURRENT, GevReg::PERSISTENT_IP, GevReg::PERSISTENT_MASK, GevReg::PERSISTENT_GATEWAY,
    GevReg::HEARTBEAT_TIMEOUT, GevReg::TIMESTAMP_CONTROL, GVCP_CONFIGURATION,
    GevReg::MCP, GevReg::MCDA, GevReg::MCTT, GevReg::MCRC,
    GevReg::SCP0, GevReg::SCPS0, GevReg::SCPD0, GevReg::SCDA0,
    GevReg::UPGRADE_CONTROL_ALTERNATE, GevReg::UPGRADE_CONTROL, GevReg::UPGRADE_ERASE, GevReg::UPGRADE_MODE,
};

bool InRange(uint32_t address, uint32_t start, uint32_t size) { return address >= start && address < start + size; }

// Expects an address already mapped by __AsChannelZero, since the list names only channel 0's
// stream registers.
bool IsWritableWord(uint32_t address) {
    return std::find(std::begin(WRITABLE), std::end(WRITABLE), address) != std::end(WRITABLE) ||
           InRange(address, GevReg::LUT, GevReg::LUT_SIZE) ||
           InRange(address, GevReg::COLOR_MATRIX, GevReg::COLOR_MATRIX_SIZE);
}

// The name is missing from WRITABLE because Write handles these words itself and passes them on to
// the model.
bool InUserName(uint32_t address) {
    return address >= GevReg::USER_DEFINED_NAME && address < GevReg::USER_DEFINED_NAME + USER_NAME_SIZE;
}

}  // namespace

// Fills in the state a host finds at first contact, with the given network as both current and
// persistent configuration. The helpers run without the lock here, as no other thread can hold the
// object yet. Flash starts as 0xFF, the value of erased cells.
CGevRegisterMap::CGevRegisterMap(CSimCamera& camera, const uint8_t mac[6], const GEV_NETWORK& network,
                                 uint32_t streamChannels)
    : m_camera(camera), m_streamChannels(std::clamp<uint32_t>(streamChannels, 1, GevReg::MAX_STREAM_CHANNELS)),
      m_description(GigEDescriptionXml()), m_bootstrap(GevReg::BOOTSTRAP_END, 0),
      m_flash(GevReg::FLASH_SIZE, 0xFF) {
    const CAMERA_IDENTITY& id = camera.Identity();
    __PutWord(GevReg::VERSION, VERSION_1_2);
    __PutWord(GevReg::DEVICE_MODE, DEVICE_MODE_VALUE);
    // 00:11:22:33:44:55 is split into 0x0011 here and 0x22334455 in the low register.
    __PutWord(GevReg::MAC_HIGH, uint32_t(mac[0]) << 8 | mac[1]);
    __PutWord(GevReg::MAC_LOW, Get32(mac + 2));
    // The options offer DHCP too, but the current setting below starts without it.
    __PutWord(GevReg::IP_CONFIG_OPTIONS, GEV_IP_PERSISTENT | GEV_IP_DHCP | GEV_IP_LLA);
    __PutWord(GevReg::IP_CONFIG_CURRENT, GEV_IP_PERSISTENT | GEV_IP_LLA);
    __PutText(GevReg::MANUFACTURER_NAME, 32, id.VendorName);
    __PutText(GevReg::MODEL_NAME, 32, id.ModelName);
    __PutText(GevReg::DEVICE_VERSION, 32, id.DeviceVersion);
    __PutText(GevReg::MANUFACTURER_INFO, 48, id.ManufacturerInfo);
    __PutText(GevReg::SERIAL_NUMBER, 16, id.SerialNumber);
    __PutText(GevReg::FIRST_URL, 512, DescriptionUrl());
    __PutWord(GevReg::NUMBER_OF_INTERFACES, 1);
    __PutWord(GevReg::LINK_SPEED, 1000);
    __PutWord(GevReg::MESSAGE_CHANNELS, 1);
    __PutWord(GevReg::STREAM_CHANNELS, m_streamChannels);
    __PutWord(GevReg::GVCP_CAPABILITY, CAPABILITIES);
    __PutWord(GevReg::HEARTBEAT_TIMEOUT, 3000);
    // One tick per nanosecond; it must agree with TimestampNs, whose value the latch command
    // stores unscaled.
    __PutWord(GevReg::TIMESTAMP_FREQUENCY_LOW, 1000000000);
    __PutWord(GevReg::MCTT, 300);
    __PutWord(GevReg::MCRC, 2);
    for (uint32_t channel = 0; channel < m_streamChannels; ++channel)
        __PutWord(ChannelRegister(GevReg::SCPS0, channel), 1500 | GevReg::SCPS_DO_NOT_FRAGMENT);
    __PutWord(GevReg::LUT_INFO_B00C, 12);
    __PutWord(GevReg::LUT_INFO_B010, GevReg::LUT_SIZE);
    // Each value fills two bytes: offsets 0 and 1 hold 0, 2 and 3 hold 1, 510 and 511 hold 255.
    // The cast would start again from 0 at offset 512.
    for (uint32_t i = 0; i < GevReg::LUT_SIZE; ++i) m_bootstrap[GevReg::LUT + i] = uint8_t(i / 2);
    // The matrix is three words to a row, so the diagonal is every fourth word: byte offsets 0, 16
    // and 32. 1024 stands for 1.0.
    for (uint32_t i = 0; i < 3; ++i) __PutWord(GevReg::COLOR_MATRIX + 16 * i, 1024);  // identity, 10 fraction bits
    SetNetwork(network);
    StoreIpConfiguration(GEV_IP_PERSISTENT | GEV_IP_LLA, network);
}

// Gives file name, start address and length, the numbers in hex without 0x: 4096 bytes read as
// "1000". A host fetches exactly that range, so the length has to come from the same text that
// Read serves.
std::string CGevRegisterMap::DescriptionUrl() {
    char url[128];
    std::snprintf(url, sizeof(url), "Local:%s;%X;%zX", GigEDescriptionFileName(), GevReg::DESCRIPTION,
                  GigEDescriptionXml().size());
    return url;
}

// The whole range must lie in one block; one that crosses a border is None. The sum is 64 bits
// wide, so 8 bytes at 0xFFFFFFFC end at 0x100000004 instead of wrapping to 4 and passing as
// bootstrap.
CGevRegisterMap::EBlock CGevRegisterMap::__Find(uint32_t address, uint32_t size) const {
    const uint64_t end = uint64_t(address) + size;
    if (end <= GevReg::BOOTSTRAP_END) return EBlock::Bootstrap;
    if (address >= GevReg::DESCRIPTION && end <= GevReg::DESCRIPTION + m_description.size())
        return EBlock::Description;
    if (address >= CSimCamera::FEATURE_BASE && end <= CSimCamera::FEATURE_BASE + m_camera.FeatureSize())
        return EBlock::Feature;
    if (address >= GevReg::FLASH && end <= uint64_t(GevReg::FLASH) + GevReg::FLASH_SIZE) return EBlock::Flash;
    return EBlock::None;
}

uint16_t CGevRegisterMap::Read(uint32_t address, uint8_t* data, uint32_t size) {
    const EBlock block = __Find(address, size);
    // The model applies its own fault table to feature accesses, so checking here as well would
    // consult it twice.
    if (block == EBlock::Feature) return uint16_t(m_camera.ReadRegisters(address, data, size));
    // Comes before the test for None, so a fault can also be set on an address that nothing
    // implements.
    const int fault = m_camera.CheckFault(address, size, false);
    if (fault != ACCESS_SUCCESS) return uint16_t(fault);
    if (block == EBlock::Description) {
        // Needs no lock, as the description is const after construction.
        std::memcpy(data, m_description.data() + (address - GevReg::DESCRIPTION), size);
        return STATUS_SUCCESS;
    }
    if (block == EBlock::None) return STATUS_INVALID_ADDRESS;
    std::lock_guard<std::mutex> guard(m_lock);
    if (block == EBlock::Flash) {
        std::memcpy(data, m_flash.data() + (address - GevReg::FLASH), size);
        return STATUS_SUCCESS;
    }
    // The model may have changed the name since the last access, so the copy in the array is
    // renewed before it is read.
    __RefreshUserName();
    std::memcpy(data, m_bootstrap.data() + address, size);
    return STATUS_SUCCESS;
}

uint16_t CGevRegisterMap::Write(uint32_t address, const uint8_t* data, uint32_t size, uint32_t* done) {
    // Cleared first, so every early return below reports no bytes handled.
    if (done) *done = 0;
    const EBlock block = __Find(address, size);
    if (block == EBlock::Feature) {
        const uint16_t status = uint16_t(m_camera.WriteRegisters(address, data, size));
        // The model returns only a status, so a failed feature write counts as 0 bytes even if it
        // failed partway.
        if (done && status == STATUS_SUCCESS) *done = size;
        return status;
    }
    // An injected fault takes precedence over the write-protect, address and alignment answers
    // below.
    const int fault = m_camera.CheckFault(address, size, true);
    if (fault != ACCESS_SUCCESS) return uint16_t(fault);
    if (block == EBlock::Description) return STATUS_WRITE_PROTECT;
    if (block == EBlock::None) return STATUS_INVALID_ADDRESS;
    if (address % 4 || size % 4) return STATUS_BAD_ALIGNMENT;
    std::lock_guard<std::mutex> guard(m_lock);
    // Flash is stored as one block without rules per word. The control words are bootstrap
    // registers, so a host opens flash with an ordinary register write first.
    if (block == EBlock::Flash) {
        // Flash takes writes only while the upgrade control word is 1.
        if (__GetWord(GevReg::UPGRADE_CONTROL) != 1 && __GetWord(GevReg::UPGRADE_CONTROL_ALTERNATE) != 1)
            return STATUS_ACCESS_DENIED;
        std::memcpy(m_flash.data() + (address - GevReg::FLASH), data, size);
        // Only the first word of the block is logged as its value. A zero-length write passes the
        // alignment test, so data is read only when a word is there.
        m_writeLog.push_back({address, size, size >= 4 ? Get32(data) : 0});
        if (done) *done = size;
        return STATUS_SUCCESS;
    }
    // A block write may span registers with different rules. If the second of three words is
    // refused, the first stays stored, *done is 4 and the third is not tried.
    for (uint32_t offset = 0; offset < size; offset += 4) {
        const uint32_t word = address + offset;
        uint16_t status = STATUS_SUCCESS;
        if (InUserName(word)) {
            // One word covers 4 of the name's 16 bytes, so the other 12 must first come from the
            // model's current name. The merged name then goes back to the model; strnlen is needed
            // because a 16-character name has no terminating zero. The lock is held during these
            // calls, so the model must not call back into this map.
            __RefreshUserName();
            std::memcpy(m_bootstrap.data() + word, data + offset, 4);
            const char* name = reinterpret_cast<const char*>(m_bootstrap.data() + GevReg::USER_DEFINED_NAME);
            m_camera.SetUserDefinedName(std::string(name, strnlen(name, USER_NAME_SIZE)));
        } else {
            status = __WriteBootstrapWord(word, Get32(data + offset));
        }
        if (status != STATUS_SUCCESS) return status;
        if (done) *done = offset + 4;
    }
    // One entry per call, not per word, and only when all words were accepted: a write refused
    // midway returns earlier and is not logged.
    m_writeLog.push_back({address, size, Get32(data)});
    return STATUS_SUCCESS;
}

// With a stride of 0x40, 0x0D44 belongs to channel 1 and becomes 0x0D04 if the camera has two
// channels; with one channel it stays 0x0D44 and matches no rule. Higher registers outside the
// channels also come back unchanged and are checked under their own address.
uint32_t CGevRegisterMap::__AsChannelZero(uint32_t address) const {
    if (address < STREAM_CHANNEL_FIRST) return address;
    const uint32_t channel = (address - STREAM_CHANNEL_FIRST) / GevReg::STREAM_CHANNEL_STRIDE;
    return channel < m_streamChannels ? address - channel * GevReg::STREAM_CHANNEL_STRIDE : address;
}

// Applies the rules of one register and stores the word. The caller holds the lock.
uint16_t CGevRegisterMap::__WriteBootstrapWord(uint32_t address, uint32_t value) {
    const uint32_t definedEnd = ChannelRegister(STREAM_CHANNEL_FIRST, m_streamChannels);
    const uint32_t channelZero = __AsChannelZero(address);
    // Below the end of the last channel's registers a refused word counts as existing but
    // read-only, beyond it as not implemented. With a stride of 0x40 and two channels that border
    // is 0x0D80.
    if (!IsWritableWord(channelZero)) return address < definedEnd ? STATUS_WRITE_PROTECT : STATUS_INVALID_ADDRESS;
    switch (channelZero) {
    case GevReg::IP_CONFIG_CURRENT:
        if (value & ~uint32_t(GEV_IP_PERSISTENT | GEV_IP_DHCP | GEV_IP_LLA)) return STATUS_INVALID_PARAMETER;
        break;
    case GevReg::HEARTBEAT_TIMEOUT:
        if (value == 0) return STATUS_INVALID_PARAMETER;
        break;
    case GevReg::TIMESTAMP_CONTROL:
        // Both halves are taken from one reading, so a host can fetch them in separate reads
        // without a carry between them. 5,000,000,000 ns is stored as high 1 and low 705032704.
        if (value & TIMESTAMP_LATCH) {
            const uint64_t now = m_camera.TimestampNs();
            __PutWord(GevReg::TIMESTAMP_VALUE_HIGH, uint32_t(now >> 32));
            __PutWord(GevReg::TIMESTAMP_VALUE_LOW, uint32_t(now));
        }
        return STATUS_SUCCESS;  // a command, nothing to keep
    // Only the 16 port bits are kept, as Stream and Messages return no more; writing 0 closes the
    // channel.
    case GevReg::MCP:
    case GevReg::SCP0:
        value &= 0xFFFF;
        break;
    case GevReg::SCPS0: {
        // A size of 63 is refused and the old value stays; 1500 is stored together with the
        // do-not-fragment bit if set, and the remaining upper bits are dropped.
        const uint32_t size = value & SCPS_PACKET_SIZE_MASK;
        if (size < MIN_PACKET_SIZE) return STATUS_INVALID_PARAMETER;
        value = size | (value & GevReg::SCPS_DO_NOT_FRAGMENT);  // the test-packet bit is not kept
        break;
    }
    default:
        break;
    }
    // Stores at the real address, not at channelZero; otherwise a write for channel 1 would
    // overwrite channel 0.
    __PutWord(address, value);
    return STATUS_SUCCESS;
}

// Returns a copy made under the lock, so the caller can walk it while hosts go on writing.
std::vector<REGISTER_WRITE> CGevRegisterMap::WriteLog() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_writeLog;
}

void CGevRegisterMap::ClearWriteLog() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_writeLog.clear();
}

// The offset counts from the start of flash, not from address 0. A range past the end gives an
// empty vector, not a shortened one.
std::vector<uint8_t> CGevRegisterMap::Flash(uint32_t offset, uint32_t size) const {
    std::lock_guard<std::mutex> guard(m_lock);
    if (uint64_t(offset) + size > m_flash.size()) return {};
    return std::vector<uint8_t>(m_flash.begin() + offset, m_flash.begin() + offset + size);
}

// The payload is simply the start of the bootstrap array, so discovery and register reads cannot
// disagree.
void CGevRegisterMap::DiscoveryPayload(uint8_t* payload) {
    std::lock_guard<std::mutex> guard(m_lock);
    __RefreshUserName();
    std::memcpy(payload, m_bootstrap.data(), DISCOVERY_PAYLOAD);
}

// All three words are read under one lock, so a change by another thread is seen whole or not at
// all.
GEV_NETWORK CGevRegisterMap::Network() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return {__GetWord(GevReg::CURRENT_IP), __GetWord(GevReg::CURRENT_MASK), __GetWord(GevReg::CURRENT_GATEWAY)};
}

void CGevRegisterMap::SetNetwork(const GEV_NETWORK& network) {
    std::lock_guard<std::mutex> guard(m_lock);
    __PutWord(GevReg::CURRENT_IP, network.Address);
    __PutWord(GevReg::CURRENT_MASK, network.Mask);
    __PutWord(GevReg::CURRENT_GATEWAY, network.Gateway);
}

GEV_NETWORK CGevRegisterMap::Persistent() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return {__GetWord(GevReg::PERSISTENT_IP), __GetWord(GevReg::PERSISTENT_MASK),
            __GetWord(GevReg::PERSISTENT_GATEWAY)};
}

uint32_t CGevRegisterMap::IpConfigCurrent() const { return Word(GevReg::IP_CONFIG_CURRENT); }

void CGevRegisterMap::StoreIpConfiguration(uint32_t mode, const GEV_NETWORK& persistent) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Unknown bits are dropped silently here, whereas a host writing this register directly gets
    // an error for them.
    __PutWord(GevReg::IP_CONFIG_CURRENT, mode & (GEV_IP_PERSISTENT | GEV_IP_DHCP | GEV_IP_LLA));
    __PutWord(GevReg::PERSISTENT_IP, persistent.Address);
    __PutWord(GevReg::PERSISTENT_MASK, persistent.Mask);
    __PutWord(GevReg::PERSISTENT_GATEWAY, persistent.Gateway);
}

uint32_t CGevRegisterMap::Word(uint32_t address) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return __GetWord(address);
}

// Stores without the checks of Write and without a log entry. The word must lie inside the
// bootstrap array, as the helpers do not test bounds.
void CGevRegisterMap::SetWord(uint32_t address, uint32_t value) {
    std::lock_guard<std::mutex> guard(m_lock);
    __PutWord(address, value);
}

GEV_CHANNEL CGevRegisterMap::Stream(uint32_t channel) const {
    // A channel the camera does not have reads as closed; its address would otherwise pick up some
    // other register's bytes.
    if (channel >= m_streamChannels) return {};
    std::lock_guard<std::mutex> guard(m_lock);
    return {__GetWord(ChannelRegister(GevReg::SCDA0, channel)), uint16_t(__GetWord(ChannelRegister(GevReg::SCP0, channel)))};
}

GEV_CHANNEL CGevRegisterMap::Messages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return {__GetWord(GevReg::MCDA), uint16_t(__GetWord(GevReg::MCP))};
}

// Done under one lock, so nobody sees control released while a port is still open. Destination
// addresses stay as they were, since port 0 is enough to mark a channel closed.
void CGevRegisterMap::CloseChannels() {
    std::lock_guard<std::mutex> guard(m_lock);
    __PutWord(GevReg::CCP, 0);
    for (uint32_t channel = 0; channel < m_streamChannels; ++channel) __PutWord(ChannelRegister(GevReg::SCP0, channel), 0);
    __PutWord(GevReg::MCP, 0);
}

void CGevRegisterMap::__PutWord(uint32_t address, uint32_t value) { Put32(m_bootstrap.data() + address, value); }

uint32_t CGevRegisterMap::__GetWord(uint32_t address) const { return Get32(m_bootstrap.data() + address); }

void CGevRegisterMap::__PutText(uint32_t address, uint32_t size, const std::string& text) {
    // Clearing the whole field first keeps the tail of a longer old text from showing behind a
    // shorter new one. Text is cut at the field size, and one that fills it has no terminating
    // zero.
    std::fill_n(m_bootstrap.begin() + address, size, 0);
    std::memcpy(m_bootstrap.data() + address, text.data(), std::min<size_t>(text.size(), size));
}

// The user-defined name is one storage with the model's DeviceUserID.
void CGevRegisterMap::__RefreshUserName() {
    // Copies from the model to the array only; the other direction is in Write. Word does not call
    // this, so it may return an older name.
    __PutText(GevReg::USER_DEFINED_NAME, USER_NAME_SIZE, m_camera.UserDefinedName());
}

}  // namespace ZvSim
