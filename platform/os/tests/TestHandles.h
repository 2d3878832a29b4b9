// Handles that close themselves at the end of a test.
#pragma once

#include <memory>
#include <type_traits>

#include "os/Win32.h"

struct HANDLE_CLOSER {
    void operator()(void* handle) const { ZvOS::CloseHandle(handle); }
};
using CHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HANDLE_CLOSER>;

inline CHandle MakeEvent(bool manualReset, bool initialState = false) {
    return CHandle(ZvOS::CreateEvent(nullptr, manualReset, initialState, nullptr));
}
