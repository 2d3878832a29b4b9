// The built ZvUSBTL.cti bound as a consumer binds it, over simulated USB2 cameras that the test
// sets up and faults in-process (the producer's RkUSBBase.so sees the same cameras).
#pragma once

#include <memory>
#include <string>

#include "ProducerFixture.h"
#include "sim/USB2Sim.h"

class USB2Test : public ProducerTest {
protected:
    void SetUp() override;
    void TearDown() override;

    std::shared_ptr<ZvSim::CUSB2SimCamera> AddCamera(const char* serial);
    // GCInitLib, TLOpen, the interface list, and the one interface opened.
    IF_HANDLE OpenInterface();
    DEV_HANDLE OpenDevice(const char* id = "ZvSimU2(U2SIM0001)", DEVICE_ACCESS_FLAGS flags = DEVICE_ACCESS_CONTROL);
    PORT_HANDLE Port(DEV_HANDLE device);
    // The failure of the last call on this thread, as its text.
    std::string LastText() { return LastError().second; }
    uint32_t ReadU32(PORT_HANDLE port, uint64_t address);
    GC_ERROR WriteU32(PORT_HANDLE port, uint64_t address, uint32_t value);
    std::string URL(PORT_HANDLE port);

    IF_HANDLE m_if = nullptr;
};
