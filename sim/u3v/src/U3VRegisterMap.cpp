/*
 * Answers reads and writes on the simulated device's address space, where registers, the
 * description text and the flash share one 64-bit range. Read and Write first ask __Find which
 * block wholly contains the access. Reads of register blocks then copy out of an image that
 * __Compose builds afresh, while writes go to per-block handlers that accept particular offsets
 * and widths. Feature accesses are forwarded to the camera, and enable or restart writes to the
 * hooks, both with m_lock released. The private helpers take no lock themselves and rely on the
 * caller holding it. Flash becomes reachable once PowerOn has started the upgrade application.
 */
#include "U3VRegisterMap.h"

#include <algorithm>
#include <cstring>

namespace ZvSim {

namespace {

constexpr uint64_t ABRM_SIZE = 0x210;
constexpr uint64_t SBRM_SIZE = 0x44;
constexpr uint64_t SIRM_SIZE = 0x30;
constexpr uint64_t EIRM_SIZE = 0x0C;
// An 8-byte entry count followed by room for one 64-byte entry.
constexpr uint64_t MANIFEST_SIZE = 8 + 64;
constexpr uint64_t VENDOR_SIZE = 0x100;
constexpr uint64_t UPGRADE_BASE = 0xC00000;
constexpr uint64_t UPGRADE_SIZE = 0x10;
constexpr uint64_t FLASH_ERASE_BLOCK = 1024;  // also the page the flash is kept in
constexpr uint32_t STRING_FIELD = 64;
constexpr int32_t COLOR_UNITY = 4096;

// Writes little-endian and drops bits above the width. The caller must have sized the buffer, as
// nothing is checked here.
void Store(std::vector<uint8_t>& bytes, uint64_t offset, uint64_t value, uint32_t width) {
    for (uint32_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies at most 63 bytes and writes no terminator, so the field must already be zeroed for the
// text to end in a null.
void StoreText(std::vector<uint8_t>& bytes, uint64_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.data(), std::min<size_t>(text.size(), STRING_FIELD - 1));
}

// Little-endian counterpart of Store: starting from the highest byte, the bytes 01 02 with width 2
// give 0x02, then 0x0201.
uint64_t Load(const uint8_t* data, uint32_t width) {
    uint64_t value = 0;
    for (uint32_t i = width; i > 0; --i) value = (value << 8) | data[i - 1];
    return value;
}

// Compares by subtraction, because address + length could wrap near the top of the 64-bit range.
// With base 0xC00000 and size 0x10, 4 bytes at 0xC0000C fit exactly and 8 bytes do not. A block of
// size 0 covers nothing.
bool Covers(uint64_t base, uint64_t size, uint64_t address, uint32_t length) {
    return address >= base && address - base < size && length <= size - (address - base);
}

// Calls span(page, offset, count, done) for each piece of the range within one flash page.
template <typename SPAN>
void ForEachFlashPage(uint64_t address, uint64_t size, SPAN span) {
    // For address 0x3F0 and size 0x20 this gives span(0, 0x3F0, 16, 0), then span(0x400, 0, 16,
    // 16). A size of 0 makes no call.
    for (uint64_t done = 0; done < size;) {
        const uint64_t offset = (address + done) % FLASH_ERASE_BLOCK;
        const uint64_t count = std::min(FLASH_ERASE_BLOCK - offset, size - done);
        span(address + done - offset, offset, count, done);
        done += count;
    }
}

}  // namespace

// The description size is taken once here and bounds the description block from then on, so the
// text must not become shorter while the map exists.
CU3VRegisterMap::CU3VRegisterMap(CSimCamera& camera, IU3VRegisterHooks& hooks)
    : m_camera(camera), m_hooks(hooks), m_descriptionSize(camera.DescriptionXml().size()), m_vendor(VENDOR_SIZE, 0) {
    PowerOn(false);
}

// Puts the control registers, stream layout and vendor block back to their starting values. The
// bootstrap values, the flash cells and the erase log are kept, so flash written before a restart
// can still be read after it.
void CU3VRegisterMap::PowerOn(bool upgradeApplication) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_layout = U3V_STREAM_LAYOUT();
    m_siControl = 0;
    m_eiControl = 0;
    m_deviceConfiguration = 0;
    m_u3vcpConfiguration = 0;
    m_accessPrivilege = 0;
    m_upgradeControl = 0;
    m_upgradeApplication = upgradeApplication;
    std::fill(m_vendor.begin(), m_vendor.end(), 0);
    const uint64_t color = U3VReg::VENDOR_COLOR_CORRECTION - U3VReg::VENDOR_BLOCK;
    // k % 4 == 0 picks entries 0, 4 and 8, the diagonal of a 3x3 matrix, so the correction starts
    // out as the identity.
    for (int k = 0; k < 9; ++k) Store(m_vendor, color + 4 * k, k % 4 == 0 ? COLOR_UNITY : 0, 4);
}

U3V_BOOTSTRAP CU3VRegisterMap::Bootstrap() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bootstrap;
}

// Takes effect on the next access: __Find reads the block addresses from m_bootstrap each time, so
// changing them moves the blocks.
void CU3VRegisterMap::SetBootstrap(const U3V_BOOTSTRAP& bootstrap) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bootstrap = bootstrap;
}

// Returns a copy taken under the lock, so the caller never sees a layout half changed by a
// register write.
U3V_STREAM_LAYOUT CU3VRegisterMap::StreamLayout() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_layout;
}

bool CU3VRegisterMap::IsEventEnabled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return (m_eiControl & 1) != 0;
}

// The whole access must lie in one block, since one that crosses a block's end does not match it.
// The first match wins, so the order matters if bootstrap addresses make blocks overlap.
CU3VRegisterMap::REGION CU3VRegisterMap::__Find(uint64_t address, uint32_t size) const {
    const REGION regions[] = {
        {EBlock::Abrm, 0, ABRM_SIZE},
        {EBlock::Sbrm, m_bootstrap.SbrmAddress, SBRM_SIZE},
        {EBlock::Sirm, m_bootstrap.SirmAddress, SIRM_SIZE},
        {EBlock::Eirm, m_bootstrap.EirmAddress, EIRM_SIZE},
        {EBlock::Manifest, m_bootstrap.ManifestTableAddress, MANIFEST_SIZE},
        {EBlock::Description, U3VReg::DESCRIPTION_FILE, m_descriptionSize},
        {EBlock::Vendor, U3VReg::VENDOR_BLOCK, VENDOR_SIZE},
        {EBlock::Upgrade, UPGRADE_BASE, UPGRADE_SIZE},
        {EBlock::Feature, m_camera.FeatureBase(), m_camera.FeatureSize()},
    };
    for (const REGION& region : regions)
        if (Covers(region.Base, region.Size, address, size)) return region;
    // Flash is tried last, so register blocks stay reachable in the upgrade application and hide
    // the cells beneath them. The region starts at the access itself, which makes any offset from
    // its base 0; flash calls therefore pass the address.
    if (m_upgradeApplication) return {EBlock::Flash, address, size};
    return {EBlock::None, 0, 0};
}

// Builds the complete image of a block, even for a 4-byte read, so the stored fields are
// consistent under the caller's lock. Bytes not stored explicitly read as zero. Feature, Flash and
// None give an empty vector, so Read must deal with them before copying from the result.
std::vector<uint8_t> CU3VRegisterMap::__Compose(EBlock block) const {
    const U3V_BOOTSTRAP& b = m_bootstrap;
    std::vector<uint8_t> bytes;
    switch (block) {
        case EBlock::Abrm: {
            const CAMERA_IDENTITY& id = m_camera.Identity();
            bytes.assign(ABRM_SIZE, 0);
            Store(bytes, 0x000, 0x00010000, 4);
            StoreText(bytes, 0x004, id.VendorName);
            StoreText(bytes, 0x044, id.ModelName);
            StoreText(bytes, 0x084, id.FamilyName);
            StoreText(bytes, 0x0C4, id.DeviceVersion);
            StoreText(bytes, 0x104, id.ManufacturerInfo);
            StoreText(bytes, 0x144, id.SerialNumber);
            StoreText(bytes, U3VReg::ABRM_USER_DEFINED_NAME, m_camera.UserDefinedName());
            Store(bytes, 0x1C4, 0x3, 8);
            Store(bytes, U3VReg::ABRM_MAX_RESPONSE_TIME, b.MaxDeviceResponseTimeMs, 4);
            Store(bytes, U3VReg::ABRM_MANIFEST_TABLE, b.ManifestTableAddress, 8);
            Store(bytes, U3VReg::ABRM_SBRM_ADDRESS, b.SbrmAddress, 8);
            Store(bytes, 0x1E0, m_deviceConfiguration, 8);
            Store(bytes, 0x1E8, m_heartbeatTimeout, 4);
            Store(bytes, 0x1F0, m_camera.TimestampNs(), 8);
            Store(bytes, 0x1FC, 1, 8);
            Store(bytes, 0x204, m_accessPrivilege, 4);
            Store(bytes, 0x208, 0xFFFFFFFF, 4);
            Store(bytes, 0x20C, 0xFFFFFFFF, 4);
            break;
        }
        case EBlock::Sbrm:
            bytes.assign(SBRM_SIZE, 0);
            Store(bytes, 0x00, 0x00010000, 4);
            Store(bytes, 0x04, b.U3vcpCapability, 8);
            Store(bytes, 0x0C, m_u3vcpConfiguration, 8);
            Store(bytes, 0x14, b.MaxCommandTransferLength, 4);
            Store(bytes, 0x18, b.MaxAcknowledgeTransferLength, 4);
            Store(bytes, 0x1C, b.NumStreamChannels, 4);
            Store(bytes, 0x20, b.SirmAddress, 8);
            Store(bytes, 0x28, SIRM_SIZE, 4);
            Store(bytes, 0x2C, b.EirmAddress, 8);
            Store(bytes, 0x34, EIRM_SIZE, 4);
            Store(bytes, 0x40, 0x08, 4);
            break;
        case EBlock::Sirm:
            bytes.assign(SIRM_SIZE, 0);
            // The exponent sits in the top byte: 10 reads as 0x0A000000.
            Store(bytes, 0x00, static_cast<uint64_t>(b.StreamAlignmentExponent) << 24, 4);
            Store(bytes, 0x04, m_siControl, 4);
            Store(bytes, 0x08, m_camera.PayloadSize(), 8);
            Store(bytes, 0x10, LEADER_SIZE, 4);
            Store(bytes, 0x14, TRAILER_SIZE, 4);
            Store(bytes, 0x18, m_layout.MaxLeaderSize, 4);
            Store(bytes, 0x1C, m_layout.TransferSize, 4);
            Store(bytes, 0x20, m_layout.TransferCount, 4);
            Store(bytes, 0x24, m_layout.FinalTransfer1Size, 4);
            Store(bytes, 0x28, m_layout.FinalTransfer2Size, 4);
            Store(bytes, 0x2C, m_layout.MaxTrailerSize, 4);
            break;
        case EBlock::Eirm:
            bytes.assign(EIRM_SIZE, 0);
            Store(bytes, 0x00, m_eiControl, 4);
            Store(bytes, 0x04, b.MaxEventTransferLength, 4);
            break;
        case EBlock::Manifest: {
            bytes.assign(MANIFEST_SIZE, 0);
            const DESCRIPTION_VERSION file = CSimCamera::DescriptionFileVersion();
            const DESCRIPTION_VERSION schema = CSimCamera::DescriptionSchemaVersion();
            Store(bytes, 0, 1, 8);
            // The entry begins at offset 8, after the count; the offsets added to 8 are positions
            // within it.
            Store(bytes, 8 + 0, file.SubMinor, 2);
            Store(bytes, 8 + 2, file.Minor, 1);
            Store(bytes, 8 + 3, file.Major, 1);
            Store(bytes, 8 + 6, schema.Minor, 1);
            Store(bytes, 8 + 7, schema.Major, 1);
            Store(bytes, 8 + 8, U3VReg::DESCRIPTION_FILE, 8);
            Store(bytes, 8 + 16, m_camera.DescriptionXml().size(), 8);
            // A SHA-1 digest is 20 bytes, so it fills entry bytes 24 to 43, well inside the 64.
            std::memcpy(bytes.data() + 8 + 24, m_camera.DescriptionSha1(), 20);
            break;
        }
        case EBlock::Description: {
            const std::string xml = m_camera.DescriptionXml();
            bytes.assign(xml.begin(), xml.end());
            break;
        }
        case EBlock::Vendor:
            bytes = m_vendor;
            break;
        case EBlock::Upgrade:
            bytes.assign(UPGRADE_SIZE, 0);
            Store(bytes, 0x4, m_upgradeControl, 4);
            // Reads 0 while the upgrade application runs and 1 otherwise, matching the values
            // Write takes at this offset.
            Store(bytes, 0xC, m_upgradeApplication ? 0 : 1, 4);
            break;
        default:
            break;
    }
    return bytes;
}

uint16_t CU3VRegisterMap::Read(uint64_t address, uint8_t* data, uint32_t size) {
    std::unique_lock<std::mutex> guard(m_lock);
    const REGION region = __Find(address, size);
    switch (region.Block) {
        case EBlock::None:
            return U3V_STATUS_INVALID_ADDRESS;
        case EBlock::Feature:
            // m_lock is not recursive, so it is released first: a camera access that led back into
            // this map would otherwise block on itself.
            guard.unlock();
            return static_cast<uint16_t>(m_camera.ReadRegisters(address, data, size));
        case EBlock::Flash:
            __ReadFlash(address, data, size);
            return 0;
        default: {
            const std::vector<uint8_t> bytes = __Compose(region.Block);
            // Stays within the image because __Find has already checked address and size against
            // the block.
            std::memcpy(data, bytes.data() + (address - region.Base), size);
            return 0;
        }
    }
}

uint16_t CU3VRegisterMap::Write(uint64_t address, const uint8_t* data, uint32_t size) {
    std::unique_lock<std::mutex> guard(m_lock);
    const REGION region = __Find(address, size);
    const uint64_t offset = address - region.Base;
    switch (region.Block) {
        case EBlock::None:
            return U3V_STATUS_INVALID_ADDRESS;
        case EBlock::Feature:
            guard.unlock();
            return static_cast<uint16_t>(m_camera.WriteRegisters(address, data, size));
        case EBlock::Abrm:
            return __WriteAbrm(offset, data, size);
        case EBlock::Sbrm:
            if (offset == 0x0C && size == 8) {
                m_u3vcpConfiguration = Load(data, 8);
                return 0;
            }
            return U3V_STATUS_WRITE_PROTECT;
        case EBlock::Sirm:
            if (offset == 0x04 && size == 4) {
                const uint32_t value = static_cast<uint32_t>(Load(data, 4));
                // The hook runs unlocked so that it can call StreamLayout or other locking methods
                // of this map. Bit 0 alone is passed on, but the whole value is stored.
                guard.unlock();
                const uint16_t status = m_hooks.OnStreamEnable((value & 1) != 0);
                // Stored only after the hook accepts; a refused write leaves the register reading
                // as before and hands the hook's status to the host.
                if (status == 0) {
                    guard.lock();
                    m_siControl = value;
                }
                return status;
            }
            return __WriteSirm(offset, data, size);
        case EBlock::Eirm:
            if (offset == 0x00 && size == 4) {
                const uint32_t value = static_cast<uint32_t>(Load(data, 4));
                // Same pattern as the stream enable: unlocked for the hook, which may ask
                // IsEventEnabled, and stored only on success.
                guard.unlock();
                const uint16_t status = m_hooks.OnEventEnable((value & 1) != 0);
                if (status == 0) {
                    guard.lock();
                    m_eiControl = value;
                }
                return status;
            }
            if (offset == 0x08 && size == 4) {
                guard.unlock();
                // A trigger, not a stored value: nothing is kept, so the register always reads 0.
                // A write with bit 0 clear succeeds without effect.
                if (Load(data, 4) & 1) m_hooks.OnEventTest();
                return 0;
            }
            return U3V_STATUS_WRITE_PROTECT;
        case EBlock::Vendor:
            // Any offset and width is accepted here, because __Find has shown that the write fits
            // the block.
            std::memcpy(m_vendor.data() + offset, data, size);
            return 0;
        case EBlock::Upgrade:
            if (offset == 0xC && size == 4) {
                // 0 restarts into the upgrade application; 1 returns to the camera application.
                if (Load(data, 4) != 0) {
                    // Just clears the flag, so flash addresses become invalid from the next access
                    // on, while the cells keep their contents.
                    m_upgradeApplication = false;
                    return 0;
                }
                // PowerOn takes m_lock, so a hook that restarts the map through it needs the lock
                // free.
                guard.unlock();
                m_hooks.OnUpgradeRestart();
                return 0;
            }
            return __WriteUpgrade(offset, data, size);
        case EBlock::Flash:
            return __WriteFlash(address, data, size);
        default:
            return U3V_STATUS_WRITE_PROTECT;
    }
}

uint16_t CU3VRegisterMap::__WriteAbrm(uint64_t offset, const uint8_t* data, uint32_t size) {
    // A write may cover any part of the name field but must not leave it. The current name is laid
    // into a zeroed field, patched and handed back: with "Cam1", writing "2" at field offset 3
    // gives "Cam2".
    if (offset >= U3VReg::ABRM_USER_DEFINED_NAME && offset + size <= U3VReg::ABRM_USER_DEFINED_NAME + STRING_FIELD) {
        std::vector<uint8_t> field(STRING_FIELD, 0);
        const std::string current = m_camera.UserDefinedName();
        std::memcpy(field.data(), current.data(), std::min<size_t>(current.size(), STRING_FIELD));
        std::memcpy(field.data() + (offset - U3VReg::ABRM_USER_DEFINED_NAME), data, size);
        // strnlen ends the name at the first null, or at 64 bytes if the host filled the field
        // without one.
        m_camera.SetUserDefinedName(std::string(reinterpret_cast<const char*>(field.data()),
                                                strnlen(reinterpret_cast<const char*>(field.data()), STRING_FIELD)));
        return 0;
    }
    switch (offset) {
        // A wrong width breaks out of the switch and ends as write protected, so a partial write
        // never changes a register.
        case 0x1E0: if (size != 8) break; m_deviceConfiguration = Load(data, 8); return 0;
        case 0x1E8: if (size != 4) break; m_heartbeatTimeout = static_cast<uint32_t>(Load(data, 4)); return 0;
        // Accepted but kept nowhere; the timestamp at 0x1F0 is taken from the camera whenever the
        // block is composed.
        case 0x1F8: if (size != 4) break; return 0;
        case 0x204: if (size != 4) break; m_accessPrivilege = static_cast<uint32_t>(Load(data, 4)); return 0;
        default: break;
    }
    return U3V_STATUS_WRITE_PROTECT;
}

uint16_t CU3VRegisterMap::__WriteSirm(uint64_t offset, const uint8_t* data, uint32_t size) {
    // Offset 0x04 with width 4 is handled in Write, so what arrives here below 0x18 is read-only
    // or has the wrong width.
    if (size != 4 || offset < 0x18) return U3V_STATUS_WRITE_PROTECT;
    // The layout may only change while the stream is off.
    if (m_siControl & 1) return 0x8006;
    const uint32_t value = static_cast<uint32_t>(Load(data, 4));
    switch (offset) {
        case 0x18: m_layout.MaxLeaderSize = value; return 0;
        case 0x1C: m_layout.TransferSize = value; return 0;
        case 0x20: m_layout.TransferCount = value; return 0;
        case 0x24: m_layout.FinalTransfer1Size = value; return 0;
        case 0x28: m_layout.FinalTransfer2Size = value; return 0;
        case 0x2C: m_layout.MaxTrailerSize = value; return 0;
        default: return U3V_STATUS_WRITE_PROTECT;
    }
}

uint16_t CU3VRegisterMap::__WriteUpgrade(uint64_t offset, const uint8_t* data, uint32_t size) {
    if (offset == 0x4 && size == 4) {
        m_upgradeControl = static_cast<uint32_t>(Load(data, 4));
        return 0;
    }
    // The 8 bytes written are the flash address to erase. They also span offset 0xC, whose own
    // 4-byte register Write handles first; offset and width together tell the two apart.
    if (offset == 0x8 && size == 8) {
        __EraseFlashBlock(Load(data, 8));
        return 0;
    }
    return U3V_STATUS_WRITE_PROTECT;
}

// Erased cells read 0xFF until written again.
void CU3VRegisterMap::__EraseFlashBlock(uint64_t address) {
    m_erases.push_back(address);
    const uint64_t size = std::min(FLASH_ERASE_BLOCK, ~address);  // no wrap at the top
    ForEachFlashPage(address, size, [this](uint64_t page, uint64_t offset, uint64_t count, uint64_t) {
        const auto found = m_flash.find(page);
        // A page without an entry already reads as erased, so there is nothing to clear.
        if (found == m_flash.end()) return;
        // Dropping a fully erased page has the same effect as filling it with 0xFF, and frees its
        // memory.
        if (count == FLASH_ERASE_BLOCK) return void(m_flash.erase(found));
        std::fill_n(found->second.begin() + offset, count, 0xFF);
    });
}

// Kept in pages, so that a large write costs the camera no more than a real one: the time it
// takes counts against the response time it reports.
uint16_t CU3VRegisterMap::__WriteFlash(uint64_t address, const uint8_t* data, uint32_t size) {
    // Bit 0 of the upgrade control register must be set before cells can be written.
    if ((m_upgradeControl & 1) == 0) return U3V_STATUS_WRITE_PROTECT;
    ForEachFlashPage(address, size, [&](uint64_t page, uint64_t offset, uint64_t count, uint64_t done) {
        std::vector<uint8_t>& cells = m_flash[page];
        // An empty vector marks a page that the lookup has just created. Filling it with 0xFF
        // first keeps the bytes around a small write reading as erased.
        if (cells.empty()) cells.assign(FLASH_ERASE_BLOCK, 0xFF);
        std::memcpy(cells.data() + offset, data + done, count);
    });
    return 0;
}

void CU3VRegisterMap::__ReadFlash(uint64_t address, uint8_t* data, uint64_t size) const {
    ForEachFlashPage(address, size, [&](uint64_t page, uint64_t offset, uint64_t count, uint64_t done) {
        // Looks up with find rather than the index operator, so reading an unwritten page does not
        // create it.
        const auto found = m_flash.find(page);
        if (found == m_flash.end())
            std::memset(data + done, 0xFF, count);
        else
            std::memcpy(data + done, found->second.data() + offset, count);
    });
}

// Addresses in the order the erases were requested, repeats included.
std::vector<uint64_t> CU3VRegisterMap::Erases() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_erases;
}

// Reads the cells directly, whichever application runs, and also at addresses where a host read
// would reach a register block instead.
std::vector<uint8_t> CU3VRegisterMap::Flash(uint64_t address, uint32_t size) const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t> bytes(size);
    __ReadFlash(address, bytes.data(), size);
    return bytes;
}

}  // namespace ZvSim
