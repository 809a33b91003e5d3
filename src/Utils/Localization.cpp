#include "Utils/Localization.h"

#include "Platform/System/CodePage.h"
#include "Platform/System/OutsideFile.h"
#include "Platform/System/Resources.h"
#include "Utils/Log.h"
#include "Utils/OutsideXml.h"

#include <cstdio>
#include <tinyxml.h>

namespace {

// Builds the table before main, as both programs expect.
[[maybe_unused]] const Localization& g_StaticTable = GetLocalization();

template <class F>
void ForEachChild(TiXmlElement* parent, const char* name, F&& visit)
{
    for (TiXmlElement* child = parent->FirstChildElement(name); child != nullptr;
         child = child->NextSiblingElement(name))
        visit(child);
}

}  // namespace

Localization::Localization() = default;
Localization::~Localization() = default;

void Localization::Init(const std::string& path, unsigned resource)
{
    m_Documents.clear();
    m_Languages.clear();
    m_TextBlocks.clear();
    m_CurrentLanguage = -1;
    m_CurrentTextBlock = -1;
    Load(path, resource);
    SelectLanguage("en");
}

namespace {

// TinyXML's LoadFile reads line ends as "\n" whatever they were; Parse takes them as they come.
std::string WithNewlineLineEnds(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r')
            out += text[i];
        else if (i + 1 == text.size() || text[i + 1] != '\n')
            out += '\n';
    }
    return out;
}

}  // namespace

void Localization::Load(const std::string& path, unsigned resource)
{
    auto document = std::make_unique<TiXmlDocument>("Languages.xml");
    std::string source = "\"" + path + "\"";
    const Platform::Resource* data = Platform::FindNumberedResource(resource);
    const bool hasBuiltIn = data != nullptr && data->size != 0;
    // Every refusal of the file is one line, and it says what is shown instead.
    const char* fallback =
        hasBuiltIn ? "the built-in table is used instead" : "the English texts are shown";
    const std::string reader = std::string("Localization (") + fallback + ")";
    std::string text;
    const Platform::OutsideFileStatus status =
        Platform::ReadOutsideFile(reader.c_str(), path, kMaxLanguagesFileBytes, &text);
    std::string why;
    if (status == Platform::OutsideFileStatus::kOpened &&
        !ParseOutsideXml(document.get(), WithNewlineLineEnds(text), &why))
        LogPrint(&g_Log, "Localization: %s refused: %s; %s\n", source.c_str(), why.c_str(),
                 fallback);
    if (status != Platform::OutsideFileStatus::kOpened || !why.empty()) {
        if (!hasBuiltIn)
            return;  // a program without the table shows its English texts
        source = "resource " + std::to_string(resource);
        document = std::make_unique<TiXmlDocument>("Languages.xml");  // nothing of a failed file
        if (!ParseOutsideXml(
                document.get(),
                std::string_view(reinterpret_cast<const char*>(data->pData), data->size), &why)) {
            LogPrint(&g_Log, "Localization: %s cannot be read: %s\n", source.c_str(), why.c_str());
            return;
        }
    }
    TiXmlElement* root = document->FirstChildElement("Root");
    TiXmlElement* languages = root != nullptr ? root->FirstChildElement("Languages") : nullptr;
    if (languages == nullptr || languages->FirstChildElement("Language") == nullptr) {
        LogPrint(&g_Log, "Localization: %s has no Root, Languages or Language: not used\n",
                 source.c_str());
        return;
    }
    ForEachChild(languages, "Language", [&](TiXmlElement* e) { m_Languages.push_back(e); });
    m_CurrentLanguage = 0;
    ForEachChild(root, "TextBlock", [&](TiXmlElement* e) { m_TextBlocks.push_back(e); });
    m_CurrentTextBlock = m_TextBlocks.empty() ? -1 : 0;
    m_Documents.push_back(std::move(document));
}

namespace {

int FindByTag(const std::vector<TiXmlElement*>& elements, const std::string& tag)
{
    for (size_t i = 0; i < elements.size(); ++i) {
        const char* value = elements[i]->Attribute("Tag");
        if (value != nullptr && tag == value)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

bool Localization::SelectLanguage(const std::string& code)
{
    const int found = FindByTag(m_Languages, code);
    if (found >= 0)
        m_CurrentLanguage = found;
    return found >= 0;
}

bool Localization::SelectTextBlock(const std::string& name)
{
    const int found = FindByTag(m_TextBlocks, name);
    if (found >= 0)
        m_CurrentTextBlock = found;
    return found >= 0;
}

std::string Localization::CurrentLanguageAttribute(const char* name) const
{
    if (m_CurrentLanguage < 0)
        return {};
    const char* value = m_Languages[static_cast<size_t>(m_CurrentLanguage)]->Attribute(name);
    return value != nullptr ? value : "";
}

std::string Localization::GetCurrentLanguageTag() const
{
    return CurrentLanguageAttribute("Tag");
}

std::string Localization::GetCurrentLanguageName() const
{
    return Utf8ToCodepage(CurrentLanguageAttribute("Name"), GetCurrentLanguageCodepage());
}

unsigned Localization::GetCurrentLanguageCodepage() const
{
    unsigned codePage = 0;
    return std::sscanf(CurrentLanguageAttribute("Codepage").c_str(), "%u", &codePage) == 1
               ? codePage
               : 0;
}

namespace {

// The Var elements of a text block whose Tag is the key byte for byte, in document order.
std::vector<TiXmlElement*> FindVars(TiXmlElement* block, const std::string& key)
{
    std::vector<TiXmlElement*> vars;
    ForEachChild(block, "Var", [&](TiXmlElement* var) {
        const char* tag = var->Attribute("Tag");
        if (tag != nullptr && key == tag)
            vars.push_back(var);
    });
    return vars;
}

// The String elements of a Var in one language, in document order.
std::vector<TiXmlElement*> LanguageStrings(TiXmlElement* var, const std::string& language)
{
    std::vector<TiXmlElement*> strings;
    ForEachChild(var, "String", [&](TiXmlElement* string) {
        const char* lang = string->Attribute("Lang");
        if (lang != nullptr && language == lang)
            strings.push_back(string);
    });
    return strings;
}

}  // namespace

std::vector<TiXmlElement*> Localization::CurrentVars(const std::string& key) const
{
    if (m_CurrentLanguage < 0 || m_CurrentTextBlock < 0)
        return {};
    return FindVars(m_TextBlocks[static_cast<size_t>(m_CurrentTextBlock)], key);
}

bool Localization::TryTranslate(const std::string& text, std::string& out) const
{
    out = text;
    if (m_CurrentLanguage < 0 || m_CurrentTextBlock < 0)
        return false;
    try {
        const std::vector<TiXmlElement*> vars = CurrentVars(AnsiToUtf8(text));
        if (vars.empty()) {
            LogPrint(&g_Log, "Can't translate string \"%s\"\n", text.c_str());
            return false;
        }
        // The first Var counts, and in it a later String of the language replaces an earlier one.
        const std::vector<TiXmlElement*> strings =
            LanguageStrings(vars.front(), GetCurrentLanguageTag());
        const char* translation = strings.empty() ? nullptr : strings.back()->Attribute("Text");
        if (translation == nullptr)
            return false;
        out = Utf8ToCodepage(translation, GetCurrentLanguageCodepage());
        return true;
    } catch (...) {
        out = text;
    }
    return false;
}

std::wstring Localization::TranslateWide(const std::string& key) const
{
    // Every Var of the key counts, and the first String of the language with a text.
    for (TiXmlElement* var : CurrentVars(key)) {
        for (TiXmlElement* string : LanguageStrings(var, GetCurrentLanguageTag())) {
            if (const char* text = string->Attribute("Text"))
                return Platform::Utf8ToWide(text);
        }
    }
    return L"translate me!";
}

std::string Localization::TranslateTagToCodepage(const std::string& key) const
{
    const std::wstring wide = TranslateWide(key);
    return Platform::WideToCodePage(wide, GetCurrentLanguageCodepage());
}

Localization& GetLocalization()
{
    static Localization s_Table;
    static const bool s_Loaded = (s_Table.Init(""), true);
    static_cast<void>(s_Loaded);
    return s_Table;
}

std::string Translate(const std::string& text)
{
    std::string out;
    GetLocalization().TryTranslate(text, out);
    return out;
}

std::string AnsiToUtf8(const std::string& text)
{
    return Platform::CodePageToUtf8(text, CP_ACP);
}

std::string Utf8ToCodepage(const std::string& text, unsigned codePage)
{
    return Platform::Utf8ToCodePage(text, codePage);
}
