// The trace line: head, message cut to the 1024-character buffer, then its own line end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "os/Trace.h"

TEST(Trace, WritesHeadAndMessageCutToTheBufferThenALineEnd) {
    ::setenv("ZV_DEBUG_OUTPUT", "1", 1);
    const std::string longText(2000, 'x');
    ::testing::internal::CaptureStderr();
    VxTRACE("setup", 42, "Path:%s,not find driver file!", "/opt/ZvUSBBase");
    VxTRACE("InfFileParser", 7, "%s", longText.c_str());
    // A null module and a null format both print as empty text.
    VxTRACE(nullptr, 1, nullptr);
    const std::string output = ::testing::internal::GetCapturedStderr();
    ::unsetenv("ZV_DEBUG_OUTPUT");

    // The head has 29 characters, so 1023 - 29 = 994 of the 2000 x's fit beside the terminating
    // null. The line end is added after the cut and is never lost.
    const std::string head = "VxTRACE: InfFileParser : 7 : ";
    EXPECT_EQ(output, "VxTRACE: setup : 42 : Path:/opt/ZvUSBBase,not find driver file!\n" + head +
                          std::string(1023 - head.size(), 'x') + "\nVxTRACE:  : 1 : \n");
}
