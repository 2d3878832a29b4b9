/*
 * Checks where a logger sends its lines in each mode: nowhere when off, to the debug output with a
 * time stamp, or to a file in batches. In file mode lines wait in a queue, and the tests cover
 * what writes them out: enough text, a change of mode, destruction and process exit.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "TLClassMain/Logger.h"

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class LoggerFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID keeps test processes that run at the same time from sharing a file.
        m_Path = ::testing::TempDir() + "tlclass_logger_" + std::to_string(::getpid()) + ".log";
        std::remove(m_Path.c_str());
        // Without time stamps the file's content can be compared exactly.
        m_Logger.DisableTimestamp();
        m_Logger.SetLogFileName(m_Path);
        m_Logger.SetMode(CLogger::MODE_FILE);
    }
    void TearDown() override { std::remove(m_Path.c_str()); }

    std::string m_Path;
    CLogger m_Logger;
};

TEST(LoggerTest, StartsSwitchedOffAndCollectsNothing) {
    CLogger logger;
    EXPECT_EQ(CLogger::MODE_OFF, logger.GetMode());
    logger.Write(std::string(4096, 'x'));
    EXPECT_EQ(0u, logger.GetQueuedSize());
}

TEST(LoggerTest, DebuggerModePutsTimeInFrontAndEndsTheLine) {
    CLogger logger;
    logger.SetMode(CLogger::MODE_DEBUGGER);
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    logger.Write("Failed to get ProcAddress X\n");
    const std::string output = ::testing::internal::GetCapturedStderr();
    // The variable belongs to the whole process, so it is removed again for the tests that follow.
    unsetenv("ZV_DEBUG_OUTPUT");
    // "yyyy-mm-dd hh:mm:ss.mmm " then the text; a text ending in a line feed leaves an empty line.
    ASSERT_EQ(24u + 28u + 1u, output.size()) << output;
    EXPECT_EQ('-', output[4]);
    EXPECT_EQ('.', output[19]);
    EXPECT_EQ(' ', output[23]);
    EXPECT_EQ("Failed to get ProcAddress X\n\n", output.substr(24));
}

// Two lines of 400 stay below 1024 even with their line ends (802), so the file is still empty.
// The third brings the queue to 1203 and all three are written together.
TEST_F(LoggerFileTest, WritesInBatchesOfAtLeast1024Characters) {
    const std::string line(400, 'a');
    m_Logger.Write(line);
    m_Logger.Write(line);
    EXPECT_EQ("", ReadFile(m_Path));
    m_Logger.Write(line);
    EXPECT_EQ(line + "\n" + line + "\n" + line + "\n", ReadFile(m_Path));
    EXPECT_EQ(0u, m_Logger.GetQueuedSize());
}

TEST_F(LoggerFileTest, LeavingFileModeWritesWhatIsQueued) {
    m_Logger.Write("one");
    m_Logger.Write("two");
    m_Logger.SetMode(CLogger::MODE_DEBUGGER);
    EXPECT_EQ("one\ntwo\n", ReadFile(m_Path));
    // In debugger mode this line must not reach the file.
    m_Logger.Write("three");
    EXPECT_EQ("one\ntwo\n", ReadFile(m_Path));
}

// About three million characters are offered and none can be written. The first bound limits the
// memory used; the second shows that the queue is still nearly full and was not simply thrown
// away.
TEST_F(LoggerFileTest, UnwritableFileKeepsTheQueueBounded) {
    m_Logger.SetLogFileName(::testing::TempDir() + "no/such/folder/x.log");
    const std::string line(1000, 'b');
    for (int i = 0; i < 3000; ++i) {
        m_Logger.Write(line);
    }
    EXPECT_GE(CLogger::MAX_QUEUED_SIZE, m_Logger.GetQueuedSize());
    EXPECT_LT(CLogger::MAX_QUEUED_SIZE - 2000, m_Logger.GetQueuedSize());
}

TEST_F(LoggerFileTest, DestructionWritesTheRest) {
    {
        // The inner block ends the logger's life before the file is read. Ten characters are far
        // below a batch, so nothing but the destructor can have written them.
        CLogger logger;
        logger.DisableTimestamp();
        logger.SetLogFileName(m_Path);
        logger.SetMode(CLogger::MODE_FILE);
        logger.Write("last words");
    }
    EXPECT_EQ("last words\n", ReadFile(m_Path));
}

// EXPECT_EXIT runs the block in a child process, where std::exit runs the static destructors. The
// parent then reads the file that the child left.
TEST_F(LoggerFileTest, ProcessExitWritesWhatTheInstanceQueued) {
    EXPECT_EXIT(
        {
            CLogger& logger = CLogger::GetInstance();
            logger.DisableTimestamp();
            logger.SetLogFileName(m_Path);
            logger.SetMode(CLogger::MODE_FILE);
            logger.Write("at exit");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ("at exit\n", ReadFile(m_Path));
}

}  // namespace
