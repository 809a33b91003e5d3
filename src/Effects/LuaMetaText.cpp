#include "Engine/LuaMetaText.h"

#include "Platform/System/Regex.h"
#include "Utils/Log.h"
#include "Utils/LuaScriptState.h"
#include "Utils/Storage.h"

#include <lua.hpp>

#include <algorithm>
#include <string_view>

namespace {

struct MetaTextEnvironment {
    Storage::IStorage* moduleStorage = nullptr;
    std::vector<std::string> modulePatterns;
    std::set<std::string> loadedModules;
    const MetaVariableValues* values = nullptr;
    std::set<std::string> newAccessedVariables;
    std::string printBuffer;
    std::string fileName;
    std::int32_t blockIndex = -1;
};

MetaTextEnvironment& Environment()
{
    static MetaTextEnvironment environment;
    return environment;
}

// Each argument must be a string or a number; its text goes to the sink.
template <typename Sink>
int ForEachTextArgument(lua_State* L, Sink sink)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        if (!lua_isstring(L, i))
            return luaL_error(L, "incorrect argument");
        std::size_t length = 0;
        const char* text = lua_tolstring(L, i, &length);
        sink(L, std::string_view(text, length));
    }
    return 0;
}

int LuaPrint(lua_State* L)
{
    return ForEachTextArgument(L, [](lua_State* state, std::string_view text) {
        std::string& buffer = Environment().printBuffer;
        if (buffer.size() + text.size() > kLuaPrintBufferLimit)
            luaL_error(state, "printed more than %d bytes", static_cast<int>(kLuaPrintBufferLimit));
        LuaScriptState::ChargeBytes(state, text.size());
        buffer += text;
    });
}

// A log line's time and block prefix, as counted against a chunk's log allowance.
constexpr std::size_t kLogLineHeadSize = 48;

int LuaPrintToLog(lua_State* L)
{
    return ForEachTextArgument(L, [](lua_State* state, std::string_view text) {
        // The log keeps what it is given: a chunk may only write so much, line heads included.
        const MetaTextEnvironment& environment = Environment();
        const std::size_t lineSize = text.size() + environment.fileName.size() + kLogLineHeadSize;
        LuaScriptState::ChargeLogOutput(state, lineSize);
        LuaScriptState::ChargeBytes(state, lineSize);
        LogPrint(&g_Log, "%s(%i) ", environment.fileName.c_str(),
                 static_cast<int>(environment.blockIndex));
        LogPrint(&g_Log, "- %s \n", std::string(text).c_str());
    });
}

void RunModule(lua_State* L, Storage::IStorage* storage, const std::string& name)
{
    const LuaModuleFile module = ReadLuaModule(*storage, name);
    if (!module.bFound)
        return;
    LuaScriptState::ChargeCompile(L, module.text.size());
    const std::string chunkName = "=" + name;
    const int base = lua_gettop(L);
    // The module runs nested in this call.
    const LuaScriptState::NestedCall nested(L);
    // A module too large to be one fails to load like a broken one.
    if (module.bTooLarge ||
        luaL_loadbufferx(L, module.text.data(), module.text.size(), chunkName.c_str(), "t") != 0 ||
        lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
        LogPrint(&g_Log, "Error LoadLuaLibraries in file '%s' = %i \n", name.c_str(), 1);
        lua_settop(L, base);
    }
}

// require: each candidate once per expansion, looked up as a literal name.
int LoadLuaLibraries(lua_State* L)
{
    const int top = lua_gettop(L);
    return ForEachTextArgument(L, [top](lua_State* state, std::string_view module) {
        CheckLuaModuleName(state, module.size());
        MetaTextEnvironment& environment = Environment();
        for (const std::string& pattern : environment.modulePatterns) {
            std::string candidate;
            for (char c : pattern) {
                if (c == '?')
                    candidate += module;
                else
                    candidate += c;
            }
            if (!environment.loadedModules.insert(candidate).second || !environment.moduleStorage)
                continue;
            LuaScriptState::ChargeInstructions(state, kLuaModuleLookupCost);
            std::vector<std::string> names;
            if (!environment.moduleStorage->FindFiles(Platform::QuoteRegex(candidate).c_str(),
                                                      &names))
                continue;
            for (const std::string& name : names)
                RunModule(state, environment.moduleStorage, name);
            lua_settop(state, top);
        }
    });
}

// Per name the host records: a tree node with a copy of it in the set of new names, in the set
// returned, and in the material's bindings and overrides, which it keeps.
constexpr std::size_t kRecordedNameCopies = 4;
constexpr std::size_t kRecordedNameOverhead = 1024;

int VariableIndex(lua_State* L)
{
    if (lua_gettop(L) == 0)
        lua_pushnil(L);
    if (!lua_isstring(L, -1))
        return 1;
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // The name is copied and compared, every read of it.
    LuaScriptState::ChargeBytes(L, length);
    const std::string name(text, length);
    MetaTextEnvironment& environment = Environment();
    const auto found =
        environment.values ? environment.values->find(name) : MetaVariableValues::const_iterator();
    if (environment.values && found != environment.values->end()) {
        lua_pushnumber(L, found->second ? *found->second : 0);
        return 1;
    }
    if (!environment.newAccessedVariables.contains(name)) {
        LuaScriptState::ChargeMemory(L, kRecordedNameCopies * name.size() + kRecordedNameOverhead);
        environment.newAccessedVariables.insert(name);
    }
    lua_pushnumber(L, 0);
    return 1;
}

bool IsBareLineFeed(const std::string& text, std::size_t i)
{
    return text[i] == '\n' && (i == 0 || text[i - 1] != '\r');
}

// Line feeds not preceded by a carriage return get one. Written into a buffer of the final size:
// a block may print millions of line feeds.
std::string ConvertLineEndsToCrLf(const std::string& text)
{
    std::size_t bareLineFeeds = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        bareLineFeeds += IsBareLineFeed(text, i) ? 1 : 0;
    std::string converted(text.size() + bareLineFeeds, '\0');
    char* out = converted.data();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsBareLineFeed(text, i))
            *out++ = '\r';
        *out++ = text[i];
    }
    return converted;
}

}  // namespace

void SetLuaModuleStorage(Storage::IStorage* storage)
{
    Environment().moduleStorage = storage;
}

void AddLuaModulePattern(const std::string& pattern)
{
    std::vector<std::string>& patterns = Environment().modulePatterns;
    if (std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
        patterns.push_back(pattern);
}

void ClearLoadedLuaModules()
{
    Environment().loadedModules.clear();
}

void SetCurrentMetaTextFileName(const std::string& fileName)
{
    Environment().fileName = fileName;
}

void RegisterMetaTextFunctions(LuaScriptState* state)
{
    state->SetVariableTable("Variable", VariableIndex);
    state->RegisterFunction(LuaPrintToLog, "PrintToLog");
    state->RegisterFunction(LoadLuaLibraries, "require");
    state->RegisterFunction(LuaPrint, "print");
}

void CLuaMetaText::SetText(const char* text, std::size_t length)
{
    m_SourceText.assign(length ? text : "", length);
    m_Refused = false;
    m_Updated = false;
}

void CLuaMetaText::SetTags(const std::string& openTag, const std::string& closeTag)
{
    m_OpenTag = openTag;
    m_CloseTag = closeTag;
    m_Refused = false;
    m_Updated = false;
}

void CLuaMetaText::Parse()
{
    m_Segments.clear();
    m_Blocks.clear();
    m_Order.clear();
    auto addSegment = [this](std::string text) {
        if (text.empty())
            return;
        m_Order.emplace_back(false, static_cast<std::int32_t>(m_Segments.size()));
        m_Segments.push_back(std::move(text));
    };
    // Plain searches for the tags: the first closing tag after an opening tag ends the block.
    std::size_t position = 0;
    while (true) {
        const std::size_t open = m_SourceText.find(m_OpenTag, position);
        if (open == std::string::npos)
            break;
        const std::size_t codeStart = open + m_OpenTag.size();
        const std::size_t close = m_SourceText.find(m_CloseTag, codeStart);
        if (close == std::string::npos)
            break;
        addSegment(m_SourceText.substr(position, open - position));
        m_Order.emplace_back(true, static_cast<std::int32_t>(m_Blocks.size()));
        m_Blocks.emplace_back(m_SourceText.substr(codeStart, close - codeStart), std::string());
        position = close + m_CloseTag.size();
    }
    addSegment(m_SourceText.substr(position));
}

std::set<std::string> CLuaMetaText::Update(const MetaVariableValues& values)
{
    MetaTextEnvironment& environment = Environment();
    // All blocks share one budget; a caller that expands in rounds may hold one over all of them.
    const LuaScriptState::HostCall expansion(m_pLuaState);
    if (!m_Blocks.empty() && m_pLuaState)
        m_pLuaState->Reset();
    environment.loadedModules.clear();
    environment.values = &values;
    environment.newAccessedVariables.clear();
    m_Refused = false;
    std::size_t expandedSize = 0;
    for (const std::string& segment : m_Segments)
        expandedSize += segment.size();
    for (std::size_t i = 0; i < m_Blocks.size() && !m_Refused; ++i) {
        auto& [code, output] = m_Blocks[i];
        // A budget spent before this expansion began has been reported where it was spent.
        if (m_pLuaState && m_pLuaState->IsBudgetSpent()) {
            m_Refused = true;
            break;
        }
        environment.printBuffer.clear();
        environment.blockIndex = static_cast<std::int32_t>(i);
        std::string error = "no Lua state";
        if (!m_pLuaState || !m_pLuaState->Run(code, "=" + environment.fileName, &error)) {
            LogPrint(&g_Log, "Error CLuaMetaText::Update in block:\n");
            g_Log.Write(code.c_str());
            g_Log.Write("\n");
            LogPrint(&g_Log, "Error message: %s\n", error.c_str());
        }
        // A text cut short by its budget would parse as another effect.
        m_Refused = m_pLuaState && m_pLuaState->IsBudgetSpent();
        expandedSize += environment.printBuffer.size();
        if (expandedSize > kLuaMetaTextSizeLimit) {
            LogPrint(&g_Log,
                     "Error CLuaMetaText::Update: the expansion of %s is larger than %u bytes; "
                     "the effect is refused\n",
                     environment.fileName.c_str(), static_cast<unsigned>(kLuaMetaTextSizeLimit));
            m_Refused = true;
        }
        output = m_Refused ? std::string() : ConvertLineEndsToCrLf(environment.printBuffer);
    }
    environment.values = nullptr;
    m_ResultText.clear();
    if (!m_Refused) {
        for (const auto& [isBlock, index] : m_Order)
            m_ResultText += isBlock ? m_Blocks[index].second : m_Segments[index];
    }
    m_Updated = true;
    return environment.newAccessedVariables;
}

void CLuaMetaText::ClearResult()
{
    m_ResultText.clear();
    m_Refused = false;
    m_Updated = false;
}
