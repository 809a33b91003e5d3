// Localised texts: one process-wide table of user-interface texts in several languages, read
// from the "Languages.xml" document (the built-in resource 111, or 11 in the settings program).
// Code asks for a text by its English wording and gets the wording of the current language and
// text block, in that language's code page (1251 for Russian, 1252 for the others), so bitmap
// fonts can draw it; the settings program converts it to UTF-8 at its edge.
// Not thread-safe: the selections are shared state; both programs translate on one thread.
// Does not: translate window captions (the settings program's dialogs are its own), or build an
// index: a lookup walks the current block.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

class Localization {
public:
    static constexpr unsigned kPlayerResource = 111;
    static constexpr unsigned kSettingsResource = 11;
    static constexpr size_t kMaxLanguagesFileBytes = 4 << 20;

    Localization();
    ~Localization();
    Localization(const Localization&) = delete;
    Localization& operator=(const Localization&) = delete;

    // Forgets everything, loads the document and selects "en".
    void Init(const std::string& path, unsigned resource = kPlayerResource);
    // Reads the file at path, or when there is none the numbered resource, and appends its
    // languages and text blocks; a document that cannot be used logs one line and adds nothing.
    // A file that is refused (not a regular file of at most kMaxLanguagesFileBytes, nested too
    // deep, or not parsed) logs its line and that the built-in table is used instead.
    void Load(const std::string& path, unsigned resource = kPlayerResource);

    // The first entry whose Tag equals the argument exactly becomes current; false, with the
    // selection unchanged, when none does.
    bool SelectLanguage(const std::string& code);
    bool SelectTextBlock(const std::string& name);

    // The current language's attributes; "" (and 0) when there is no current language. The
    // name is in the language's code page, as its texts are.
    std::string GetCurrentLanguageTag() const;
    std::string GetCurrentLanguageName() const;
    unsigned GetCurrentLanguageCodepage() const;

    // The translation of text (in the ANSI code page) into out; out is text itself when false.
    // A text the current block lacks writes one log line.
    bool TryTranslate(const std::string& text, std::string& out) const;
    // By the key's exact bytes; "translate me!" when there is no translation.
    std::wstring TranslateWide(const std::string& key) const;
    std::string TranslateTagToCodepage(const std::string& key) const;

private:
    std::string CurrentLanguageAttribute(const char* name) const;
    // The Var elements of the key in the current text block; none without a current language
    // and block.
    std::vector<TiXmlElement*> CurrentVars(const std::string& key) const;

    std::vector<std::unique_ptr<TiXmlDocument>> m_Documents;
    std::vector<TiXmlElement*> m_Languages;
    std::vector<TiXmlElement*> m_TextBlocks;
    int m_CurrentLanguage = -1;
    int m_CurrentTextBlock = -1;
};

// The process-wide table, built during static initialisation from the built-in resource.
Localization& GetLocalization();
// The translation of text, or text itself.
std::string Translate(const std::string& text);

// Text in the ANSI code page (1252) as UTF-8, and UTF-8 in any code page.
std::string AnsiToUtf8(const std::string& text);
std::string Utf8ToCodepage(const std::string& text, unsigned codePage);
