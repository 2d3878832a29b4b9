/*
 * Saves the settings of three GenApi node maps as one text and loads them back. Save writes the
 * header lines, then for each map a tag line and the text of its feature bag. Load goes the other
 * way: SplitFeatureFile cuts the text at its tags, GetFeatureFileValue reads version and model
 * from the untitled first part, and ParseSection turns the other parts into bags. The section
 * titles tie both directions together, since they are written and matched as exact text.
 */
#include "TLClassFeature/FeatureFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <GenApi/GenApi.h>

namespace {

const char* const kVersionKey = "FileVersion";
const char* const kModelKey = "DeviceModelName";
const char* const kTagDashes = "---------------------------------------------------";
// The order matches the maps arrays in Save and Load, where one index selects both title and map.
// A title must not begin or end with a dash, because TitleOf would cut it off and Load would no
// longer match it.
const std::array<const char*, 3> kSectionTitles = {"Remote device features are as follows:",
                                                   "Local device features are as follows:",
                                                   "Stream features are as follows:"};

std::string Format(const char* pattern, const std::string& first, const std::string& second = std::string()) {
    // Room for the pattern, both arguments and the terminator, as long as the pattern uses each
    // argument at most once and without a field width.
    std::vector<char> text(std::char_traits<char>::length(pattern) + first.size() + second.size() + 32);
    std::snprintf(text.data(), text.size(), pattern, first.c_str(), second.c_str());
    return text.data();
}

GenApi::INodeMap* Checked(const GenApi::CNodeMapRef& map) {
    if (!map._Ptr) {
        throw std::runtime_error("Invalid feature node map");
    }
    return map._Ptr;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

size_t LineStart(const std::string& text, size_t position) {
    const size_t feed = text.rfind('\n', position == 0 ? 0 : position - 1);
    return position == 0 || feed == std::string::npos ? 0 : feed + 1;
}

bool BeginsLine(const std::string& text, size_t position) {
    for (size_t i = LineStart(text, position); i < position; ++i) {
        if (!IsBlank(text[i]) && text[i] != '\r') {
            return false;
        }
    }
    return true;
}

// The first "</" at or after from that begins a line.
size_t FindTag(const std::string& text, size_t from) {
    for (size_t found = text.find("</", from); found != std::string::npos; found = text.find("</", found + 2)) {
        if (BeginsLine(text, found)) {
            return found;
        }
    }
    return std::string::npos;
}

int LineNumber(const std::string& text, size_t position) {
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n')) + 1;
}

std::string TitleOf(const std::string& tag) {
    // Only the outer dashes go: "---A-B---" gives "A-B", and a tag of nothing but dashes gives an
    // empty title.
    const size_t first = tag.find_first_not_of('-');
    const size_t last = tag.find_last_not_of('-');
    return first == std::string::npos ? std::string() : tag.substr(first, last - first + 1);
}

bool HasContent(const std::string& text) { return text.find_first_not_of(" \t\r\n") != std::string::npos; }

GenApi::CFeatureBag ParseSection(const std::string& text) {
    GenApi::CFeatureBag bag;
    std::istringstream in(text);
    in >> bag;
    if (in.fail()) {
        throw std::runtime_error("Invalid feature file format");
    }
    return bag;
}

}  // namespace

std::vector<FEATURE_FILE_PART> SplitFeatureFile(const std::string& text) {
    std::vector<FEATURE_FILE_PART> parts;
    size_t position = 0;
    for (;;) {
        const size_t tag = FindTag(text, position);
        // The text up to the next tag, or to the end, belongs to the part opened before it. For
        // "H\n</--A-->\nx" the first pass makes the untitled part "H\n", and the second gives
        // "\nx" to part "A".
        const std::string before = text.substr(position, tag == std::string::npos ? std::string::npos : tag - position);
        if (!parts.empty()) {
            parts.back().Text = before;
        } else if (HasContent(before)) {
            parts.push_back({std::string(), before});
        }
        if (tag == std::string::npos) {
            return parts;
        }
        const size_t lineEnd = text.find('\n', tag);
        const size_t close = text.find('>', tag);
        // On a last line without a line feed lineEnd is npos, so a ">" found there is accepted.
        if (close == std::string::npos || close > lineEnd) {
            throw std::runtime_error(Format("Failed to parse the %sth line", std::to_string(LineNumber(text, tag))));
        }
        parts.push_back({TitleOf(text.substr(tag + 2, close - tag - 2)), std::string()});
        // The rest of the tag line goes into the section's text; a second "</" there is no tag,
        // since it does not begin the line.
        position = close + 1;
    }
}

std::string GetFeatureFileValue(const std::string& header, const std::string& key) {
    // Occurrences inside a line or a longer word, such as FileVersionX, are passed over. The first
    // line that fits decides, even when its value turns out empty.
    for (size_t found = header.find(key); found != std::string::npos; found = header.find(key, found + 1)) {
        const size_t after = found + key.size();
        if (!BeginsLine(header, found) || after >= header.size() ||
            (!IsBlank(header[after]) && header[after] != ':')) {
            continue;
        }
        const size_t lineEnd = std::min(header.find('\n', after), header.size());
        const size_t start = header.find_first_not_of(" \t:", after);
        // In "FileVersion: 1.0" start is 13 and end 15, which gives "1.0". In "FileVersion: \r\n"
        // start rests on the carriage return and end on the colon, so end < start marks the value
        // as missing.
        const size_t end = header.find_last_not_of(" \t\r", lineEnd - 1);
        if (start == std::string::npos || start >= lineEnd || end < start) {
            break;
        }
        return header.substr(start, end - start + 1);
    }
    throw std::runtime_error(Format("Can not find %s", key));
}

std::string MakeFeatureSectionTag(const std::string& title) {
    // The leading line feed puts the tag at the start of a line even when the text before it ends
    // without one; otherwise FindTag would pass it over.
    return std::string("\n</") + kTagDashes + title + kTagDashes + ">\n";
}

std::string GetFeatureFileVersion() { return "1.0"; }

CFeatureFile::CFeatureFile(const GenApi::CNodeMapRef& remote, const GenApi::CNodeMapRef& local,
                           const GenApi::CNodeMapRef& stream)
    : m_Remote(Checked(remote)), m_Local(Checked(local)), m_Stream(Checked(stream)) {}

std::string CFeatureFile::__GetDeviceModelName() const {
    GenApi::IValue* model = dynamic_cast<GenApi::IValue*>(m_Remote->GetNode(kModelKey));
    if (!model) {
        throw std::runtime_error("Failed to get device model");
    }
    return model->ToString(false).c_str();
}

void CFeatureFile::Save(std::ostream& out) {
    out << kVersionKey << ": " << GetFeatureFileVersion() << '\n';
    out << kModelKey << ": " << __GetDeviceModelName() << '\n';
    const std::array<GenApi::INodeMap*, 3> maps = {m_Remote, m_Local, m_Stream};
    for (size_t i = 0; i < maps.size(); ++i) {
        GenApi::CFeatureBag bag;
        bag.StoreToBag(maps[i], -1);
        // The bag becomes text before its tag is written, so a failure in storing or printing it
        // leaves no tag without a body; what earlier sections wrote stays in the stream.
        std::ostringstream body;
        body << bag;
        out << MakeFeatureSectionTag(kSectionTitles[i]) << body.str();
    }
}

// Sections go to the node map their title names, in any order; a file that is not the header
// and the three titled sections once each is refused.
std::vector<std::string> CFeatureFile::Load(std::istream& in, bool verify) {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<FEATURE_FILE_PART> parts = SplitFeatureFile(text);
    if (parts.size() != 1 + kSectionTitles.size() || !parts[0].Title.empty()) {
        throw std::runtime_error("Invalid feature file format");
    }
    const std::string version = GetFeatureFileValue(parts[0].Text, kVersionKey);
    if (version != GetFeatureFileVersion()) {
        throw std::runtime_error(
            Format("The file with version %s is not supported. Please select a file with version smaller than or equal "
                   "to %s",
                   version, GetFeatureFileVersion()));
    }
    const std::string fileModel = GetFeatureFileValue(parts[0].Text, kModelKey);
    const std::string deviceModel = __GetDeviceModelName();
    if (fileModel != deviceModel) {
        throw std::runtime_error(Format("The device model(%s) in file is not the same as that in the device(%s)",
                                        fileModel, deviceModel));
    }
    const std::array<GenApi::INodeMap*, 3> maps = {m_Remote, m_Local, m_Stream};
    std::array<GenApi::CFeatureBag, 3> bags;
    std::array<bool, 3> seen = {};
    for (size_t part = 1; part < parts.size(); ++part) {
        const auto title = std::find(kSectionTitles.begin(), kSectionTitles.end(), parts[part].Title);
        const size_t index = static_cast<size_t>(title - kSectionTitles.begin());
        if (title == kSectionTitles.end() || seen[index]) {
            throw std::runtime_error("Invalid feature file format");
        }
        // With exactly three sections, known titles and no repeats, each title must have occurred
        // once, so no check for a missing section follows.
        seen[index] = true;
        bags[index] = ParseSection(parts[part].Text);
    }
    std::vector<std::string> failures;
    // The maps are written in the order remote, local, stream, whatever order the file has.
    // Failures reported for one map do not stop the next.
    for (size_t i = 0; i < maps.size(); ++i) {
        GenICam::gcstring_vector errors;
        bags[i].LoadFromBag(maps[i], verify, &errors);
        for (const GenICam::gcstring& error : errors) {
            failures.push_back(error.c_str());
        }
    }
    return failures;
}
