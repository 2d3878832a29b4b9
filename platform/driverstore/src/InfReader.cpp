/*
 * Turns the bytes of an INF file into named sections of split lines and answers lookups on them.
 * Open reads the file under a size cap and hands it to Parse, which decodes it to UTF-8, cuts
 * comments, joins continued lines and files each line under the latest section header. Once the
 * last line is read, Parse builds the string table, and %name% tokens are replaced from it only
 * when a field is asked for. Parse must therefore have succeeded before lookups mean anything.
 * Section and string names are stored in lower case, so lookups ignore case.
 */
#include "driverstore/InfReader.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace ZvDriverStore {

namespace {

// The unsigned char parameter matters: tolower is undefined for negative values, which UTF-8 bytes
// above 0x7F are where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Dropping '\r' lets CRLF files parse like LF ones, and 0x1A is the old DOS end-of-file mark. Text
// of nothing but these characters gives an empty string.
std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\x1a");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\x1a");
    return text.substr(first, last - first + 1);
}

// Code 0x20AC, for example, takes the three-byte branch and becomes E2 82 AC. Surrogates are not
// checked here, so Utf16ToUtf8 replaces them first.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16LE (after its byte-order mark) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    // Starting at 2 skips the byte-order mark, and the i + 1 test drops an odd byte at the end.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
        uint32_t code = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size()) {
            const uint32_t low =
                static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
            if (low >= 0xDC00 && low < 0xE000) {
                // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            } else {
                // Only the high unit is replaced; the unit after it is decoded by itself on the
                // next pass.
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            // Reached by a low surrogate with no high one before it, and by a high one that ends
            // the text.
            code = 0xFFFD;
        }
        AppendUtf8(out, code);
    }
    return out;
}

// A field being split: its characters and which of them were quoted, so that blanks
// outside quotes can be trimmed while quoted ones stay.
struct FIELD_TEXT {
    std::string text;
    std::vector<bool> quoted;

    // Both members grow together, so quoted[i] always describes text[i].
    void Add(char c, bool inQuotes) {
        text += c;
        quoted.push_back(inQuotes);
    }
    std::string Trimmed() const {
        size_t first = 0, last = text.size();
        while (first < last && !quoted[first] && (text[first] == ' ' || text[first] == '\t'))
            ++first;
        while (last > first && !quoted[last - 1] && (text[last - 1] == ' ' || text[last - 1] == '\t'))
            --last;
        return text.substr(first, last - first);
    }
};

// Splits a logical line (comment removed) into the key and fields, unquoting them.
INF_LINE SplitLine(const std::string& text) {
    INF_LINE line;
    std::vector<FIELD_TEXT> parts(1);
    bool inQuotes = false;
    bool keyEnded = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            // A doubled quote inside quotes stands for one quote character, so "a""b" becomes a"b.
            if (inQuotes && i + 1 < text.size() && text[i + 1] == '"') {
                parts.back().Add('"', true);
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (!inQuotes && c == '=' && !keyEnded) {
            // Only the first unquoted '=' ends a key, and only if no comma came before it: a,b=c
            // has no key and the fields "a" and "b=c".
            keyEnded = true;
            line.hasKey = true;
            line.key = parts.back().Trimmed();
            // The part that held the key is emptied and reused for the first field.
            parts.back() = FIELD_TEXT();
        } else if (!inQuotes && c == ',') {
            keyEnded = true;
            parts.emplace_back();
        } else {
            parts.back().Add(c, inQuotes);
        }
    }
    for (const FIELD_TEXT& part : parts)
        line.fields.push_back(part.Trimmed());
    return line;
}

// The text before an unquoted ';'.
std::string StripComment(const std::string& text) {
    bool inQuotes = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"')
            inQuotes = !inQuotes;
        else if (text[i] == ';' && !inQuotes)
            return text.substr(0, i);
    }
    return text;
}

}  // namespace

// On failure errno holds the reason, which SmallFileRefusal can put into words, and bytes may hold
// the part read so far.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    // O_NOFOLLOW makes a link in the last place fail with ELOOP. O_NONBLOCK keeps the open from
    // waiting on a FIFO, which the type check then refuses.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool good = ::fstat(fd, &info) == 0;
    int error = good ? 0 : errno;
    if (good && !S_ISREG(info.st_mode))
        error = EINVAL;
    else if (good && static_cast<size_t>(info.st_size) > limit)
        error = EFBIG;
    good = good && error == 0;
    char chunk[8192];
    while (good) {
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        // The limit is tested again because the file can grow after fstat. The got < 0 test must
        // come first, as the cast would turn -1 into a huge size.
        if (got < 0 || bytes.size() + static_cast<size_t>(got) > limit) {
            error = got < 0 ? errno : EFBIG;
            good = false;
        } else if (got == 0) {
            break;
        } else {
            bytes.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    // Set after close, which may change errno itself.
    errno = error;
    return good;
}

// Expects the errno of a failed ReadSmallFile, which itself sets EINVAL and EFBIG for the cases
// worded here.
std::string SmallFileRefusal(int error) {
    switch (error) {
    case ELOOP:
        return "a symbolic link, which is never followed";
    case EINVAL:
        return "not a regular file";
    case EFBIG:
        return "too large for a driver package file";
    case ENOENT:
        return "missing";
    default:
        return std::strerror(error);
    }
}

bool CInfReader::Open(const std::string& path) {
    std::string bytes;
    return ReadSmallFile(path, MAX_FILE_SIZE, bytes) && Parse(bytes);
}

// Replaces whatever an earlier call stored. A failure on a line or section limit leaves the
// sections read up to then.
bool CInfReader::Parse(const std::string& bytes) {
    m_sections.clear();
    m_strings.clear();
    if (bytes.size() > MAX_FILE_SIZE)
        return false;
    std::string text;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        text = Utf16ToUtf8(bytes);
    else if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text = bytes.substr(3);
    else
        text = bytes;
    // A NUL is no INF text: binary data, or UTF-16 without its byte-order mark.
    if (text.find('\0') != std::string::npos)
        return false;

    std::vector<INF_LINE>* section = nullptr;
    std::string logical;
    size_t lines = 0;
    size_t start = 0;
    // With <=, a last line without a newline is read too; text that ends in a newline yields one
    // more empty line, which counts towards MAX_LINES.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (++lines > MAX_LINES)
            return false;
        // The comment goes first, so a backslash followed by a comment still joins the next line.
        std::string physical = Trim(StripComment(text.substr(start, end - start)));
        start = end + 1;
        // A trailing backslash joins the next physical line.
        if (!physical.empty() && physical.back() == '\\' && start <= text.size()) {
            // Blanks before the backslash stay while those that open the next line were trimmed,
            // so "a, \" and "  b" join as "a, b". On the very last line the backslash is kept as
            // text, since nothing follows to flush the joined line.
            physical.pop_back();
            logical += physical;
            continue;
        }
        logical += physical;
        const std::string line = Trim(logical);
        logical.clear();
        if (line.empty())
            continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // Without a closing bracket, the rest of the line is the name.
            const std::string name = Lower(Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
            // A name seen before passes even at the limit, and its new lines are added to the same
            // section.
            if (!m_sections.count(name) && m_sections.size() >= MAX_SECTIONS)
                return false;
            section = &m_sections[name];
            continue;
        }
        if (!section)
            continue;  // lines before the first section belong to none
        section->push_back(SplitLine(line));
    }
    // Read after the loop because the strings section may stand anywhere in the file. Only the
    // section with exactly this name is used.
    const auto strings = m_sections.find("strings");
    if (strings != m_sections.end()) {
        for (const INF_LINE& line : strings->second) {
            // Only the first field is the value, so a string that contains a comma has to be
            // quoted.
            if (line.hasKey && !line.fields.empty())
                m_strings.emplace(Lower(line.key), line.fields[0]);
        }
    }
    return !m_sections.empty();  // a file without a single section is no INF
}

// Null means missing or without lines. The pointer is good only until the next Parse.
const std::vector<INF_LINE>* CInfReader::FindSection(const std::string& name) const {
    const auto found = m_sections.find(Lower(name));
    return found == m_sections.end() || found->second.empty() ? nullptr : &found->second;
}

// With name = Cam, "%Name% 50%%" becomes "Cam 50%". An unknown name stays with its percent signs,
// a lone '%' is copied, and inserted values are not expanded again.
std::string CInfReader::__Substitute(const std::string& raw, size_t limit, bool& fits) const {
    std::string out;
    fits = true;
    for (size_t i = 0; i < raw.size() && fits; ++i) {
        const size_t close = raw[i] == '%' ? raw.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            out += raw[i];
        } else if (close == i + 1) {
            out += '%';  // "%%" is a percent sign
            i = close;
        } else {
            const auto value = m_strings.find(Lower(raw.substr(i + 1, close - i - 1)));
            out += value == m_strings.end() ? raw.substr(i, close - i + 1) : value->second;
            i = close;
        }
        // Strictly less leaves room for a terminator: a limit of 4 takes three characters. Testing
        // on each pass stops the growth early.
        fits = out.size() < limit;
    }
    return out;
}

// Index 0 is the key and fails on a line without one; fields count from 1. On failure text is left
// untouched.
bool CInfReader::GetStringField(const INF_LINE& line, size_t index, size_t bufferSize, std::string& text) const {
    const std::string* raw = nullptr;
    if (index == 0 && line.hasKey)
        raw = &line.key;
    else if (index > 0 && index <= line.fields.size())
        raw = &line.fields[index - 1];
    if (!raw || bufferSize == 0)
        return false;
    bool fits = false;
    std::string value = __Substitute(*raw, bufferSize, fits);
    if (!fits)
        return false;
    text = value;
    return true;
}

// Names come in lower case and include empty sections, for which FindSection returns null.
std::vector<std::string> CInfReader::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& section : m_sections)
        names.push_back(section.first);
    return names;
}

}  // namespace ZvDriverStore
