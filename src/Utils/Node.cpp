#include "Utils/Node.h"

#include "Platform/System/OutsideFile.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <string_view>
#include <vector>

using namespace Platform;

namespace {

constexpr DWORD kNameBufferSize = 2048;
constexpr DWORD kDataBufferSize = 2048;
// Far deeper than the programs' settings go (theirs are flat). Every walk of the tree recurses
// once per level, so keys below this depth are left out of it.
constexpr int kMaxBranchDepth = 32;

// The branch levels a key name makes: "a/b" is a branch "a" holding a branch "b".
int LevelsOf(const std::string& name)
{
    return 1 + static_cast<int>(std::count(name.begin(), name.end(), '/'));
}

// A name or path as a log line shows it: control bytes as '?', and no more than 200 bytes.
std::string ForLogLine(std::string_view text)
{
    constexpr size_t kMostShown = 200;
    std::string shown(text.substr(0, kMostShown));
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return text.size() > kMostShown ? shown + "..." : shown;
}

void SplitPath(const std::string& path, std::string* head, std::string* rest)
{
    const size_t slash = path.find('/');
    *head = path.substr(0, slash);
    *rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

// "%u: %f" in the C locale: fixed notation with six decimals.
std::string FormatFloat(float value)
{
    char text[400];
    const auto result = std::to_chars(text, text + sizeof(text), static_cast<double>(value),
                                      std::chars_format::fixed, 6);
    return "1: " + std::string(text, result.ptr);
}

// The registry form of a leaf, or "" for a leaf that writes nothing.
std::string FormatLeaf(const NodeValue& value)
{
    switch (value.GetType()) {
    case NodeValue::kFloat:
        return FormatFloat(value.GetFloat());
    case NodeValue::kInt:
        return "2: " + std::to_string(value.GetInt());
    case NodeValue::kString:
        return value.GetString().empty() ? std::string() : "3: " + value.GetString();
    default:
        return {};
    }
}

// The C locale for the store's numbers, whatever the user's locale.
locale_t CLocale()
{
    static const locale_t s_Locale = ::newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0));
    return s_Locale;
}

// The store's one rule for numbers, in the registry and in text files alike: read as "%f" and
// "%i" read them in the C locale (leading blanks, a sign, decimal or hexadecimal floats such as
// "0x1.8p1", "inf" and "nan"; integers with a leading 0x hexadecimal and a leading 0 octal),
// whatever follows the number ignored. False for text that is no number; a number beyond its
// type's range (a float past +-3.4e38, an integer past the int range) is false with a line
// naming the setting, never 0.
bool ReadStoreFloat(const char* name, const std::string& text, float* out)
{
    char* end = nullptr;
    errno = 0;
    const float value = ::strtof_l(text.c_str(), &end, CLocale());
    if (end == text.c_str())
        return false;
    // Underflow reads as the C library rounds it; only a value too large for a float fails.
    if (errno == ERANGE && std::isinf(value)) {
        LogPrint(&g_Log, "Settings: \"%s\" = \"%s\" refused: the number does not fit a float\n",
                 name, text.c_str());
        return false;
    }
    *out = value;
    return true;
}

bool ReadStoreInt(const char* name, const std::string& text, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str())
        return false;
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) {
        LogPrint(&g_Log, "Settings: \"%s\" = \"%s\" refused: the number does not fit an integer\n",
                 name, text.c_str());
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

// Parses registry data of the form "<type>: <text>", the text ending at the first tab (or NUL).
// False for data without one of the three prefixes, or a number the store's rule refuses.
bool ParseLeaf(const char* name, const char* data, size_t size, NodeValue* out)
{
    if (size < 3 || data[0] < '1' || data[0] > '3' || data[1] != ':' || data[2] != ' ')
        return false;
    std::string text(data + 3, size - 3);
    text = text.substr(0, text.find_first_of(std::string("\t\0", 2)));
    switch (data[0]) {
    case '1': {
        float value = 0.0f;
        if (!ReadStoreFloat(name, text, &value))
            return false;
        *out = NodeValue(value);
        return true;
    }
    case '2': {
        int value = 0;
        if (!ReadStoreInt(name, text, &value))
            return false;
        *out = NodeValue(value);
        return true;
    }
    default:
        *out = NodeValue(text);
        return true;
    }
}

// Closes a key on every way out of a function.
class CKeyCloser {
public:
    explicit CKeyCloser(HKEY key) : m_Key(key) {}
    ~CKeyCloser() { RegCloseKey(m_Key); }
    CKeyCloser(const CKeyCloser&) = delete;
    CKeyCloser& operator=(const CKeyCloser&) = delete;

private:
    HKEY m_Key;
};

}  // namespace

NodeValue::NodeValue(Node* child) : m_pChild(child), m_Type(kBranch) {}
NodeValue::NodeValue(NodeValue&& other) noexcept = default;
NodeValue& NodeValue::operator=(NodeValue&& other) noexcept = default;
NodeValue::~NodeValue() = default;

void NodeValue::InitEmptyString()
{
    m_String.clear();
    m_Type = kString;
}

Node::Node() : m_bUse64BitView(IsWow64()) {}

REGSAM Node::ViewFlag() const
{
    return m_bUse64BitView ? KEY_WOW64_64KEY : 0;
}

NodeValue* Node::GetNode(const std::string& path)
{
    std::string head;
    std::string rest;
    SplitPath(path, &head, &rest);
    auto found = m_Entries.find(head);
    if (found == m_Entries.end()) {
        if (rest.empty())
            return &m_Entries[head];
        found = m_Entries.emplace(head, NodeValue(new Node)).first;
    } else if (rest.empty()) {
        return &found->second;
    } else if (found->second.GetType() != NodeValue::kBranch) {
        throw KeyNotFound();
    }
    return found->second.GetChild()->GetNode(rest);
}

NodeValue* Node::GetNodeOr(const std::string& path, const std::string& fallback)
{
    NodeValue* value = GetNode(path);
    return value->GetType() == NodeValue::kEmpty ? GetNode(fallback) : value;
}

bool Node::HasNodeOfType(const std::string& path, int type) const
{
    std::string head;
    std::string rest;
    SplitPath(path, &head, &rest);
    const auto found = m_Entries.find(head);
    if (found == m_Entries.end())
        return false;
    if (rest.empty())
        return found->second.GetType() == type;
    const Node* child = found->second.GetChild();
    return child != nullptr && child->HasNodeOfType(rest, type);
}

bool Node::SaveToRegistry(HKEY parent, const std::string& subKey)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(parent, subKey.c_str(), 0, "", REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewFlag(), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    CKeyCloser closer(key);
    for (auto& [name, value] : m_Entries) {
        if (value.GetType() == NodeValue::kBranch) {
            if (!value.GetChild()->SaveToRegistry(key, name))
                return false;
            continue;
        }
        const std::string data = FormatLeaf(value);
        if (data.empty())
            continue;
        if (RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
            return false;
    }
    // The outermost key's flush is what writes the store: its failure is the save's failure.
    return RegFlushKey(key) == ERROR_SUCCESS;
}

// The sub keys a load leaves out: counted, and the first one told.
struct Node::SkippedKeys {
    unsigned count = 0;
    std::string first;

    void Add(const std::string& which, const std::string& why)
    {
        if (count++ == 0)
            first = ForLogLine(which) + " (" + why + ")";
    }
};

bool Node::LoadFromRegistry(HKEY parent, const std::string& subKey)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(parent, subKey.c_str(), 0, KEY_READ | ViewFlag(), &key) != ERROR_SUCCESS)
        return false;
    CKeyCloser closer(key);
    SkippedKeys skipped;
    if (!LoadKey(key, "", 0, &skipped))
        return false;
    if (skipped.count > 0)
        LogPrint(&g_Log, "Settings: %u of the keys under \"%s\" skipped, the first %s\n",
                 skipped.count, ForLogLine(subKey).c_str(), skipped.first.c_str());
    return true;
}

// One key, open, whose branch is at path, depth levels below the loaded key. A sub key that
// cannot be read is left out; its siblings and the key's values are read all the same.
bool Node::LoadKey(HKEY key, const std::string& path, int depth, SkippedKeys* skipped)
{
    DWORD subKeyCount = 0;
    DWORD valueCount = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeyCount, nullptr, nullptr,
                         &valueCount, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return false;

    char name[kNameBufferSize];
    for (DWORD index = 0; index < subKeyCount; ++index) {
        const LSTATUS status = RegEnumKeyA(key, index, name, sizeof(name));
        if (status == ERROR_SUCCESS) {
            LoadSubKey(key, name, path, depth, skipped);
            continue;
        }
        const std::string which = "sub key " + std::to_string(index) +
                                  (path.empty() ? std::string() : " of \"" + path + "\"");
        skipped->Add(which, status == ERROR_MORE_DATA      ? "its name is over 2047 bytes"
                            : status == ERROR_INVALID_DATA ? "its name holds a '\\' or a NUL"
                                                           : "it cannot be listed");
    }

    std::vector<char> data(kDataBufferSize);
    for (DWORD index = 0; index < valueCount; ++index) {
        DWORD nameSize = sizeof(name);
        DWORD dataSize = kDataBufferSize;
        DWORD type = 0;
        if (RegEnumValueA(key, index, name, &nameSize, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &dataSize) != ERROR_SUCCESS)
            continue;
        NodeValue value;
        if (!ParseLeaf(name, data.data(), dataSize, &value))
            continue;
        try {
            *GetNode(name) = std::move(value);
        } catch (const KeyNotFound&) {
        }
    }
    return true;
}

void Node::LoadSubKey(HKEY key, const std::string& name, const std::string& path, int depth,
                      SkippedKeys* skipped)
{
    const std::string subPath = path.empty() ? name : path + "/" + name;
    const auto skip = [&](const std::string& why) { skipped->Add("\"" + subPath + "\"", why); };
    const int subDepth = depth + LevelsOf(name);
    if (subDepth > kMaxBranchDepth) {
        skip("it lies more than " + std::to_string(kMaxBranchDepth) + " levels deep");
        return;
    }
    HKEY subKey = nullptr;
    if (RegOpenKeyExA(key, name.c_str(), 0, KEY_READ | ViewFlag(), &subKey) != ERROR_SUCCESS) {
        skip("it cannot be opened");
        return;
    }
    CKeyCloser closer(subKey);
    Node* child = nullptr;
    try {
        if (!HasNodeOfType(name, NodeValue::kBranch))
            *GetNode(name) = NodeValue(new Node);
        child = GetNode(name)->GetChild();
    } catch (const KeyNotFound&) {
        skip("its name runs below a value");
        return;
    }
    if (!child->LoadKey(subKey, subPath, subDepth, skipped))
        skip("it cannot be read");
}

void Node::WriteText(std::ostream& stream, const std::string& prefix)
{
    const std::string base = prefix.empty() ? std::string() : prefix + "/";
    for (auto& [name, value] : m_Entries) {
        if (value.GetType() == NodeValue::kBranch) {
            value.GetChild()->WriteText(stream, base + name);
            continue;
        }
        stream << base << name << '\n' << value.GetType() << '\n';
        switch (value.GetType()) {
        case NodeValue::kFloat:
            stream << value.GetFloat();
            break;
        case NodeValue::kInt:
            stream << value.GetInt();
            break;
        case NodeValue::kString:
            stream << value.GetString();
            break;
        default:
            break;
        }
        stream << '\n';
    }
}

bool Node::SaveToTextFile(const std::string& fileName)
{
    std::ofstream stream(fileName, std::ios::out | std::ios::trunc);
    stream.imbue(std::locale::classic());
    if (stream)
        WriteText(stream, "");
    return static_cast<bool>(stream);
}

bool Node::LoadFromTextFile(const std::string& fileName)
{
    std::string bytes;
    if (Platform::ReadOutsideFile("Node::LoadFromTextFile", fileName, kMaxTextFileBytes, &bytes) !=
        Platform::OutsideFileStatus::kOpened)
        return false;
    std::istringstream stream(bytes);
    stream.imbue(std::locale::classic());
    // Lines are read into 200-character buffers: one of 199 characters or more ends the read.
    constexpr size_t kLongestLine = 198;
    const auto skipLine = [&] { stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); };
    std::string path;
    while (std::getline(stream, path) && path.size() <= kLongestLine) {
        int type = 0;
        stream >> type;
        skipLine();
        NodeValue value;
        bool last = false;
        std::string text;
        std::getline(stream, text);
        if (type == NodeValue::kFloat) {
            float number = 0.0f;
            if (!ReadStoreFloat(path.c_str(), text, &number))
                continue;
            value = NodeValue(number);
        } else if (type == NodeValue::kInt) {
            int number = 0;
            if (!ReadStoreInt(path.c_str(), text, &number))
                continue;
            value = NodeValue(number);
        } else if (type == NodeValue::kString) {
            last = text.size() > kLongestLine;
            value = NodeValue(text.substr(0, kLongestLine + 1));
        } else {
            continue;
        }
        try {
            *GetNode(path) = std::move(value);
        } catch (const KeyNotFound&) {
            // A path that runs below a leaf read earlier: it has no place in the tree.
        }
        if (last)
            break;
    }
    return true;
}
