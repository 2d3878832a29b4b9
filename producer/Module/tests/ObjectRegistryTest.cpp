// The live-object registry on its own, with stand-in objects: pins hold closes back, closes refuse
// new calls and end waits, owners wait for calls on what they own, and a reused address is a new
// object. Every "not yet" check below can only pass wrongly, never fail wrongly, whatever the timing.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Module/ObjectRegistry.h"

using namespace GenICam::Client;

namespace {

constexpr auto MODULE = OBJECT_FAMILY::MODULE;
constexpr auto EVENT = OBJECT_FAMILY::EVENT;

// An event stand-in: a call waits in it until its wait is ended.
struct WAITABLE {
    std::mutex lock;
    std::condition_variable woken;
    bool ended = false;
    int endings = 0;

    static void EndWaits(void* object) {
        auto* self = static_cast<WAITABLE*>(object);
        std::lock_guard<std::mutex> guard(self->lock);
        self->ended = true;
        ++self->endings;
        self->woken.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> guard(lock);
        woken.wait(guard, [this] { return ended; });
        ended = false;  // a kill ends one wait
    }
};

class ObjectRegistryTest : public ::testing::Test {
protected:
    bool Pinnable(const void* handle, OBJECT_FAMILY family = MODULE) {
        return static_cast<bool>(CPin(handle, family, m_registry));
    }
    // Closes the handle on a thread of its own; the future is ready once the close may destroy.
    std::future<bool> CloseLater(const void* handle, uint32_t ownPins = 0) {
        return std::async(std::launch::async, [=] {
            const CClosing closing(handle, MODULE, ownPins, m_registry);
            m_registry.Remove(handle);  // what the closer's delete does
            return static_cast<bool>(closing);
        });
    }
    static bool Ready(std::future<bool>& future) {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

    CObjectRegistry m_registry;
    int m_system = 0, m_device = 0, m_stream = 0;
    WAITABLE m_event;
};

}  // namespace

TEST_F(ObjectRegistryTest, OnlyLiveObjectsOfTheAskedFamilyAreFoundAndPinned) {
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);
    m_registry.Add(&m_event, EVENT, &m_event, &WAITABLE::EndWaits);
    const struct {
        const void* handle;
        OBJECT_FAMILY family;
        bool found;
    } cases[] = {
        {&m_stream, MODULE, true}, {&m_event, EVENT, true},   {&m_stream, EVENT, false},
        {&m_event, MODULE, false}, {nullptr, MODULE, false},  {&m_device, MODULE, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_registry.Find(c.handle, c.family) != nullptr, c.found) << c.handle;
        EXPECT_EQ(Pinnable(c.handle, c.family), c.found) << c.handle;
    }
    m_registry.Remove(&m_stream);
    EXPECT_EQ(m_registry.Find(&m_stream, MODULE), nullptr);
    EXPECT_FALSE(Pinnable(&m_stream));
}

TEST_F(ObjectRegistryTest, CloseWaitsForTheCallInProgressAndRefusesNewOnes) {
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);
    auto call = std::make_unique<CPin>(&m_stream, MODULE, m_registry);
    ASSERT_TRUE(*call);
    auto close = CloseLater(&m_stream);
    // Once the close has begun, other threads see the object as gone.
    while (m_registry.Find(&m_stream, MODULE) != nullptr) std::this_thread::yield();
    EXPECT_FALSE(Pinnable(&m_stream));
    EXPECT_FALSE(Ready(close));
    call.reset();
    EXPECT_TRUE(close.get());
}

TEST_F(ObjectRegistryTest, TheCloserKeepsSeeingWhatItCloses) {
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);
    const CPin own(&m_stream, MODULE, m_registry);
    const CClosing closing(&m_stream, MODULE, 1, m_registry);  // returns at once: only its own pin
    ASSERT_TRUE(closing);
    EXPECT_EQ(m_registry.Find(&m_stream, MODULE), &m_stream);
    EXPECT_EQ(std::async(std::launch::async, [&] { return m_registry.Find(&m_stream, MODULE); }).get(), nullptr);
    // A second close of the same object is refused, on any thread.
    EXPECT_FALSE(CClosing(&m_stream, MODULE, 1, m_registry));
}

TEST_F(ObjectRegistryTest, ClosingAnOwnerWaitsForCallsOnWhatItOwns) {
    m_registry.Add(&m_system, MODULE, &m_system, nullptr);
    m_registry.Add(&m_device, MODULE, &m_device, nullptr);
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);
    m_registry.Link(&m_device, &m_system);
    m_registry.Link(&m_stream, &m_device);
    auto call = std::make_unique<CPin>(&m_stream, MODULE, m_registry);
    auto close = CloseLater(&m_system);
    while (Pinnable(&m_device)) std::this_thread::yield();
    EXPECT_FALSE(Pinnable(&m_stream));  // an owner that closes takes what it owns along
    EXPECT_FALSE(Ready(close));
    call.reset();
    EXPECT_TRUE(close.get());
}

TEST_F(ObjectRegistryTest, ClosingEndsTheWaitsOfOwnedEventsEvenSeveral) {
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);
    m_registry.Add(&m_event, EVENT, &m_event, &WAITABLE::EndWaits);
    m_registry.Link(&m_event, &m_stream);
    std::atomic<int> waiting{0};
    auto waiter = [&] {
        const CPin pin(&m_event, EVENT, m_registry);
        ++waiting;
        m_event.Wait();
    };
    std::thread first(waiter), second(waiter);
    while (waiting < 2) std::this_thread::yield();
    EXPECT_TRUE(CloseLater(&m_stream).get());
    first.join();
    second.join();
    EXPECT_GE(m_event.endings, 2);
}

TEST_F(ObjectRegistryTest, ACloseThatLeavesTheObjectAliveReopensIt) {
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);
    { const CClosing refused(&m_stream, MODULE, 0, m_registry); }
    EXPECT_TRUE(Pinnable(&m_stream));
    EXPECT_EQ(m_registry.Find(&m_stream, MODULE), &m_stream);
}

TEST_F(ObjectRegistryTest, ANewObjectAtAClosedObjectsAddressStartsUnpinned) {
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);
    auto own = std::make_unique<CPin>(&m_stream, MODULE, m_registry);
    {
        const CClosing closing(&m_stream, MODULE, 1, m_registry);
        m_registry.Remove(&m_stream);
    }
    m_registry.Add(&m_stream, MODULE, &m_stream, nullptr);  // the allocator hands the address out again
    own.reset();  // the old call's pin must not touch the new object (a miscount hangs its close)
    EXPECT_TRUE(CloseLater(&m_stream).get());
}

// A call on something owned holds its owner and names it; an owner gone, or replaced by a new
// object at its address (with or without its removal being seen), is neither held nor named.
TEST_F(ObjectRegistryTest, AnOwnerIsHeldAndNamedOnlyWhileItIsTheSameObject) {
    const struct {
        const char* name;
        bool removedFirst;
    } cases[] = {{"removed, then a new object", true}, {"replaced in place", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CObjectRegistry registry;
        registry.Add(&m_stream, MODULE, &m_stream, nullptr);
        registry.Add(&m_event, EVENT, &m_event, nullptr);
        registry.Link(&m_event, &m_stream);
        {
            const CPin call(&m_event, EVENT, registry);
            EXPECT_EQ(call.OwnerObject(&m_stream), &m_stream);
            EXPECT_EQ(call.OwnerObject(&m_device), nullptr);
        }
        if (c.removedFirst) registry.Remove(&m_stream);
        registry.Add(&m_stream, MODULE, &m_device, nullptr);  // the address handed out again
        const CPin call(&m_event, EVENT, registry);
        ASSERT_TRUE(call);
        EXPECT_EQ(call.OwnerObject(&m_stream), nullptr);
        // The new object's close does not wait for the call.
        EXPECT_TRUE(std::async(std::launch::async, [&] {
                        const CClosing closing(&m_stream, MODULE, 0, registry);
                        return static_cast<bool>(closing);
                    }).get());
    }
}
