/*
 * Looks up strings, binary blocks and the product version in the resource table of the test
 * program, first through CResource and then through the IOSAPI interface. The expected ids, texts
 * and sizes must match the table linked into the program. The last test calls into a shared
 * object, whose own copy of the layer must not see that table.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "TestModules.h"
#include "os/OSAPI.h"
#include "os/Resource.h"

using ZvOS::CResource;

namespace {

TEST(CResource, StringsByIdAndMissingOnes) {
    std::string text;
    EXPECT_TRUE(CResource::LoadString(124, text));
    EXPECT_EQ("Zorvin Test Vendor", text);
    EXPECT_TRUE(CResource::LoadString(130, text));
    EXPECT_EQ("quote \" and backslash \\ kept", text);
    // The preset text shows that a failed lookup leaves the caller's string alone.
    text = "untouched";
    EXPECT_FALSE(CResource::LoadString(125, text));
    EXPECT_EQ("untouched", text);
}

TEST(CResource, LoadStringIntoABufferCopiesAtMostSizeLessOne) {
    struct CASE {
        uint32_t id;
        size_t size;
        size_t length;
        const char* text;
    };
    const CASE cases[] = {
        {124, 64, 18, "Zorvin Test Vendor"},
        {124, 7, 6, "Zorvin"},
        {124, 1, 0, ""},
        {127, 512, 1, "2"},
        {999, 64, 0, ""},
    };
    for (const CASE& c : cases) {
        char buffer[64];
        // The fill makes a missing null visible, also where the result is empty. With size 7 the
        // call copies the 6 characters of "Zorvin" and the null.
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(c.length, CResource::LoadString(c.id, buffer, c.size)) << c.id << "/" << c.size;
        EXPECT_STREQ(c.text, buffer) << c.id << "/" << c.size;
    }
    // With size 0 there is no room even for the null, so a null buffer is accepted.
    EXPECT_EQ(0u, CResource::LoadString(124, nullptr, 0));
}

TEST(CResource, BinaryByIdAndTypeAndTheProductVersion) {
    const ZvOS::RESOURCE_BINARY* found = CResource::FindBinary(101, "TLREGS");
    ASSERT_TRUE(found);
    const std::string expected = "<RegisterDescription ModelName=\"Test\"/>\n";
    EXPECT_EQ(expected, std::string(reinterpret_cast<const char*>(found->data), found->size));
    // The pointers are compared: both spellings must find the same entry, not an equal copy.
    EXPECT_EQ(found, CResource::FindBinary(101, "tlregs")) << "type names ignore case";
    EXPECT_EQ(nullptr, CResource::FindBinary(101, "DSREGS"));
    EXPECT_EQ(nullptr, CResource::FindBinary(102, "TLREGS"));
    EXPECT_EQ("1.2.3.4", CResource::ProductVersion());
}

TEST(CWinAPI, ResourcesAndVersionThroughTheInterface) {
    GenICam::Client::IOSAPI* api = GenICam::Client::CreateOSAPI();
    GenICam::Client::HRSRC resource = api->FindResource(101, "TLREGS");
    ASSERT_TRUE(resource);
    HGLOBAL data = api->LoadResource(resource);
    const auto* bytes = static_cast<const char*>(api->LockResource(data));
    ASSERT_TRUE(bytes);
    EXPECT_EQ(0, std::strncmp(bytes, "<RegisterDescription", 20));
    // The size counts the 39 characters of the element and its line end.
    EXPECT_EQ(40u, api->SizeofResource(resource));
    EXPECT_EQ(nullptr, api->FindResource(7, "TLREGS"));
    EXPECT_EQ(ZvOS::ERROR_RESOURCE_NAME_NOT_FOUND, ZvOS::GetLastError());
    // A null resource passes through load and lock as null, so a caller may check only the last
    // result.
    EXPECT_EQ(nullptr, api->LockResource(api->LoadResource(nullptr)));
    EXPECT_EQ(0u, api->SizeofResource(nullptr));

    char text[64];
    EXPECT_EQ(18u, api->LoadString(124, text, sizeof(text)));
    EXPECT_EQ(0u, api->LoadString(126, text, sizeof(text)));
    EXPECT_EQ("1.2.3.4", api->GetModuleVersion());
    EXPECT_EQ(static_cast<uint32_t>(getpid()), api->GetCurrentProcessId());
    GenICam::Client::ReleaseOSAPI(api);
}

using CResourcesOfAnotherModule = CTestModules;

TEST_F(CResourcesOfAnotherModule, AModuleWithoutATableFindsNothing) {
    using HAS_RESOURCES = bool();
    // The function runs inside the module and asks for the version and string 124, which the
    // program's table does have.
    EXPECT_FALSE(Function<HAS_RESOURCES>(m_a, "TestModuleHasResources")())
        << "the program's table is not the shared object's";
}

}  // namespace
