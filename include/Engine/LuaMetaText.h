// A meta text: an effect file's text cut into plain pieces and Lua blocks ("<lua>" ... "</lua>").
// Expanding it runs every block in a fresh restricted Lua state (Utils/LuaScriptState.h) and
// puts what each block printed in its place. Blocks read a material's static values through the
// global table Variable and load modules from the module storage with require.
// Does not: lock (main thread only; all meta texts share one environment), or own its Lua state.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class LuaScriptState;
namespace Storage {
class IStorage;
}

// Static variable values by name; a null pointer reads as 0.
using MetaVariableValues = std::map<std::string, const std::int32_t*>;

// What one block may print before it fails.
inline constexpr std::size_t kLuaPrintBufferLimit = 4u << 20;
// The plain text and what all blocks printed together, before line ends become CR LF: a larger
// expansion is refused.
inline constexpr std::size_t kLuaMetaTextSizeLimit = 4u << 20;

class CLuaMetaText {
public:
    // Keeps the text; the expansion is out of date. Parse cuts it.
    void SetText(const char* text, std::size_t length);
    void SetTags(const std::string& openTag, const std::string& closeTag);
    void Parse();
    bool HasBlocks() const { return !m_Blocks.empty(); }
    // Expands with the values; returns the variable names the blocks read but the map lacks.
    // All blocks share one budget of the Lua state (LuaScriptState::HostCall); an expansion that
    // spends it, or grows past kLuaMetaTextSizeLimit, is refused: its text is empty.
    std::set<std::string> Update(const MetaVariableValues& values);
    void ClearResult();

    bool IsUpdated() const { return m_Updated; }
    bool IsRefused() const { return m_Refused; }
    const std::string& GetText() const { return m_ResultText; }
    const std::string& GetSourceText() const { return m_SourceText; }
    void SetLuaState(LuaScriptState* state) { m_pLuaState = state; }
    LuaScriptState* GetLuaState() const { return m_pLuaState; }

private:
    bool m_Updated = false;
    bool m_Refused = false;
    LuaScriptState* m_pLuaState = nullptr;
    std::string m_OpenTag = "<lua>";
    std::string m_CloseTag = "</lua>";
    std::string m_SourceText;
    std::string m_ResultText;
    std::vector<std::string> m_Segments;
    std::vector<std::pair<std::string, std::string>> m_Blocks;  // code, output
    std::vector<std::pair<bool, std::int32_t>> m_Order;         // is block, index
};

// The environment all meta texts share.
void SetLuaModuleStorage(Storage::IStorage* storage);
// Candidate module names, "?" standing for the required name; a pattern already there is kept once.
void AddLuaModulePattern(const std::string& pattern);
void ClearLoadedLuaModules();
void SetCurrentMetaTextFileName(const std::string& fileName);
// Gives the state the meta text functions: PrintToLog, require, print and the Variable table.
void RegisterMetaTextFunctions(LuaScriptState* state);
