/*
 * Checks the texts and fields of the exception classes, then how CGenTLErrorCodeVerifier turns a
 * GenTL result code into an exception or a log line. The verifier tests script a fake producer to
 * fail, pass the returned code on with a caller's file, line and method, and look at what comes
 * out. The fake's call counts also show when the producer was not asked for its last error. Text
 * mode and logger settings are shared by the whole process, so tests that change them put them
 * back.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <typeinfo>

#include "FakeProducer.h"
#include "TLClassMain/GenTLErrorCodeVerifier.h"
#include "TLClassMain/Logger.h"
#include "TLClassMain/ZvException.h"

namespace {

// Sets the static text mode for one scope. The old mode is read in the initializer list, before
// the body overwrites it, and the destructor restores it even when a test leaves early.
class TextModeGuard {
public:
    explicit TextModeGuard(int32_t mode) : m_Saved(CZvException::GetTextMode()) { CZvException::SetTextMode(mode); }
    ~TextModeGuard() { CZvException::SetTextMode(m_Saved); }

private:
    int32_t m_Saved;
};

TEST(ZvExceptionTest, ShortFormIsTheMessageInBraces) {
    TextModeGuard mode(1);
    const CNotFoundTLError error("Not found TL library", "TLClass/x.cpp", 12, "CCtiRetrival::__GetFilePath");
    EXPECT_STREQ("{Not found TL library}", error.what());
    // The braces belong to what() alone; the description stays the bare message.
    EXPECT_EQ("Not found TL library", error.GetDescription());
}

TEST(ZvExceptionTest, DetailedFormNamesMethodAndLine) {
    TextModeGuard mode(CZvException::DETAILED_TEXT_MODE);
    const CUnexpectedError error("Can not initialize again without uninitialization", "TLManager.cpp", 55,
                                 "CTLManager::DoInit");
    EXPECT_STREQ("{CTLManager::DoInit:line[55]}{Can not initialize again without uninitialization}", error.what());
    // No code was passed to the constructor, and -1 marks that.
    EXPECT_EQ(-1, error.GetCode());
}

TEST(ZvExceptionTest, CopyKeepsEveryField) {
    const CTimeoutError original("late", "a.cpp", 3, "A::B");
    const CTimeoutError copy(original);
    EXPECT_EQ("late", copy.GetDescription());
    EXPECT_EQ("a.cpp", copy.GetFile());
    EXPECT_EQ(3, copy.GetLine());
    EXPECT_EQ("A::B", copy.GetMethod());
}

// One row of the code table. CallersPosition is true where the exception carries the position
// handed to the verifier, false where it carries the verifier's own file and method. Class is a
// reference because type_info cannot be copied.
struct CODE_CASE {
    int32_t Code;
    const std::type_info& Class;
    std::string Message;
    bool CallersPosition;
};

class ResultCheckTest : public ::testing::Test {
protected:
    // Makes the fake fail the way a producer does, so the last-error text belongs to this thread.
    int32_t FailingCall(int32_t code, const char* text) {
        // The scripted result stays set, so each call replaces the one before it. The text is
        // stored when GCInitLib is called, not here, so the call must be made on the thread that
        // later asks for the error.
        m_Fake.SetResult("GCInitLib", code, text);
        return m_Fake.Lib->GCInitLib();
    }
    CFakeProducer m_Fake;
};

TEST_F(ResultCheckTest, EachCodeGivesItsClassWithTheProducersText) {
    // Only the access-denied row puts a prefix before the producer's text.
    const CODE_CASE cases[] = {
        {GC_ERR_ACCESS_DENIED, typeid(CInvalidAccessError), "Access denied:busy elsewhere", false},
        {GC_ERR_DEVICE_OFFLINE, typeid(CDeviceOfflineError), "busy elsewhere", false},
        {GC_ERR_TIMEOUT, typeid(CTimeoutError), "busy elsewhere", true},
        {GC_ERR_INVALID_PARAMETER, typeid(CInvalidParameterError), "busy elsewhere", false},
        {GC_ERR_NOT_IMPLEMENTED, typeid(CNotImplementedError), "busy elsewhere", false},
        {GC_ERR_RESOURCE_IN_USE, typeid(CUnexpectedError), "busy elsewhere", true},
        {GC_ERR_ABORT, typeid(CUnexpectedError), "busy elsewhere", true},
    };
    for (const CODE_CASE& c : cases) {
        SCOPED_TRACE(c.Code);
        const int32_t code = FailingCall(c.Code, "busy elsewhere");
        try {
            CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(code, *m_Fake.Lib, "Caller.cpp", 77, "CCaller::Do");
            // Reached only when the verifier returns normally; without it a missing exception
            // would pass unnoticed.
            ADD_FAILURE() << "nothing thrown";
        } catch (const CZvException& error) {
            // typeid on the reference gives the dynamic type, so a class derived from the expected
            // one does not match.
            EXPECT_EQ(c.Class, typeid(error));
            EXPECT_EQ(c.Message, error.GetDescription());
            if (c.CallersPosition) {
                EXPECT_EQ("CCaller::Do", error.GetMethod());
                EXPECT_EQ(77, error.GetLine());
            } else {
                EXPECT_EQ("CGenTLErrorCodeVerifier::ThrowExceptionIfFailed", error.GetMethod());
                EXPECT_EQ("TLClass/TLClassMain/GenTLErrorCodeVerifier.cpp", error.GetFile());
            }
            // The result code can be read back from CUnexpectedError, here the rows for
            // GC_ERR_RESOURCE_IN_USE and GC_ERR_ABORT.
            if (const auto* unexpected = dynamic_cast<const CUnexpectedError*>(&error)) {
                EXPECT_EQ(c.Code, unexpected->GetCode());
            }
        }
    }
}

TEST_F(ResultCheckTest, SuccessFetchesNothing) {
    CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(0, *m_Fake.Lib, "c.cpp", 1, "C::D");
    CGenTLErrorCodeVerifier::LogIfFailed(0, *m_Fake.Lib, "c.cpp", 1, "C::D");
    EXPECT_EQ(0u, m_Fake.CallCount("GCGetLastError"));
}

TEST_F(ResultCheckTest, MissingFunctionIsAnIncompleteLibraryWithoutAskingTheProducer) {
    try {
        // FUNCTION_MISSING means the library lacks the function, so the producer has no error text
        // to give. The exception reports code -1, not FUNCTION_MISSING, and keeps the caller's
        // method.
        CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(CGenTLLib::FUNCTION_MISSING, *m_Fake.Lib, "c.cpp", 9, "C::D");
        ADD_FAILURE() << "nothing thrown";
    } catch (const CUnexpectedError& error) {
        EXPECT_EQ("The TL library is not complete", error.GetDescription());
        EXPECT_EQ(-1, error.GetCode());
        EXPECT_EQ("C::D", error.GetMethod());
    }
    EXPECT_EQ(0u, m_Fake.CallCount("GCGetLastError"));
}

TEST_F(ResultCheckTest, FailingLastErrorQueryGivesTheStandInText) {
    const int32_t code = FailingCall(GC_ERR_IO, "lost");
    // Set after the failing call, so the query for its text is what fails now. The exception class
    // still follows from GC_ERR_IO.
    m_Fake.SetResult("GCGetLastError", GC_ERR_ERROR, "");
    EXPECT_EQ("Failed to get last error description", GetGenTLLastErrorText(*m_Fake.Lib));
    EXPECT_THROW(CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(code, *m_Fake.Lib, "c.cpp", 1, "C::D"),
                 CUnexpectedError);
}

TEST(ResultCheckPartialTest, ProducerWithoutLastErrorGivesTheStandInText) {
    const CGenTLLib lib(ZV_FAKE_PARTIAL_TL_PATH);
    // This producer's TLClose answers GC_ERR_INVALID_PARAMETER whatever the handle, and it exports
    // no GCGetLastError. The class therefore comes from the code alone, with the substitute text
    // as description.
    const int32_t code = lib.TLClose(nullptr);
    try {
        CGenTLErrorCodeVerifier::ThrowExceptionIfFailed(code, lib, "c.cpp", 1, "C::D");
        ADD_FAILURE() << "nothing thrown";
    } catch (const CInvalidParameterError& error) {
        EXPECT_EQ("Failed to get last error description", error.GetDescription());
    }
}

TEST_F(ResultCheckTest, LogIfFailedWritesOnePositionedLine) {
    CLogger& logger = CLogger::GetInstance();
    const int32_t savedMode = logger.GetMode();
    logger.SetMode(CLogger::MODE_DEBUGGER);
    // Without time stamps the whole output can be compared as one fixed string.
    logger.DisableTimestamp();
    setenv("ZV_DEBUG_OUTPUT", "1", 1);
    ::testing::internal::CaptureStderr();
    CGenTLErrorCodeVerifier::LogIfFailed(CGenTLLib::FUNCTION_MISSING, *m_Fake.Lib, "Close.cpp", 31, "CDevice::Close");
    // The argument FailingCall runs before LogIfFailed is entered, so the text "cable pulled" is
    // already the thread's last error when it is fetched.
    CGenTLErrorCodeVerifier::LogIfFailed(FailingCall(GC_ERR_IO, "cable pulled"), *m_Fake.Lib, "Close.cpp", 32,
                                         "CDevice::Close");
    const std::string output = ::testing::internal::GetCapturedStderr();
    unsetenv("ZV_DEBUG_OUTPUT");
    logger.EnableTimestamp();
    logger.SetMode(savedMode);
    EXPECT_EQ("Close.cpp(31):'CDevice::Close':The TL library is not complete\n"
              "Close.cpp(32):'CDevice::Close':cable pulled\n",
              output);
}

}  // namespace
