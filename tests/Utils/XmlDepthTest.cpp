// The nesting scan that guards the recursive XML parser: what it counts, and what it skips as
// TinyXML skips it (so that no '<' hidden from the scan opens an element for the parser).
#include "Utils/XmlDepth.h"

#include <gtest/gtest.h>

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

TEST(XmlDepth, CountsOpenElementsAndSkipsWhatTheParserSkips)
{
    const struct {
        const char* what;
        std::string text;
        bool within;  // with a limit of 3
        int row;      // of the first element past it
    } cases[] = {
        {"three deep", Nested(3), true, 0},
        {"four deep", Nested(4), false, 1},
        {"siblings do not add up", "<r><a/><a></a><a><b/></a></r>", true, 0},
        {"row of the fourth", "<a>\n<a>\n<a>\n\n<a>", false, 5},
        {"empty elements close themselves", "<a><a><b/><b x='1'/><b x=\"/\"/></a></a>", true, 0},
        {"an empty element is a level", "<a><a><a><b/></a></a></a>", false, 1},
        {"comments", "<a><a><a><!-- <b><b> --></a></a></a>", true, 0},
        {"a comment ends only after its start", "<a><a><a><!--><b>--></a></a></a>", true, 0},
        {"CDATA", "<a><a><a><![CDATA[<b><b>]]></a></a></a>", true, 0},
        {"processing instruction", "<a><a><a><?pi x ?></a></a></a>", true, 0},
        {"other items end at their first '>'", "<a><a><?pi <b> ?><c></c></a></a>", true, 0},
        {"quoted attribute values", "<a><a><a x='<b>' y=\"<b>\"></a></a></a>", true, 0},
        {"end tags in quotes close nothing", "<a><a><a x='</a></a>'><b>", false, 1},
        {"a quote that does not follow '=' hides nothing", "<a><a x=b\"c><a><b>\"", false, 1},
        {"unknown items end at their first '>'", "<a><a><!X '>'<a><b>'>", false, 1},
        {"a declaration's quoted version", "<a><a><a><?xml version='>'?></a></a></a>", true, 0},
        {"other declaration values are not quoted", "<a><a><?xml foo='<a><b><c>'?>", false, 1},
        {"stray end tags do not go below zero", "</a></a></a>" + Nested(4), false, 1},
        {"no text", "", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int row = 0;
        EXPECT_EQ(CheckXmlDepth(c.text, 3, &row), c.within);
        EXPECT_EQ(row, c.row);
    }
}

// Nothing in the scan recurses: a text nested far beyond any stack is scanned to its end.
TEST(XmlDepth, ADocumentNested100000DeepIsRefused)
{
    int row = 0;
    EXPECT_FALSE(CheckXmlDepth(Nested(100000), kMaxXmlDepth, &row));
    EXPECT_TRUE(CheckXmlDepth(Nested(kMaxXmlDepth), kMaxXmlDepth, &row));
}

}  // namespace
