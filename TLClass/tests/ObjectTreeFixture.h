// A transport layer over the scripted fake producer, with helpers to walk its interfaces and devices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FakeProducer.h"
#include "TLClassInfo/AllModuleInformation.h"
#include "TLClassMain/GevTL.h"
#include "TLClassMain/IDevice.h"
#include "TLClassMain/IInterface.h"
#include "TLClassMain/Logger.h"

// What the client library logged while the call ran, through the debugger output.
template <typename TCall>
std::string Logged(TCall call) {
    CLogger& logger = CLogger::GetInstance();
    // The logger is one shared instance, so the mode found here is put back after the capture;
    // otherwise later tests would run with debugger output switched on.
    const int32_t mode = logger.GetMode();
    logger.SetMode(CLogger::MODE_DEBUGGER);
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    call();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    unsetenv("ZV_DEBUG_OUTPUT");
    logger.SetMode(mode);
    return logged;
}

// Tests script m_Fake first, then call OpenTL, UpdateInterfaces and UpdateDevices in that order,
// because each level is reached through the one above it.
class CObjectTreeTest : public ::testing::Test {
protected:
    void TearDown() override {
        // m_TL stays null in a test that never called OpenTL.
        if (m_TL) {
            m_TL->DoCloseTL();
        }
    }

    // A CGevTL when the fake calls itself "GEV", as the manager chooses.
    void OpenTL() {
        // The type is read from the fake at this moment, so a test that wants a CGevTL has to call
        // SetTLType("GEV") before OpenTL.
        const TL_MODULE_INFO info = GetTLModuleInfo(*m_Fake.Lib);
        if (info.TLType == "GEV") {
            m_TL = std::make_shared<CGevTL>(m_Fake.Lib.get(), info);
        } else {
            m_TL = std::make_shared<CTL>(m_Fake.Lib.get(), info);
        }
        m_TL->DoOpenTL();
    }

    bool UpdateInterfaces() {
        bool changed = false;
        m_TL->DoUpdateInterfaceList(0, &changed);
        return changed;
    }

    // Searches the list the transport layer holds now and starts no update itself. An unknown ID,
    // or a list not yet updated, gives nullptr.
    std::shared_ptr<IInterface> Interface(const std::string& id) {
        for (const std::shared_ptr<IInterface>& item : m_TL->GetInterfaces()) {
            if (item->GetInterfaceInfo().ID == id) {
                return item;
            }
        }
        return nullptr;
    }

    static bool UpdateDevices(const std::shared_ptr<IInterface>& item) {
        bool changed = false;
        item->DoUpdateDeviceList(100, &changed);
        return changed;
    }

    // Keeps the order of the device list, so comparing the result with expected IDs checks the
    // order as well.
    static std::vector<std::string> IDs(const std::vector<std::shared_ptr<IDevice>>& devices) {
        std::vector<std::string> ids;
        for (const std::shared_ptr<IDevice>& device : devices) {
            ids.push_back(device->GetDeviceInfo().ID);
        }
        return ids;
    }

    static std::shared_ptr<IDevice> Device(const std::shared_ptr<IInterface>& item, const std::string& id) {
        for (const std::shared_ptr<IDevice>& device : item->GetDevices()) {
            if (device->GetDeviceInfo().ID == id) {
                return device;
            }
        }
        return nullptr;
    }

    // One interface "if0" of the given type with the given cameras, listed and opened.
    std::shared_ptr<IInterface> OneInterface(const char* tlType, const char* cameras, const char* ip = "") {
        m_Fake.AddInterface("if0", tlType, ip);
        m_Fake.SetDevices("if0", cameras);
        OpenTL();
        UpdateInterfaces();
        std::shared_ptr<IInterface> item = Interface("if0");
        // When "if0" is not in the updated list, the device update is skipped and the caller gets
        // the nullptr.
        if (item) {
            UpdateDevices(item);
        }
        return item;
    }

    // Declared before m_TL and therefore destroyed after it: the transport layer is built on the
    // raw pointer m_Fake.Lib.get(), so the library has to outlive it.
    CFakeProducer m_Fake;
    CTLPointer m_TL;
};
