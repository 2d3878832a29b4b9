// Just enough XML reading to check the description: elements, attributes, text,
// comments and the declaration. Throws on anything malformed.
#pragma once

#include <cctype>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZvSimTest {

// A node of the parsed tree, owning its children. Text joins all character data directly inside
// the element, white space included: <a>x<b/>y</a> gives "xy" for a, so the position of children
// within the text is lost.
struct XML_ELEMENT {
    std::string Name;
    std::map<std::string, std::string> Attributes;
    std::string Text;
    std::vector<std::unique_ptr<XML_ELEMENT>> Children;

    // Looks at direct children only and returns the first of that name, or null. The pointer is
    // valid as long as this element lives.
    const XML_ELEMENT* Child(const std::string& name) const {
        for (const auto& child : Children)
            if (child->Name == name)
                return child.get();
        return nullptr;
    }
    // A missing child and an empty one both give an empty string; use Child to tell them apart.
    std::string ChildText(const std::string& name) const {
        const XML_ELEMENT* child = Child(name);
        return child ? child->Text : std::string();
    }
};

// Recursive-descent reader with a single cursor, m_pos, that moves only forward. Helpers either
// advance it past what they matched or throw, so no caller has to check for an error.
class CTinyXml {
public:
    // The reader lives only for this call, and the returned tree holds copies, so the text may go
    // away afterwards.
    static std::unique_ptr<XML_ELEMENT> Parse(const std::string& text) {
        CTinyXml reader(text);
        reader.__SkipMisc();
        auto root = reader.__Element();
        reader.__SkipMisc();
        // A second root element or stray text would otherwise be dropped unnoticed.
        if (reader.m_pos != text.size())
            throw std::runtime_error("content after the root element");
        return root;
    }

private:
    explicit CTinyXml(const std::string& text) : m_text(text) {}

    // Does not return, which is why callers carry on without a return after it.
    void __Fail(const std::string& what) const {
        throw std::runtime_error(what + " at byte " + std::to_string(m_pos));
    }
    // Also works at the end of the text, where the comparison sees an empty string and fails.
    bool __At(const char* s) const { return m_text.compare(m_pos, std::char_traits<char>::length(s), s) == 0; }
    void __Expect(const char* s) {
        if (!__At(s))
            __Fail(std::string("expected ") + s);
        m_pos += std::char_traits<char>::length(s);
    }
    void __SkipSpace() {
        // The cast is needed because isspace is undefined for negative char values, which bytes
        // above 127 can be.
        while (m_pos < m_text.size() && isspace(static_cast<unsigned char>(m_text[m_pos])))
            ++m_pos;
    }
    void __SkipPast(const char* end) {
        const size_t at = m_text.find(end, m_pos);
        if (at == std::string::npos)
            __Fail(std::string("unterminated, missing ") + end);
        m_pos = at + std::char_traits<char>::length(end);
    }
    // Loops because declarations, comments and white space may alternate. Anything else, a DOCTYPE
    // included, is left for the next step, which refuses it.
    void __SkipMisc() {
        for (;;) {
            __SkipSpace();
            if (__At("<?"))
                __SkipPast("?>");
            else if (__At("<!--"))
                __SkipPast("-->");
            else
                return;
        }
    }
    std::string __Name() {
        const size_t start = m_pos;
        while (m_pos < m_text.size() && (isalnum(static_cast<unsigned char>(m_text[m_pos])) ||
                                         m_text[m_pos] == '_' || m_text[m_pos] == ':' || m_text[m_pos] == '-'))
            ++m_pos;
        if (m_pos == start)
            __Fail("expected a name");
        return m_text.substr(start, m_pos - start);
    }
    // Knows the five predefined entities; numeric references such as &#10; throw. Output is not
    // scanned again, so &amp;lt; becomes the text &lt; and not a bare <.
    std::string __Decode(const std::string& raw) const {
        static const std::pair<const char*, char> entities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
        std::string out;
        for (size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            bool known = false;
            for (const auto& entity : entities) {
                const size_t length = std::char_traits<char>::length(entity.first);
                if (raw.compare(i, length, entity.first) == 0) {
                    out += entity.second;
                    i += length;
                    known = true;
                    break;
                }
            }
            if (!known)
                throw std::runtime_error("unknown entity in " + raw);
        }
        return out;
    }
    // Expects the cursor on "<" and leaves it just past the element's end, so the parent can go on
    // from there.
    std::unique_ptr<XML_ELEMENT> __Element() {
        auto element = std::make_unique<XML_ELEMENT>();
        __Expect("<");
        element->Name = __Name();
        for (;;) {
            __SkipSpace();
            if (__At("/>")) {
                m_pos += 2;
                return element;
            }
            if (__At(">")) {
                ++m_pos;
                break;
            }
            const std::string name = __Name();
            __SkipSpace();
            __Expect("=");
            __SkipSpace();
            // Only double-quoted values are accepted.
            __Expect("\"");
            // Looks for the closing quote alone, so > and / may appear inside a value.
            const size_t end = m_text.find('"', m_pos);
            if (end == std::string::npos)
                __Fail("unterminated attribute");
            // emplace leaves an existing entry as it is and returns false, which is how a repeated
            // name is noticed.
            if (!element->Attributes.emplace(name, __Decode(m_text.substr(m_pos, end - m_pos))).second)
                __Fail("repeated attribute " + name);
            m_pos = end + 1;
        }
        for (;;) {
            const size_t textEnd = m_text.find('<', m_pos);
            if (textEnd == std::string::npos)
                __Fail("unterminated element " + element->Name);
            // Decoded piece by piece after the split at "<", so an escaped &lt; cannot be taken
            // for a tag.
            element->Text += __Decode(m_text.substr(m_pos, textEnd - m_pos));
            m_pos = textEnd;
            // Comments and end tags have to be ruled out first, since the last branch takes any
            // other "<" for a child element.
            if (__At("<!--")) {
                __SkipPast("-->");
            } else if (__At("</")) {
                m_pos += 2;
                if (__Name() != element->Name)
                    __Fail("end tag does not match " + element->Name);
                __SkipSpace();
                __Expect(">");
                return element;
            } else {
                // One level of recursion per nesting level.
                element->Children.push_back(__Element());
            }
        }
    }

    // Refers to the caller's string, which has to outlive the reader.
    const std::string& m_text;
    size_t m_pos = 0;
};

}  // namespace ZvSimTest
