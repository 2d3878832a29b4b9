// What the export frame makes of each kind of failure, seen through the thread's last error.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "Errors/TLIError.h"
#include "Frame/ExportFrame.h"

using namespace GenICam::Client;

namespace {

// Holds what one guarded call returned, plus the code and text read back from the last error.
struct OUTCOME {
    GC_ERROR code;
    GC_ERROR stored;
    std::string text;
};

// Runs the body through the frame on a fresh thread, so that the last error is its own.
template <typename Body>
OUTCOME RunInFrame(Body body) {
    // The lambda captures locals by reference, which holds because join() returns before outcome
    // is read. The last error must be read inside the lambda, as the calling thread has its own.
    OUTCOME outcome{};
    std::thread([&] {
        outcome.code = Frame::Guard("GCReadPort", body);
        outcome.stored = CTLIError::GetInstance().GetCode();
        outcome.text = CTLIError::GetInstance().GetText();
    }).join();
    return outcome;
}

// The size test comes first because an unsigned subtraction would wrap when the tail is longer
// than the text.
bool EndsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(ExportFrame, DeviceStatusCodesPassOutUnchanged) {
    const OUTCOME device = RunInFrame([] { throw CTLException("GenICam::U3V::CAck::_ReveiveAck", 9, 0x8002, "status"); });
    EXPECT_EQ(device.code, 0x8002);
    EXPECT_EQ(device.stored, 0x8002);
    EXPECT_NE(device.text.find("{USB3 Vision Error:status}"), std::string::npos);

    const OUTCOME other = RunInFrame([] { throw CTLException("F", 9, 0x0101, "status"); });
    EXPECT_EQ(other.code, 0x0101);
    EXPECT_NE(other.text.find("{TL Error:status}"), std::string::npos);
}

TEST(ExportFrame, ForeignExceptionsBecomeTheGenericError) {
    const OUTCOME standard = RunInFrame([] { throw std::runtime_error("T"); });
    EXPECT_EQ(standard.code, GC_ERR_ERROR);
    EXPECT_EQ(standard.stored, GC_ERR_ERROR);
    // rfind with position 0 matches only at the start. The line number after "line[" may change,
    // so only the two ends of the text are pinned.
    EXPECT_EQ(standard.text.rfind("{-1001}{GenICam::Client::GCReadPort:line[", 0), 0u) << standard.text;
    EXPECT_TRUE(EndsWith(standard.text, "{TL Error:T}")) << standard.text;

    // An int has no what(), so the frame has to supply a fixed text.
    const OUTCOME unknown = RunInFrame([] { throw 42; });
    EXPECT_EQ(unknown.code, GC_ERR_ERROR);
    EXPECT_TRUE(EndsWith(unknown.text, "{TL Error:Unexpected Error}")) << unknown.text;

    const OUTCOME success = RunInFrame([] {});
    EXPECT_EQ(success.code, GC_ERR_SUCCESS);
    EXPECT_EQ(success.text, "No Error");
}
