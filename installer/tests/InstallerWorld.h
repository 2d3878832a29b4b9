// A private installer world for one test: a suite layout with the program's folder
// (suite/Demo/Win64/bin/) and a driver root of its own, under a fresh temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "driverstore/DriverStore.h"

std::string ReadText(const std::string& path);
void WriteText(const std::string& path, const std::string& text);
bool Exists(const std::string& path);
// The names in a folder, sorted; empty when it is missing.
std::vector<std::string> Names(const std::string& folder);
// Standard output of the call.
std::string CaptureOutput(const std::function<void()>& call);
// The closing line of an install with camera packages in the driver root: where their udev
// rules are and how they take effect.
std::string RulesLine(const std::string& root);

class InstallerWorld : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies a package folder of the test data (ZvUSBBase, ZvU3VBase, ZvGVFilter) beside the program.
    void CopyPackages(const std::string& folder);
    void AddDevice(const std::string& file, const std::string& instanceId, const std::string& hardwareIds,
                   bool present, bool rebootOnRemoval = false);
    std::string DeviceValue(const std::string& file, const char* key) const;
    // The install record lies in the driver root.
    std::string RecordPath() const { return m_root + "/InstallConfig.ini"; }
    std::string Record() const { return ReadText(RecordPath()); }

    std::string m_temp;    // everything of the test, removed at the end
    std::string m_suite;   // suite root
    std::string m_module;  // the program's folder, ending in '/'
    std::string m_root;    // driver root
    std::string m_windows;
    std::unique_ptr<ZvDriverStore::IDriverStore> m_store;
};
