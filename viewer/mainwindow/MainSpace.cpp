/*
 * Keeps the viewer's process-wide state and offers the helpers used at start-up. Folder,
 * construction result and font measure live in plain variables without a lock. Switches and
 * producer names are read from the string table at each call. Locale and translators follow the
 * start-up settings, which therefore have to be read before SetupCodecsAndLocale and the
 * two-argument InstallTranslator.
 */
#include "mainwindow/MainSpace.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLocale>
#include <QTranslator>
#include <cctype>

#include "mainwindow/AppSettingManager.h"
#include "mainwindow/Diagnostics.h"
#include "os/Resource.h"
#include "os/Win32.h"

namespace MainSpace {

namespace {

QString g_programFolder;
bool g_constructSuccess = true;
QString g_constructErrorText;
QRect g_fontRect;
bool g_fontRectComputed = false;

QString ExecutableFolder() {
    char path[4096];
    if (ZvOS::GetModuleFileNameA(nullptr, path, sizeof(path)) == 0)
        return QDir::currentPath();
    return QFileInfo(QString::fromLocal8Bit(path)).absolutePath();
}

void ComputeFontRect() {
    // The measure is cached, so a font set directly through QApplication, past SetApplicationFont,
    // leaves the old height in use.
    g_fontRect = QFontMetrics(QApplication::font()).boundingRect("T");
    g_fontRectComputed = true;
}

}  // namespace

QString GetProgramFolder() {
    return g_programFolder.isEmpty() ? ExecutableFolder() : g_programFolder;
}

void SetProgramFolder(const QString& folder) {
    g_programFolder = folder;
}

void SetConstructSuccess(bool success) {
    g_constructSuccess = success;
}

bool IsConstructSuccess() {
    return g_constructSuccess;
}

void SetConstructErrorText(const QString& text) {
    g_constructErrorText = text;
}

QString GetConstructErrorText() {
    return g_constructErrorText;
}

void ResetConstructError() {
    g_constructSuccess = true;
    g_constructErrorText.clear();
}

std::string LoadResourceString(uint32_t id) {
    char buffer[1025];
    const size_t length = ZvOS::CResource::LoadString(id, buffer, sizeof(buffer));
    // The returned length sets the end of the text, not a terminating null.
    return std::string(buffer, length);
}

bool IsSwitchOn(uint32_t id, const char* keyword) {
    std::string text = LoadResourceString(id);
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    // Only the entry is upper-cased, so the keyword must already be in capitals.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text == keyword;
}

bool IsOnlyOneInstance() {
    return IsSwitchOn(IDS_ONLY_ONE_INSTANCE, "ONLYONEINSTANCE");
}

bool IsShowChunkFeatures() {
    return IsSwitchOn(IDS_SHOW_CHUNK_FEATURES, "SHOWCHUNKFEATURES");
}

bool IsShowRemoteDeviceEvent() {
    return IsSwitchOn(IDS_REMOTE_DEVICE_EVENT, "SHOWREMOTEDEVICEEVENT");
}

bool IsEnumerateInWholeNetwork() {
    return IsSwitchOn(IDS_ENUMERATE_NETWORK, "ENUMERATEINWHOLENETWORK");
}

std::vector<std::string> GetProducerFileNames(uint32_t id) {
    char buffer[128];
    // LoadString fills the buffer while the arguments are evaluated, before the constructor copies
    // from it.
    std::string text(buffer, ZvOS::CResource::LoadString(id, buffer, sizeof(buffer)));
    // Without this cut, "a.cti;b.cti; " would yield a third name made of a blank; now it gives
    // "a.cti" and "b.cti". Separators inside the text are untouched, so "a;;b" still yields an
    // empty middle name.
    while (!text.empty() && (text.back() == ' ' || text.back() == ';'))
        text.pop_back();
    std::vector<std::string> names;
    if (text.empty())
        return names;
    size_t start = 0;
    for (size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1)
        names.push_back(text.substr(start, end - start));
    // The last name has no ";" after it, so the loop leaves it to be added here.
    names.push_back(text.substr(start));
    return names;
}

void SetApplicationFont(const QString& family, int pointSize) {
    // "Default" or a family that is not installed keeps the current family and changes just the
    // size.
    const bool known = family != "Default" && QFontDatabase().families().contains(family);
    QApplication::setFont(QFont(known ? family : QApplication::font().family(), pointSize));
    ComputeFontRect();
}

int GetFontHeight() {
    if (!g_fontRectComputed)
        ComputeFontRect();
    // QRect's bottom is the last row inside, hence the + 1: top -9 and bottom -1 give 9.
    return g_fontRect.bottom() - g_fontRect.top() + 1;
}

void ProcessEvents() {
    // Clicks and key presses stay queued for later, so they cannot re-enter the caller while it is
    // still working.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// The codec for the locale stays the system's UTF-8: GB2312 there would garble every UTF-8 file
// name Qt opens. Texts that pass through 8-bit strings travel as UTF-8.
void SetupCodecsAndLocale() {
    QCoreApplication::addLibraryPath(GetProgramFolder() + "/resource/qtplugins");
    const bool chinese = CAppSettingManager::GetStartupSettings().Language == 1;
    // Applies to QLocale objects default-constructed from now on; existing ones keep their locale.
    QLocale::setDefault(chinese ? QLocale(QLocale::Chinese, QLocale::China)
                                : QLocale(QLocale::English, QLocale::UnitedStates));
}

void InstallTranslator(QTranslator* appTranslator, QTranslator* qtTranslator) {
    InstallTranslator(appTranslator, qtTranslator, CAppSettingManager::GetStartupSettings().Language);
}

void InstallTranslator(QTranslator* appTranslator, QTranslator* qtTranslator, int language) {
    // Any other language keeps the source texts.
    if (language != 1)
        return;
    // Qt does not take ownership, so the caller must keep both translators alive while their texts
    // are needed. Each is loaded on its own: if one fails, the other can still be installed.
    if (appTranslator->load(":/qtresource/ZorvinviewZH"))
        QCoreApplication::installTranslator(appTranslator);
    else
        ZV_WARNING << "Failed to load application translation file";
    if (qtTranslator->load(":/qtresource/qt_zh_CN"))
        QCoreApplication::installTranslator(qtTranslator);
    else
        ZV_WARNING << "Failed to load Qt System translation file";
}

QString FormatDouble(double value, int fieldWidth, char format, int precision, QChar fill) {
    // For example, 3.14159 with width 8, format 'f', precision 2 and fill '*' gives "****3.14"; a
    // negative width aligns left.
    return QString("%1").arg(value, fieldWidth, format, precision, fill);
}

}  // namespace MainSpace
