#include "Utils/XmlDepth.h"

#include <algorithm>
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

class CDepthScan {
public:
    explicit CDepthScan(std::string_view text) : m_Text(text) {}

    bool Run(std::size_t maxDepth, int* pRow)
    {
        std::size_t depth = 0;
        while (m_At < m_Text.size()) {
            if (m_Text[m_At] != '<') {
                Advance(1);
                continue;
            }
            if (StartsWith("<!--", false)) {
                if (!SkipPast(4, "-->"))
                    return true;
            } else if (StartsWith("<![CDATA[", false)) {
                if (!SkipPast(9, "]]>"))
                    return true;
            } else if (StartsWith("<?xml", true)) {
                Advance(5);
                if (!SkipDeclaration())
                    return true;
            } else if (StartsWith("</", false)) {
                depth -= depth > 0 ? 1 : 0;
                if (!SkipPast(2, ">"))
                    return true;
            } else if (m_At + 1 < m_Text.size() && IsNameStart(Byte(m_At + 1))) {
                // Counted where its tag starts: the parser is one level deeper from there on.
                if (++depth > maxDepth) {
                    *pRow = m_Row;
                    return false;
                }
                bool empty = false;
                Advance(1);
                if (!SkipElementTag(&empty))
                    return true;
                depth -= empty ? 1 : 0;
            } else if (!SkipPast(1, ">")) {  // "<!DOCTYPE", "<?other" and stray '<': to the '>'
                return true;
            }
        }
        return true;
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

    bool StartsWith(std::string_view prefix, bool ignoreCase) const
    {
        const std::string_view rest = m_Text.substr(m_At, prefix.size());
        return rest.size() == prefix.size() &&
               (ignoreCase ? ::strncasecmp(rest.data(), prefix.data(), prefix.size()) == 0
                           : rest == prefix);
    }

    // Moves past the first occurrence of end that starts at least `from` bytes on; false when
    // there is none (the parser stops there).
    bool SkipPast(std::size_t from, std::string_view end)
    {
        const std::size_t found = m_Text.find(end, m_At + from);
        if (found == std::string_view::npos) {
            m_At = m_Text.size();
            return false;
        }
        Advance(found + end.size() - m_At);
        return true;
    }

    // Blanks, and the byte-order marks TinyXML skips with them.
    void SkipBlanks()
    {
        while (m_At < m_Text.size()) {
            if (IsBlank(Byte(m_At))) {
                Advance(1);
            } else if (StartsWith("\xef\xbb\xbf", false) || StartsWith("\xef\xbf\xbe", false) ||
                       StartsWith("\xef\xbf\xbf", false)) {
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

    // name = "value", 'value' or value. Where TinyXML would report an error the scan goes on
    // byte by byte: reading on past the parser's stop can only count more, never less.
    void SkipAttribute()
    {
        const std::size_t start = m_At;
        SkipName();
        SkipBlanks();
        if (m_At >= m_Text.size())
            return;
        if (m_Text[m_At] != '=') {
            if (m_At == start)
                Advance(1);
            return;
        }
        Advance(1);
        SkipBlanks();
        if (m_At >= m_Text.size())
            return;
        const char quote = m_Text[m_At];
        if (quote == '"' || quote == '\'') {
            const std::size_t close = m_Text.find(quote, m_At + 1);
            Advance(close == std::string_view::npos ? m_Text.size() - m_At : close + 1 - m_At);
            return;
        }
        while (m_At < m_Text.size() && !IsBlank(Byte(m_At)) && m_Text[m_At] != '/' &&
               m_Text[m_At] != '>')
            Advance(1);
    }

    // From the name after '<' to past the tag's '>'; *pEmpty for "/>". False at the text's end.
    bool SkipElementTag(bool* pEmpty)
    {
        SkipName();
        for (;;) {
            SkipBlanks();
            if (m_At >= m_Text.size())
                return false;
            if (StartsWith("/>", false)) {
                Advance(2);
                *pEmpty = true;
                return true;
            }
            if (m_Text[m_At] == '>') {
                Advance(1);
                return true;
            }
            if (m_Text[m_At] == '/')
                Advance(1);
            else
                SkipAttribute();
        }
    }

    // After "<?xml": its version, encoding and standalone values are quoted values; anything
    // else runs to a blank or the '>'.
    bool SkipDeclaration()
    {
        while (m_At < m_Text.size()) {
            if (m_Text[m_At] == '>') {
                Advance(1);
                return true;
            }
            SkipBlanks();
            if (StartsWith("version", true) || StartsWith("encoding", true) ||
                StartsWith("standalone", true)) {
                SkipAttribute();
            } else {
                while (m_At < m_Text.size() && m_Text[m_At] != '>' && !IsBlank(Byte(m_At)))
                    Advance(1);
            }
        }
        return false;
    }

    std::string_view m_Text;
    std::size_t m_At = 0;
    int m_Row = 1;
};

}  // namespace

bool CheckXmlDepth(std::string_view text, std::size_t maxDepth, int* pRow)
{
    return CDepthScan(text).Run(maxDepth, pRow);
}
