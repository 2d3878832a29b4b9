/*
 * Reads a tagged list of base library names from the string table and opens interfaces by those
 * names. CreateSystem parses the list once, and the names then stay as they are, so listing them
 * takes no lock. The lock covers the open interfaces and the decision when to delete the system:
 * each interface reports its closing, and whichever comes last, that report or the final Release,
 * deletes it.
 */
#include "System.h"

#include <cstdlib>
#include <memory>

#include "Interface.h"
#include "os/OSAPI.h"

namespace VirtualFG {

namespace {

constexpr uint32_t IDS_BASE_LIBRARIES = 125;

// The text between the first opening and the first closing tag; empty when either is missing.
std::string Between(const std::string& text, const std::string& open, const std::string& close) {
    const size_t start = text.find(open);
    const size_t end = text.find(close);
    // A closing tag ahead of its opening one also gives empty text. In "<NUM>2</NUM>" the tags
    // start at 0 and 6 and the opening one is 5 long, so the one character at 5 is returned.
    if (start == std::string::npos || end == std::string::npos || end < start + open.size()) return std::string();
    return text.substr(start + open.size(), end - start - open.size());
}

std::string LibraryListResource() {
    std::unique_ptr<GenICam::Client::IOSAPI, void (*)(GenICam::Client::IOSAPI*)> os(GenICam::Client::CreateOSAPI(),
                                                                                      GenICam::Client::ReleaseOSAPI);
    std::vector<char> text(1024, '\0');
    os->LoadString(IDS_BASE_LIBRARIES, text.data(), text.size());
    text.back() = '\0';
    return text.data();
}

}  // namespace

// The text "<NUM>2</NUM><1>A</1><2>B</2>" gives "A" and "B". A missing or unreadable count becomes
// 0 and gives an empty list. A number without its tags still adds an empty name, so name i stays
// at index i - 1.
std::vector<std::string> ParseLibraryList(const std::string& text) {
    const int count = std::atoi(Between(text, "<NUM>", "</NUM>").c_str());
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i)
        names.push_back(Between(text, FormatText("<%d>", i), FormatText("</%d>", i)));
    return names;
}

ISystem* CreateSystem() { return new CSystem(ParseLibraryList(LibraryListResource())); }

CSystem::CSystem(std::vector<std::string> names) : m_names(std::move(names)) {}

int32_t CSystem::GetNumInterfaces(int32_t* count) {
    *count = static_cast<int32_t>(m_names.size());
    return VFG_OK;
}

int32_t CSystem::GetInterfaceName(uint32_t index, char* buffer, size_t* size) {
    if (index >= m_names.size()) return VFG_UNSUPPORTED;
    CopyTextOut(buffer, size, nullptr, m_names[index]);
    return VFG_OK;
}

int32_t CSystem::OpenInterface(const char* name, IInterface** iface) {
    bool listed = false;
    // The name becomes part of a file name in CInterface, so only listed ones get that far. A
    // listed library that fails to load still gives VFG_OK, and its absence shows when a function
    // is needed.
    for (const std::string& entry : m_names) listed = listed || entry == name;
    if (!listed) return VFG_UNSUPPORTED;
    *iface = new CInterface(name, this);
    // Taken only after the interface is built, so loading a library does not hold up other users
    // of the lock.
    std::lock_guard<std::mutex> guard(m_lock);
    m_open.emplace(name, *iface);
    return VFG_OK;
}

// A system already released goes with its last interface.
void CSystem::OnInterfaceClosed(IInterface* iface) {
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto entry = m_open.begin(); entry != m_open.end(); ++entry) {
            if (entry->second == iface) {
                m_open.erase(entry);
                break;
            }
        }
        // If Release brought the count to 0 with one interface open, the system was kept; erasing
        // that entry makes this true.
        last = m_count <= 0 && m_open.empty();
    }
    if (last) delete this;
}

// The system goes with the last of its count once no interface is open.
int32_t CSystem::Release() {
    int32_t count = 0;
    bool last = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        count = --m_count;
        last = count <= 0 && m_open.empty();
    }
    // Deleted outside the guarded block, because the guard must not unlock a mutex that is already
    // destroyed.
    if (last) delete this;
    return count;
}

}  // namespace VirtualFG
