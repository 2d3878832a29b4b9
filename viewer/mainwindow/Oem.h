// The viewer's branding: titles, settings file name and logo, overridable by resource/oem/oem.xml.
#pragma once

#include <QPixmap>
#include <QString>
#include <string>

class COem {
public:
    static COem& GetInstance();
    // Takes the values the file names; a file that cannot be read changes nothing.
    void LoadOemFile(const std::string& path);
    QString GetTitleEnglish() const { return m_titleEnglish; }
    QString GetTitleSimplifiedChinese() const { return m_titleSimplifiedChinese; }
    QString GetIniFileName() const { return m_iniFileName; }
    QString GetLogoFileName() const { return m_logoFileName; }
    // The path of oem.xml below the program folder.
    static QString GetOemFilePath();
    // The logo from resource/oem/images, else the built-in ":/images/DefaultLogo.png".
    static QPixmap LoadLogo();

private:
    COem() = default;
    void __SetIniFileName(const QString& name);

    QString m_titleEnglish = "ZorvinView";
    QString m_titleSimplifiedChinese = "ZorvinView";
    QString m_iniFileName = "ZorvinView.ini";
    QString m_logoFileName = "logo.png";
};
