#include "Platform/System/CodePage.h"

#include "Platform/System/LogSink.h"

#include <array>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace Platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One single-byte code page: the character of each byte, and the byte of each character.
struct CodePageTable {
    std::array<char32_t, 256> characters{};
    std::unordered_map<char32_t, char> bytes;
};

// Built once per code page from the system's converter; null for a code page it does not know.
const CodePageTable* FindTable(UINT codePage)
{
    static std::mutex s_Mutex;
    static std::map<UINT, std::unique_ptr<CodePageTable>> s_Tables;
    std::lock_guard lock(s_Mutex);
    if (codePage == CP_ACP)
        codePage = GetACP();
    const auto found = s_Tables.find(codePage);
    if (found != s_Tables.end())
        return found->second.get();
    std::unique_ptr<CodePageTable>& table = s_Tables[codePage];
    const std::string name = "CP" + std::to_string(codePage);
    const iconv_t converter = ::iconv_open("UTF-32LE", name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        // Logged once: the empty entry stays and answers every later call.
        Platform::LogLine("Code page %u is unknown: only its ASCII characters are converted\n",
                          codePage);
        return nullptr;
    }
    table = std::make_unique<CodePageTable>();
    for (unsigned byte = 0; byte < 256; ++byte) {
        char in = static_cast<char>(byte);
        unsigned char out[4] = {};
        char* inPointer = &in;
        char* outPointer = reinterpret_cast<char*>(out);
        size_t inLeft = 1;
        size_t outLeft = sizeof(out);
        ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
        char32_t character = kReplacement;
        if (::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) !=
                static_cast<size_t>(-1) &&
            outLeft == 0)
            character = out[0] | out[1] << 8 | out[2] << 16 | static_cast<char32_t>(out[3]) << 24;
        table->characters[byte] = character;
        if (character != kReplacement)
            table->bytes.emplace(character, static_cast<char>(byte));
    }
    ::iconv_close(converter);
    return table.get();
}

void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// One UTF-8 sequence at `at`: its code point and length, or nothing when it is malformed
// (overlong, a surrogate, past U+10FFFF, cut short).
struct Utf8Sequence {
    char32_t code;
    size_t length;
};

std::optional<Utf8Sequence> DecodeUtf8Sequence(std::string_view text, size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const int length = lead < 0x80         ? 1
                       : (lead >> 5) == 6  ? 2
                       : (lead >> 4) == 14 ? 3
                       : (lead >> 3) == 30 ? 4
                                           : 0;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    bool valid = length > 0 && at + static_cast<size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<size_t>(k)]);
        valid = (next & 0xC0) == 0x80;
        c = c << 6 | (next & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    valid = valid && c >= kSmallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!valid)
        return std::nullopt;
    return Utf8Sequence{c, static_cast<size_t>(length)};
}

// Decodes UTF-8; each byte of a malformed sequence is U+FFFD.
std::u32string DecodeUtf8(std::string_view text)
{
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const std::optional<Utf8Sequence> sequence = DecodeUtf8Sequence(text, i);
        out += sequence ? sequence->code : kReplacement;
        i += sequence ? sequence->length : 1;
    }
    return out;
}

std::string Encode(std::u32string_view text, UINT codePage)
{
    std::string out;
    if (codePage == CP_UTF8) {
        for (const char32_t c : text)
            AppendUtf8(out, c);
        return out;
    }
    const CodePageTable* table = FindTable(codePage);
    for (const char32_t c : text) {
        if (table == nullptr) {
            out += c < 0x80 ? static_cast<char>(c) : '?';
            continue;
        }
        const auto found = table->bytes.find(c);
        out += found != table->bytes.end() ? found->second : '?';
    }
    return out;
}

}  // namespace

UINT GetACP()
{
    return 1252;
}

bool IsUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();) {
        const std::optional<Utf8Sequence> sequence = DecodeUtf8Sequence(text, i);
        if (!sequence)
            return false;
        i += sequence->length;
    }
    return true;
}

std::string CodePageToUtf8(std::string_view text, UINT codePage)
{
    if (codePage == CP_UTF8)
        return Encode(DecodeUtf8(text), CP_UTF8);
    const CodePageTable* table = FindTable(codePage);
    std::string out;
    for (const char byte : text) {
        const auto index = static_cast<unsigned char>(byte);
        AppendUtf8(out, table != nullptr ? table->characters[index]
                        : index < 0x80   ? char32_t{index}
                                         : kReplacement);
    }
    return out;
}

std::string Utf8ToCodePage(std::string_view text, UINT codePage)
{
    return Encode(DecodeUtf8(text), codePage);
}

std::wstring Utf8ToWide(std::string_view text)
{
    const std::u32string decoded = DecodeUtf8(text);
    return std::wstring(decoded.begin(), decoded.end());
}

std::string WideToCodePage(std::wstring_view text, UINT codePage)
{
    const std::u32string characters(text.begin(), text.end());
    return Encode(characters, codePage);
}

}  // namespace Platform
