// Regular expressions over text that may come from outside the program (names and patterns from
// packs, effect files, scripts, tuning, the command line): matched without recursion and in time
// linear in the text, so no long name, line or pattern can overflow the stack or hang a match.
// The grammar is RE2's: ECMAScript's without backreferences or lookaround. A pattern it refuses,
// for that or for a syntax error, logs one line naming the caller's kind of pattern when it is
// compiled, and then matches nothing. Texts and patterns are bytes, one character each, as the
// engine's code-page names are.
// Thread-safe once constructed; copies share one compiled program.
// Does not: replace text, or match across a search's own start (each search starts where asked).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace Platform {

enum class RegexCase { kSensitive, kInsensitive };

class CRegex {
public:
    // Matches nothing.
    CRegex() = default;
    // kind names the pattern in the refusal line ("Effect name pattern").
    CRegex(std::string_view pattern, const char* kind,
           RegexCase letterCase = RegexCase::kSensitive);

    bool IsValid() const { return m_pProgram != nullptr; }
    // Whether the pattern matches the whole text; groups (when given) receives groups 1..n, an
    // empty view for a group that took no part.
    bool FullMatch(std::string_view text, std::vector<std::string_view>* groups = nullptr) const;
    // The leftmost match that starts at or after *position, its groups as FullMatch gives them;
    // *position moves past it (one byte further after an empty match), so repeated calls walk
    // every match in order. The text before *position still counts for \b.
    bool FindNext(std::string_view text, std::size_t* position, std::string_view* whole,
                  std::vector<std::string_view>* groups = nullptr) const;

private:
    std::shared_ptr<const re2::RE2> m_pProgram;
};

// A pattern that matches exactly the text given.
std::string QuoteRegex(std::string_view literal);

}  // namespace Platform
