/*
 * Wraps one device information set of the bus: the constructor fetches it for a class GUID, the
 * queries read it by zero-based index, and the destructor releases it. Each of these steps takes
 * one process-wide lock, so detectors on different threads take turns. Failures become
 * GC_ERR_ERROR exceptions carrying the last OS error, except for ancestor properties, where a
 * failure gives an empty list.
 */
#include "WinDeviceDetector.h"

#include <mutex>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"
#include "os/Win32.h"
#include "u3vdriver/UsbBus.h"

namespace GenICam {
namespace Client {

namespace {
// Device information sets are never used by two threads at once.
std::recursive_mutex& DetectorLock() {
    // Recursive, so a thread that already holds it can enter another locked method without
    // blocking itself.
    static std::recursive_mutex lock;
    return lock;
}
}  // namespace

CWinDeviceDetector::CWinDeviceDetector(const std::string& interfaceClassGuid) {
    std::lock_guard<std::recursive_mutex> guard(DetectorLock());
    m_devices = ZvU3VDriver::UsbBus().GetClassDevs(interfaceClassGuid);
    if (!m_devices)
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "TL error: SetupDiGetClassDevs failed, GetLastError = %d.",
                           ZvOS::GetLastError());
}

CWinDeviceDetector::~CWinDeviceDetector() {
    std::lock_guard<std::recursive_mutex> guard(DetectorLock());
    // Released explicitly while the guard is held; left to member destruction, the set would go
    // only after the lock had been dropped.
    m_devices.reset();
}

int CWinDeviceDetector::GetDeviceCount() const {
    std::lock_guard<std::recursive_mutex> guard(DetectorLock());
    // The count is the first index the set refuses: with three devices, 0 to 2 succeed, 3 fails
    // and 3 is returned.
    int count = 0;
    while (m_devices->EnumDeviceInfo(static_cast<uint32_t>(count))) ++count;
    return count;
}

std::string CWinDeviceDetector::GetSymbolPath(int index) const {
    std::lock_guard<std::recursive_mutex> guard(DetectorLock());
    std::string path;
    if (index < 0 || !m_devices->GetDeviceInterfacePath(static_cast<uint32_t>(index), path))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "TL error: SetupDiEnumDeviceInterfaces failed, GetLastError = %d.",
                           ZvOS::GetLastError());
    return path;
}

std::string CWinDeviceDetector::GetRegistryProperty(int index, uint32_t property) const {
    std::lock_guard<std::recursive_mutex> guard(DetectorLock());
    if (index < 0 || !m_devices->EnumDeviceInfo(static_cast<uint32_t>(index)))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "TL error: SetupDiEnumDeviceInfo failed, GetLastError = %d.",
                           ZvOS::GetLastError());
    std::string value;
    if (!m_devices->GetRegistryProperty(static_cast<uint32_t>(index), property, value))
        THROW_TL_EXCEPTION(GC_ERR_ERROR, "SetupDiGetDeviceRegistryProperty failed, GetLastError = %d.",
                           ZvOS::GetLastError());
    return value;
}

std::vector<std::string> CWinDeviceDetector::GetAncestorProperty(int index, uint32_t property) const {
    std::lock_guard<std::recursive_mutex> guard(DetectorLock());
    std::vector<std::string> values;
    // Cleared so that a list partly filled by a failed call does not reach the caller.
    if (index < 0 || !m_devices->GetAncestorProperties(static_cast<uint32_t>(index), property, values)) values.clear();
    return values;
}

}  // namespace Client
}  // namespace GenICam
