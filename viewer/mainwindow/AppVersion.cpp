/*
 * Turns the dotted version text from the program's resources into four 16-bit numbers, and those
 * back into text for display. Reading goes through the parser, so an empty text and a malformed
 * one return different errors, and the display form falls back to zeros on either.
 */
#include "mainwindow/AppVersion.h"

#include <QStringList>

#include "os/Resource.h"
#include "os/Win32.h"

bool ParseFileVersion(const std::string& text, APP_FILE_VERSION& version, std::string& error) {
    if (text.empty()) {
        error = "Failed to get the content of version structure";
        return false;
    }
    const QStringList parts = QString::fromStdString(text).split('.');
    uint16_t numbers[4] = {};
    bool valid = parts.size() == 4;
    // The flag is also the loop condition, so parsing ends at the first bad part: "1.2.70000.4"
    // stops at 70000, above 0xFFFF. A leading "+" is tested apart because toUInt accepts it.
    for (int i = 0; valid && i < 4; ++i) {
        const uint value = parts[i].toUInt(&valid);
        valid = valid && value <= 0xFFFFu && !parts[i].startsWith('+');
        numbers[i] = static_cast<uint16_t>(value);
    }
    if (!valid) {
        error = "Failed to query version information";
        return false;
    }
    version = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

bool ReadAppFileVersion(APP_FILE_VERSION& version, std::string& error) {
    char path[1024];
    if (ZvOS::GetModuleFileNameA(nullptr, path, sizeof(path)) == 0) {
        error = "Failed to get the full path of current process";
        return false;
    }
    return ParseFileVersion(ZvOS::CResource::ProductVersion(), version, error);
}

QString GetAppFileVersion() {
    APP_FILE_VERSION version;
    std::string error;
    if (!ReadAppFileVersion(version, error))
        version = APP_FILE_VERSION();
    return QString("%1.%2.%3.%4").arg(version.major).arg(version.minor).arg(version.build).arg(version.revision);
}
