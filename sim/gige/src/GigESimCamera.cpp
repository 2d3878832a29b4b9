/*
 * Gives tests a CGigESimCamera whose calls pass to a private CGigESimCameraImpl, and builds whole
 * rows of such cameras. Construction brings the camera up on the network and destruction takes it
 * down, so an object's lifetime is the camera's time on the wire. Calls that need one part of it
 * reach through the implementation to its stream, message channel, registers or simulated camera.
 * StartGigECameras fills one configuration per camera, with consecutive addresses and a serial
 * number from one of the two serial helpers.
 */
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "GevRegisterMap.h"
#include "GigESimCameraImpl.h"
#include "sim/GigESim.h"

namespace ZvSim {

std::string_view GigEEmbeddedDescription();

// Copies the embedded text, so the caller holds a string of its own rather than a view.
std::string GigEDescriptionXml() { return std::string(GigEEmbeddedDescription()); }

const char* GigEDescriptionFileName() { return "ZvSimCameraGigE.xml"; }

CGigESimCamera::CGigESimCamera(const GIGE_CAMERA_CONFIG& config)
    : m_impl(std::make_unique<CGigESimCameraImpl>(config)) {}

// Defaulted here, where GigESimCameraImpl.h supplies the complete type that unique_ptr needs to
// delete it.
CGigESimCamera::~CGigESimCamera() = default;

CSimCamera& CGigESimCamera::Camera() { return m_impl->Camera(); }
uint32_t CGigESimCamera::Address() const { return m_impl->Network().Address; }
uint32_t CGigESimCamera::SubnetMask() const { return m_impl->Network().Mask; }
uint16_t CGigESimCamera::GvcpPort() const { return m_impl->GvcpPort(); }
std::string CGigESimCamera::MacText() const { return m_impl->MacText(); }

void CGigESimCamera::FaultAnswers(ANSWER_FAULT fault, uint32_t count, uint32_t value) {
    m_impl->FaultAnswers(fault, count, value);
}

// This fault sits in the simulated camera's register access, whereas FaultAnswers spoils the
// acknowledge packets on their way out.
void CGigESimCamera::FailAddress(uint32_t address, uint16_t status, uint32_t count, FAULT_ACCESS kind) {
    m_impl->Camera().InjectAccessFault(address, status, count, kind);
}

void CGigESimCamera::SetSilent(bool silent) { m_impl->SetSilent(silent); }
void CGigESimCamera::ResetControl() { m_impl->ResetControl(); }
void CGigESimCamera::SetHeartbeatExpiry(bool enabled) { m_impl->SetHeartbeatExpiry(enabled); }
void CGigESimCamera::SetMessageChannels(uint32_t count) { m_impl->SetMessageChannels(count); }
// The gateway is passed as 0. Nothing restarts yet: the values are kept for the next restart that
// a host triggers.
void CGigESimCamera::SetRestart(uint32_t ms, uint32_t address, uint32_t mask, uint32_t ipConfiguration) {
    m_impl->SetRestart(ms, {address, mask, 0}, ipConfiguration);
}

void CGigESimCamera::GiveControl(uint32_t hostAddress, uint16_t hostPort, uint32_t privilege) {
    m_impl->GiveControl({hostAddress, hostPort}, privilege);
}

void CGigESimCamera::ChangeAddress(uint32_t address, uint32_t mask, uint32_t gateway) {
    m_impl->ChangeAddress({address, mask, gateway});
}

void CGigESimCamera::SetStreamLoss(double ratio) { m_impl->Stream().SetLoss(ratio); }
void CGigESimCamera::DropStreamPackets(const std::vector<uint32_t>& packetIds) { m_impl->Stream().DropPackets(packetIds); }
void CGigESimCamera::IgnoreResends(bool ignore) { m_impl->Stream().IgnoreResends(ignore); }
void CGigESimCamera::SetLinkSpeed(uint32_t mbps) { m_impl->Stream().SetLinkSpeed(mbps); }
void CGigESimCamera::SetEventMessage(EVENT_MESSAGE kind) { m_impl->Messages().SetKind(kind); }
void CGigESimCamera::ClearFaults() { m_impl->ClearFaults(); }

uint32_t CGigESimCamera::ControlPrivilege() const { return m_impl->ControlPrivilege(); }
std::vector<REGISTER_WRITE> CGigESimCamera::WriteLog() const { return m_impl->Registers().WriteLog(); }
void CGigESimCamera::ClearWriteLog() { m_impl->Registers().ClearWriteLog(); }
std::vector<uint8_t> CGigESimCamera::Flash(uint32_t offset, uint32_t size) const {
    return m_impl->Registers().Flash(offset, size);
}
uint32_t CGigESimCamera::HeartbeatExpiries() const { return m_impl->HeartbeatExpiries(); }
uint32_t CGigESimCamera::CommandCount() const { return m_impl->CommandCount(); }
uint32_t CGigESimCamera::CommandCount(uint16_t code) const { return m_impl->CommandCount(code); }
uint16_t CGigESimCamera::LastRequestId() const { return m_impl->LastRequestId(); }
uint32_t CGigESimCamera::ResendRequests() const { return m_impl->Stream().ResendRequests(); }
uint32_t CGigESimCamera::PacketsResent() const { return m_impl->Stream().PacketsResent(); }
uint32_t CGigESimCamera::EventMessagesSent() const { return m_impl->Messages().MessagesSent(); }
uint32_t CGigESimCamera::EventAcknowledges() const { return m_impl->Messages().Acknowledges(); }

// Pads to at least four digits and never cuts: 7 gives GESIM0007, 12345 gives GESIM12345.
std::string GigESerial(size_t number) {
    char serial[32];
    std::snprintf(serial, sizeof(serial), "GESIM%04zu", number);
    return serial;
}

std::string GigEAddressSerial(uint32_t address) {
    char serial[32];
    std::snprintf(serial, sizeof(serial), "GESIM%06X", unsigned(address & 0xFFFFFF));
    return serial;
}

std::vector<std::unique_ptr<CGigESimCamera>> StartGigECameras(const std::string& interface, uint32_t firstAddress,
                                                              uint32_t mask, size_t count, size_t firstSerial,
                                                              uint32_t streamChannels) {
    std::vector<std::unique_ptr<CGigESimCamera>> cameras;
    for (size_t i = 0; i < count; ++i) {
        GIGE_CAMERA_CONFIG config;
        config.Interface = interface;
        config.Address = firstAddress + uint32_t(i);
        config.SubnetMask = mask;
        config.StreamChannels = streamChannels;
        // A firstSerial of 0 means no numbering: each serial then comes from the camera's address.
        config.Identity.SerialNumber = firstSerial ? GigESerial(firstSerial + i) : GigEAddressSerial(config.Address);
        cameras.push_back(std::make_unique<CGigESimCamera>(config));
    }
    return cameras;
}

}  // namespace ZvSim
