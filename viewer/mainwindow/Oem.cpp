/*
 * Keeps the titles, settings file name and logo name that brand the viewer in one shared object.
 * LoadLogo uses the logo name held at that moment, so the OEM file has to be loaded first for its
 * logo to appear.
 */
#include "mainwindow/Oem.h"

#include <vector>

#include "mainwindow/Diagnostics.h"
#include "mainwindow/MainSpace.h"
#include "shared/SafeFileName.h"
#include "translation/TransFileReader.h"

COem& COem::GetInstance() {
    static COem oem;
    return oem;
}

QString COem::GetOemFilePath() {
    return MainSpace::GetProgramFolder() + "/resource/oem/oem.xml";
}

QPixmap COem::LoadLogo() {
    QPixmap logo(MainSpace::GetProgramFolder() + "/resource/oem/images/" + GetInstance().GetLogoFileName());
    // A missing or unreadable image gives a null pixmap, and the built-in logo takes its place.
    if (logo.isNull())
        logo.load(":/images/DefaultLogo.png");
    return logo;
}

// The settings file stays in its folder: a name with a folder in it keeps the built-in name.
void COem::__SetIniFileName(const QString& name) {
    if (MainSpace::IsPlainFileName(name))
        m_iniFileName = name;
    else
        ZV_WARNING << QString("IniFileName is not a plain file name: %1").arg(name);
}

void COem::LoadOemFile(const std::string& path) {
    CTransFileReader reader;
    std::string error;
    // On failure the fields keep the values they had.
    if (!reader.ReadFile(path, error)) {
        ZV_WARNING << QString::fromUtf8(error.c_str());
        return;
    }
    std::vector<TRANS_ENTRY> entries;
    reader.GetEntries(entries);
    for (const TRANS_ENTRY& entry : entries) {
        // The translation reader delivers every value in this field, even that of TitleEnglish.
        const QString value = QString::fromUtf8(entry.simplified_Chinese.c_str());
        // Unknown keys are skipped. If a key occurs twice the later value wins, except that a
        // rejected IniFileName leaves the earlier one in place.
        if (entry.feature_name == "TitleEnglish")
            m_titleEnglish = value;
        else if (entry.feature_name == "TitleSimplifiedChinese")
            m_titleSimplifiedChinese = value;
        else if (entry.feature_name == "IniFileName")
            __SetIniFileName(value);
        else if (entry.feature_name == "LogoFileName")
            m_logoFileName = value;
    }
}
