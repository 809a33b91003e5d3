// XML from outside, checked before TinyXML parses it: what the nesting scan counts, what it
// skips as TinyXML skips it (so that no '<' hidden from the scan opens an element for the
// parser), and the texts it refuses because TinyXML would read their markup differently.
#include "Utils/OutsideXml.h"
#include "Support/HangGuard.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>

namespace {

std::string Nested(size_t depth, const std::string& inner = "")
{
    std::string text;
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    text += inner;
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

const std::string kBom = "\xef\xbb\xbf";

TEST(OutsideXml, CountsOpenElementsAndSkipsWhatTheParserSkips)
{
    const struct {
        const char* what;
        std::string text;
        const char* why;  // with a limit of 3; null: taken
    } cases[] = {
        {"three deep", Nested(3), nullptr},
        {"four deep", Nested(4), "elements nested deeper than 3 (row 1)"},
        {"siblings do not add up", "<r><a/><a></a><a><b/></a></r>", nullptr},
        {"row of the fourth", "<a>\n<a>\n<a>\n\n<a>", "elements nested deeper than 3 (row 5)"},
        {"empty elements close themselves", "<a><a><b/><b x='1'/><b x=\"/\"/></a></a>", nullptr},
        {"an empty element is a level", "<a><a><a><b/></a></a></a>", "nested deeper than 3"},
        {"comments", "<a><a><a><!-- <b><b> --></a></a></a>", nullptr},
        {"a comment ends only after its start", "<a><a><a><!--><b>--></a></a></a>", nullptr},
        {"CDATA", "<a><a><a><![CDATA[<b><b>]]></a></a></a>", nullptr},
        {"processing instruction", "<a><a><a><?pi x ?></a></a></a>", nullptr},
        {"other items end at their first '>'", "<a><a><?pi <b> ?><c></c></a></a>", nullptr},
        {"quoted attribute values", "<a><a><a x='<b>' y=\"<b>\"></a></a></a>", nullptr},
        {"end tags in quotes close nothing", "<a><a><a x='</a></a>'><b>", "nested deeper"},
        {"a quote that does not follow '=' hides nothing", "<a><a x=b\"c><a><b>\"",
         "nested deeper"},
        {"unknown items end at their first '>'", "<a><a><!X '>'<a><b>'>", "nested deeper"},
        {"a declaration's quoted version", "<a><a><a><?xml version='>'?></a></a></a>", nullptr},
        {"other declaration values are not quoted", "<a><a><?xml foo='<a><b><c>'?>",
         "nested deeper"},
        {"stray end tags do not go below zero", "</a></a></a>" + Nested(4), "nested deeper"},
        {"no text", "", nullptr},
        // TinyXML's reading of text and quoted values steps over a numeric character reference
        // to its ';', and in a UTF-8 document over the bytes a lead byte announces.
        {"a reference over an end tag", "<a>&#</a>#5;</a>", "inside a character reference"},
        {"a reference over a quote", "<a x='&#x'x1;'/>", "a quote inside a character reference"},
        {"references as they come", "<a x='&#x41;&#65;&amp;&'>&#x42; &lt; &#;</a>", nullptr},
        {"a lead byte before an end tag", kBom + "<a>\xe2</a></a>", "broken UTF-8 sequence"},
        {"a lead byte before a quote", kBom + "<a x='\xc3'/>", "broken UTF-8 sequence"},
        {"UTF-8 text", kBom + "<a x='\xc3\xa9'>\xe2\x82\xac</a>", nullptr},
        {"UTF-8 by declaration", "<?xml version='1.0'?><a>\xe2</a>", "broken UTF-8"},
        {"another encoding by declaration",
         "<?xml version='1.0' encoding='windows-1252'?><a x='\xe9'>caf\xe9</a>", nullptr},
        {"no declaration: byte by byte", "<a>caf\xe9</a>", nullptr},
        {"text before the root is not read", "\xe2<a></a>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_EQ(CheckXmlShape(c.text, 3, &why), c.why == nullptr);
        if (c.why != nullptr) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

// Nothing in the scan recurses: a text nested far beyond any stack is scanned to its end.
TEST(OutsideXml, ADocumentNested100000DeepIsRefusedBeforeTinyXmlSeesIt)
{
    TiXmlDocument document;
    std::string why;
    EXPECT_FALSE(ParseOutsideXml(&document, Nested(100000), &why));
    EXPECT_EQ(why, "elements nested deeper than 256 (row 1)");
    EXPECT_EQ(document.FirstChild(), nullptr);

    EXPECT_TRUE(ParseOutsideXml(&document, Nested(kMaxXmlDepth), &why)) << why;
    EXPECT_FALSE(ParseOutsideXml(&document, "<a><b></a>", &why));
    EXPECT_NE(why.find("(row 1)"), std::string::npos) << why;
}

// TinyXML checks each new attribute against all the element's earlier ones, and spends a node on
// every markup item: wide and long documents are refused before it sees them, at their caps.
TEST(OutsideXml, WideAndLongDocumentsAreRefusedAtTheirCapsBeforeTinyXmlSeesThem)
{
    const auto attributes = [](size_t count) {
        std::string text = "<a";
        for (size_t i = 0; i < count; ++i)
            text += " x" + std::to_string(i) + "='1'";
        return text + "/>";
    };
    const auto siblings = [](size_t count) {
        std::string text = "<r>";
        for (size_t i = 0; i + 2 < count; ++i)
            text += "<b/>";
        return text + "</r>";
    };
    const struct {
        const char* what;
        std::string text;
        const char* why;  // null: parsed
    } cases[] = {
        {"100,000 attributes", attributes(100000),
         "more than 256 attributes in one element (row 1)"},
        {"attributes at the cap", attributes(kMaxXmlAttributes), nullptr},
        {"one attribute beyond", attributes(kMaxXmlAttributes + 1), "more than 256 attributes"},
        {"items at the cap", siblings(kMaxXmlItems), nullptr},
        {"one item beyond", siblings(kMaxXmlItems + 1), "more than 65536 markup items (row 1)"},
        {"a million comments",
         std::string("<r>") +
             [] {
                 std::string comments;
                 for (int i = 0; i < 1000000; ++i)
                     comments += "<!---->";
                 return comments;
             }() +
             "</r>",
         "more than 65536 markup items"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CHangGuard guard(c.what);
        TiXmlDocument document;
        std::string why;
        EXPECT_EQ(ParseOutsideXml(&document, c.text, &why), c.why == nullptr) << why;
        if (c.why != nullptr) {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_EQ(document.FirstChild(), nullptr);
        }
    }
}

}  // namespace
