#include "ZVIError.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace
{
const std::string kNoError = "{0}{No error occurred}";

struct LAST_ERROR
{
    ZV_STATUS status;
    int32_t code;
    std::string text;
};

// Reads the last error the way a careful caller does: size first, then the text.
LAST_ERROR ReadLastError()
{
    LAST_ERROR result{};
    size_t size = 0;
    result.status = CZVIError::GetLastError(&result.code, nullptr, &size);
    if (result.status != ZV_STATUS_SUCCESS)
        return result;
    std::string text(size, 'x');
    result.status = CZVIError::GetLastError(&result.code, text.data(), &size);
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(text.back(), '\0');
    result.text = text.c_str();
    return result;
}

// Each test body runs on a thread of its own, so it starts from a fresh record.
template <typename Body>
void OnFreshThread(Body body)
{
    std::thread(body).join();
}

TEST(ZVIError, ThreadThatNeverFailedReportsNoError)
{
    OnFreshThread([] {
        size_t size = 0;
        int32_t code = -99;
        EXPECT_EQ(CZVIError::GetLastError(&code, nullptr, &size), ZV_STATUS_SUCCESS);
        EXPECT_EQ(size, 23u);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(ReadLastError().text, kNoError);
    });
}

TEST(ZVIError, StoresCodeInBracesBeforeText)
{
    OnFreshThread([] {
        CZVIError::SetThreadError(ZV_STATUS_INVALID_PARAMETER, "{Invalid feature ID}");
        const LAST_ERROR first = ReadLastError();
        EXPECT_EQ(first.status, ZV_STATUS_SUCCESS);
        EXPECT_EQ(first.code, ZV_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(first.text, "{-5}{Invalid feature ID}");

        // Reading does not clear; a NULL text keeps the previous error.
        CZVIError::SetThreadError(ZV_STATUS_ERROR, nullptr);
        const LAST_ERROR second = ReadLastError();
        EXPECT_EQ(second.code, first.code);
        EXPECT_EQ(second.text, first.text);

        // A producer's own code passes through as it is.
        CZVIError::SetThreadError(-1011, "{Timeout}");
        EXPECT_EQ(ReadLastError().text, "{-1011}{Timeout}");

        CZVIError::GetInstance()->Reset();
        EXPECT_EQ(ReadLastError().code, 0);
        EXPECT_EQ(ReadLastError().text, kNoError);
    });
}

TEST(ZVIError, CutsLongTextsTo1023Characters)
{
    OnFreshThread([] {
        const std::string description(2000, 'e');
        CZVIError::SetThreadError(ZV_STATUS_ERROR, description.c_str());
        const std::string text = ReadLastError().text;
        EXPECT_EQ(text.size(), 1023u);
        EXPECT_EQ(text, "{-1}" + description.substr(0, 1019));
    });
}

TEST(ZVIError, SizeProtocol)
{
    OnFreshThread([] {
        CZVIError::SetThreadError(ZV_STATUS_ERROR_TYPE, "{FeatureID type error}");
        const std::string expected = "{-10}{FeatureID type error}";
        const size_t needed = expected.size() + 1;

        // One byte short: -9, the size comes back as 0, the buffer is untouched.
        std::string buffer(needed - 1, '#');
        size_t size = buffer.size();
        int32_t code = 0;
        EXPECT_EQ(CZVIError::GetLastError(&code, buffer.data(), &size), ZV_STATUS_NEED_MORE_BUFFER);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(code, ZV_STATUS_ERROR_TYPE);
        EXPECT_EQ(buffer, std::string(needed - 1, '#'));

        // Larger than needed: the text with its terminator, the size is the needed one.
        buffer.assign(needed + 10, '#');
        size = buffer.size();
        EXPECT_EQ(CZVIError::GetLastError(nullptr, buffer.data(), &size), ZV_STATUS_SUCCESS);
        EXPECT_EQ(size, needed);
        EXPECT_EQ(buffer.substr(0, needed), expected + '\0');
        EXPECT_EQ(buffer[needed], '#');

        // No size pointer: -5 and code 0, whatever is stored.
        code = 7;
        EXPECT_EQ(CZVIError::GetLastError(&code, buffer.data(), nullptr), ZV_STATUS_INVALID_PARAMETER);
        EXPECT_EQ(code, 0);

        // None of the failed reads changed the stored error.
        EXPECT_EQ(ReadLastError().text, expected);
    });
}

TEST(ZVIError, EachThreadSeesOnlyItsOwnError)
{
    std::promise<void> firstStored;
    std::promise<void> secondStored;
    LAST_ERROR seenByFirst{};
    LAST_ERROR seenBySecond{};

    std::thread first([&] {
        CZVIError::SetThreadError(ZV_STATUS_ERROR_TYPE, "{FeatureID type error}");
        firstStored.set_value();
        secondStored.get_future().wait();
        seenByFirst = ReadLastError();
    });
    std::thread second([&] {
        firstStored.get_future().wait();
        CZVIError::SetThreadError(ZV_STATUS_NOT_INIT_API, "{Not init API}");
        secondStored.set_value();
        seenBySecond = ReadLastError();
    });
    first.join();
    second.join();

    EXPECT_EQ(seenByFirst.code, ZV_STATUS_ERROR_TYPE);
    EXPECT_EQ(seenByFirst.text, "{-10}{FeatureID type error}");
    EXPECT_EQ(seenBySecond.code, ZV_STATUS_NOT_INIT_API);
    EXPECT_EQ(seenBySecond.text, "{-13}{Not init API}");

    // A thread that comes later starts clean.
    OnFreshThread([] { EXPECT_EQ(ReadLastError().text, kNoError); });
}
}
