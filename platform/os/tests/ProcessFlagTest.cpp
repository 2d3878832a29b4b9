/*
 * Tests a flag that one holder at a time can take for a given key, both between processes and
 * within one. A forked helper process takes the flag and is then killed, which shows that the flag
 * is freed by the death of its holder without any release. Further tests cover release, the
 * separation of the two scopes, and keys that are long or contain unusual characters.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "os/ProcessFlag.h"

using ZvOS::CProcessFlag;

namespace {

// A second process that holds the flag of a key until it is killed.
class CFlagHolder {
public:
    // Returns only after the child has tried to take the flag and sent the outcome through the
    // pipe as one byte. Without that wait, a test could look at the flag before the child holds
    // it. If the pipe cannot be made, no child exists, Held() is false and Kill() does nothing.
    explicit CFlagHolder(const std::string& key) : m_flag(key) {
        int ready[2];
        if (pipe(ready) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            const char held = m_flag.TryAcquire() ? 'y' : 'n';
            if (write(ready[1], &held, 1) != 1)
                _exit(1);
            // The child must never leave this constructor, or it would go on running the tests as
            // a second copy of the program.
            for (;;)
                pause();
        }
        char held = 'n';
        m_held = read(ready[0], &held, 1) == 1 && held == 'y';
        close(ready[0]);
        close(ready[1]);
    }
    ~CFlagHolder() { Kill(); }

    bool Held() const { return m_held; }
    void Kill() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGKILL);
        // SIGKILL takes effect asynchronously. Waiting for the child ensures it has ended before
        // the caller checks that the flag is free.
        waitpid(m_pid, nullptr, 0);
        // Lets the destructor call Kill() again after a test already did, without signalling a
        // process id that is no longer ours.
        m_pid = -1;
    }

private:
    CProcessFlag m_flag;  // made before the fork: the child only binds
    pid_t m_pid = -1;
    bool m_held = false;
};

std::string UniqueKey(const std::string& serial) {
    // The process id keeps test programs running at the same time from taking each other's flags.
    return serial + "." + std::to_string(getpid());
}

class CProcessFlagKeys : public ::testing::TestWithParam<std::string> {};

TEST_P(CProcessFlagKeys, HeldByAnotherProcessIsRefusedUntilThatProcessDies) {
    const std::string key = UniqueKey(GetParam());
    EXPECT_FALSE(CProcessFlag::IsHeldAnywhere(key));
    CFlagHolder holder(key);
    ASSERT_TRUE(holder.Held());

    // Making the object does not take the flag, so it can exist while the other process holds the
    // key and succeed later.
    CProcessFlag flag(key);
    EXPECT_TRUE(CProcessFlag::IsHeldAnywhere(key));
    EXPECT_FALSE(flag.TryAcquire());
    EXPECT_FALSE(flag.IsHeld());

    holder.Kill();
    EXPECT_FALSE(CProcessFlag::IsHeldAnywhere(key)) << "the flag vanishes with its process";
    EXPECT_TRUE(flag.TryAcquire());
    EXPECT_TRUE(flag.IsHeld());
}

// UniqueKey lengthens each of these: the 64-character key becomes 65 characters plus the digits of
// the process id.
INSTANTIATE_TEST_SUITE_P(Serials, CProcessFlagKeys,
                         ::testing::Values("ZV0123456789", "odd \\/: key", std::string(64, 'S'), std::string(259, 'L')));

TEST(CProcessFlag, OneHolderPerKeyAndReleaseFreesIt) {
    const std::string key = UniqueKey("release");
    CProcessFlag first(key);
    CProcessFlag second(key);
    CProcessFlag other(key + "x");
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(first.TryAcquire()) << "holding it already";
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(other.TryAcquire()) << "a different key is a different flag";

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    EXPECT_TRUE(second.TryAcquire());
}

// A process-wide flag is this process's alone: the machine-wide one of the same key, which any
// local user could take, neither blocks it nor is blocked by it.
TEST(CProcessFlag, ProcessScopeIsIndependentOfTheMachineWideName) {
    const std::string key = UniqueKey("process");
    // Holds the same key in the default scope for the whole test, so every process-scope check
    // below runs while the machine-wide flag is taken.
    CFlagHolder elsewhere(key);
    ASSERT_TRUE(elsewhere.Held());
    CProcessFlag first(key, ZvOS::FLAG_SCOPE_PROCESS);
    CProcessFlag second(key, ZvOS::FLAG_SCOPE_PROCESS);
    EXPECT_FALSE(CProcessFlag::IsHeldAnywhere(key, ZvOS::FLAG_SCOPE_PROCESS));
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_TRUE(CProcessFlag::IsHeldAnywhere(key, ZvOS::FLAG_SCOPE_PROCESS));
    EXPECT_FALSE(second.TryAcquire());
    first.Release();
    EXPECT_FALSE(CProcessFlag::IsHeldAnywhere(key, ZvOS::FLAG_SCOPE_PROCESS));
    EXPECT_TRUE(second.TryAcquire());
}

TEST(CProcessFlag, LongKeysThatShareAPrefixAreDifferentFlags) {
    // The two keys differ only in their last character, after more than 200 equal ones. If long
    // keys were simply cut short, both would name one flag and the second TryAcquire would fail.
    const std::string prefix = UniqueKey(std::string(200, 'P'));
    CProcessFlag a(prefix + "a");
    CProcessFlag b(prefix + "b");
    EXPECT_TRUE(a.TryAcquire());
    EXPECT_TRUE(b.TryAcquire());
}

}  // namespace
