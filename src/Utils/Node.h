// The settings tree: typed values (float, int, string) under "/"-separated paths, saved to and
// loaded from a registry key. Each branch is a sub key; each leaf one REG_SZ value holding its
// type tag, a colon, a blank and its value ("1: 1.500000", "2: 42", "3: text"), the form both
// programs read and write. Numbers are written and read in the C locale, whatever the user's.
// Does not: take locks (one thread at a time), validate setting names, or keep defaults (callers
// register them by filling missing values).
#pragma once

#include "Platform/System/Registry.h"

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

class Node;

class NodeValue {
public:
    enum Type { kBranch = 0, kFloat = 1, kInt = 2, kString = 3, kEmpty = 4 };

    NodeValue() = default;
    explicit NodeValue(int value) : m_Int(value), m_Type(kInt) {}
    explicit NodeValue(float value) : m_Float(value), m_Type(kFloat) {}
    explicit NodeValue(std::string value) : m_String(std::move(value)), m_Type(kString) {}
    // A branch; the value owns the child.
    explicit NodeValue(Node* child);
    NodeValue(NodeValue&& other) noexcept;
    // Replaces everything; a branch's previous child is deleted with it.
    NodeValue& operator=(NodeValue&& other) noexcept;
    ~NodeValue();

    void InitEmptyString();

    int GetType() const { return m_Type; }
    int GetInt() const { return m_Type == kInt ? m_Int : 0; }
    bool GetBool() const { return m_Type == kInt && m_Int != 0; }
    float GetFloat() const { return m_Type == kFloat ? m_Float : 0.0f; }
    std::string GetString() const { return m_Type == kString ? m_String : std::string(); }
    Node* GetChild() const { return m_Type == kBranch ? m_pChild.get() : nullptr; }

private:
    std::unique_ptr<Node> m_pChild;
    float m_Float = 0.0f;
    int m_Int = 0;
    std::string m_String;
    int m_Type = kEmpty;
};

class Node {
public:
    // Thrown by GetNode when a path continues below a leaf.
    struct KeyNotFound {};

    Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The value at path, creating what is missing: inner keys as branches, the last one empty.
    // An existing leaf is never replaced by a branch: a path below it throws KeyNotFound.
    NodeValue* GetNode(const std::string& path);
    // GetNode(path), or GetNode(fallback) when the value at path is empty (path stays created).
    NodeValue* GetNodeOr(const std::string& path, const std::string& fallback);
    // Whether path exists with that type; creates nothing.
    bool HasNodeOfType(const std::string& path, int type) const;

    // Writes every non-empty leaf below parent\subKey; false when a key or value cannot be
    // written or the store cannot be saved.
    bool SaveToRegistry(HKEY parent, const std::string& subKey);
    // Adds what parent\subKey holds; false only when that key cannot be opened or read. Values
    // without a type prefix are skipped, as are those that do not fit 2048 bytes. A sub key that
    // cannot be read (its name too long, holding a '\' or a NUL, or more than 32 levels down) is
    // left out, with one log line for all of them; every other key and value is read.
    bool LoadFromRegistry(HKEY parent, const std::string& subKey);

    // The text form: for each leaf, depth first in key order, its path, type tag and value on
    // three lines. Nothing in the programs uses it; it serves inspection. Numbers are read by the
    // store's one rule (as from the registry); the file must be a regular file of at most
    // kMaxTextFileBytes, anything else is refused with a line.
    static constexpr size_t kMaxTextFileBytes = 16 << 20;
    bool SaveToTextFile(const std::string& fileName);
    bool LoadFromTextFile(const std::string& fileName);
    void WriteText(std::ostream& stream, const std::string& prefix);

    const std::map<std::string, NodeValue>& GetEntries() const { return m_Entries; }

private:
    struct SkippedKeys;

    REGSAM ViewFlag() const;
    bool LoadKey(HKEY key, const std::string& path, int depth, SkippedKeys* skipped);
    void LoadSubKey(HKEY key, const std::string& name, const std::string& path, int depth,
                    SkippedKeys* skipped);

    std::map<std::string, NodeValue> m_Entries;
    bool m_bUse64BitView;
};
