/*
 * Reads and edits INI-style text files through the Windows profile calls. A file is loaded as a
 * list of lines, FindSection marks the range of one section, and the key lines within it are
 * scanned. A write changes that list in memory and then replaces the whole file, so comments and
 * other sections pass through as they were. Nothing is cached between calls, and the writer
 * depends on errno from a failed read to tell a missing file from an unreadable one.
 */
#include "os/ProfileString.h"

#include "os/FileUtil.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace ZvOS {

namespace {

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Section and key names compare without regard to ASCII case.
bool SameName(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

DWORD ErrorOf(int error) {
    switch (error) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EINVAL: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
    }
}

// The file's lines without their line ends; false (errno set) when it cannot be read. Only a
// regular file is read, so that a FIFO under the name never blocks.
bool ReadLines(const char* file, std::vector<std::string>& lines) {
    lines.clear();
    std::string text;
    if (!GenICam::Client::ReadRegularFile(file, PROFILE_FILE_LIMIT, true, text))
        return false;
    size_t start = 0;
    // A final newline adds no empty line, while blank lines in between are kept: "a\r\n\nb\n"
    // gives "a", "" and "b".
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return true;
}

bool IsSectionLine(const std::string& line, std::string* name) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] != '[')
        return false;
    // Text after the first closing bracket is ignored, and without a bracket the rest of the line
    // is the name. For "[ab]" the bracket is at 3, so 2 characters are taken from position 1.
    const size_t close = trimmed.find(']');
    if (name)
        *name = Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return true;
}

bool IsKeyLine(const std::string& line, const char* key, std::string* value) {
    // Only the first equals sign splits the line, so "a = b=c" has the key "a" and the value
    // "b=c". The value is left untouched when the key does not match.
    const size_t equals = line.find('=');
    if (equals == std::string::npos || !SameName(Trim(line.substr(0, equals)), key))
        return false;
    if (value)
        *value = Trim(line.substr(equals + 1));
    return true;
}

// [begin, end) of the section's lines after its header; begin == npos when missing.
void FindSection(const std::vector<std::string>& lines, const char* section, size_t& header, size_t& end) {
    // The first section of that name wins and a later duplicate is ignored. For the lines "[A]",
    // "x=1", "[B]", "y=2", section A gives header 0 and end 2. A missing section leaves header at
    // npos and end at the line count.
    header = std::string::npos;
    end = lines.size();
    std::string name;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!IsSectionLine(lines[i], &name))
            continue;
        if (header != std::string::npos) {
            end = i;
            return;
        }
        if (SameName(name, section))
            header = i;
    }
}

// The file is replaced whole with its own mode kept, and never through a link or pipe another user
// planted.
bool ReplaceFile(const char* file, const std::vector<std::string>& lines) {
    std::string text;
    // Each line gets a plain newline, so a file read with "\r\n" ends is written back with "\n"
    // ends.
    for (const std::string& line : lines)
        text += line + "\n";
    return GenICam::Client::ReplaceFile(file, text) == GenICam::Client::REPLACE_DONE;
}

// The section's key names, each ended by a zero, the list by one more (Windows layout); a
// list that does not fit is cut and still ends in two zeros.
DWORD CopyKeyNames(std::vector<std::string>& lines, const char* section, const char* file, char* buffer,
                   DWORD size) {
    std::string names;
    if (ReadLines(file, lines)) {
        size_t header, end;
        FindSection(lines, section, header, end);
        // A missing section starts the loop at its end, so nothing is visited.
        for (size_t i = header == std::string::npos ? end : header + 1; i < end; ++i) {
            const size_t equals = lines[i].find('=');
            if (equals != std::string::npos)
                names += Trim(lines[i].substr(0, equals)) + '\0';
        }
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // Two bytes are held back for the closing zeros. Keys A and B make 4 bytes with their zeros: a
    // buffer of 10 takes them all and 4 is returned, while a buffer of 5 takes 3, "A", zero, "B",
    // and 3 is returned.
    const size_t copied = std::min<size_t>(names.size(), size - 2);
    std::memcpy(buffer, names.data(), copied);
    buffer[copied] = '\0';
    buffer[copied + 1] = '\0';
    return static_cast<DWORD>(names.size() > size - 2 ? size - 2 : copied);
}

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* defaultValue, char* buffer,
                               DWORD size, const char* file) {
    if (!buffer || size == 0)
        return 0;
    // The default stands unless a matching key line overwrites it, so an unreadable file, a
    // missing section and a missing key all give the default.
    std::string value = defaultValue ? defaultValue : "";
    std::vector<std::string> lines;
    if (section && !key && file)
        return CopyKeyNames(lines, section, file, buffer, size);
    if (section && key && file && ReadLines(file, lines)) {
        size_t header, end;
        FindSection(lines, section, header, end);
        for (size_t i = header == std::string::npos ? end : header + 1; i < end; ++i) {
            if (IsKeyLine(lines[i], key, &value)) {
                // One pair of enclosing quotes is dropped, which lets a value keep blanks at its
                // ends. The length check keeps a lone quote from counting as both.
                if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                    value = value.substr(1, value.size() - 2);
                break;
            }
        }
    }
    // A long value is cut and still terminated, and the count leaves out the zero: "abcdef" in a
    // buffer of 4 gives "abc" and 3.
    const size_t copied = std::min<size_t>(value.size(), size - 1);
    std::memcpy(buffer, value.data(), copied);
    buffer[copied] = '\0';
    return static_cast<DWORD>(copied);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !file) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> lines;
    // A missing file counts as an empty one, so the first write can create it. Any other read
    // failure stops here, since going on would replace the existing content with almost nothing.
    if (!ReadLines(file, lines) && errno != ENOENT) {
        SetLastError(ErrorOf(errno));
        return FALSE;
    }
    size_t header, end;
    FindSection(lines, section, header, end);
    // A null key removes the section, from its header up to the next header or the end of the
    // file.
    if (!key) {
        if (header != std::string::npos)
            lines.erase(lines.begin() + static_cast<long>(header), lines.begin() + static_cast<long>(end));
    } else if (header == std::string::npos) {
        // Removing a key from a section that does not exist is already done, so the file is not
        // written.
        if (!value)
            return TRUE;
        lines.push_back(std::string("[") + section + "]");
        lines.push_back(std::string(key) + "=" + value);
    } else {
        size_t found = std::string::npos;
        // A new key goes after the last non-blank line, so blank lines before the next section
        // stay below it. With "[A]", "x=1", "", "[B]" it is inserted at index 2; in an empty
        // section it follows the header directly.
        size_t lastFilled = header;
        for (size_t i = header + 1; i < end; ++i) {
            if (!Trim(lines[i]).empty())
                lastFilled = i;
            if (found == std::string::npos && IsKeyLine(lines[i], key, nullptr))
                found = i;
        }
        if (found != std::string::npos && !value)
            lines.erase(lines.begin() + static_cast<long>(found));
        else if (found != std::string::npos)
            lines[found] = std::string(key) + "=" + value;
        else if (value)
            lines.insert(lines.begin() + static_cast<long>(lastFilled) + 1, std::string(key) + "=" + value);
    }
    if (!ReplaceFile(file, lines)) {
        SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorOf(errno));  // the folder is missing
        return FALSE;
    }
    return TRUE;
}

}  // namespace ZvOS
