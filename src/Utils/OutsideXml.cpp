#include "Utils/OutsideXml.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <strings.h>

namespace {

// TinyXML's classes of bytes: every byte from 127 up counts as a letter.
bool IsNameStart(unsigned char c)
{
    return c >= 127 || std::isalpha(c) != 0 || c == '_';
}

bool IsNameChar(unsigned char c)
{
    return c >= 127 || std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

bool IsBlank(unsigned char c)
{
    return std::isspace(c) != 0;
}

// How many bytes TinyXML takes as one character of a UTF-8 document, whatever follows.
std::size_t SequenceLength(unsigned char c)
{
    return c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
}

class CShapeScan {
public:
    explicit CShapeScan(std::string_view text) : m_Text(text)
    {
        // A byte-order mark makes TinyXML read the document as UTF-8 from the start.
        m_bUtf8 = StartsWith("\xef\xbb\xbf", false);
        m_bEncodingKnown = m_bUtf8;
    }

    bool Run(std::size_t maxDepth, std::string* pWhy)
    {
        std::size_t depth = 0;
        std::size_t items = 0;
        while (m_At < m_Text.size() && m_Why.empty()) {
            // Every node TinyXML makes is a markup item or the text between two of them.
            if (m_Text[m_At] == '<' && ++items > kMaxXmlItems) {
                Refuse("more than " + std::to_string(kMaxXmlItems) + " markup items");
                break;
            }
            if (m_Text[m_At] != '<') {
                // Text: TinyXML reads it only inside an element (text at the top ends its parse).
                if (depth > 0 && HidesEnd(m_At, '<'))
                    Refuse("markup inside a character reference or a broken UTF-8 sequence");
                Advance(1);
                continue;
            }
            if (StartsWith("<!--", false)) {
                SkipPast(4, "-->");
            } else if (StartsWith("<![CDATA[", false)) {
                SkipPast(9, "]]>");
            } else if (StartsWith("<?xml", true)) {
                Advance(5);
                const std::string encoding = SkipDeclaration();
                // The first declaration at the top tells TinyXML the encoding, once.
                if (!m_bEncodingKnown && depth == 0) {
                    m_bEncodingKnown = true;
                    m_bUtf8 = encoding.empty() || encoding.find('&') != std::string::npos ||
                              ::strncasecmp(encoding.c_str(), "UTF-8", 5) == 0 ||
                              ::strncasecmp(encoding.c_str(), "UTF8", 4) == 0;
                }
            } else if (StartsWith("</", false)) {
                depth -= depth > 0 ? 1 : 0;
                SkipPast(2, ">");
            } else if (m_At + 1 < m_Text.size() && IsNameStart(Byte(m_At + 1))) {
                // Counted where its tag starts: the parser is one level deeper from there on.
                if (++depth > maxDepth) {
                    *pWhy = "elements nested deeper than " + std::to_string(maxDepth) + " (row " +
                            std::to_string(m_Row) + ")";
                    return false;
                }
                Advance(1);
                depth -= SkipElementTag() ? 1 : 0;
            } else {
                SkipPast(1, ">");  // "<!DOCTYPE", "<?other" and a '<' before anything else
            }
        }
        *pWhy = m_Why;
        return m_Why.empty();
    }

private:
    unsigned char Byte(std::size_t at) const { return static_cast<unsigned char>(m_Text[at]); }

    void Advance(std::size_t count)
    {
        const std::size_t end = std::min(m_At + count, m_Text.size());
        m_Row +=
            static_cast<int>(std::count(m_Text.begin() + static_cast<std::ptrdiff_t>(m_At),
                                        m_Text.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        m_At = end;
    }

    void Refuse(const std::string& why)
    {
        if (m_Why.empty())
            m_Why = why + " (row " + std::to_string(m_Row) + ")";
    }

    bool StartsWith(std::string_view prefix, bool ignoreCase) const
    {
        const std::string_view rest = m_Text.substr(m_At, prefix.size());
        return rest.size() == prefix.size() &&
               (ignoreCase ? ::strncasecmp(rest.data(), prefix.data(), prefix.size()) == 0
                           : rest == prefix);
    }

    // Past the first occurrence of end that starts at least `from` bytes on, or to the text's
    // end when there is none (TinyXML stops there).
    void SkipPast(std::size_t from, std::string_view end)
    {
        const std::size_t found = m_Text.find(end, m_At + from);
        Advance(found == std::string_view::npos ? m_Text.size() - m_At : found + end.size() - m_At);
    }

    // The first c at or after from (the text's size when none). The scan asks from ever later
    // places, so an answer stays good until the scan passes it: the searches take linear time.
    std::size_t Next(char c, std::size_t from)
    {
        SNext& next = m_Next[static_cast<unsigned char>(c)];
        if (!next.known || from < next.from || next.found < from) {
            next = {true, from, std::min(m_Text.find(c, from), m_Text.size())};
        }
        return next.found;
    }

    // Whether TinyXML, reading text or a quoted value from `at`, could step over the text's
    // end (a '<', or the closing quote): a numeric character reference runs to the next ';'
    // before a NUL, and in a UTF-8 document a lead byte takes the bytes after it whatever
    // they are.
    bool HidesEnd(std::size_t at, char end)
    {
        if (m_Text[at] == '&' && at + 2 < m_Text.size() && m_Text[at + 1] == '#') {
            const std::size_t semicolon = Next(';', at + 2);
            return semicolon < Next('\0', at + 2) &&
                   (Next(end, at + 2) < semicolon || Next('<', at + 2) < semicolon);
        }
        if (!m_bUtf8)
            return false;
        const std::size_t length = SequenceLength(Byte(at));
        for (std::size_t k = 1; k < length && at + k < m_Text.size(); ++k) {
            if (m_Text[at + k] == end || m_Text[at + k] == '<')
                return true;
        }
        return false;
    }

    // Blanks, and in a UTF-8 document the byte-order marks TinyXML skips with them.
    void SkipBlanks()
    {
        while (m_At < m_Text.size()) {
            if (IsBlank(Byte(m_At))) {
                Advance(1);
            } else if (m_bUtf8 &&
                       (StartsWith("\xef\xbb\xbf", false) || StartsWith("\xef\xbf\xbe", false) ||
                        StartsWith("\xef\xbf\xbf", false))) {
                Advance(3);
            } else {
                break;
            }
        }
    }

    void SkipName()
    {
        if (m_At < m_Text.size() && IsNameStart(Byte(m_At))) {
            while (m_At < m_Text.size() && IsNameChar(Byte(m_At)))
                Advance(1);
        }
    }

    // name = "value", 'value' or value, returning the value's bytes. Where TinyXML would report
    // an error the scan goes on byte by byte: reading on past the parser's stop can only count
    // more, never less.
    std::string SkipAttribute()
    {
        const std::size_t start = m_At;
        SkipName();
        SkipBlanks();
        if (m_At >= m_Text.size())
            return {};
        if (m_Text[m_At] != '=') {
            if (m_At == start)
                Advance(1);
            return {};
        }
        Advance(1);
        SkipBlanks();
        if (m_At >= m_Text.size())
            return {};
        const char quote = m_Text[m_At];
        const std::size_t first = m_At + 1;
        if (quote == '"' || quote == '\'') {
            const std::size_t close = Next(quote, first);
            for (std::size_t at = first; at < close && m_Why.empty(); ++at) {
                if (HidesEnd(at, quote))
                    Refuse("a quote inside a character reference or a broken UTF-8 sequence");
            }
            Advance(std::min(close + 1, m_Text.size()) - m_At);
            return std::string(m_Text.substr(first, close - first));
        }
        while (m_At < m_Text.size() && !IsBlank(Byte(m_At)) && m_Text[m_At] != '/' &&
               m_Text[m_At] != '>')
            Advance(1);
        return std::string(m_Text.substr(first - 1, m_At - first + 1));
    }

    // From the name after '<' to past the tag's '>'; true for an empty element ("/>").
    bool SkipElementTag()
    {
        SkipName();
        std::size_t attributes = 0;
        while (m_At < m_Text.size() && m_Why.empty()) {
            SkipBlanks();
            if (StartsWith("/>", false)) {
                Advance(2);
                return true;
            }
            if (m_At < m_Text.size() && m_Text[m_At] == '>') {
                Advance(1);
                return false;
            }
            if (m_At < m_Text.size() && m_Text[m_At] == '/') {
                Advance(1);
            } else if (m_At < m_Text.size()) {
                // TinyXML compares each attribute's name with all the element's earlier ones.
                if (++attributes > kMaxXmlAttributes)
                    Refuse("more than " + std::to_string(kMaxXmlAttributes) +
                           " attributes in one element");
                SkipAttribute();
            }
        }
        return false;
    }

    // After "<?xml", to past its '>', returning its encoding's value. Its version, encoding and
    // standalone values are attribute values; anything else runs to a blank or the '>'.
    std::string SkipDeclaration()
    {
        std::string encoding;
        while (m_At < m_Text.size() && m_Why.empty()) {
            if (m_Text[m_At] == '>') {
                Advance(1);
                break;
            }
            SkipBlanks();
            if (StartsWith("encoding", true)) {
                encoding = SkipAttribute();
            } else if (StartsWith("version", true) || StartsWith("standalone", true)) {
                SkipAttribute();
            } else {
                while (m_At < m_Text.size() && m_Text[m_At] != '>' && !IsBlank(Byte(m_At)))
                    Advance(1);
            }
        }
        return encoding;
    }

    std::string_view m_Text;
    std::size_t m_At = 0;
    int m_Row = 1;
    bool m_bUtf8 = false;
    bool m_bEncodingKnown = false;
    std::string m_Why;
    struct SNext {
        bool known = false;
        std::size_t from = 0;
        std::size_t found = 0;
    };
    std::array<SNext, 256> m_Next{};
};

}  // namespace

bool CheckXmlShape(std::string_view text, std::size_t maxDepth, std::string* pWhy)
{
    return CShapeScan(text).Run(maxDepth, pWhy);
}

bool ParseOutsideXml(TiXmlDocument* document, std::string_view text, std::string* pWhy)
{
    if (!CheckXmlShape(text, kMaxXmlDepth, pWhy))
        return false;
    std::string padded(text);
    padded.append(4, '\0');
    document->Parse(padded.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (document->Error()) {
        *pWhy = std::string(document->ErrorDesc()) + " (row " +
                std::to_string(document->ErrorRow()) + ")";
        return false;
    }
    return true;
}
