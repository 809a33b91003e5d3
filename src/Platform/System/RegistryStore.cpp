#include "Platform/System/RegistryStore.h"

#include <cstdio>
#include <iterator>

namespace Platform {
namespace {

constexpr std::string_view kHeader = "; Nivor Dorvin registry store 1";
constexpr std::string_view kTrailer = "; end";
constexpr const char* kHiveNames[kHiveCount] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"};
constexpr DWORD kRegSz = 1;
constexpr DWORD kRegDword = 4;

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

void AppendHex(std::string& out, unsigned char c)
{
    static const char s_Digits[] = "0123456789abcdef";
    out += s_Digits[c >> 4];
    out += s_Digits[c & 15];
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ReadHexByte(std::string_view text, size_t at, unsigned char* value)
{
    if (at + 2 > text.size())
        return false;
    const int high = HexDigit(text[at]);
    const int low = HexDigit(text[at + 1]);
    if (high < 0 || low < 0)
        return false;
    *value = static_cast<unsigned char>(high << 4 | low);
    return true;
}

// A key name is written with '%' escapes for what would end or split the path: a backslash in a
// name must not read back as a separator.
void AppendKeyName(std::string& out, std::string_view name)
{
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsControl(byte) || c == '%' || c == '[' || c == ']' || c == '\\') {
            out += '%';
            AppendHex(out, byte);
        } else {
            out += c;
        }
    }
}

void AppendQuoted(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (IsControl(byte)) {
            out += "\\x";
            AppendHex(out, byte);
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendValue(std::string& out, const RegistryValue& value)
{
    AppendQuoted(out, value.name);
    out += '=';
    if (value.type == kRegSz) {
        out += "sz:";
        AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()),
                                           value.data.size()));
    } else if (value.type == kRegDword && value.data.size() == 4) {
        char text[16];
        const DWORD number = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                             static_cast<DWORD>(value.data[3]) << 24;
        std::snprintf(text, sizeof(text), "dword:%08x", number);
        out += text;
    } else {
        out += "hex(" + std::to_string(value.type) + "):";
        for (size_t i = 0; i < value.data.size(); ++i) {
            if (i > 0)
                out += ',';
            AppendHex(out, value.data[i]);
        }
    }
    out += '\n';
}

// The key's line and its values; its sub keys follow from FormatRegistryStore's walk. A key
// with sub keys and no values needs no line: theirs make it. So each path written ends a path of
// the text read, and a deep tree takes no more text than it was read from.
void AppendKey(std::string& out, const RegistryKey& key, const std::string& path)
{
    if (key.Values().empty() && !key.SubKeys().empty())
        return;
    out += '[';
    out += path;
    out += "]\n";
    for (const RegistryValue& value : key.Values())
        AppendValue(out, value);
}

// Reads a quoted string starting at text[*at]; *at ends after the closing quote.
bool ParseQuoted(std::string_view text, size_t* at, std::string* out)
{
    if (*at >= text.size() || text[*at] != '"')
        return false;
    out->clear();
    for (size_t i = *at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            *at = i + 1;
            return true;
        }
        if (IsControl(static_cast<unsigned char>(c)))
            return false;
        if (c != '\\') {
            *out += c;
            continue;
        }
        if (i + 1 >= text.size())
            return false;
        const char escaped = text[++i];
        if (escaped == '"' || escaped == '\\') {
            *out += escaped;
        } else if (escaped == 'x') {
            unsigned char byte = 0;
            if (!ReadHexByte(text, i + 1, &byte))
                return false;
            *out += static_cast<char>(byte);
            i += 2;
        } else {
            return false;
        }
    }
    return false;
}

RegistryKey* FindHive(RegistryTree* tree, std::string_view name)
{
    for (int hive = 0; hive < kHiveCount; ++hive)
        if (name == kHiveNames[hive])
            return &tree->hives[hive];
    return nullptr;
}

// Each name is taken into the tree as soon as it ends: a path a million keys deep is never held
// as a list of names.
bool ParseKeyLine(std::string_view line, RegistryTree* tree, RegistryKey** current)
{
    if (line.size() < 2 || line.back() != ']')
        return false;
    const std::string_view path = line.substr(1, line.size() - 2);
    RegistryKey* key = nullptr;
    std::string name;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '\\') {
            if (key == nullptr)
                key = FindHive(tree, name);
            else
                key = name.empty() ? nullptr : &key->AddSubKey(name);
            if (key == nullptr)
                return false;
            name.clear();
            continue;
        }
        const char c = path[i];
        if (c == '%') {
            unsigned char byte = 0;
            if (!ReadHexByte(path, i + 1, &byte))
                return false;
            name += static_cast<char>(byte);
            i += 2;
        } else if (c == '[' || c == ']' || IsControl(static_cast<unsigned char>(c))) {
            return false;
        } else {
            name += c;
        }
    }
    *current = key;
    return true;
}

bool ParseValueData(std::string_view text, RegistryValue* value)
{
    std::string quoted;
    size_t at = 3;
    if (text.starts_with("sz:")) {
        if (!ParseQuoted(text, &at, &quoted) || at != text.size())
            return false;
        value->type = kRegSz;
        value->data.assign(quoted.begin(), quoted.end());
        return true;
    }
    if (text.starts_with("dword:")) {
        if (text.size() != 14)
            return false;
        value->type = kRegDword;
        value->data.resize(4);
        for (size_t i = 0; i < 4; ++i)
            if (!ReadHexByte(text, 6 + (3 - i) * 2, &value->data[i]))
                return false;
        return true;
    }
    if (!text.starts_with("hex("))
        return false;
    const size_t close = text.find("):");
    if (close == std::string_view::npos || close == 4 || close > 14)
        return false;
    unsigned long long type = 0;
    for (size_t i = 4; i < close; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        type = type * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (type > 0xFFFFFFFFull)
        return false;
    value->type = static_cast<DWORD>(type);
    value->data.clear();
    for (size_t i = close + 2; i < text.size(); i += 3) {
        unsigned char byte = 0;
        if (!ReadHexByte(text, i, &byte))
            return false;
        value->data.push_back(byte);
        if (i + 2 < text.size() && text[i + 2] != ',')
            return false;
        if (i + 2 == text.size() - 1)
            return false;  // a trailing comma
    }
    return true;
}

bool ParseValueLine(std::string_view line, RegistryKey* key)
{
    RegistryValue value;
    size_t at = 0;
    if (key == nullptr || !ParseQuoted(line, &at, &value.name) || at >= line.size() ||
        line[at] != '=')
        return false;
    if (!ParseValueData(line.substr(at + 1), &value))
        return false;
    key->SetValue(std::move(value));
    return true;
}

}  // namespace

std::string ToLowerAscii(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

RegistryKey::~RegistryKey()
{
    std::vector<std::unique_ptr<RegistryKey>> doomed;
    const auto takeSubKeys = [&doomed](RegistryKey& key) {
        for (auto& [lowerName, subKey] : key.m_SubKeys)
            if (subKey)
                doomed.push_back(std::move(subKey));
    };
    takeSubKeys(*this);
    while (!doomed.empty()) {
        std::unique_ptr<RegistryKey> key = std::move(doomed.back());
        doomed.pop_back();
        takeSubKeys(*key);
    }  // each key is freed here with its sub keys already taken
}

const RegistryValue* RegistryKey::FindValue(std::string_view valueName) const
{
    const auto found = m_ValueIndex.find(ToLowerAscii(valueName));
    return found != m_ValueIndex.end() ? &m_Values[found->second] : nullptr;
}

void RegistryKey::SetValue(RegistryValue value)
{
    const auto [slot, added] = m_ValueIndex.try_emplace(ToLowerAscii(value.name), m_Values.size());
    if (added) {
        m_Values.push_back(std::move(value));
        return;
    }
    RegistryValue& existing = m_Values[slot->second];
    existing.type = value.type;
    existing.data = std::move(value.data);
}

bool RegistryKey::DeleteValue(std::string_view valueName)
{
    const auto found = m_ValueIndex.find(ToLowerAscii(valueName));
    if (found == m_ValueIndex.end())
        return false;
    const size_t place = found->second;
    m_Values.erase(m_Values.begin() + static_cast<std::ptrdiff_t>(place));
    m_ValueIndex.erase(found);
    for (auto& [lowerName, at] : m_ValueIndex)
        if (at > place)
            --at;
    return true;
}

RegistryKey* RegistryKey::FindSubKey(std::string_view keyName) const
{
    const auto found = m_SubKeys.find(ToLowerAscii(keyName));
    return found != m_SubKeys.end() ? found->second.get() : nullptr;
}

const RegistryKey* RegistryKey::SubKeyAt(size_t index) const
{
    if (index >= m_SubKeys.size())
        return nullptr;
    if (m_Cursor.index == Cursor::kNone || m_Cursor.index > index) {
        m_Cursor.index = 0;
        m_Cursor.at = m_SubKeys.begin();
    }
    std::advance(m_Cursor.at, index - m_Cursor.index);
    m_Cursor.index = index;
    return m_Cursor.at->second.get();
}

RegistryKey& RegistryKey::AddSubKey(std::string_view keyName)
{
    std::unique_ptr<RegistryKey>& slot = m_SubKeys[ToLowerAscii(keyName)];
    if (!slot) {
        slot = std::make_unique<RegistryKey>(keyName);
        m_Cursor = Cursor();
    }
    return *slot;
}

void RegistryKey::RemoveSubKey(std::string_view keyName)
{
    if (m_SubKeys.erase(ToLowerAscii(keyName)) > 0)
        m_Cursor = Cursor();
}

bool RegistryKey::operator==(const RegistryKey& other) const
{
    std::vector<std::pair<const RegistryKey*, const RegistryKey*>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->m_Name != b->m_Name || a->m_Values != b->m_Values ||
            a->m_SubKeys.size() != b->m_SubKeys.size())
            return false;
        for (auto i = a->m_SubKeys.begin(), j = b->m_SubKeys.begin(); i != a->m_SubKeys.end();
             ++i, ++j) {
            if (i->first != j->first)
                return false;
            pending.emplace_back(i->second.get(), j->second.get());
        }
    }
    return true;
}

RegistryTree::RegistryTree()
{
    for (int hive = 0; hive < kHiveCount; ++hive)
        hives[hive] = RegistryKey(kHiveNames[hive]);
}

RegistryKey* RegistryTree::Find(RegistryHive hive, const std::vector<std::string>& path)
{
    RegistryKey* key = &hives[hive];
    for (const std::string& part : path)
        if ((key = key->FindSubKey(part)) == nullptr)
            return nullptr;
    return key;
}

RegistryKey& RegistryTree::Create(RegistryHive hive, const std::vector<std::string>& path)
{
    RegistryKey* key = &hives[hive];
    for (const std::string& part : path)
        key = &key->AddSubKey(part);
    return *key;
}

bool RegistryTree::operator==(const RegistryTree& other) const
{
    for (int hive = 0; hive < kHiveCount; ++hive)
        if (!(hives[hive] == other.hives[hive]))
            return false;
    return true;
}

bool FormatRegistryStore(const RegistryTree& tree, std::string* text)
{
    // The keys whose sub keys are being written, the deepest last; each one's path is `path` cut
    // to its pathLength.
    struct Pending {
        const RegistryKey* key;
        RegistryKey::SubKeyMap::const_iterator next;
        size_t pathLength;
    };
    std::string& out = *text;
    out = kHeader;
    out += '\n';
    std::vector<Pending> pending;
    std::string path;
    for (int hive = 0; hive < kHiveCount; ++hive) {
        const RegistryKey& hiveKey = tree.hives[hive];
        path = kHiveNames[hive];
        AppendKey(out, hiveKey, path);
        pending.push_back({&hiveKey, hiveKey.SubKeys().begin(), path.size()});
        while (!pending.empty()) {
            if (out.size() > kMaxRegistryStoreBytes)
                return false;
            Pending& parent = pending.back();
            if (parent.next == parent.key->SubKeys().end()) {
                pending.pop_back();
                continue;
            }
            const RegistryKey& key = *(parent.next++)->second;
            path.resize(parent.pathLength);
            path += '\\';
            AppendKeyName(path, key.Name());
            AppendKey(out, key, path);
            pending.push_back({&key, key.SubKeys().begin(), path.size()});
        }
    }
    out += kTrailer;
    out += '\n';
    return out.size() <= kMaxRegistryStoreBytes;
}

bool ParseRegistryStore(std::string_view text, RegistryTree* tree, std::string* error)
{
    *tree = RegistryTree();
    RegistryKey* current = nullptr;
    unsigned lineNumber = 0;
    bool ended = false;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        if (newline == std::string_view::npos) {
            *error = "line " + std::to_string(lineNumber + 1) + " has no end";
            return false;
        }
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        ++lineNumber;
        bool good = false;
        if (ended)
            good = false;  // nothing may follow the last line
        else if (lineNumber == 1)
            good = line == kHeader;
        else if (line == kTrailer)
            good = ended = true;
        else if (line.starts_with("["))
            good = ParseKeyLine(line, tree, &current);
        else if (line.starts_with("\""))
            good = ParseValueLine(line, current);
        if (!good) {
            *error = "line " + std::to_string(lineNumber) + " is not understood";
            return false;
        }
    }
    if (!ended) {
        *error = "the store ends before its last line";
        return false;
    }
    return true;
}

}  // namespace Platform
