/*
 * Forwards the public camera interface to one implementation object, which owns the camera model,
 * the endpoint queues and the threads. Nearly every call goes straight through, and no state is
 * kept here beyond the pointer. Bus traffic goes to the implementation itself, while the test
 * controls are spread over its parts: bootstrap and flash queries go to the register map, delays
 * and acknowledge handling to the control channel, leader drops to the stream engine, and access
 * faults to the camera.
 */
#include "U3VSimDeviceImpl.h"

namespace ZvSim {

CU3VSimDevice::CU3VSimDevice(const CAMERA_IDENTITY& identity) {
    // Counts the devices made in this process, starting at 1. The number goes into the device path
    // and the driver key, so two cameras with the same serial number still differ in both.
    static std::atomic<uint32_t> instances{0};
    m_impl = std::make_unique<CU3VSimDeviceImpl>(identity, ++instances);
}

// Defaulted here rather than where the class is declared, because a unique_ptr can delete the
// implementation only where its type is complete.
CU3VSimDevice::~CU3VSimDevice() = default;

CSimCamera& CU3VSimDevice::Camera() { return m_impl->Camera(); }
std::string CU3VSimDevice::DevicePath() const { return m_impl->DevicePath(); }
std::string CU3VSimDevice::DriverKey() const { return m_impl->DriverKey(); }
U3V_LOCATION CU3VSimDevice::Location() const { return m_impl->Location(); }
void CU3VSimDevice::SetLocation(const U3V_LOCATION& location) { m_impl->SetLocation(location); }

bool CU3VSimDevice::IsConnected() const { return m_impl->IsConnected(); }
uint32_t CU3VSimDevice::Generation() const { return m_impl->Generation(); }

uint32_t CU3VSimDevice::ControlTransfer(const uint8_t* setup, uint8_t* data, uint32_t length, uint32_t* transferred) {
    return m_impl->ControlTransfer(setup, data, length, transferred);
}

void CU3VSimDevice::SubmitBulk(uint8_t endpoint, void* data, uint32_t length, uint32_t timeoutMs, const void* owner,
                               BULK_COMPLETION completion) {
    m_impl->SubmitBulk(endpoint, data, length, timeoutMs, owner, std::move(completion));
}

uint32_t CU3VSimDevice::AbortPipe(uint8_t endpoint) { return m_impl->AbortPipe(endpoint); }
uint32_t CU3VSimDevice::ResetPipe(uint8_t endpoint) { return m_impl->ResetPipe(endpoint); }
void CU3VSimDevice::CancelOwner(const void* owner) { m_impl->CancelOwner(owner); }
uint32_t CU3VSimDevice::Recover() { return m_impl->Recover(); }

U3V_BOOTSTRAP CU3VSimDevice::Bootstrap() const { return m_impl->Registers().Bootstrap(); }
void CU3VSimDevice::SetBootstrap(const U3V_BOOTSTRAP& bootstrap) { m_impl->Registers().SetBootstrap(bootstrap); }
U3V_USB_IDENTITY CU3VSimDevice::UsbIdentity() const { return m_impl->UsbIdentity(); }
void CU3VSimDevice::SetUsbIdentity(const U3V_USB_IDENTITY& identity) { m_impl->SetUsbIdentity(identity); }

void CU3VSimDevice::FailAccess(uint64_t address, uint16_t status, uint32_t count, FAULT_ACCESS kind) {
    // The fault is kept by the camera model, not by the register map, and ClearFaults reaches it
    // there.
    m_impl->Camera().InjectAccessFault(address, status, count, kind);
}

void CU3VSimDevice::DelayAccess(uint64_t address, uint32_t milliseconds, uint16_t pendingTimeoutMs) {
    m_impl->Control().DelayAccess(address, milliseconds, pendingTimeoutMs);
}

void CU3VSimDevice::SetAcknowledgeFilter(ACK_FILTER filter) { m_impl->Control().SetAcknowledgeFilter(std::move(filter)); }

void CU3VSimDevice::InjectEventPacket(const std::vector<uint8_t>& packet) { m_impl->InjectEventPacket(packet); }

void CU3VSimDevice::SetAlwaysPending(bool pending) { m_impl->Control().SetAlwaysPending(pending); }

// The index counts from the next transfer submitted on that endpoint: 0 fails the very next one, 2
// lets two through and fails the third.
void CU3VSimDevice::FailTransfer(uint8_t endpoint, uint32_t transferIndex, TRANSFER_FAULT fault) {
    m_impl->FailTransfer(endpoint, transferIndex, fault);
}

void CU3VSimDevice::DropLeaders(uint32_t count) { m_impl->Stream().DropLeaders(count); }
// Acts on the stream queue's handling of aborts, not on the stream engine, so frames are still
// produced.
void CU3VSimDevice::HoldStreamRequests(bool hold) { m_impl->HoldStreamRequests(hold); }
void CU3VSimDevice::FailStringDescriptors(uint32_t count) { m_impl->FailStringDescriptors(count); }
void CU3VSimDevice::StallHaltRequests(bool stall) { m_impl->StallHaltRequests(stall); }
void CU3VSimDevice::Unplug() { m_impl->Unplug(); }
void CU3VSimDevice::Replug() { m_impl->Replug(); }
void CU3VSimDevice::SetRestartDelay(uint32_t milliseconds) { m_impl->SetRestartDelay(milliseconds); }
// Undoes the injected faults only; a halted endpoint stays halted and an unplugged camera stays
// unplugged.
void CU3VSimDevice::ClearFaults() { m_impl->ClearFaults(); }

uint32_t CU3VSimDevice::RecoverCount() const { return m_impl->RecoverCount(); }
uint16_t CU3VSimDevice::LastRequestId() const { return m_impl->Control().LastRequestId(); }
uint32_t CU3VSimDevice::CommandCount() const { return m_impl->Control().CommandCount(); }
bool CU3VSimDevice::IsHalted(uint8_t endpoint) const { return m_impl->IsHalted(endpoint); }

std::vector<uint8_t> CU3VSimDevice::Flash(uint64_t address, uint32_t size) const {
    return m_impl->Registers().Flash(address, size);
}

std::vector<uint64_t> CU3VSimDevice::FlashErases() const { return m_impl->Registers().Erases(); }

}  // namespace ZvSim
