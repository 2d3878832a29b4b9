/*
 * Binds the producer library and wraps its C calls for the tests. Suite set-up loads the library
 * and resolves its functions into a static table that all tests share. OpenSystem then fills m_tl,
 * which the register helpers work through, so it must be called before them. Tear-down closes the
 * producer after each test but leaves the library loaded and the pointers valid.
 */
#include "ProducerFixture.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <vector>

// The names the producer under test must not export, separated by blanks; every other GenTL and
// firmware-upgrade name must be there.
#ifndef ZV_ABSENT_EXPORTS
#define ZV_ABSENT_EXPORTS ""
#endif

namespace {
// Compares whole words, so listing one name does not excuse a longer one that contains it.
bool MustBeAbsent(const std::string& name) {
    std::istringstream names(ZV_ABSENT_EXPORTS);
    for (std::string absent; names >> absent;)
        if (absent == name) return true;
    return false;
}
}  // namespace

PRODUCER_API ProducerTest::api;
std::string ProducerTest::ctiPath;

void ProducerTest::SetUpTestSuite() {
    static void* library = nullptr;
    // Runs again for each suite built on this fixture; the static pointer makes later runs return
    // at once.
    if (library != nullptr) return;
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(ZV_CTI_PATH, resolved), nullptr) << ZV_CTI_PATH;
    ctiPath = resolved;
    library = dlopen(ctiPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
#define ZV_TEST_RESOLVE(name, args)                                          \
    api.name = reinterpret_cast<P##name>(dlsym(library, #name));             \
    if (MustBeAbsent(#name))                                                 \
        ASSERT_EQ(api.name, nullptr) << #name " is exported";                \
    else                                                                     \
        ASSERT_NE(api.name, nullptr) << #name " is not exported";
    ZV_GENTL_FUNCTIONS(ZV_TEST_RESOLVE)
    ZV_GENTL_UPGRADE_FUNCTIONS(ZV_TEST_RESOLVE)
#undef ZV_TEST_RESOLVE
}

void ProducerTest::TearDown() {
    api.GCCloseLib();  // closes a system module left open
}

void ProducerTest::OpenSystem() {
    ASSERT_EQ(api.GCInitLib(), GC_ERR_SUCCESS);
    ASSERT_EQ(api.TLOpen(&m_tl), GC_ERR_SUCCESS);
    ASSERT_NE(m_tl, nullptr);
}

// The first call learns the text's size, the second fetches it.
std::pair<GC_ERROR, std::string> ProducerTest::LastError() {
    GC_ERROR code = 0;
    size_t size = 0;
    EXPECT_EQ(api.GCGetLastError(&code, nullptr, &size), GC_ERR_SUCCESS);
    std::vector<char> text(size, '\0');
    EXPECT_EQ(api.GCGetLastError(&code, text.data(), &size), GC_ERR_SUCCESS);
    return {code, std::string(text.data())};
}

std::string ProducerTest::ReadString(uint64_t address, size_t size) {
    // The filler makes bytes that the read did not write stand out, where zeros could pass for
    // padding.
    std::string bytes(size, '\xEE');
    EXPECT_EQ(api.GCReadPort(m_tl, address, &bytes[0], &size), GC_ERR_SUCCESS);
    return bytes;
}

uint32_t ProducerTest::ReadWord(uint64_t address) {
    uint32_t value = 0;
    size_t size = sizeof(value);
    EXPECT_EQ(api.GCReadPort(m_tl, address, &value, &size), GC_ERR_SUCCESS);
    return value;
}

GC_ERROR ProducerTest::WriteWord(uint64_t address, uint32_t value) {
    size_t size = sizeof(value);
    return api.GCWritePort(m_tl, address, &value, &size);
}
