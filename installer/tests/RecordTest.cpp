// The install record and the texts chosen by its language.
#include <gtest/gtest.h>

#include "InstallerWorld.h"
#include "IntallInfIniFile.h"
#include "ResStringLoader.h"

namespace {

class RecordTest : public InstallerWorld {};

TEST_F(RecordTest, NamesFillTheFirstFreeKeyAndTakingEmptiesTheRun) {
    struct STEP {
        const char* action;  // "add <name>" or "take"
        const char* taken;   // names taken, joined by ','
        const char* file;    // record afterwards
    };
    struct CASE {
        const char* start;  // record before; null: no file
        std::vector<STEP> steps;
    } cases[] = {
        {nullptr,
         {{"add oem3.inf", "", "[S]\n0=oem3.inf\n"},
          {"add oem3.inf", "", "[S]\n0=oem3.inf\n"},
          {"add oem5.inf", "", "[S]\n0=oem3.inf\n1=oem5.inf\n"},
          {"take", "oem3.inf,oem5.inf", "[S]\n0=\n1=\n"},
          {"add oem9.inf", "", "[S]\n0=oem9.inf\n1=\n"},
          {"add ", "", "[S]\n0=oem9.inf\n1=\n"}}},
        // A hand-edited section with a gap at key 0: nothing is taken, the next name goes to 0.
        {"[S]\n0=\n1=oem4.inf\n",
         {{"take", "", "[S]\n0=\n1=oem4.inf\n"}, {"add oem6.inf", "", "[S]\n0=oem6.inf\n1=oem4.inf\n"}}},
        // Other sections and the language stay as they are; names compare with case.
        {"[AppConfig]\nLanguage=cn\n[S]\n0=OEM2.INF\n",
         {{"add oem2.inf", "", "[AppConfig]\nLanguage=cn\n[S]\n0=OEM2.INF\n1=oem2.inf\n"},
          {"take", "OEM2.INF,oem2.inf", "[AppConfig]\nLanguage=cn\n[S]\n0=\n1=\n"}}},
    };
    for (const CASE& c : cases) {
        // Clears what the previous case, or SetUp, may have left, so that a null start really
        // means no file.
        std::remove((RecordPath()).c_str());
        if (c.start)
            WriteText(RecordPath(), c.start);
        CIntallInfIniFile record("S");
        for (const STEP& step : c.steps) {
            const std::string action = step.action;
            std::string taken;
            if (action == "take") {
                std::vector<std::string> names;
                // Reads the names and empties their keys in one call. It goes from key 0 up to the
                // first empty one, so with "0=" and "1=oem4.inf" it returns nothing and changes
                // nothing.
                record.TakeInfNames(names);
                for (const std::string& name : names)
                    taken += (taken.empty() ? "" : ",") + name;
            } else {
                // Skips the four characters of "add ". The action "add " therefore passes an empty
                // name, which must leave the record as it was.
                record.AddInfName(action.substr(4));
            }
            EXPECT_EQ(taken, step.taken) << action;
            EXPECT_EQ(Record(), step.file) << action;
        }
    }
}

// Only the exact value cn selects Chinese; CN, zh, an empty value and a missing file all give
// English. Section and key names ignore case, and spaces around the equals sign do not matter, as
// "[appconfig]" with "language = cn" shows.
TEST_F(RecordTest, LanguageChoosesTheTextOfEachPair) {
    struct CASE {
        const char* record;  // null: no file
        bool chinese;
    } cases[] = {{nullptr, false}, {"[AppConfig]\nLanguage=cn\n", true}, {"[appconfig]\nlanguage = cn\n", true},
                 {"[AppConfig]\nLanguage=CN\n", false}, {"[AppConfig]\nLanguage=zh\n", false},
                 {"[AppConfig]\nLanguage=\n", false}};
    struct TEXT {
        unsigned id;
        const char* chinese;
        const char* english;
    } texts[] = {
        {113, "正在运行！\r\n 请务必关闭后，点击\"确认\"继续卸载，否则会出现系统异常!",
         "is running，please close it before you click “ok”，then uninstalling will continue. "},
        {121, "警告！", "Warning！"},
        {137, "您已将TCP/IPV4配置属性页打开！\n\r \n\r",
         "you have opened “ocal Area Connection Properties” !\n\r \n\r"},
    };
    for (const CASE& c : cases) {
        std::remove((RecordPath()).c_str());
        if (c.record)
            WriteText(RecordPath(), c.record);
        // Built after the record is in place, and anew for each case, so that it picks up that
        // case's language.
        const CResStringLoader loader;
        EXPECT_EQ(loader.IsChinese(), c.chinese) << (c.record ? c.record : "no file");
        // This holds for the null case too: the loader leaves a record in the driver root even
        // when there was none before.
        EXPECT_TRUE(Exists(RecordPath()));
        for (const TEXT& t : texts) {
            std::string text;
            loader.LoadText(t.id, text);
            // Compared byte for byte, including line breaks, trailing spaces and full-width
            // punctuation.
            EXPECT_EQ(text, c.chinese ? t.chinese : t.english) << t.id;
        }
    }
}

// Earlier installs kept the record beside the program; the driver root's own record wins.
TEST_F(RecordTest, ARecordBesideTheProgramIsCarriedOverWhenTheRootHasNone) {
    const std::string beside = m_module + "InstallConfig.ini";
    WriteText(beside, "[AppConfig]\nLanguage=cn\n[ZvUSBBase]\n0=oem4.inf\n");
    // Creating the loader is enough to bring the record over; the next check finds the root's
    // record identical to the one beside the program, the driver names included.
    EXPECT_TRUE(CResStringLoader().IsChinese());
    EXPECT_EQ(Record(), ReadText(beside));
    std::vector<std::string> names;
    // The name comes from the carried-over copy, and only that copy is emptied. The file beside
    // the program still holds oem4.inf at the end of the test.
    CIntallInfIniFile("ZvUSBBase").TakeInfNames(names);
    EXPECT_EQ(names, std::vector<std::string>{"oem4.inf"});
    EXPECT_EQ(Record(), "[AppConfig]\nLanguage=cn\n[ZvUSBBase]\n0=\n");

    // The two records now disagree, en in the root and cn beside the program. The English result
    // shows that the root's record is used and is not overwritten by another carry-over.
    WriteText(RecordPath(), "[AppConfig]\nLanguage=en\n");
    EXPECT_FALSE(CResStringLoader().IsChinese());
    EXPECT_EQ(Record(), "[AppConfig]\nLanguage=en\n");
    EXPECT_EQ(ReadText(beside), "[AppConfig]\nLanguage=cn\n[ZvUSBBase]\n0=oem4.inf\n");
}

// The ids run from 101 to 112 and index the list by id - 101, so 101 is the first name and 112 the
// twelfth. Inserting a name in the middle would shift all those after it.
TEST(ResourceNames, AreTheLinuxFileNamesOfTheSuite) {
    const char* names[] = {"ZvGVFilter", "ZvGVfilter", "ZvGVfilter_m", "ms_ZvGVFilter", "ZvUSBBase", "ZvU3VBase",
                           "ZorvinView", "ZvGigeIPConfig", "libZvIAPI.so", "ZvGVTL.cti", "ZvUSBTL.cti", "ZvU3VTL.cti"};
    for (unsigned id = 101; id <= 112; ++id) {
        std::string text;
        LoadResString(id, text);
        EXPECT_EQ(text, names[id - 101]) << id;
    }
    // Starts non-empty, so the check proves that an unknown id clears the string instead of
    // leaving the old text in it.
    std::string missing = "x";
    LoadResString(151, missing);
    EXPECT_EQ(missing, "");
}

}  // namespace
