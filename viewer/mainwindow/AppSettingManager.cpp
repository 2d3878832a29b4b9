/*
 * Keeps the viewer's settings in two process-wide copies, one as read at start-up and one that
 * follows changes. ReadSettings fills both from an ini file, putting defaults in place of missing
 * keys and of a window place that no screen shows. SetValue changes only the current copy in
 * memory, and nothing reaches the disk until WriteSettings stores that copy. The file's name comes
 * from the OEM data, so that must be loaded before a path is asked for.
 */
#include "mainwindow/AppSettingManager.h"

#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <cerrno>

#include "common/IniStore.h"
#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/Oem.h"
#include "os/FileUtil.h"
#include "shared/UserFolders.h"

namespace {

// Changed only by ReadSettings, so it still tells what the program started with after SetValue has
// altered g_current.
APP_SETTINGS g_startup;
APP_SETTINGS g_current;

const char* const KEY_LANGUAGE = "Language";
const char* const KEY_CURRENT_DIRECTORY = "CurrentDirectory";
const char* const KEY_POS = "MainWindowPos";
const char* const KEY_SIZE = "MainWindowSize";

QString MissingKeyText(const QString& key) {
    return QString("Failed to find key: %1. Default settings will be loaded.").arg(key);
}

}  // namespace

void CAppSettingManager::ReadSettings(const QString& path) {
    CIniStore store(path);
    const QSettings& settings = store.Settings();
    if (!settings.contains(KEY_LANGUAGE))
        ZV_WARNING << MissingKeyText(KEY_LANGUAGE);
    g_startup.Language = settings.value(KEY_LANGUAGE, 1).toInt();
    if (!settings.contains(KEY_CURRENT_DIRECTORY))
        ZV_WARNING << MissingKeyText(KEY_CURRENT_DIRECTORY);
    g_startup.CurrentDirectory = settings.value(KEY_CURRENT_DIRECTORY, MainSpace::GetUserSaveFolder()).toString();
    __ReadPosAndSize(settings, g_startup.MainWindowPos, g_startup.MainWindowSize);
    // Drops any change made through SetValue that was not written first.
    g_current = g_startup;
}

// A stored place is kept only where the window can be reached: a screen unplugged since, or a
// damaged file, must not keep the window out of sight for good.
void CAppSettingManager::__ReadPosAndSize(const QSettings& settings, QPoint& pos, QSize& size) {
    // Both keys are needed; a position without a size, or the reverse, falls through to the
    // default place.
    if (settings.contains(KEY_POS) && settings.contains(KEY_SIZE)) {
        pos = settings.value(KEY_POS, QPoint(0, 0)).toPoint();
        size = settings.value(KEY_SIZE, QSize()).toSize();
        if (IsOnAScreen(pos, size))
            return;
        ZV_WARNING << QString("The stored window place (%1, %2, %3 x %4) is off every screen: default place used.")
                          .arg(pos.x())
                          .arg(pos.y())
                          .arg(size.width())
                          .arg(size.height());
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        ZV_WARNING << "Null pointer";
        pos = QPoint(0, 0);
        size = QSize();
        return;
    }
    const QRect area = screen->availableGeometry();
    size = DefaultWindowSize(area.size());
    // The corner is added because the available area need not start at 0,0. With 1920 x 1040 free
    // below a 40-pixel bar, the size is 1280 x 693 and the position (320, 213).
    pos = area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
}

// Two thirds of the screen; on a small logical screen (a high scale factor) no less than the size
// at which the Devices dock still shows what tells GigE cameras' names apart, within the screen.
QSize CAppSettingManager::DefaultWindowSize(const QSize& area) {
    static const QSize smallest(853, 533);
    const QSize twoThirds(static_cast<int>(area.width() * 2.0 / 3.0), static_cast<int>(area.height() * 2.0 / 3.0));
    // The bound comes last, so the screen wins over the smallest size. An area of 1200 x 700 gives
    // 800 x 466, raised to 853 x 533; one of 800 x 480 ends at 800 x 480.
    return twoThirds.expandedTo(smallest).boundedTo(area);
}

// A sane size fits within the screens together; the frame must overlap one of them. The corner
// is checked against the desktop first, so that no corner far out makes the frame overflow.
bool CAppSettingManager::IsOnAScreen(const QPoint& pos, const QSize& size) {
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->availableGeometry();
    // With no screens the desktop is empty, so every size is refused here.
    if (size.width() <= 0 || size.height() <= 0 || size.width() > desktop.width() || size.height() > desktop.height())
        return false;
    // On a desktop from 0 to 1919, a window 800 wide may start at -799 to 1919, which leaves at
    // least one column inside. The subtraction stays small because the size was limited above.
    if (pos.x() <= desktop.left() - size.width() || pos.x() > desktop.right() ||
        pos.y() <= desktop.top() - size.height() || pos.y() > desktop.bottom())
        return false;
    const QRect frame(pos, size);
    // The desktop is the rectangle around all screens, so beside a shorter screen it has areas
    // that no screen shows. Each screen is therefore tried by itself.
    for (const QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().intersects(frame))
            return true;
    return false;
}

void CAppSettingManager::WriteSettings(const QString& path) {
    CIniStore store(path);
    QSettings& settings = store.Settings();
    settings.setValue(KEY_LANGUAGE, g_current.Language);
    settings.setValue(KEY_CURRENT_DIRECTORY, g_current.CurrentDirectory);
    settings.setValue(KEY_POS, g_current.MainWindowPos);
    settings.setValue(KEY_SIZE, g_current.MainWindowSize);
    if (!store.Save()) {
        // Taken at once, before building the message can overwrite errno.
        const int error = errno;
        ZV_WARNING << "Failed to write the settings file: " + path.toStdString() + ": " +
                          GenICam::Client::FileErrorText(error);
    }
}

// Returns false and changes nothing for an unknown key or a value of the wrong type. Positions and
// sizes are not checked against the screens here; that happens at the next ReadSettings.
bool CAppSettingManager::SetValue(const QString& key, const QVariant& value) {
    if (key == KEY_LANGUAGE) {
        bool ok = false;
        const int language = value.toInt(&ok);
        // The flag tells whether the text really is a number: "1" is taken, "abc" is refused.
        if (ok)
            g_current.Language = language;
        return ok;
    }
    if (key == KEY_CURRENT_DIRECTORY && value.canConvert<QString>()) {
        g_current.CurrentDirectory = value.toString();
        return true;
    }
    if (key == KEY_POS && value.canConvert<QPoint>()) {
        g_current.MainWindowPos = value.toPoint();
        return true;
    }
    if (key == KEY_SIZE && value.canConvert<QSize>()) {
        g_current.MainWindowSize = value.toSize();
        return true;
    }
    return false;
}

// A reference to the live copy, so a caller that holds it sees later SetValue calls; copy a value
// that must not move.
const APP_SETTINGS& CAppSettingManager::GetSettings() {
    return g_current;
}

const APP_SETTINGS& CAppSettingManager::GetStartupSettings() {
    return g_startup;
}

namespace {

// Reading and writing both start from this path, and MainSpace derives the actual file for each.
QString ShippedSettingsPath() {
    return MainSpace::GetProgramFolder() + "/resource/settings/" + COem::GetInstance().GetIniFileName();
}

}  // namespace

QString CAppSettingManager::GetSettingsFilePath() {
    return MainSpace::GetWritableSettingsPath(ShippedSettingsPath());
}

QString CAppSettingManager::GetSettingsReadPath() {
    return MainSpace::GetReadableSettingsPath(ShippedSettingsPath());
}
