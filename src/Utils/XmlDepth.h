// How deep the elements of an XML text nest, found by a scan that does not recurse, before a
// recursive parser (TinyXML) sees the text: a parser that recurses once per open element would
// otherwise run out of stack on a document nested tens of thousands deep. The scan follows
// TinyXML's reading of comments, CDATA sections, declarations, other "<!" and "<?" items and
// quoted attribute values, so that a '<' it skips is one TinyXML skips too; past anything
// TinyXML stops on, the scan reads on (counting more, never less).
// Does not: check that the text is well formed (the parser does), or know any element's name.
#pragma once

#include <cstddef>
#include <string_view>

// Deeper than any document the programs read (their own are a handful of levels deep).
inline constexpr std::size_t kMaxXmlDepth = 256;

// True when no element of text is nested deeper than maxDepth; otherwise false, with *pRow (from
// 1) the line of the first element beyond it.
bool CheckXmlDepth(std::string_view text, std::size_t maxDepth, int* pRow);
