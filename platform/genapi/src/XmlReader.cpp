/*
 * Parses XML text into a tree of elements in one forward pass by recursive descent. Names, and
 * values and text that need no decoding, are views into the source, while decoded or joined text
 * goes to the caller's arena, so both must outlive the elements. A single position and line
 * counter move through the source, and each helper expects to start at the token it handles and
 * stops just past it. Any error throws with the current line. With a handler, the root's children
 * are handed over one by one instead of being stored.
 */
#include "XmlReader.h"

#include <GenICam/GCException.h>

#include <cstring>
#include <unordered_set>

namespace GenApi {

// Null means the attribute is absent, which differs from an empty value. The pointer leads into
// this element's list and lasts only while the list is unchanged.
const std::string_view* CXmlElement::FindAttribute(std::string_view attributeName) const
{
    for (const auto& attribute : attributes)
        if (attribute.first == attributeName)
            return &attribute.second;
    return nullptr;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up are accepted whole, so names with multi-byte UTF-8 letters pass without being
// decoded.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// Each byte after the first carries six bits of the code. For 0x20AC the three-byte branch gives
// E2 (0xE0 with 2), 82 (0x80 with 2) and AC (0x80 with 0x2C). The caller keeps the code at or
// below 0x10FFFF, so four bytes are enough.
void AppendUtf8(std::string& out, unsigned long code)
{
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

// An empty text counts as blank, which lets AddPiece treat a builder with no piece yet like one
// holding only layout.
bool IsBlank(std::string_view text)
{
    for (char c : text)
        if (!IsSpace(c))
            return false;
    return true;
}

// Collects an element's text: a single piece stays a view into the source;
// pieces that must be joined or decoded go to the arena. Blank pieces beside
// text are layout between child elements and are dropped.
class CTextBuilder {
public:
    // Once joined, every piece is appended, blank ones too, as spaces next to a decoded character
    // belong to the text. Before that a blank piece is kept only if nothing else has come, so an
    // element holding just spaces keeps them.
    void AddPiece(std::string_view piece)
    {
        if (m_joined) {
            m_buffer.append(piece);
        } else if (IsBlank(piece)) {
            if (m_view.empty())
                m_view = piece;
        } else if (IsBlank(m_view)) {
            m_view = piece;
        } else {
            m_buffer.assign(m_view);
            m_buffer.append(piece);
            m_joined = true;
        }
    }
    // Switches to the buffer for good and carries over what the view held. For "A&amp;B" the view
    // "A" moves to the buffer, the reference adds '&', and the next piece makes it "A&B".
    std::string& Decoded()
    {
        if (!m_joined) {
            m_buffer.assign(m_view);
            m_joined = true;
        }
        return m_buffer;
    }
    // The buffer dies with the builder, so joined text must be copied to the arena; a lone view
    // needs no copy.
    std::string_view Finish(CTextArena& arena) const { return m_joined ? arena.Keep(m_buffer) : m_view; }

private:
    std::string_view m_view;
    std::string m_buffer;
    bool m_joined = false;
};

class CParser {
public:
    CParser(std::string_view source, CTextArena& decoded, const CXmlReader::TChildHandler* onRootChild)
        : m_text(source), m_decoded(decoded), m_onRootChild(onRootChild)
    {
    }

    CXmlElement ParseDocument()
    {
        SkipProlog();
        if (AtEnd() || Peek() != '<')
            Fail("no root element");
        // The root has depth 1, which ParseElement uses to recognise the children meant for the
        // handler.
        CXmlElement root = ParseElement(1);
        SkipMisc();
        if (!AtEnd())
            Fail("content after the root element");
        return root;
    }

private:
    std::string_view m_text;
    CTextArena& m_decoded;
    // Null when the caller wants the whole tree; then the root stores its children like any other
    // element.
    const CXmlReader::TChildHandler* m_onRootChild;
    size_t m_pos = 0;
    // Correct only while every newline is passed through Advance. Code that moves m_pos directly
    // must know that it skips no newline.
    unsigned m_line = 1;

    [[noreturn]] void Fail(const std::string& problem) const
    {
        throw GenICam::RuntimeException("XML error at line " + std::to_string(m_line) + ": " + problem);
    }
    bool AtEnd() const { return m_pos >= m_text.size(); }
    char Peek() const { return m_text[m_pos]; }
    // Near the end the compared piece is simply shorter, so a cut-off token does not match and
    // nothing is read past the source.
    bool StartsWith(std::string_view token) const { return m_text.substr(m_pos, token.size()) == token; }
    void Advance(size_t count)
    {
        for (size_t i = 0; i < count && m_pos < m_text.size(); ++i)
            if (m_text[m_pos++] == '\n')
                ++m_line;
    }
    void SkipSpace()
    {
        while (!AtEnd() && IsSpace(Peek()))
            Advance(1);
    }
    void SkipPast(std::string_view terminator, const char* what)
    {
        size_t end = m_text.find(terminator, m_pos);
        if (end == std::string_view::npos)
            Fail(std::string("unterminated ") + what);
        Advance(end + terminator.size() - m_pos);
    }
    // Comments and processing instructions between elements.
    bool SkipOneMisc()
    {
        if (StartsWith("<!--")) {
            SkipPast("-->", "comment");
            return true;
        }
        if (StartsWith("<?")) {
            SkipPast("?>", "processing instruction");
            return true;
        }
        return false;
    }
    void SkipMisc()
    {
        for (;;) {
            SkipSpace();
            if (!SkipOneMisc())
                return;
        }
    }
    void SkipProlog()
    {
        // A UTF-8 byte order mark may come only at the very start. The XML declaration needs no
        // case of its own, as SkipMisc passes it like a processing instruction.
        if (StartsWith("\xEF\xBB\xBF"))
            m_pos += 3;
        SkipMisc();
        // With no document type there are no declared entities, so AppendReference needs to know
        // only the five predefined ones.
        if (StartsWith("<!DOCTYPE"))
            Fail("document type declarations are not supported");
    }
    std::string_view ParseName()
    {
        size_t start = m_pos;
        while (!AtEnd() && IsNameChar(Peek()))
            ++m_pos;
        if (start == m_pos)
            Fail("name expected");
        return m_text.substr(start, m_pos - start);
    }
    // Starts at the '&' and moves past the ';'. Newlines need no counting, because no accepted
    // reference contains one.
    void AppendReference(std::string& out)
    {
        size_t end = m_text.find(';', m_pos);
        // The distance limit stops a stray '&' from pairing with a far-off ';'. The longest plain
        // code, "&#x10FFFF;", has a distance of 9.
        if (end == std::string_view::npos || end - m_pos > 12)
            Fail("malformed character reference");
        std::string_view ref = m_text.substr(m_pos + 1, end - m_pos - 1);
        if (ref == "lt") out += '<';
        else if (ref == "gt") out += '>';
        else if (ref == "amp") out += '&';
        else if (ref == "apos") out += '\'';
        else if (ref == "quot") out += '"';
        else if (ref.size() > 1 && ref[0] == '#') AppendNumericReference(out, ref.substr(1));
        else Fail("unknown entity &" + std::string(ref) + ";");
        m_pos = end + 1;
    }
    void AppendNumericReference(std::string& out, std::string_view digits)
    {
        int base = 10;
        // The caller has made sure that at least one character follows the '#'. For "&#x41;" the
        // digits are "x41", the base becomes 16 and the code is 4 * 16 + 1 = 65, the letter A.
        if (digits[0] == 'x') {
            base = 16;
            digits.remove_prefix(1);
        }
        if (digits.empty())
            Fail("malformed character reference");
        unsigned long code = 0;
        for (char c : digits) {
            int digit = (c >= '0' && c <= '9') ? c - '0'
                      : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                      : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
            if (digit < 0)
                Fail("malformed character reference");
            code = code * base + digit;
            // Checked after every digit, so the code never grows far enough to overflow, however
            // many digits follow.
            if (code > 0x10FFFF)
                Fail("character reference out of range");
        }
        if (code == 0)
            Fail("character reference to NUL");
        AppendUtf8(out, code);
    }
    // Returns a view of the source unless the value holds a reference. The first '&' copies what
    // came before it, and from then on each character is added to the copy, which ends up in the
    // arena.
    std::string_view ParseAttributeValue()
    {
        if (AtEnd() || (Peek() != '"' && Peek() != '\''))
            Fail("quoted attribute value expected");
        char quote = Peek();
        ++m_pos;
        size_t start = m_pos;
        bool decoded = false;
        std::string value;
        for (;;) {
            if (AtEnd())
                Fail("unterminated attribute value");
            char c = Peek();
            // Only the quote that opened the value closes it, so the other kind may appear inside.
            if (c == quote) {
                std::string_view raw = m_text.substr(start, m_pos - start);
                ++m_pos;
                return decoded ? m_decoded.Keep(value) : raw;
            }
            if (c == '<')
                Fail("'<' in attribute value");
            if (c == '&') {
                if (!decoded)
                    value.assign(m_text.substr(start, m_pos - start));
                decoded = true;
                AppendReference(value);
                // AppendReference has already moved past the ';', so advancing here would lose a
                // character.
                continue;
            }
            if (decoded)
                value += c;
            Advance(1);
        }
    }
    // Few attributes are searched; many go through a set, so that a start
    // tag of any length is read in linear time.
    static bool IsRepeated(const CXmlElement& element, std::string_view name, std::unordered_set<std::string_view>& seen)
    {
        constexpr size_t SearchedAttributes = 16;
        // The first 16 names are checked by comparing them in turn. At the 17th the set is filled
        // with those 16, and each later call adds its own name, so the set stays complete.
        if (element.attributes.size() < SearchedAttributes)
            return element.FindAttribute(name) != nullptr;
        if (seen.empty())
            for (const auto& attribute : element.attributes)
                seen.insert(attribute.first);
        return !seen.insert(name).second;
    }
    void ParseAttributes(CXmlElement& element)
    {
        std::unordered_set<std::string_view> seen;
        for (;;) {
            SkipSpace();
            if (AtEnd())
                Fail("unterminated start tag");
            // The position stays on the '>' or '/', which ParseElement reads next without testing
            // for the end.
            if (Peek() == '>' || Peek() == '/')
                return;
            std::string_view name = ParseName();
            SkipSpace();
            if (AtEnd() || Peek() != '=')
                Fail("'=' expected after attribute " + std::string(name));
            ++m_pos;
            SkipSpace();
            // Checked before the value is parsed and stored, or the name would find itself.
            if (IsRepeated(element, name, seen))
                Fail("attribute " + std::string(name) + " given twice");
            element.attributes.emplace_back(name, ParseAttributeValue());
        }
    }
    // Stops at '<' or at the end of the source; the caller tells the two apart. A reference splits
    // the run, and its character goes straight to the joined buffer.
    void ParseCharacterData(CTextBuilder& text)
    {
        while (!AtEnd() && Peek() != '<') {
            if (Peek() == '&') {
                AppendReference(text.Decoded());
                continue;
            }
            size_t start = m_pos;
            while (!AtEnd() && Peek() != '<' && Peek() != '&')
                Advance(1);
            text.AddPiece(m_text.substr(start, m_pos - start));
        }
    }
    void ParseCData(CTextBuilder& text)
    {
        // Nine is the length of "<![CDATA[". The content is added as it stands, so '&' and '<' in
        // it have no special meaning.
        Advance(9);
        size_t end = m_text.find("]]>", m_pos);
        if (end == std::string_view::npos)
            Fail("unterminated CDATA section");
        text.AddPiece(m_text.substr(m_pos, end - m_pos));
        Advance(end + 3 - m_pos);
    }
    // Starts at "</", which the caller has matched. The name must equal that of the innermost open
    // element, which is how wrongly nested tags are caught.
    void ParseEndTag(const CXmlElement& element)
    {
        m_pos += 2;
        std::string_view name = ParseName();
        if (name != element.name)
            Fail("end tag </" + std::string(name) + "> does not close <" + std::string(element.name) + ">");
        SkipSpace();
        if (AtEnd() || Peek() != '>')
            Fail("'>' expected");
        ++m_pos;
    }
    CXmlElement ParseElement(unsigned depth)
    {
        // Each level is one recursive call, so this limit also bounds the stack that a deeply
        // nested document can use.
        if (depth > CXmlReader::MaxDepth)
            Fail("elements nested too deeply");
        CXmlElement element;
        // Taken at the '<', so the element reports the line where its start tag begins, even if
        // its attributes span several lines.
        element.line = m_line;
        ++m_pos;
        element.name = ParseName();
        ParseAttributes(element);
        // An empty-element tag returns here, with no text and no children.
        if (Peek() == '/') {
            ++m_pos;
            if (AtEnd() || Peek() != '>')
                Fail("'>' expected");
            ++m_pos;
            return element;
        }
        ++m_pos;
        CTextBuilder text;
        for (;;) {
            ParseCharacterData(text);
            if (AtEnd())
                Fail("element <" + std::string(element.name) + "> is not closed");
            if (StartsWith("</")) {
                ParseEndTag(element);
                // Text is set only at the end tag, since pieces may lie between children. A
                // handler called for a root child therefore sees the root's name and attributes
                // but not its text.
                element.text = text.Finish(m_decoded);
                return element;
            }
            // The special forms are tested before the general case, because each also starts with
            // '<' and would otherwise be taken for a child element. At depth 1 with a handler, a
            // finished child is passed on and not kept, so the whole tree need not be in memory at
            // once.
            if (StartsWith("<![CDATA["))
                ParseCData(text);
            else if (StartsWith("<!DOCTYPE") || StartsWith("<!ENTITY"))
                Fail("declarations are not supported");
            else if (SkipOneMisc())
                continue;
            else if (depth == 1 && m_onRootChild)
                (*m_onRootChild)(element, ParseElement(depth + 1));
            else
                element.children.push_back(ParseElement(depth + 1));
        }
    }
};

} // namespace

CXmlElement CXmlReader::Parse(std::string_view source, CTextArena& decoded)
{
    return CParser(source, decoded, nullptr).ParseDocument();
}

// The handler is kept by address only for the length of this call. It runs during parsing, so an
// error further on throws after earlier children have already been handed over.
CXmlElement CXmlReader::Parse(std::string_view source, CTextArena& decoded, const TChildHandler& onRootChild)
{
    return CParser(source, decoded, &onRootChild).ParseDocument();
}

} // namespace GenApi
