// What every producer's data stream answers alike. GetInfo: the commands, their reply types and
// the refusals are one; each stream brings its own figures, read only for the command asked (some
// ask a driver or take a list's lock). The announced-buffer list: lookups and their refusals.
// Refusals name `caller`, the stream's own method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "Errors/TLException.h"
#include "gentl/GenTL.h"

namespace GenICam {
namespace Client {

struct STREAM_INFO_FIGURES {
    const std::string& id;
    std::function<std::string()> tlType;
    uint64_t announceMinimum;
    uint64_t alignment;
    bool grabbing;
    std::function<uint64_t()> delivered;
    std::function<uint64_t()> underrun;
    std::function<uint64_t()> started;
    std::function<uint64_t()> announced;
    std::function<uint64_t()> queued;
    std::function<uint64_t()> awaitDelivery;
};

void ReplyStreamInfo(const STREAM_INFO_FIGURES& figures, const std::string& caller, STREAM_INFO_CMD iInfoCmd,
                     INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

// The length of one of a stream's lists, taken under the list's lock.
template <typename List, typename Lock>
uint64_t LengthUnder(const List& list, Lock& lock) {
    std::lock_guard<Lock> guard(lock);
    return list.size();
}

// The announced buffer whose handle `hBuffer` is, under the list's lock; -1006 for any other
// handle (another stream's buffer is neither filled nor freed by this one). Runs for every frame:
// handles are only compared, and the caller's name is built only for the refusal.
template <typename Buffers>
auto FindAnnounced(const Buffers& announced, BUFFER_HANDLE hBuffer, const CFunctionName& caller)
    -> decltype(announced.front().get()) {
    for (const auto& candidate : announced)
        if (candidate->ToHandle() == hBuffer) return candidate.get();
    throw CTLException(caller.Qualified(), __LINE__, GC_ERR_INVALID_HANDLE, "Invalid buffer handle.");
}

// Refuses memory announced already, under the list's lock.
template <typename Buffers>
void RefuseAnnouncedTwice(const Buffers& announced, const void* memory, const std::string& caller) {
    for (const auto& candidate : announced)
        if (candidate->IsSameBuffer(memory))
            throw CTLException(caller, __LINE__, GC_ERR_RESOURCE_IN_USE, "The buffer has already been announced.");
}

// The handle of the announced buffer at iIndex (GetBufferID); an index past the list fails with
// `indexCode`, named after `caller`.
template <typename Buffers, typename Lock>
void ReplyBufferID(const Buffers& announced, Lock& lock, uint32_t iIndex, GC_ERROR indexCode,
                   const std::string& caller, BUFFER_HANDLE* phBuffer) {
    if (phBuffer == nullptr) throw CTLException(caller, __LINE__, GC_ERR_INVALID_PARAMETER, "Invalid parameter.");
    std::lock_guard<Lock> guard(lock);
    if (iIndex >= announced.size())
        throw CTLException(caller, __LINE__, indexCode,
                           FormatString("The buffer index %d is invalid", static_cast<int32_t>(iIndex)));
    *phBuffer = announced[iIndex]->ToHandle();
}

}  // namespace Client
}  // namespace GenICam
