#include "Platform/System/Regex.h"

#include "Platform/System/LogSink.h"

#include <re2/re2.h>

#include <algorithm>

namespace Platform {

namespace {

// A refused pattern may be a whole hostile name: the line shows its start.
constexpr int kLoggedPatternLength = 200;

bool Run(const re2::RE2& program, std::string_view text, std::size_t start, re2::RE2::Anchor anchor,
         std::string_view* whole, std::vector<std::string_view>* groups)
{
    const int count = groups != nullptr ? program.NumberOfCapturingGroups() : 0;
    std::vector<re2::StringPiece> found(static_cast<std::size_t>(count) + 1);
    const int wanted = whole != nullptr || groups != nullptr ? count + 1 : 0;
    if (!program.Match(text, start, text.size(), anchor, found.data(), wanted))
        return false;
    if (whole != nullptr)
        *whole = found[0];
    if (groups != nullptr)
        groups->assign(found.begin() + 1, found.end());
    return true;
}

}  // namespace

CRegex::CRegex(std::string_view pattern, const char* kind, RegexCase letterCase)
{
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingLatin1);
    options.set_case_sensitive(letterCase == RegexCase::kSensitive);
    options.set_log_errors(false);
    auto program = std::make_shared<const re2::RE2>(pattern, options);
    if (program->ok()) {
        m_pProgram = std::move(program);
        return;
    }
    const bool cut = pattern.size() > kLoggedPatternLength;
    LogLine("%s \"%.*s%s\" is not a valid expression (%s)\n", kind,
            static_cast<int>(std::min<std::size_t>(pattern.size(), kLoggedPatternLength)),
            pattern.data(), cut ? "..." : "", program->error().c_str());
}

bool CRegex::FullMatch(std::string_view text, std::vector<std::string_view>* groups) const
{
    return m_pProgram != nullptr &&
           Run(*m_pProgram, text, 0, re2::RE2::ANCHOR_BOTH, nullptr, groups);
}

bool CRegex::FindNext(std::string_view text, std::size_t* position, std::string_view* whole,
                      std::vector<std::string_view>* groups) const
{
    std::string_view match;
    if (m_pProgram == nullptr || *position > text.size() ||
        !Run(*m_pProgram, text, *position, re2::RE2::UNANCHORED, &match, groups))
        return false;
    const std::size_t end = static_cast<std::size_t>(match.data() - text.data()) + match.size();
    *position = match.empty() ? end + 1 : end;
    if (whole != nullptr)
        *whole = match;
    return true;
}

std::string QuoteRegex(std::string_view literal)
{
    return re2::RE2::QuoteMeta(literal);
}

}  // namespace Platform
