// The program's four-part version, compiled into its resources.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

struct APP_FILE_VERSION {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t build = 0;
    uint16_t revision = 0;
};

// Four numbers of 0 to 65535 separated by "."; else false with the reader's error text.
bool ParseFileVersion(const std::string& text, APP_FILE_VERSION& version, std::string& error);
// The running program's version; false with the error text when it cannot be read.
bool ReadAppFileVersion(APP_FILE_VERSION& version, std::string& error);
// "%1.%2.%3.%4", or 0.0.0.0 when the reader fails.
QString GetAppFileVersion();
