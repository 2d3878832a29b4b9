// Base of the INF and GigE filter uninstallers: removal of recorded OEM INF copies.
#pragma once

#include <string>
#include <vector>

class CUninstallBase {
public:
    virtual ~CUninstallBase() = default;
    // Uninstalls each OEM INF (forced), in order, whatever the previous one gave.
    virtual void UninstallDriver(const std::vector<std::string>& names);
};
