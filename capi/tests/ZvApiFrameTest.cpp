/*
 * Runs callables that throw through ZvApiFrame and checks the status it returns together with the
 * error text it stores. Throws builds the failing callables, ZvApiFrame runs them, and
 * LastErrorText then reads back the stored code and text. The reading has to follow on the same
 * thread, since the stored failure is expected to belong to the thread.
 */
#include "ZVIError.h"
#include "ZvApiFrame.h"

#include "TLClassMain/ZvException.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
// Calls GetLastError twice: with a null buffer to learn the size, then to fill a string of that
// size. Returning through c_str() cuts the string at its first zero character, so a counted
// terminator does not spoil the comparisons.
std::string LastErrorText(int32_t* code)
{
    size_t size = 0;
    CZVIError::GetLastError(code, nullptr, &size);
    std::string text(size, '\0');
    CZVIError::GetLastError(code, text.data(), &size);
    return text.c_str();
}

template <typename TError>
std::function<void()> Throws(const char* message)
{
    return [message] { throw TError(message, "capi/x.cpp", 7, "CX::Y"); };
}

struct FRAME_CASE
{
    const char* name;
    std::function<void()> work;
    ZV_STATUS status;
    const char* text;
};

TEST(ZvApiFrameTest, EachErrorClassGivesItsStatusAndStoresItsText)
{
    // The expected text starts with the decimal code in braces, so 0x8003 reads {32771}. The text
    // of a standard exception follows without braces, and a thrown int gives a fixed text.
    const FRAME_CASE cases[] = {
        {"unexpected", Throws<CUnexpectedError>("boom"), ZV_STATUS_ERROR, "{-1}{boom}"},
        {"GenTL code", [] { throw CUnexpectedError("aborted", "f", 1, "m", -1012); }, -1012, "{-1012}{aborted}"},
        // A camera's own status stays the positive number the camera sent.
        {"camera status", [] { throw CUnexpectedError("Device return 0x8003", "f", 1, "m", 0x8003); }, 0x8003,
         "{32771}{Device return 0x8003}"},
        {"no TL", Throws<CNotFoundTLError>("t"), ZV_STATUS_NOT_FOUND_TL, "{-2}{t}"},
        {"no device", Throws<CNotFoundDeviceError>("d"), ZV_STATUS_NOT_FOUND_DEVICE, "{-3}{d}"},
        {"offline", Throws<CDeviceOfflineError>("o"), ZV_STATUS_OFFLINE, "{-4}{o}"},
        {"parameter", Throws<CInvalidParameterError>("p"), ZV_STATUS_INVALID_PARAMETER, "{-5}{p}"},
        {"handle", Throws<CInvalidHandleError>("h"), ZV_STATUS_INVALID_HANDLE, "{-6}{h}"},
        {"call", Throws<CInvalidCallError>("c"), ZV_STATUS_INVALID_CALL, "{-7}{c}"},
        {"access", Throws<CInvalidAccessError>("a"), ZV_STATUS_INVALID_ACCESS, "{-8}{a}"},
        {"buffer", Throws<CNeedMoreBufferError>("b"), ZV_STATUS_NEED_MORE_BUFFER, "{-9}{b}"},
        {"type", Throws<CErrorTypeError>("ty"), ZV_STATUS_ERROR_TYPE, "{-10}{ty}"},
        {"range", Throws<COutOfRangeError>("r"), ZV_STATUS_OUT_OF_RANGE, "{-11}{r}"},
        {"not implemented", Throws<CNotImplementedError>("n"), ZV_STATUS_NOT_IMPLEMENTED, "{-12}{n}"},
        {"not init", Throws<CNotInitApiError>("i"), ZV_STATUS_NOT_INIT_API, "{-13}{i}"},
        {"timeout", Throws<CTimeoutError>("to"), ZV_STATUS_TIMEOUT, "{-14}{to}"},
        {"base class", Throws<CZvException>("z"), ZV_STATUS_ERROR, "{-1}{z}"},
        {"standard", [] { throw std::out_of_range("std text"); }, ZV_STATUS_ERROR, "{-1}std text"},
        {"other", [] { throw 42; }, ZV_STATUS_ERROR, "{-1}{UnKnown Exception}"},
    };
    for (const FRAME_CASE& row : cases) {
        int32_t code = 0;
        EXPECT_EQ(row.status, ZvApiFrame(row.work)) << row.name;
        EXPECT_EQ(row.text, LastErrorText(&code)) << row.name;
        EXPECT_EQ(row.status, code) << row.name;
    }
}

TEST(ZvApiFrameTest, SuccessKeepsTheThreadsLastFailure)
{
    std::thread([] {
        ZvApiFrame(Throws<CTimeoutError>("late"));
        // The empty callable succeeds, yet the timeout stored just before must still be readable.
        EXPECT_EQ(ZV_STATUS_SUCCESS, ZvApiFrame([] {}));
        int32_t code = 0;
        EXPECT_EQ("{-14}{late}", LastErrorText(&code));
    }).join();
}

TEST(ZvApiFrameTest, DetailedTextModeNamesMethodAndLine)
{
    CZvException::SetTextMode(CZvException::DETAILED_TEXT_MODE);
    ZvApiFrame(Throws<CInvalidHandleError>("Invalid device handle"));
    // The mode changes before the text is read, so the detailed form passes only if the text was
    // composed while ZvApiFrame handled the exception.
    CZvException::SetTextMode(1);
    int32_t code = 0;
    EXPECT_EQ("{-6}{CX::Y:line[7]}{Invalid device handle}", LastErrorText(&code));
}
}
