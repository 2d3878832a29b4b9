// Firmware upgrade of the camera behind the port: restart into the upgrade application, find and
// reopen the camera, then erase and write its flash with every piece read back.
#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "DevicePort.h"
#include "Device/Device.h"
#include "Errors/TLException.h"
#include "U3V/Control/U3VCtrlPort.h"
#include "U3V/Control/U3VPacketFields.h"
#include "U3V/WinDeviceDetector.h"
#include "USB/ControlEndpoint.h"
#include "USB/USBAPI.h"
#include "os/Win32.h"
#include "u3vdriver/UsbBus.h"

namespace GenICam {
namespace Client {

namespace {

enum : uint64_t {
    REG_UPGRADE_CONTROL = 0xC00004,
    REG_UPGRADE_ERASE = 0xC00008,
    REG_UPGRADE_MODE = 0xC0000C,
};

enum : uint64_t {
    UPGRADE_MODE_ENTER = 0,
    UPGRADE_MODE_LEAVE = 1,
    UPGRADE_WRITES_DISABLED = 0,
    UPGRADE_WRITES_ENABLED = 1,
};

constexpr uint64_t MAX_REFIND_WAIT_MS = 10000;
constexpr uint32_t MAX_REFIND_ATTEMPTS = 20;
constexpr uint64_t ERASE_LENGTH_UNIT = 1024;

}  // namespace

CDevicePort::CAutoWriteEnableMode::CAutoWriteEnableMode(CDevicePort* port) : m_port(port) {
    m_port->__WriteUpgradeRegister(REG_UPGRADE_CONTROL, UPGRADE_WRITES_ENABLED, 4);
}

CDevicePort::CAutoWriteEnableMode::~CAutoWriteEnableMode() {
    if (!_IsArmed()) return;
    try {
        m_port->__WriteUpgradeRegister(REG_UPGRADE_CONTROL, UPGRADE_WRITES_DISABLED, 4);
    } catch (const std::exception&) {
        // The failure that brought us here is the one the caller needs to see.
    }
}

void CDevicePort::__WriteUpgradeRegister(uint64_t address, uint64_t value, unsigned width) {
    uint8_t bytes[8] = {};
    U3V::StoreLE(bytes, value, width);
    uint64_t size = width;
    m_ctrlPort->WriteData(address, bytes, &size);
}

void CDevicePort::EnterUpgradeMode(uint64_t waitMs, uint32_t attempts) {
    if (waitMs > MAX_REFIND_WAIT_MS || attempts == 0 || attempts > MAX_REFIND_ATTEMPTS)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "Invalid parameter");
    const std::string path = m_usb->GetSymbolPath();
    m_parent->StopEventChannel();  // its thread would only fail while the camera is away
    __WriteUpgradeRegister(REG_UPGRADE_MODE, UPGRADE_MODE_ENTER, 4);
    for (uint32_t attempt = 0; attempt < attempts; ++attempt) {
        ZvOS::Sleep(static_cast<DWORD>(waitMs));
        if (__IsPresent(path) && __TryReopen()) return;
    }
    THROW_TL_EXCEPTION(GC_ERR_IO, "Failed to reopen the device");
}

// Paths are compared exactly, letter case included.
bool CDevicePort::__IsPresent(const std::string& path) {
    try {
        CWinDeviceDetector detector(ZvU3VDriver::GUID_DEVINTERFACE_U3V_DRIVER);
        const int count = detector.GetDeviceCount();
        for (int i = 0; i < count; ++i)
            if (detector.GetSymbolPath(i) == path) return true;
    } catch (const std::exception&) {
    }
    return false;
}

// Reading the device GUID proves that the reopened camera answers; the text itself is not needed.
bool CDevicePort::__TryReopen() {
    try {
        m_usb->ReopenDevice();
        m_usb->GetControlEndpoint()->GetStringDescriptor(m_usb->GetDeviceInfoDescriptor()->iDeviceGUID);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void CDevicePort::LeaveUpgradeMode() { __WriteUpgradeRegister(REG_UPGRADE_MODE, UPGRADE_MODE_LEAVE, 4); }

void CDevicePort::WriteUpgradeFile(uint64_t address, const void* pBuffer, size_t* pui32Size, uint64_t iOnceEraseLen) {
    if (pBuffer == nullptr) THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pBuffer Invalid Parameter");
    if (pui32Size == nullptr || *pui32Size == 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "pui32Size Invalid Parameter");
    if (iOnceEraseLen == 0 || iOnceEraseLen % ERASE_LENGTH_UNIT != 0)
        THROW_TL_EXCEPTION(GC_ERR_INVALID_PARAMETER, "iOnceEraseLen Invalid Parameter");
    const auto* image = static_cast<const uint8_t*>(pBuffer);
    const uint64_t size = *pui32Size;

    CAutoWriteEnableMode writesEnabled(this);
    __EraseFlash(address, size, iOnceEraseLen);
    const uint64_t piece = __UpgradePieceLength();
    std::vector<uint8_t> readBack(piece);
    uint64_t done = 0;
    while (size - done > piece) {
        __WriteAndCompare(address + done, image + done, piece, readBack.data());
        done += piece;
    }
    __WriteAndCompare(address + done, image + done, size - done, readBack.data());
    __WriteUpgradeRegister(REG_UPGRADE_CONTROL, UPGRADE_WRITES_DISABLED, 4);
    writesEnabled.Dismiss();
}

// The whole range is erased before the first byte is written.
void CDevicePort::__EraseFlash(uint64_t address, uint64_t size, uint64_t eraseLength) {
    for (uint64_t remaining = size; remaining > 0;) {
        __WriteUpgradeRegister(REG_UPGRADE_ERASE, address, 8);
        const uint64_t step = std::min(remaining, eraseLength);
        address += step;
        remaining -= step;
    }
}

void CDevicePort::__WriteAndCompare(uint64_t address, const uint8_t* image, uint64_t size, uint8_t* readBack) {
    uint64_t length = size;
    m_ctrlPort->WriteData(address, image, &length);
    length = size;
    m_ctrlPort->ReadData(address, readBack, &length);
    if (std::memcmp(image, readBack, size) != 0)
        THROW_TL_EXCEPTION(GC_ERR_IO, "The contents of write and read update file are different");
}

// One piece is one WRITEMEM and one READMEM. The held lengths were bounded with the control
// channel's own rules when it was built, so a camera's hostile values cannot inflate the piece.
uint64_t CDevicePort::__UpgradePieceLength() const {
    return std::min<uint64_t>(m_maxCommandLength - U3V::WRITE_MEM_CMD_HEADER_SIZE,
                              m_maxAcknowledgeLength - U3V::U3V_HEADER_SIZE);
}

}  // namespace Client
}  // namespace GenICam
