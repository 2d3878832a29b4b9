/*
 * Checks the XML reader from text to element tree. Accepted inputs are compared by name,
 * attributes, text and line number, while rejected ones must throw a GenICam exception. The tests
 * go through one Parse helper and its shared arena, and most are tables or loops whose
 * SCOPED_TRACE names the failing input.
 */
#include "XmlReader.h"

#include <GenICam/GCException.h>
#include <gtest/gtest.h>

using GenApi::CXmlReader;

namespace {

// Parses with a scratch arena for the decoded texts.
GenApi::CXmlElement Parse(std::string_view xml)
{
    // Static so that the decoded texts still exist when a test reads the returned tree.
    static GenApi::CTextArena decoded;
    return CXmlReader::Parse(xml, decoded);
}

} // namespace

TEST(XmlReader, ReadsElementsAttributesAndDecodedText)
{
    const std::string xml =
        "<?xml version=\"1.0\"?>\n<!-- head -->\n"
        "<Root a='1' b=\"x&amp;y\">\n"
        "  <Leaf>&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#xE9;</Leaf>\n"
        "  <Empty/>\n"
        "  <Data><![CDATA[a<b&c]]></Data>\n"
        "  <!-- inside --><?pi ignored?>\n"
        "</Root>\n";
    auto root = Parse(xml);
    EXPECT_EQ(root.name, "Root");
    ASSERT_NE(root.FindAttribute("b"), nullptr);
    EXPECT_EQ(*root.FindAttribute("b"), "x&y");
    // The comment and the processing instruction add no children.
    ASSERT_EQ(root.children.size(), 3u);
    // The references 65 and hex 42 give A and B; hex E9 becomes the two UTF-8 bytes C3 A9.
    EXPECT_EQ(root.children[0].text, "<>&'\"AB\xC3\xA9");
    EXPECT_EQ(root.children[0].line, 4u);
    EXPECT_TRUE(root.children[1].children.empty());
    EXPECT_EQ(root.children[2].text, "a<b&c");
}

TEST(XmlReader, TextPiecesJoinAroundCommentsAndReferences)
{
    // The last two cases fix the blank text around child b: the run before it gives way to later
    // real text, but is kept, without the run after it, when there is none.
    struct CCase {
        const char* xml;
        const char* text;
    } cases[] = {
        {"<a>plain</a>", "plain"},
        {"<a>one<!-- c -->two</a>", "onetwo"},
        {"<a> &amp; </a>", " & "},
        {"<a>x<![CDATA[<y>]]>z</a>", "x<y>z"},
        {"<a>\n  <b/>\n  text\n</a>", "\n  text\n"},
        {"<a>\n  <b/>\n</a>", "\n  "},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(Parse(c.xml).text, c.text);
    }
}

TEST(XmlReader, RejectsMalformedAndUnsupportedInput)
{
    struct CCase {
        const char* xml;
        const char* message;
    } cases[] = {
        {"", "no root element"},
        {"<a><b></a>", "does not close"},
        {"<a>", "is not closed"},
        {"<a x='1' x='2'/>", "given twice"},
        {"<a x=1/>", "quoted attribute value expected"},
        {"<a x='1/>", "unterminated attribute value"},
        {"<a>&foo;</a>", "unknown entity"},
        {"<a>&#0;</a>", "NUL"},
        {"<a>&#x110000;</a>", "out of range"},
        {"<!DOCTYPE a [<!ENTITY e 'x'>]><a/>", "not supported"},
        {"<a><!ENTITY e 'x'></a>", "not supported"},
        {"<a/><b/>", "after the root"},
        {"<a><!-- open </a>", "unterminated comment"},
        {"<a>\n\n<b></c></a>", "line 3"},
    };
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.xml);
        try {
            Parse(c.xml);
            ADD_FAILURE() << "accepted";
        } catch (const GenICam::GenericException& e) {
            // Looks for a fragment, so the rest of the message may change freely.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Long start tags take another path to find a repeated attribute.
TEST(XmlReader, ARepeatedAttributeIsFoundAmongMany)
{
    for (int count : {15, 16, 17, 100}) {
        std::string attributes;
        for (int i = 0; i < count; ++i)
            attributes += " a" + std::to_string(i) + "='x'";
        SCOPED_TRACE(count);
        EXPECT_EQ(Parse("<n" + attributes + "/>").attributes.size(), size_t(count));
        // Repeats the first and the last name, for 17 attributes a0 and a16, so that a search that
        // skips either end fails.
        for (int repeated : {0, count - 1}) {
            std::string xml = "<n" + attributes + " a" + std::to_string(repeated) + "='y'/>";
            EXPECT_THROW(Parse(xml), GenICam::RuntimeException) << repeated;
        }
    }
}

TEST(XmlReader, NestingDepthIsBounded)
{
    auto nested = [](unsigned depth) {
        std::string xml;
        for (unsigned i = 0; i < depth; ++i)
            xml += "<n>";
        for (unsigned i = 0; i < depth; ++i)
            xml += "</n>";
        return xml;
    };
    EXPECT_NO_THROW(Parse(nested(CXmlReader::MaxDepth)));
    EXPECT_THROW(Parse(nested(CXmlReader::MaxDepth + 1)), GenICam::RuntimeException);
    // Far past the limit, the reader must still throw rather than exhaust the stack.
    EXPECT_THROW(Parse(nested(100000)), GenICam::RuntimeException);
}
