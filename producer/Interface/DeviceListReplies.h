// The device-list answers every interface module gives alike: the count and an ID by index, each
// read under the list's lock. Refusals name `caller`, the module's own operation.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

template <typename TList>
void ReplyDeviceCount(const std::string& caller, const TList& list, std::recursive_mutex& listLock,
                      uint32_t* piNumDevices) {
    if (piNumDevices == nullptr) throw CTLException(caller, __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<std::recursive_mutex> guard(listLock);
    *piNumDevices = static_cast<uint32_t>(list.size());
}

// An index beyond the list fails with indexCode and " Invalid Device Index <index>".
template <typename TList>
std::string ListedDeviceID(const std::string& caller, const TList& list, std::recursive_mutex& listLock,
                           uint32_t iIndex, GC_ERROR indexCode) {
    std::lock_guard<std::recursive_mutex> guard(listLock);
    if (iIndex >= list.size())
        throw CTLException(caller, __LINE__, indexCode,
                           FormatString(" Invalid Device Index %d", static_cast<int32_t>(iIndex)));
    return list[iIndex]->GetID();
}

}  // namespace Client
}  // namespace GenICam
