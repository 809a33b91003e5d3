/*
 * Replaces the string library's find, match, gmatch and gsub with a backtracking matcher whose
 * work is charged to the state's instruction budget. InstallCountedStringMatch overwrites the four
 * table entries. A search builds a Matcher on its own C stack, tries start positions with MatchAt,
 * pushes the captures of the last attempt and returns through Finish, which charges the steps
 * still pending. Inside the Matcher, Match limits the depth, MatchItems walks the pattern, and
 * captures and quantifiers call Match again for the rest of it. Matcher and captures point into
 * Lua strings, which must stay on the stack or in upvalues meanwhile.
 */
#include "Utils/LuaStringMatch.h"

#include "Utils/LuaScriptState.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

constexpr int kMaxCaptures = 32;
// Each pattern item with a quantifier or a capture nests one level.
constexpr int kMaxMatchDepth = 200;
// Steps are handed to the budget in batches.
constexpr long kStepsPerCharge = 4096;
// Bytes memchr scans per step.
constexpr std::size_t kScannedBytesPerStep = 16;
// Both marks are negative, so neither can be taken for a real length, which is zero or more; the
// length < 0 test in MatchCapture relies on that.
constexpr std::ptrdiff_t kCaptureUnfinished = -1;
constexpr std::ptrdiff_t kCapturePosition = -2;

// The ctype functions need a value in the range of unsigned char, and a plain char may be
// negative, so text bytes pass through here before they are classified or compared as ranges.
unsigned char Byte(char c)
{
    return static_cast<unsigned char>(c);
}

// Whether c belongs to the class letter of a "%x" item (upper case: the complement).
bool MatchClass(unsigned char c, char classLetter)
{
    bool member = false;
    switch (std::tolower(Byte(classLetter))) {
    case 'a':
        member = std::isalpha(c);
        break;
    case 'c':
        member = std::iscntrl(c);
        break;
    case 'd':
        member = std::isdigit(c);
        break;
    case 'l':
        member = std::islower(c);
        break;
    case 'p':
        member = std::ispunct(c);
        break;
    case 's':
        member = std::isspace(c);
        break;
    case 'u':
        member = std::isupper(c);
        break;
    case 'w':
        member = std::isalnum(c);
        break;
    case 'x':
        member = std::isxdigit(c);
        break;
    case 'z':
        member = c == 0;
        break;
    default:
        // An escaped character that is no class letter stands for itself, as in "%.". Returning
        // here skips the complement below.
        return Byte(classLetter) == c;
    }
    return std::isupper(Byte(classLetter)) ? !member : member;
}

// One Matcher serves one library call. MatchAt may run many times on it: the pending steps carry
// over between attempts, while the captures belong to the latest one.
class Matcher {
public:
    Matcher(lua_State* L, std::string_view subject, std::string_view pattern)
        : m_L(L), m_SubjectBegin(subject.data()), m_SubjectEnd(subject.data() + subject.size()),
          m_PatternEnd(pattern.data() + pattern.size())
    {
    }
    Matcher(const Matcher&) = delete;
    Matcher& operator=(const Matcher&) = delete;

    const char* SubjectBegin() const { return m_SubjectBegin; }
    const char* SubjectEnd() const { return m_SubjectEnd; }

    // The end of the match of the pattern from p at s, or null; captures start empty.
    const char* MatchAt(const char* s, const char* p)
    {
        // A successful attempt leaves its captures in place for PushCapture, so the next attempt
        // has to drop them.
        m_Level = 0;
        m_Depth = 0;
        return Match(s, p);
    }

    // Pushes capture i of the last match of [s, e) (the whole match when there is no capture).
    void PushCapture(int i, const char* s, const char* e)
    {
        // Without captures, index 0 means the whole match; "%1" and the table lookup in gsub
        // depend on this. Any other index past the captures is an error.
        if (i >= m_Level) {
            if (i != 0)
                luaL_error(m_L, "invalid capture index");
            lua_pushlstring(m_L, s, static_cast<std::size_t>(e - s));
            return;
        }
        const auto& [start, length] = m_Captures[i];
        // A pattern such as "(a" can match with its capture still open, and the error is raised
        // only when the value is asked for.
        if (length == kCaptureUnfinished)
            luaL_error(m_L, "unfinished capture");
        if (length == kCapturePosition)
            lua_pushinteger(m_L, start - m_SubjectBegin + 1);
        else
            lua_pushlstring(m_L, start, static_cast<std::size_t>(length));
    }

    // Pushes every capture, or the whole match when s is given and there is none.
    int PushCaptures(const char* s, const char* e)
    {
        // find passes null because it pushes the positions itself, so a pattern without captures
        // adds nothing there.
        const int count = m_Level == 0 && s ? 1 : m_Level;
        // Up to kMaxCaptures values can exceed the 20 free slots Lua guarantees a C function.
        luaL_checkstack(m_L, count, "too many captures");
        for (int i = 0; i < count; ++i)
            PushCapture(i, s, e);
        return count;
    }

    // Fewer than kStepsPerCharge steps are pending after each call, which bounds how far the
    // matcher runs ahead of the budget. A short match may never fill a batch; Finish charges what
    // is left.
    void Step(long count = 1)
    {
        m_Steps += count;
        if (m_Steps >= kStepsPerCharge)
            Charge();
    }

    // Hands the steps not yet charged to the budget (raises when it is spent); returns results
    // for the caller's return statement.
    int Finish(int results)
    {
        Charge();
        return results;
    }

private:
    void Charge()
    {
        const long steps = m_Steps;
        // Cleared first, since ChargeInstructions raises instead of returning once the budget is
        // spent.
        m_Steps = 0;
        LuaScriptState::ChargeInstructions(m_L, steps);
    }

    // Returns the position after the single item at p, where a quantifier may stand: p + 2 for
    // "%a+", p + 5 for "[a-z]*". SingleMatch and MatchBracket read the item without checking
    // m_PatternEnd, so it has to pass through here first.
    const char* ClassEnd(const char* p)
    {
        const char c = *p++;
        if (c == '%') {
            if (p >= m_PatternEnd)
                luaL_error(m_L, "malformed pattern (ends with '%%')");
            return p + 1;
        }
        if (c != '[')
            return p;
        if (p < m_PatternEnd && *p == '^')
            ++p;
        // The first member may be ']' itself.
        do {
            // The loop condition also holds at the pattern's end, without reading *p, so an
            // unclosed set comes back to this test and raises.
            if (p >= m_PatternEnd)
                luaL_error(m_L, "malformed pattern (missing ']')");
            if (*p++ == '%' && p < m_PatternEnd)
                ++p;
            Step();
        } while (p >= m_PatternEnd || *p != ']');
        return p + 1;
    }

    // The set from '[' at p to its closing ']' at last.
    bool MatchBracket(unsigned char c, const char* p, const char* last)
    {
        // inSet is the answer once a member matches; '^' flips it, and a set that runs out gives
        // the opposite.
        bool inSet = true;
        if (p[1] == '^') {
            inSet = false;
            ++p;
        }
        while (++p < last) {
            Step();
            if (*p == '%') {
                ++p;
                if (MatchClass(c, *p))
                    return inSet;
            } else if (p + 2 < last && p[1] == '-') {
                // A '-' just before the closing bracket is no range: in "[a-]" the test p + 2 <
                // last fails at 'a', so 'a' and '-' are both literals. In "[a-z]" it holds and p
                // moves on to 'z'.
                p += 2;
                if (Byte(p[-2]) <= c && c <= Byte(*p))
                    return inSet;
            } else if (Byte(*p) == c) {
                return inSet;
            }
        }
        return !inSet;
    }

    // False at the subject's end, before *s is read. This is also what stops MaxExpand and
    // MinExpand there.
    bool SingleMatch(const char* s, const char* p, const char* itemEnd)
    {
        if (s >= m_SubjectEnd)
            return false;
        const unsigned char c = Byte(*s);
        switch (*p) {
        case '.':
            return true;
        case '%':
            return MatchClass(c, p[1]);
        case '[':
            return MatchBracket(c, p, itemEnd - 1);
        default:
            return Byte(*p) == c;
        }
    }

    // All recursion of the matcher passes through here, so the depth limit bounds its use of the C
    // stack. A raised error skips the decrement, but MatchAt starts again from zero.
    const char* Match(const char* s, const char* p)
    {
        if (++m_Depth > kMaxMatchDepth)
            luaL_error(m_L, "pattern too complex");
        const char* end = MatchItems(s, p);
        --m_Depth;
        return end;
    }

    // Unquantified items, "%b", "%f" and back references advance s and p in this loop and add no
    // depth. Captures and quantifiers hand the rest of the pattern to a nested Match, because they
    // must undo something or try another length when the rest fails.
    const char* MatchItems(const char* s, const char* p)
    {
        while (true) {
            Step();
            if (p >= m_PatternEnd)
                return s;
            switch (*p) {
            case '(':
                if (p + 1 < m_PatternEnd && p[1] == ')')
                    return StartCapture(s, p + 2, kCapturePosition);
                return StartCapture(s, p + 1, kCaptureUnfinished);
            case ')':
                return EndCapture(s, p + 1);
            case '$':
                // '$' is an anchor only as the last pattern character; elsewhere it is matched as
                // a literal below.
                if (p + 1 == m_PatternEnd)
                    return s == m_SubjectEnd ? s : nullptr;
                break;
            case '%':
                // A '%' that ends the pattern goes on to ClassEnd, which raises the error.
                if (p + 1 >= m_PatternEnd)
                    break;
                if (p[1] == 'b') {
                    s = MatchBalance(s, p + 2);
                    if (!s)
                        return nullptr;
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p += 2;
                    if (p >= m_PatternEnd || *p != '[')
                        luaL_error(m_L, "missing '[' after '%%f' in pattern");
                    const char* itemEnd = ClassEnd(p);
                    // The frontier lies between a character outside the set and one inside it,
                    // with a zero byte assumed beyond either end. In "a bc", "%f[%w]" holds at
                    // offsets 0 and 2. It consumes no subject text. A search that starts at a
                    // later offset still sees the character before it.
                    const unsigned char previous = s == m_SubjectBegin ? 0 : Byte(s[-1]);
                    const unsigned char current = s < m_SubjectEnd ? Byte(*s) : 0;
                    if (MatchBracket(previous, p, itemEnd - 1) ||
                        !MatchBracket(current, p, itemEnd - 1))
                        return nullptr;
                    p = itemEnd;
                    continue;
                }
                if (std::isdigit(Byte(p[1]))) {
                    s = MatchCapture(s, p[1]);
                    if (!s)
                        return nullptr;
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
            }
            const char* itemEnd = ClassEnd(p);
            const bool matched = SingleMatch(s, p, itemEnd);
            const char quantifier = itemEnd < m_PatternEnd ? *itemEnd : '\0';
            switch (quantifier) {
            case '?':
                if (matched) {
                    // Taking the item is tried first. If the rest then fails, the loop goes on at
                    // the same s without the item.
                    if (const char* end = Match(s + 1, itemEnd + 1))
                        return end;
                }
                p = itemEnd + 1;
                continue;
            case '*':
                return MaxExpand(s, p, itemEnd);
            case '+':
                // The required first character is consumed here, so a count of zero in MaxExpand
                // still means one match.
                return matched ? MaxExpand(s + 1, p, itemEnd) : nullptr;
            case '-':
                return MinExpand(s, p, itemEnd);
            default:
                if (!matched)
                    return nullptr;
                ++s;
                p = itemEnd;
            }
        }
    }

    // Takes as many characters as match, then gives them back one at a time until the rest fits.
    // For "a*ab" on "aaab" the count reaches 3, the rest fails there and matches at 2.
    const char* MaxExpand(const char* s, const char* p, const char* itemEnd)
    {
        std::ptrdiff_t count = 0;
        while (SingleMatch(s + count, p, itemEnd)) {
            ++count;
            Step();
        }
        for (; count >= 0; --count) {
            if (const char* end = Match(s + count, itemEnd + 1))
                return end;
        }
        return nullptr;
    }

    // The reverse of MaxExpand: the rest of the pattern is tried first, and one more character is
    // taken only when it fails.
    const char* MinExpand(const char* s, const char* p, const char* itemEnd)
    {
        while (true) {
            if (const char* end = Match(s, itemEnd + 1))
                return end;
            if (!SingleMatch(s, p, itemEnd))
                return nullptr;
            ++s;
        }
    }

    const char* MatchBalance(const char* s, const char* p)
    {
        if (p + 1 >= m_PatternEnd)
            luaL_error(m_L, "missing arguments to '%%b'");
        if (s >= m_SubjectEnd || *s != p[0])
            return nullptr;
        // For "%b()" on "(a(b)c)d" the count goes 1, 2, 1, 0 and the match ends after seven
        // characters. The closing character is tested first, so with two equal delimiters the next
        // one closes instead of nesting.
        int open = 1;
        while (++s < m_SubjectEnd) {
            Step();
            if (*s == p[1]) {
                if (--open == 0)
                    return s + 1;
            } else if (*s == p[0]) {
                ++open;
            }
        }
        return nullptr;
    }

    const char* MatchCapture(const char* s, char digit)
    {
        // "%0" gives -1 here and is refused like an index that has no finished capture.
        const int index = digit - '1';
        if (index < 0 || index >= m_Level || m_Captures[index].length == kCaptureUnfinished)
            luaL_error(m_L, "invalid capture index");
        const auto& [start, length] = m_Captures[index];
        // A position capture has no text, so a back reference to it fails to match. The second
        // test keeps memcmp inside the subject.
        if (length < 0 || m_SubjectEnd - s < length)
            return nullptr;
        Step(length);
        return std::memcmp(start, s, static_cast<std::size_t>(length)) == 0 ? s + length : nullptr;
    }

    // A position capture "()" is complete at once, so EndCapture passes over it. On failure the
    // level is released, so that another attempt can use the slot again.
    const char* StartCapture(const char* s, const char* p, std::ptrdiff_t what)
    {
        if (m_Level >= kMaxCaptures)
            luaL_error(m_L, "too many captures");
        m_Captures[m_Level] = {s, what};
        ++m_Level;
        const char* end = Match(s, p);
        if (!end)
            --m_Level;
        return end;
    }

    const char* EndCapture(const char* s, const char* p)
    {
        // Closes the innermost open capture: in "((a)b)" the first ')' finds index 1, the second
        // skips it and finds index 0.
        int open = m_Level - 1;
        while (open >= 0 && m_Captures[open].length != kCaptureUnfinished)
            --open;
        if (open < 0)
            luaL_error(m_L, "invalid pattern capture");
        m_Captures[open].length = s - m_Captures[open].start;
        const char* end = Match(s, p);
        // Reopened so that a retry can close it elsewhere. For "(a*)ab" on "aaab" it is first
        // closed at length 3, reopened when "ab" fails, then closed at length 2.
        if (!end)
            m_Captures[open].length = kCaptureUnfinished;
        return end;
    }

    struct Capture {
        const char* start;
        std::ptrdiff_t length;
    };

    lua_State* m_L;
    const char* m_SubjectBegin;
    const char* m_SubjectEnd;
    const char* m_PatternEnd;
    int m_Level = 0;
    int m_Depth = 0;
    long m_Steps = 0;
    Capture m_Captures[kMaxCaptures] = {};
};

// luaL_checklstring turns a number argument into a string in its stack slot, so the view points at
// text that the slot keeps alive. The length is explicit, so zero bytes are ordinary characters.
std::string_view CheckText(lua_State* L, int index)
{
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, index, &length);
    return {text, length};
}

// A 1-based position, negative from the end, as a 0-based offset (may lie past the end).
std::size_t StartOffset(lua_Integer position, std::size_t length)
{
    // With length 5, -1 becomes 5 and then offset 4. Zero, or a position before the start such as
    // -10, gives offset 0.
    if (position < 0)
        position += static_cast<lua_Integer>(length) + 1;
    return position > 0 ? static_cast<std::size_t>(position - 1) : 0;
}

// The first occurrence of needle at or after offset, comparing in counted steps.
const char* FindPlain(Matcher& matcher, std::string_view subject, std::string_view needle,
                      std::size_t offset)
{
    if (needle.empty())
        return subject.data() + offset;
    while (offset + needle.size() <= subject.size()) {
        // The number of start positions left: for a subject of 10, a needle of 3 and offset 2 it
        // is 6, the offsets 2 to 7. A hit inside the window leaves room for the whole needle.
        const std::size_t window = subject.size() - needle.size() - offset + 1;
        const void* first = std::memchr(subject.data() + offset, needle[0], window);
        const std::size_t found =
            first ? static_cast<std::size_t>(static_cast<const char*>(first) - subject.data())
                  : offset + window;
        matcher.Step(static_cast<long>((found - offset) / kScannedBytesPerStep));
        if (!first)
            return nullptr;
        offset = found;
        std::size_t same = 1;
        while (same < needle.size() && subject[offset + same] == needle[same])
            ++same;
        // At least one step per candidate, so many close hits still cost something when their
        // scans round down to zero.
        matcher.Step(static_cast<long>(same));
        if (same == needle.size())
            return subject.data() + offset;
        ++offset;
    }
    return nullptr;
}

int FindOrMatch(lua_State* L, bool find)
{
    const std::string_view subject = CheckText(L, 1);
    std::string_view pattern = CheckText(L, 2);
    // A start past the end is clamped to the end, where an empty pattern still matches:
    // find("abc", "", 10) returns 4 and 3.
    const std::size_t offset =
        std::min(StartOffset(luaL_optinteger(L, 3, 1), subject.size()), subject.size());
    Matcher matcher(L, subject, pattern);
    // The plain search is used on request or when the pattern has no special character. A ')'
    // alone is not in the list, so find takes it literally while match raises an error.
    if (find &&
        (lua_toboolean(L, 4) || pattern.find_first_of("^$*+?.([%-") == std::string_view::npos)) {
        if (const char* found = FindPlain(matcher, subject, pattern, offset)) {
            lua_pushinteger(L, found - subject.data() + 1);
            lua_pushinteger(L, static_cast<lua_Integer>(found - subject.data() + pattern.size()));
            return matcher.Finish(2);
        }
        lua_pushnil(L);
        return matcher.Finish(1);
    }
    const bool anchored = !pattern.empty() && pattern[0] == '^';
    // The matcher was built with the pattern's end only, so dropping the '^' from the front does
    // not affect it.
    if (anchored)
        pattern.remove_prefix(1);
    // The end itself is a valid start, since an empty match or "$" can succeed there.
    for (const char* s = subject.data() + offset; s <= matcher.SubjectEnd(); ++s) {
        if (const char* end = matcher.MatchAt(s, pattern.data())) {
            if (!find)
                return matcher.Finish(matcher.PushCaptures(s, end));
            // Lua positions are 1-based and the end is inclusive, so the 0-based exclusive end is
            // pushed unchanged.
            lua_pushinteger(L, s - subject.data() + 1);
            lua_pushinteger(L, end - subject.data());
            return matcher.Finish(matcher.PushCaptures(nullptr, nullptr) + 2);
        }
        if (anchored)
            break;
    }
    lua_pushnil(L);
    return matcher.Finish(1);
}

int Find(lua_State* L)
{
    return FindOrMatch(L, true);
}

int MatchFunction(lua_State* L)
{
    return FindOrMatch(L, false);
}

// The iterator: upvalues subject, pattern and the offset where the next search starts.
int GmatchStep(lua_State* L)
{
    const std::string_view subject = CheckText(L, lua_upvalueindex(1));
    const std::string_view pattern = CheckText(L, lua_upvalueindex(2));
    Matcher matcher(L, subject, pattern);
    const auto offset = static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(3)));
    // A '^' is not removed here, so it matches a literal caret. After an empty match at the end
    // the stored offset is one past it, the loop does not run and the iteration ends.
    for (const char* s = subject.data() + offset; s <= matcher.SubjectEnd(); ++s) {
        if (const char* end = matcher.MatchAt(s, pattern.data())) {
            // An empty match moves the next search on by one.
            const std::ptrdiff_t next = end - subject.data() + (end == s ? 1 : 0);
            lua_pushinteger(L, next);
            lua_replace(L, lua_upvalueindex(3));
            return matcher.Finish(matcher.PushCaptures(s, end));
        }
    }
    return matcher.Finish(0);
}

int Gmatch(lua_State* L)
{
    // Checked here so that a bad argument fails in gmatch itself and numbers become strings before
    // the closure keeps them.
    CheckText(L, 1);
    CheckText(L, 2);
    // Drops extra arguments, so that the closure takes exactly subject, pattern and the offset 0
    // as its three upvalues.
    lua_settop(L, 2);
    lua_pushinteger(L, 0);
    lua_pushcclosure(L, GmatchStep, 3);
    return 1;
}

// The replacement text with "%0" to "%9" and "%%" expanded.
void AddReplacementText(Matcher& matcher, luaL_Buffer* buffer, const char* s, const char* e)
{
    lua_State* L = buffer->L;
    std::size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    matcher.Step(static_cast<long>(length));
    for (std::size_t i = 0; i < length; ++i) {
        // A '%' at the very end has nothing to escape and is copied as it is.
        if (text[i] != '%' || i + 1 == length) {
            luaL_addchar(buffer, text[i]);
            continue;
        }
        const char next = text[++i];
        if (!std::isdigit(Byte(next))) {
            luaL_addchar(buffer, next);
        } else if (next == '0') {
            luaL_addlstring(buffer, s, static_cast<std::size_t>(e - s));
        } else {
            // "%1" is capture index 0, which is the whole match when the pattern has no captures.
            // luaL_addvalue takes the pushed value off the stack, as the buffer requires.
            matcher.PushCapture(next - '1', s, e);
            luaL_addvalue(buffer);
        }
    }
}

void AddReplacement(Matcher& matcher, luaL_Buffer* buffer, const char* s, const char* e)
{
    lua_State* L = buffer->L;
    switch (lua_type(L, 3)) {
    case LUA_TFUNCTION:
        lua_pushvalue(L, 3);
        // The captures become the arguments, so the function has to be pushed before them.
        lua_call(L, matcher.PushCaptures(s, e), 1);
        break;
    case LUA_TTABLE:
        // The first capture, or the whole match, is the key; lua_gettable replaces it with the
        // value and may run __index.
        matcher.PushCapture(0, s, e);
        lua_gettable(L, 3);
        break;
    default:
        AddReplacementText(matcher, buffer, s, e);
        return;
    }
    // false or nil keeps the original text.
    if (!lua_toboolean(L, -1)) {
        // The original text takes the place of the result, so luaL_addvalue below still finds
        // exactly one value.
        lua_pop(L, 1);
        lua_pushlstring(L, s, static_cast<std::size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    }
    luaL_addvalue(buffer);
}

int Gsub(lua_State* L)
{
    const std::string_view subject = CheckText(L, 1);
    std::string_view pattern = CheckText(L, 2);
    const int replacementType = lua_type(L, 3);
    // The default is never reached early: a subject of n characters has at most n + 1 matches, one
    // at each position and one at the end.
    const lua_Integer maxReplacements =
        luaL_optinteger(L, 4, static_cast<lua_Integer>(subject.size()) + 1);
    luaL_argcheck(L,
                  replacementType == LUA_TNUMBER || replacementType == LUA_TSTRING ||
                      replacementType == LUA_TFUNCTION || replacementType == LUA_TTABLE,
                  3, "string/function/table expected");
    // The replacement function or table's __index runs nested in this call.
    const LuaScriptState::NestedCall nested(L);
    const bool anchored = !pattern.empty() && pattern[0] == '^';
    if (anchored)
        pattern.remove_prefix(1);
    Matcher matcher(L, subject, pattern);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    const char* s = subject.data();
    lua_Integer replaced = 0;
    while (replaced < maxReplacements) {
        const char* end = matcher.MatchAt(s, pattern.data());
        if (end) {
            ++replaced;
            AddReplacement(matcher, &buffer, s, end);
        }
        // A non-empty match moves s to its end; otherwise one character is copied, so every round
        // makes progress. An empty match may directly follow a non-empty one: gsub("abc", "%w*",
        // "x") replaces "abc", then the empty text at the end, and returns "xx" and 2.
        if (end && end > s)
            s = end;
        else if (s < matcher.SubjectEnd())
            luaL_addchar(&buffer, *s++);
        else
            break;
        if (anchored)
            break;
    }
    // Copies the rest left by the replacement limit or an anchored pattern; at the subject's end
    // it is empty.
    luaL_addlstring(&buffer, s, static_cast<std::size_t>(matcher.SubjectEnd() - s));
    luaL_pushresult(&buffer);
    lua_pushinteger(L, replaced);
    return matcher.Finish(2);
}

}  // namespace

void InstallCountedStringMatch(lua_State* L)
{
    const luaL_Reg functions[] = {
        {"find", Find},
        {"match", MatchFunction},
        {"gmatch", Gmatch},
        {"gsub", Gsub},
    };
    // The string library must already be open, since its table is changed in place. Method calls
    // such as s:find(p) look in the same table, so they get these functions too.
    lua_getglobal(L, LUA_STRLIBNAME);
    for (const luaL_Reg& function : functions) {
        lua_pushcfunction(L, function.func);
        lua_setfield(L, -2, function.name);
    }
    lua_pop(L, 1);
}
