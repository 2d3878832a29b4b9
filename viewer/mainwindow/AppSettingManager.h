// The viewer's own settings: the start-up record, in force for the whole run, and the current
// record, changed while running and written back at the end.
#pragma once

#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QVariant>

struct APP_SETTINGS {
    int Language = 1;  // 0 English, 1 Simplified Chinese
    QString CurrentDirectory;
    QPoint MainWindowPos = QPoint(0, 0);
    QSize MainWindowSize;  // invalid (-1, -1) until read
};

class CAppSettingManager {
public:
    static void ReadSettings(const QString& path);
    static void WriteSettings(const QString& path);
    // Sets one value of the current record; false for an unknown key or a value of another type.
    static bool SetValue(const QString& key, const QVariant& value);
    static const APP_SETTINGS& GetSettings();
    static const APP_SETTINGS& GetStartupSettings();
    // The settings file: program folder + "/resource/settings/" + the branding's IniFileName, or
    // that name in the user's configuration folder when the program's cannot be written.
    static QString GetSettingsFilePath();
    // The file start-up reads: the user's own once written, else the one shipped in the program
    // folder.
    static QString GetSettingsReadPath();
    // True when the window frame overlaps an available screen and fits within all of them.
    static bool IsOnAScreen(const QPoint& pos, const QSize& size);
    // The size of a window without a stored one on a screen of this available size.
    static QSize DefaultWindowSize(const QSize& area);

private:
    static void __ReadPosAndSize(const QSettings& settings, QPoint& pos, QSize& size);
};
