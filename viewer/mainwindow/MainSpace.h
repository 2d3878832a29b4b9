// Free functions the whole viewer shares: program folder, construction status, string-table
// switches, fonts, event pump, codecs and translators; the image helpers come from the viewer's
// shared library.
#pragma once

#include <QChar>
#include <QImage>
#include <QSize>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/ImageChannel.h"

class QTranslator;

namespace MainSpace {

// The folder of the running executable; every path of the viewer is built from it.
QString GetProgramFolder();
// Points the program folder elsewhere (in-process tests); an empty folder restores the default.
void SetProgramFolder(const QString& folder);

void SetConstructSuccess(bool success);
bool IsConstructSuccess();
void SetConstructErrorText(const QString& text);
QString GetConstructErrorText();
void ResetConstructError();

// Entries of the program's own string table.
enum STRING_ID : uint32_t {
    IDS_PRODUCER_LIST = 137,
    IDS_ONLY_ONE_INSTANCE = 138,
    IDS_SHOW_CHUNK_FEATURES = 140,
    IDS_REMOTE_DEVICE_EVENT = 141,
    IDS_ENUMERATE_NETWORK = 142,
};
// The entry's text (at most 1024 characters), empty when absent.
std::string LoadResourceString(uint32_t id);
// The switch is on when the entry, upper-cased with toupper, equals the keyword; read at every call.
bool IsSwitchOn(uint32_t id, const char* keyword);
bool IsOnlyOneInstance();
bool IsShowChunkFeatures();
bool IsShowRemoteDeviceEvent();
bool IsEnumerateInWholeNetwork();
// Entry 137: read into 128 characters, trailing blanks and ";" cut, split at ";".
std::vector<std::string> GetProducerFileNames(uint32_t id = IDS_PRODUCER_LIST);

void SetApplicationFont(const QString& family, int pointSize);
int GetFontHeight();
void ProcessEvents();

void SetupCodecsAndLocale();
void InstallTranslator(QTranslator* appTranslator, QTranslator* qtTranslator);
// The same for a language given, as the crash box's process has no settings of its own.
void InstallTranslator(QTranslator* appTranslator, QTranslator* qtTranslator, int language);

QString FormatDouble(double value, int fieldWidth, char format, int precision, QChar fill);

}  // namespace MainSpace
