#include "mainwindow/AppSettingManager.h"

#include <QGuiApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>

#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "mainwindow/Oem.h"

namespace {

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
    QSettings settings(path, QSettings::IniFormat);
    if (!settings.contains(KEY_LANGUAGE))
        ZV_WARNING << MissingKeyText(KEY_LANGUAGE);
    g_startup.Language = settings.value(KEY_LANGUAGE, 1).toInt();
    if (!settings.contains(KEY_CURRENT_DIRECTORY))
        ZV_WARNING << MissingKeyText(KEY_CURRENT_DIRECTORY);
    g_startup.CurrentDirectory = settings.value(KEY_CURRENT_DIRECTORY, MainSpace::GetProgramFolder()).toString();
    __ReadPosAndSize(settings, g_startup.MainWindowPos, g_startup.MainWindowSize);
    g_current = g_startup;
}

void CAppSettingManager::__ReadPosAndSize(const QSettings& settings, QPoint& pos, QSize& size) {
    if (settings.contains(KEY_POS) && settings.contains(KEY_SIZE)) {
        pos = settings.value(KEY_POS, QPoint(0, 0)).toPoint();
        size = settings.value(KEY_SIZE, QSize()).toSize();
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        ZV_WARNING << "Null pointer";
        pos = QPoint(0, 0);
        size = QSize();
        return;
    }
    const QRect area = screen->availableGeometry();
    const int w = area.width();
    const int h = area.height();
    size = QSize(static_cast<int>(w * 2.0 / 3.0), static_cast<int>(h * 2.0 / 3.0));
    pos = QPoint((w - size.width()) / 2, (h - size.height()) / 2);
}

void CAppSettingManager::WriteSettings(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(KEY_LANGUAGE, g_current.Language);
    settings.setValue(KEY_CURRENT_DIRECTORY, g_current.CurrentDirectory);
    settings.setValue(KEY_POS, g_current.MainWindowPos);
    settings.setValue(KEY_SIZE, g_current.MainWindowSize);
}

bool CAppSettingManager::SetValue(const QString& key, const QVariant& value) {
    if (key == KEY_LANGUAGE) {
        bool ok = false;
        const int language = value.toInt(&ok);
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

const APP_SETTINGS& CAppSettingManager::GetSettings() {
    return g_current;
}

const APP_SETTINGS& CAppSettingManager::GetStartupSettings() {
    return g_startup;
}

QString CAppSettingManager::GetSettingsFilePath() {
    return MainSpace::GetProgramFolder() + "/resource/settings/" + COem::GetInstance().GetIniFileName();
}
