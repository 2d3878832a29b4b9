// The device-settings text file: a header with format version and camera model, then one
// tagged section per node map (remote device, local device, stream), each a GenApi feature bag.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace GenApi {
class CNodeMapRef;
class INodeMap;
}  // namespace GenApi

// One piece of a settings file: the header has no title; a section has the title of its tag.
struct FEATURE_FILE_PART {
    std::string Title;
    std::string Text;
};

class CFeatureFile {
public:
    // Borrows the node maps; each must hold a loaded map, else "Invalid feature node map".
    CFeatureFile(const GenApi::CNodeMapRef& remote, const GenApi::CNodeMapRef& local,
                 const GenApi::CNodeMapRef& stream);

    void Save(std::ostream& out);
    // Checks the whole file and parses every section before the first feature is written;
    // returns GenApi's text for each feature that could not be written.
    std::vector<std::string> Load(std::istream& in, bool verify);

private:
    std::string __GetDeviceModelName() const;

    GenApi::INodeMap* m_Remote;
    GenApi::INodeMap* m_Local;
    GenApi::INodeMap* m_Stream;
};

// A tag is a line that begins with "</" and holds a ">"; everything else belongs to the part
// before or after it. Throws "Failed to parse the %dth line" for a tag line without ">".
std::vector<FEATURE_FILE_PART> SplitFeatureFile(const std::string& text);
// The rest of the key's line after blanks, tabs and colons, without trailing blanks, tabs and
// carriage returns; "Can not find %s" when the key or its value is missing.
std::string GetFeatureFileValue(const std::string& header, const std::string& key);
std::string MakeFeatureSectionTag(const std::string& title);
std::string GetFeatureFileVersion();
