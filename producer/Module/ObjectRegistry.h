// The live objects behind the producer's handles (modules and event objects) and the calls in
// progress on each. A call pins the object it works on, and with it every owner up to the system
// module; a close refuses new calls, ends the waits in progress and waits until no other call holds
// the object or anything it owns, so that no call ever runs on a destroyed object.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace GenICam {
namespace Client {

// Module and event handles are told apart: an event handle is no port, a module handle no event.
enum class OBJECT_FAMILY : uint8_t { MODULE, EVENT };

class CObjectRegistry {
public:
    // Ends the waits in progress on an object whose owner closes; must neither throw nor block.
    using END_WAITS = void (*)(void* object);

    static CObjectRegistry& Instance();

    CObjectRegistry() = default;
    CObjectRegistry(const CObjectRegistry&) = delete;
    CObjectRegistry& operator=(const CObjectRegistry&) = delete;

    void Add(const void* handle, OBJECT_FAMILY family, void* object, END_WAITS endWaits);
    void Remove(const void* handle);
    // The object behind a handle, or null when it is not live, of the other family, or being
    // closed by another thread.
    void* Find(const void* handle, OBJECT_FAMILY family) const;
    // From now on a call on the child also holds its owner, so closing the owner waits for it.
    // An owner links each child as the child's handle is handed out.
    void Link(const void* child, const void* owner);

private:
    friend class CPin;
    friend class CClosing;

    struct ENTRY {
        OBJECT_FAMILY family = OBJECT_FAMILY::MODULE;
        void* object = nullptr;
        END_WAITS endWaits = nullptr;
        uint64_t serial = 0;
        const void* owner = nullptr;
        uint64_t ownerSerial = 0;
        // The owner's entry while it lives (its removal clears this), so that walking a chain
        // looks up only its first object.
        ENTRY* ownerEntry = nullptr;
        // Calls holding this object or something it owns.
        uint32_t pins = 0;
        bool closing = false;
        std::thread::id closer;
    };
    // The serial tells a destroyed object from a new one at the same address.
    struct LINK {
        const void* handle = nullptr;
        uint64_t serial = 0;
    };
    // An object and its owners, nearest first (buffer or event, stream, device, interface, system).
    // The entries are those of the links, valid while no entry has been added or removed since
    // the chain was made (the registry's generation is the chain's); else the links are looked up.
    struct CHAIN {
        static constexpr size_t kMaxDepth = 8;
        std::array<LINK, kMaxDepth> links;
        std::array<ENTRY*, kMaxDepth> entries;
        size_t depth = 0;
        uint64_t generation = 0;
    };

    ENTRY* __Live(const void* handle, uint64_t serial);
    const ENTRY* __Live(const void* handle, uint64_t serial) const;
    CHAIN __ChainOf(const void* handle);
    static bool __ClosedToThisThread(const ENTRY& entry);
    // The entry of a chain's link now, null when it is gone.
    ENTRY* __Entry(const CHAIN& chain, size_t index);
    // Pins the whole chain unless one of its objects is being closed by another thread; both
    // under the lock the chain was made in.
    static bool __Pin(const CHAIN& chain);
    static void __PinAll(const CHAIN& chain);
    void __Unpin(const CHAIN& chain);
    // True when the chain reaches the closing object before any other object that is closing.
    static bool __OwnedByClosing(const CHAIN& chain, const void* closing);
    void __EndWaitsBelow(std::unique_lock<std::mutex>& lock, const void* closing);
    bool __Claim(const void* handle, OBJECT_FAMILY family, LINK& claimed);
    void __Drain(const LINK& claimed, uint32_t ownPins);
    void __Reopen(const LINK& claimed);

    mutable std::mutex m_lock;
    std::condition_variable m_unpinned;
    std::unordered_map<const void*, ENTRY> m_entries;
    uint64_t m_nextSerial = 1;
    // Counts the adds and removes, after which entries kept in chains may be gone.
    uint64_t m_generation = 0;
};

// One call's hold on an object and its owners: none of them is destroyed while the pin lasts.
// Empty when the object is not live, of the other family, or being closed (itself or an owner).
class CPin {
public:
    CPin(const void* handle, OBJECT_FAMILY family, CObjectRegistry& registry = CObjectRegistry::Instance());
    ~CPin();
    CPin(const CPin&) = delete;
    CPin& operator=(const CPin&) = delete;

    explicit operator bool() const { return m_chain.depth != 0; }
    // The object held, null for an empty pin.
    void* Object() const { return m_object; }
    // The nearest owner's object, held with it, when that owner is the given handle; else null.
    void* OwnerObject(const void* owner) const {
        return m_chain.depth > 1 && m_chain.links[1].handle == owner ? m_owner : nullptr;
    }

private:
    CObjectRegistry& m_registry;
    CObjectRegistry::CHAIN m_chain;
    void* m_object = nullptr;
    void* m_owner = nullptr;
};

// Closing one object: from construction on, new calls on it and on everything it owns are refused;
// the constructor ends their waits and returns once only the closer's own pins are left. The
// closer then destroys the object; a close that leaves it alive (a refused revoke) reopens it.
class CClosing {
public:
    // Not claimed when the object is not live or another thread is already closing it.
    CClosing(const void* handle, OBJECT_FAMILY family, uint32_t ownPins,
             CObjectRegistry& registry = CObjectRegistry::Instance());
    ~CClosing();
    CClosing(const CClosing&) = delete;
    CClosing& operator=(const CClosing&) = delete;

    explicit operator bool() const { return m_claimed.handle != nullptr; }

private:
    CObjectRegistry& m_registry;
    CObjectRegistry::LINK m_claimed;
};

}  // namespace Client
}  // namespace GenICam
