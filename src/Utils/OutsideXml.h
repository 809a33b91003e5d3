// XML from outside the program (Languages.xml, effect files) made safe for TinyXML, whose parser
// recurses once per open element (a document nested tens of thousands deep would run it out of
// stack), checks each new attribute against all the element's earlier ones (quadratic in one
// element's attributes) and spends a hundred bytes and more on every node. A scan that does not
// recurse counts the nesting, the attributes of each element and the markup items first, in
// linear time, and refuses a document beyond any cap. The scan reads markup as TinyXML does
// (comments, CDATA sections, declarations, other "<!" and "<?" items, quoted attribute values);
// where TinyXML's reading of text could step over a '<' or a closing quote (a numeric character
// reference running to a far ';', a UTF-8 lead byte before ASCII in a UTF-8 document), the document
// is refused too, so that what the scan counted is what TinyXML nests. Past anything TinyXML stops
// on, the scan reads on (counting more, never less). Does not: check that the text is well formed
// (TinyXML does), or know any element's name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class TiXmlDocument;

// Far beyond any document the programs read: their own are a handful of levels deep, with
// at most a few dozen attributes to an element and a few hundred markup items (elements,
// end tags, comments, CDATA sections, declarations) in all.
inline constexpr std::size_t kMaxXmlDepth = 256;
inline constexpr std::size_t kMaxXmlAttributes = 256;
inline constexpr std::size_t kMaxXmlItems = 65536;

// True when TinyXML may parse text: no element nested deeper than maxDepth, none with more than
// kMaxXmlAttributes attributes, no more than kMaxXmlItems markup items and no markup hidden from
// the scan; otherwise false with *pWhy ("elements nested deeper than 256 (row 5)").
bool CheckXmlShape(std::string_view text, std::size_t maxDepth, std::string* pWhy);

// Checks text, then parses it into document; false with *pWhy (the check's answer, or TinyXML's
// error and row). TinyXML reads a UTF-8 sequence whole even where the text ends inside it: the
// text is parsed with room for that beyond its end.
bool ParseOutsideXml(TiXmlDocument* document, std::string_view text, std::string* pWhy);
