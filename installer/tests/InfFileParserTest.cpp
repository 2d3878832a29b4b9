// Class value and hardware ids read from INF files, by processor architecture.
#include <gtest/gtest.h>

#include <unistd.h>

#include "InfFileParser.h"
#include "InstallerPlatform.h"
#include "InstallerWorld.h"

namespace {

// Builds UTF-16 little-endian text from ASCII: the byte-order mark FF FE, then each character with
// a zero byte after it, so "A" becomes FF FE 41 00. The zero is appended as a single char, because
// a string literal holding it would end there.
std::string Utf16(const std::string& ascii) {
    std::string bytes = "\xFF\xFE";
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

// One parse and what it must give. The ids are compared as a whole vector, so their order and
// repeats count, and they are written in lower case because the parser returns them that way.
struct INF_CASE {
    const char* name;
    unsigned architecture;
    std::string text;
    const char* className;
    std::vector<std::string> ids;
};

// Shared start of most cases. Cases about the version section itself, or about text encoding
// around it, write their own start instead.
const std::string HEAD = "[Version]\nClass=Image\n";

class InfFileParserTest : public InstallerWorld {};

TEST_F(InfFileParserTest, ReadsTheModelsOfTheArchitecture) {
    const unsigned AMD64 = PROCESSOR_ARCHITECTURE_AMD64, X86 = PROCESSOR_ARCHITECTURE_INTEL;
    // The stem is 21 characters long, so 238 times 'x' brings the id to exactly 259. The case that
    // uses it adds a 'y' to a second copy, which makes 260 and must drop that id without losing
    // the first.
    const std::string id259 = "usb\\vid_0001&pid_0001" + std::string(259 - 21, 'x');
    // A manufacturer line "Models, NTamd64" leads to the section [Models.NTamd64]. For x86 a
    // missing [Models.NTx86] falls back to plain [Models], giving pid_0000, while amd64 with only
    // [Models] yields no ids. Substitution runs once: %Alias% becomes %Id% and stays so, in lower
    // case, and 100%% becomes 100%. Inside quotes a semicolon is text and a doubled quote stands
    // for one quote.
    const INF_CASE cases[] = {
        {"amd64 decoration", AMD64,
         HEAD + "[Manufacturer]\n%Mfg% = Models, NTamd64\n[Models.NTamd64]\nD = I, USB\\VID_1234&PID_5678\n"
                "[Strings]\nMfg = \"Zorvin\"\n",
         "Image", {"usb\\vid_1234&pid_5678"}},
        {"amd64 with a version", AMD64,
         HEAD + "[Manufacturer]\n%Mfg% = Models, NTamd64.6.1\n[Models.NTamd64.6.1]\nD = I, USB\\VID_1234&PID_5678\n",
         "Image", {"usb\\vid_1234&pid_5678"}},
        {"amd64 look-alike", AMD64,
         HEAD + "[Manufacturer]\nM = Models, NTamd64x\n[Models.NTamd64x]\nD = I, USB\\VID_1234&PID_5678\n", "Image",
         {}},
        {"x86 picks its own section", X86,
         HEAD + "[Manufacturer]\nM = Models, NTx86, NTamd64\n[Models.NTx86]\nD = I, USB\\VID_0001&PID_0086\n"
                "[Models.NTamd64]\nD = I, USB\\VID_0001&PID_0064\n[Models]\nD = I, USB\\VID_0001&PID_0000\n",
         "Image", {"usb\\vid_0001&pid_0086"}},
        {"x86 falls back to the plain section", X86,
         HEAD + "[Manufacturer]\nM = Models, NTx86, NTamd64\n[Models.NTamd64]\nD = I, USB\\VID_0001&PID_0064\n"
                "[Models]\nD = I, USB\\VID_0001&PID_0000\n",
         "Image", {"usb\\vid_0001&pid_0000"}},
        {"undecorated alone", AMD64, HEAD + "[Manufacturer]\nM = Models\n[Models]\nD = I, USB\\VID_0001&PID_0000\n",
         "Image", {}},
        {"a line without decoration reads nothing of the line before", AMD64,
         HEAD + "[Manufacturer]\nA = Models, NTamd64\nB = Other\n[Models.NTamd64]\nD = I, USB\\VID_0001&PID_0001\n"
                "[Other]\nD = I, USB\\VID_0002&PID_0002\n",
         "Image", {"usb\\vid_0001&pid_0001"}},
        {"empty id skipped, duplicates kept, compatible ids not read", AMD64,
         HEAD + "[Manufacturer]\nM = Models, NTamd64\n[models.ntamd64]\nD = I,\nD = I, USB\\VID_0001&PID_0001, "
                "USB\\Class_EF\nD = I, USB\\VID_0001&PID_0001\nD\n",
         "Image", {"usb\\vid_0001&pid_0001", "usb\\vid_0001&pid_0001"}},
        {"CLASS in capitals", AMD64, "[VERSION]\nCLASS=Image\n", "Image", {}},
        {"no version section", AMD64, "[Manufacturer]\nM = Models, NTamd64\n[Models.NTamd64]\nD = I, X\n", "", {}},
        {"quotes, comments and continuation", AMD64,
         "; a driver\n[Version] ; the version\nClass = \"Im;age\"\n[Manufacturer]\nM = Models, \\\n  NTamd64\n"
         "[Models.NTamd64]\n\"D,1\" = I, \"USB\\VID_0001&PID_0001\" ; the camera\nD = I, \"USB\\VID_\"\"Q\"\"\"\n",
         "Im;age", {"usb\\vid_0001&pid_0001", "usb\\vid_\"q\""}},
        {"substitution in one pass", AMD64,
         HEAD + "[Manufacturer]\n%M% = %Models%, NTamd64\n[Models.NTamd64]\nD = I, %Id%\nD = I, %Alias%\n"
                "D = I, %Missing%\nD = I, 100%%\n[Strings]\nModels = Models\nId = \"USB\\VID_00AA&PID_0001\"\n"
                "Alias = \"%Id%\"\n",
         "Image", {"usb\\vid_00aa&pid_0001", "%id%", "%missing%", "100%"}},
        {"UTF-16 with a byte-order mark", AMD64,
         Utf16(HEAD + "[Manufacturer]\r\nM = Models, NTamd64\r\n[Models.NTamd64]\r\nD = I, USB\\VID_0001&PID_0016\r\n"),
         "Image", {"usb\\vid_0001&pid_0016"}},
        {"fields of 259 characters fit, longer ones are skipped", AMD64,
         HEAD + "[Manufacturer]\nM = Models, NTamd64\n[Models.NTamd64]\nD = I, " + id259 + "\nD = I, " + id259 + "y\n",
         "Image", {id259}},
        {"a decoration of 32 characters ends the decorations", AMD64,
         HEAD + "[Manufacturer]\nM = Models, " + std::string(32, 'd') + ", NTamd64\n[Models.NTamd64]\nD = I, X\n",
         "Image", {}},
    };
    for (const INF_CASE& c : cases) {
        // Each case reuses this path; WriteText truncates the file, so nothing of a longer earlier
        // case is left behind.
        const std::string path = m_temp + "/case.inf";
        WriteText(path, c.text);
        const CInfFileParser parser("case.inf", path, c.architecture);
        EXPECT_EQ(parser.ClassName(), c.className) << c.name;
        // The case name is printed on a mismatch, and EXPECT rather than ASSERT lets the remaining
        // cases run.
        EXPECT_EQ(parser.HardwareIds(), c.ids) << c.name;
    }
}

TEST_F(InfFileParserTest, UnreadableFilesGiveEmptyResultsAndSayWhy) {
    // The filler is 2,097,152 semicolons, which is one long comment after a valid start, so size
    // is the only ground for refusing this file.
    WriteText(m_temp + "/big.inf", HEAD + std::string(2u << 20, ';'));
    WriteText(m_temp + "/empty.inf", "");
    // The length 10 is given because the bytes contain zeros, at which a plain C string would
    // stop. The literal is split after \x7f since the E of ELF is a hex digit and would be read as
    // part of the escape.
    WriteText(m_temp + "/binary.inf", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10));
    std::string utf16;
    // The same byte pairs as Utf16 makes, but with no mark in front. The braces build a string of
    // two characters; parentheses would mean a count and a fill character.
    for (char c : std::string("[Version]\r\nClass=Image\r\n"))
        utf16 += std::string{c, '\0'};
    WriteText(m_temp + "/utf16.inf", utf16);
    // Readable text with a section, so it gets past the text check and must fail with the reason
    // about [Manufacturer].
    WriteText(m_temp + "/nomaker.inf", "[Version]\nClass=Image\n");
    const std::string noText = "no INF text (empty, binary, UTF-16 without byte-order mark, too large, or without a section)";
    // An empty path reports the same reason as a missing file, while a folder given as the path
    // counts as having no INF text.
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {m_temp + "/missing.inf", "a file is missing (0x2)"},
        {m_temp + "/big.inf", noText},
        {m_temp, noText},
        {std::string(), "a file is missing (0x2)"},
        {m_temp + "/empty.inf", noText},
        {m_temp + "/binary.inf", noText},
        {m_temp + "/utf16.inf", noText},
        {m_temp + "/nomaker.inf", "no [Manufacturer] section: it names no device"},
    };
    for (const auto& c : cases) {
        // The failure flag outlives a parser, so without this a failure from the previous case
        // would satisfy the InstallFailed check below.
        ClearInstallFailure();
        ::testing::internal::CaptureStderr();
        const CInfFileParser parser("x.inf", c.path);
        // The message is already written when the constructor returns. Comparing all of the
        // captured text also shows that nothing else was printed.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "ZvDriverInstall: read driver package failed: " + c.path + ": " + c.reason + "\n");
        EXPECT_TRUE(parser.HardwareIds().empty()) << c.path;
        EXPECT_TRUE(InstallFailed()) << c.path;
    }
}

}  // namespace
