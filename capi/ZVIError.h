#pragma once

#include "ZvIAPI.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The last failure of one thread: its status and the text "{status}description".
// Each thread owns its record; it is deleted when the thread ends.
class CZVIError
{
public:
    virtual ~CZVIError() = default;

    // The calling thread's record, made on first use; never NULL. Throws when the
    // record cannot be made.
    static CZVIError* GetInstance();

    // Stores the failure as the calling thread's last error. When the thread's record
    // cannot be made, the status the caller returns is the only report left.
    static void SetThreadError(int32_t code, const char* text) noexcept;
    // Back to "no error" for a call whose success may leave a hint, so that the hint is its own.
    static void ResetThreadError() noexcept;

    // Body of ZVGetLastError: reads the calling thread's record without changing it.
    static ZV_STATUS GetLastError(int32_t* code, char* text, size_t* size) noexcept;

    // NULL text keeps the previous error.
    void SetError(int32_t code, const char* text);
    // Back to the state of a thread that never failed.
    void Reset();

    int32_t GetCode() const;
    const std::string& GetText() const;

private:
    CZVIError();

    std::string m_text;
    int32_t m_code = ZV_STATUS_SUCCESS;
};
