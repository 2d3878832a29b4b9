/*
 * Loads the library at ZV_CTI_PATH once, fills one static table with its exports, and closes the
 * producer again when a test is torn down. Tests built on the fixture call through that table;
 * LastError fetches the thread's error, and IsErrorText compares its text while leaving the line
 * number open.
 */
#include "GVTLFixture.h"

#include <dlfcn.h>

#include <regex>
#include <vector>

GVTL_API GVTLTest::api;
void* GVTLTest::library = nullptr;

void GVTLTest::SetUpTestSuite() {
    if (library != nullptr) return;
    library = dlopen(ZV_CTI_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
#define ZV_TEST_BIND(name, args) api.name = reinterpret_cast<P##name>(dlsym(library, #name));
    ZV_GENTL_FUNCTIONS(ZV_TEST_BIND)
    ZV_GENTL_UPGRADE_FUNCTIONS(ZV_TEST_BIND)
#undef ZV_TEST_BIND
}

void GVTLTest::TearDown() {
    if (api.GCCloseLib != nullptr) api.GCCloseLib();
}

void* GVTLTest::Symbol(const char* name) { return dlsym(library, name); }

std::pair<GC_ERROR, std::string> GVTLTest::LastError() {
    GC_ERROR code = 0;
    size_t size = 0;
    // The null buffer asks for the length only; the second call then fills a buffer of just that
    // size.
    if (api.GCGetLastError(&code, nullptr, &size) != GC_ERR_SUCCESS) return {GC_ERR_ERROR, "GCGetLastError failed"};
    std::vector<char> text(size);
    if (api.GCGetLastError(&code, text.data(), &size) != GC_ERR_SUCCESS) return {GC_ERR_ERROR, "GCGetLastError failed"};
    return {code, text.data()};
}

::testing::AssertionResult IsErrorText(const std::string& text, GC_ERROR code, const std::string& function,
                                       const std::string& message) {
    const std::string prefix = "{" + std::to_string(code) + "}{" + function + ":line[";
    const std::string suffix = "]}{TLError:" + message + "}";
    // The size test demands at least one character between prefix and suffix, where the line
    // number stands, and keeps the two from matching overlapping text.
    const bool fits = text.compare(0, prefix.size(), prefix) == 0 && text.size() > prefix.size() + suffix.size() &&
                      text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
    if (fits) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "text \"" << text << "\" is not " << prefix << "n" << suffix;
}
