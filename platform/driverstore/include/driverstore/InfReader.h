// Reader of driver INF files with the platform parser's rules: sections and keys match
// without regard to case, lines keep their file order, a line is "key = field, field, ..."
// (or fields alone), fields may be quoted ("a,b" and "" for a quote), ';' starts a comment,
// a '\' at the end of a line joins the next one, and %name% is replaced from [Strings] in
// one pass when a field is read. Text is 8-bit or UTF-16LE with a byte-order mark (turned
// into UTF-8). Hostile files are bounded: size, line count and field sizes are limited.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ZvDriverStore {

struct INF_LINE {
    bool hasKey = false;
    std::string key;                  // unquoted, before substitution
    std::vector<std::string> fields;  // fields 1.. unquoted, before substitution
};

class CInfReader {
public:
    static constexpr size_t MAX_FILE_SIZE = 1u << 20;
    static constexpr size_t MAX_LINES = 65536;
    static constexpr size_t MAX_SECTIONS = 4096;

    // Reads the file (never following a symbolic link); false when it cannot be read, is
    // not a regular file, or passes a limit.
    bool Open(const std::string& path);
    // Parses text already in memory; false when it passes a limit, holds a NUL or has no section.
    bool Parse(const std::string& bytes);

    // Null when the section is missing or has no line (the platform parser finds no first line).
    const std::vector<INF_LINE>* FindSection(const std::string& name) const;
    // Field 0 is the key, 1.. the values, with substitutions. False when the field is
    // missing or its text needs bufferSize characters or more (terminator included).
    bool GetStringField(const INF_LINE& line, size_t index, size_t bufferSize, std::string& text) const;
    std::vector<std::string> SectionNames() const;

private:
    std::string __Substitute(const std::string& raw, size_t limit, bool& fits) const;

    std::map<std::string, std::vector<INF_LINE>> m_sections;  // lower-case name
    std::map<std::string, std::string> m_strings;             // [Strings], lower-case key
};

// The bytes of a regular file (not a symbolic link) of at most limit bytes; false otherwise, with
// errno ELOOP for a link, EINVAL for what is no regular file, EFBIG for a larger file.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& bytes);
// Why ReadSmallFile refused a file, from its errno, in words.
std::string SmallFileRefusal(int error);

}  // namespace ZvDriverStore
