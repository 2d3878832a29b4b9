/*
 * Keeps the table of live handles and counts the calls in progress on each, so that a close can
 * wait for them. A CPin walks from its object up through the owners, adds one pin to each, and
 * takes them off again when it ends. A CClosing marks its object, ends the waits below it and
 * sleeps until only the closer's pins are left. One mutex guards the table and is released while
 * callbacks run. Serials and the generation tell whether an entry remembered earlier is still the
 * same object.
 */
#include "ObjectRegistry.h"

#include <chrono>
#include <vector>

namespace GenICam {
namespace Client {

namespace {
// A kill ends one wait; while calls remain, the close ends waits again whenever one of them
// returns, and at this pace for a call that entered its wait after the last kill.
constexpr std::chrono::milliseconds kEndWaitsAgain{20};
}  // namespace

CObjectRegistry& CObjectRegistry::Instance() {
    static CObjectRegistry registry;
    return registry;
}

// A handle already in the table gets a fresh entry in the same place, with no pins and a new
// serial. Children of the former object may still point there; the serial they stored no longer
// matches, which ends their chain.
void CObjectRegistry::Add(const void* handle, OBJECT_FAMILY family, void* object, END_WAITS endWaits) {
    std::lock_guard<std::mutex> lock(m_lock);
    ENTRY entry;
    entry.family = family;
    entry.object = object;
    entry.endWaits = endWaits;
    // Serials start at 1, so a default link with serial 0 matches no entry.
    entry.serial = m_nextSerial++;
    m_entries.insert_or_assign(handle, entry);
    ++m_generation;
}

void CObjectRegistry::Remove(const void* handle) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(handle);
    if (found == m_entries.end()) return;
    // Must come before the erase: children hold raw pointers to this entry and would otherwise
    // follow them into freed memory.
    for (auto& [child, entry] : m_entries)
        if (entry.ownerEntry == &found->second) entry.ownerEntry = nullptr;
    m_entries.erase(found);
    ++m_generation;
}

// Takes no pin, so the result is not kept alive by this call. Only the object's own closing mark
// is tested, whereas CPin also refuses when an owner is closing.
void* CObjectRegistry::Find(const void* handle, OBJECT_FAMILY family) const {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(handle);
    if (found == m_entries.end() || found->second.family != family || __ClosedToThisThread(found->second))
        return nullptr;
    return found->second.object;
}

void CObjectRegistry::Link(const void* child, const void* owner) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto childEntry = m_entries.find(child);
    const auto ownerEntry = m_entries.find(owner);
    if (childEntry == m_entries.end() || ownerEntry == m_entries.end() || child == owner) return;
    childEntry->second.owner = owner;
    childEntry->second.ownerSerial = ownerEntry->second.serial;
    // The pointer survives later inserts, since a rehash of an unordered_map does not move its
    // elements; only erasing the owner invalidates it, and Remove clears it then.
    childEntry->second.ownerEntry = &ownerEntry->second;
}

CObjectRegistry::ENTRY* CObjectRegistry::__Live(const void* handle, uint64_t serial) {
    const auto found = m_entries.find(handle);
    return found != m_entries.end() && found->second.serial == serial ? &found->second : nullptr;
}

const CObjectRegistry::ENTRY* CObjectRegistry::__Live(const void* handle, uint64_t serial) const {
    const auto found = m_entries.find(handle);
    return found != m_entries.end() && found->second.serial == serial ? &found->second : nullptr;
}

// Needs the lock held. An unknown handle gives depth 0, which makes an empty pin. A buffer with
// its stream, device, interface and system gives depth 5; owners beyond the eighth link would not
// be pinned.
CObjectRegistry::CHAIN CObjectRegistry::__ChainOf(const void* handle) {
    CHAIN chain;
    chain.generation = m_generation;
    const auto found = m_entries.find(handle);
    if (found == m_entries.end()) return chain;
    LINK link{handle, found->second.serial};
    ENTRY* entry = &found->second;
    while (chain.depth < CHAIN::kMaxDepth) {
        chain.links[chain.depth] = link;
        chain.entries[chain.depth++] = entry;
        // The owner went first, or another object took its address: the chain ends here.
        ENTRY* owner = entry->ownerEntry;
        if (owner == nullptr || owner->serial != entry->ownerSerial) break;
        link = LINK{entry->owner, entry->ownerSerial};
        entry = owner;
    }
    return chain;
}

// The closing thread is let through, so it can still reach the object while it closes it.
bool CObjectRegistry::__ClosedToThisThread(const ENTRY& entry) {
    return entry.closing && entry.closer != std::this_thread::get_id();
}

// Checks every link before counting any, so a refusal leaves no pins to take back.
bool CObjectRegistry::__Pin(const CHAIN& chain) {
    for (size_t i = 0; i < chain.depth; ++i)
        if (__ClosedToThisThread(*chain.entries[i])) return false;
    __PinAll(chain);
    return true;
}

void CObjectRegistry::__PinAll(const CHAIN& chain) {
    for (size_t i = 0; i < chain.depth; ++i) ++chain.entries[i]->pins;
}

// Calls on an object pin it and unpin it with no open or close in between, nearly always.
CObjectRegistry::ENTRY* CObjectRegistry::__Entry(const CHAIN& chain, size_t index) {
    // A chain made at generation 7 may use its pointers while the count is 7; at 8 an entry may
    // have been erased, so the link is looked up by handle and serial.
    if (chain.generation == m_generation) return chain.entries[index];
    return __Live(chain.links[index].handle, chain.links[index].serial);
}

void CObjectRegistry::__Unpin(const CHAIN& chain) {
    bool closing = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (size_t i = 0; i < chain.depth; ++i) {
            // Gone: the call closed the object itself.
            ENTRY* entry = __Entry(chain, i);
            if (entry == nullptr) continue;
            --entry->pins;
            // Any link may be the one a closer waits on, so an owner's mark counts as much as the
            // object's own.
            closing = closing || entry->closing;
        }
    }
    if (closing) m_unpinned.notify_all();
}

// With a stream closing inside a closing device, an event of the stream belongs to the stream's
// closer: for the device the walk meets the stream's mark first and returns false. The handle must
// be compared before the mark, because the closing object is marked too.
bool CObjectRegistry::__OwnedByClosing(const CHAIN& chain, const void* closing) {
    for (size_t i = 0; i < chain.depth; ++i) {
        if (chain.links[i].handle == closing) return true;
        // Another close is under way below: its closer ends these waits.
        if (chain.entries[i]->closing) return false;
    }
    return false;
}

// Enters and returns with the lock held but drops it in between, so the caller must test its
// condition again. The targets are copied because the table may change meanwhile. __Unpin takes
// the lock itself and so has to run before it is retaken.
void CObjectRegistry::__EndWaitsBelow(std::unique_lock<std::mutex>& lock, const void* closing) {
    std::vector<std::pair<CHAIN, ENTRY>> targets;
    for (const auto& [handle, entry] : m_entries) {
        if (entry.endWaits == nullptr) continue;
        CHAIN chain = __ChainOf(handle);
        if (!__OwnedByClosing(chain, closing)) continue;
        __PinAll(chain);  // keeps the target alive while its waits are ended outside the lock
        targets.emplace_back(chain, entry);
    }
    lock.unlock();
    for (const auto& target : targets) target.second.endWaits(target.second.object);
    for (const auto& target : targets) __Unpin(target.first);
    lock.lock();
}

// Refuses a second claim even from the same thread. On failure the link keeps its null handle,
// which marks the CClosing as not claimed.
bool CObjectRegistry::__Claim(const void* handle, OBJECT_FAMILY family, LINK& claimed) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto found = m_entries.find(handle);
    if (found == m_entries.end() || found->second.family != family || found->second.closing) return false;
    found->second.closing = true;
    found->second.closer = std::this_thread::get_id();
    claimed = LINK{handle, found->second.serial};
    return true;
}

// With 3 pins and ownPins 1, waits for two other calls to return. An entry that has gone counts as
// drained. There is no overall time limit.
void CObjectRegistry::__Drain(const LINK& claimed, uint32_t ownPins) {
    std::unique_lock<std::mutex> lock(m_lock);
    auto drained = [&] {
        const ENTRY* entry = __Live(claimed.handle, claimed.serial);
        return entry == nullptr || entry->pins <= ownPins;
    };
    while (!drained()) {
        __EndWaitsBelow(lock, claimed.handle);
        // Tested again because pins may have been released while the callbacks ran without the
        // lock; their notification would have been missed.
        if (!drained()) m_unpinned.wait_for(lock, kEndWaitsAgain);
    }
}

// The serial keeps this from clearing the mark of a new object that took the same address.
void CObjectRegistry::__Reopen(const LINK& claimed) {
    std::lock_guard<std::mutex> lock(m_lock);
    ENTRY* entry = __Live(claimed.handle, claimed.serial);
    if (entry == nullptr) return;  // destroyed: the usual end of a close
    entry->closing = false;
    entry->closer = std::thread::id();
}

CPin::CPin(const void* handle, OBJECT_FAMILY family, CObjectRegistry& registry) : m_registry(registry) {
    std::lock_guard<std::mutex> lock(registry.m_lock);
    const CObjectRegistry::CHAIN chain = registry.__ChainOf(handle);
    // Returning here leaves the chain empty, so the destructor has nothing to unpin.
    if (chain.depth == 0 || chain.entries[0]->family != family || !CObjectRegistry::__Pin(chain)) return;
    m_chain = chain;
    m_object = chain.entries[0]->object;
    if (chain.depth > 1) m_owner = chain.entries[1]->object;
}

CPin::~CPin() { m_registry.__Unpin(m_chain); }

CClosing::CClosing(const void* handle, OBJECT_FAMILY family, uint32_t ownPins, CObjectRegistry& registry)
    : m_registry(registry) {
    if (handle == nullptr || !registry.__Claim(handle, family, m_claimed)) return;
    registry.__Drain(m_claimed, ownPins);
}

CClosing::~CClosing() {
    if (m_claimed.handle != nullptr) m_registry.__Reopen(m_claimed);
}

}  // namespace Client
}  // namespace GenICam
