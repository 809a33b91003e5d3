// The localisation table, read from the shipped Languages.xml embedded as the program's
// resources 111 and 11, and from fixture documents on disk.
#include "Utils/Localization.h"

#include "Platform/System/CodePage.h"
#include "Platform/System/Resources.h"

#include "Support/LogMark.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

TEST(Localization, StaticInitialisationLoadsTheShippedTable)
{
    // Runs in its own process under ctest, so nothing has changed the selection yet.
    const Localization& table = GetLocalization();
    // These values hold without any call to SelectLanguage, so they show the default selection of
    // the shared table.
    EXPECT_EQ(table.GetCurrentLanguageTag(), "en");
    EXPECT_EQ(table.GetCurrentLanguageName(), "English");
    EXPECT_EQ(table.GetCurrentLanguageCodepage(), 1252u);
    std::string out;
    EXPECT_TRUE(table.TryTranslate("Video mode selection", out)) << "the settings block is first";
}

TEST(Localization, TranslatesIntoEachLanguagesCodePage)
{
    Localization table;
    table.Init("", Localization::kSettingsResource);
    // Expected texts are raw bytes: \xfc is u-umlaut in 1252, and the Russian rows are 1251. The
    // literal after \x92 is split because a hex escape swallows every hex digit that follows, and
    // the a of "aspect" is one. Format marks such as %.01i%% must come through untouched, since
    // the lookup does no formatting.
    const struct {
        const char* language;
        const char* text;
        const char* expected;  // in the language's code page
    } cases[] = {
        {"en", "Cancel", "Cancel"},
        {"de", "Cancel", "Abbrechen"},
        {"de", "All supported files", "Alle unterst\xfctzten Dateien"},
        {"fr", "Monitor selection", "S\xe9lection du moniteur"},
        {"fr", "Monitor aspect ratio:",
         "Ratio d\x92"
         "aspect du moniteur :"},
        {"ru", "Cancel", "\xce\xf2\xec\xe5\xed\xe0"},
        {"ru", "Sounds volume: %.01i%%",
         "\xd3\xf0\xee\xe2\xe5\xed\xfc \xe7\xe2\xf3\xea\xee\xe2: %.01i%%"},
        {"en", "5:4 (most LCDs 17-19\")", "5:4 (most LCDs 17-19\")"},
    };
    // One table serves all rows, so each selection must fully replace the one before it, including
    // the code page used for the output.
    for (const auto& c : cases) {
        ASSERT_TRUE(table.SelectLanguage(c.language));
        std::string out;
        EXPECT_TRUE(table.TryTranslate(c.text, out)) << c.language << ": " << c.text;
        EXPECT_EQ(out, c.expected) << c.language << ": " << c.text;
    }

    ASSERT_TRUE(table.SelectLanguage("ru"));
    EXPECT_EQ(table.GetCurrentLanguageCodepage(), 1251u);
    // Changing the block keeps the language: Exit is looked up in the other block and still comes
    // back as Russian in 1251.
    ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
    std::string out;
    EXPECT_TRUE(table.TryTranslate("Exit", out));
    EXPECT_EQ(out, "\xc2\xfb\xf5\xee\xe4");
}

TEST(Localization, SelectionsAreExactAndKeepTheCurrentEntryOnFailure)
{
    Localization table;
    table.Init("");
    // Tags are compared with their case, so EN does not find en. Both failures must leave the
    // starting language in place.
    EXPECT_FALSE(table.SelectLanguage("EN"));
    EXPECT_FALSE(table.SelectLanguage("es"));
    EXPECT_EQ(table.GetCurrentLanguageTag(), "en");
    EXPECT_TRUE(table.SelectLanguage("fr"));
    EXPECT_EQ(table.GetCurrentLanguageName(), "Fran\xe7"
                                              "ais")
        << "in the language's code page, as its texts are";
    EXPECT_FALSE(table.SelectTextBlock("screensaver"));
    EXPECT_TRUE(table.SelectTextBlock("Screensaver"));
    // This failure comes after a successful selection, so the lookup of Restart below shows that a
    // miss neither clears the block nor returns to the first one.
    EXPECT_FALSE(table.SelectTextBlock("Missing"));
    std::string out;
    EXPECT_TRUE(table.TryTranslate("Restart", out)) << "the player's block stays current";
    EXPECT_EQ(out, "Red\xe9marrer");
}

TEST(Localization, UnknownTextComesBackUnchangedWithOneLogLinePerCall)
{
    Localization table;
    table.Init("");
    for (int call = 0; call < 2; ++call) {
        // A new mark for each call counts that call's lines alone. If repeated misses were logged
        // once, the second pass would count zero.
        CLogMark mark;
        std::string out;
        EXPECT_FALSE(table.TryTranslate("Not in the table", out));
        EXPECT_EQ(out, "Not in the table");
        EXPECT_EQ(mark.Text().find("Can't translate string \"Not in the table\"\n") !=
                      std::string::npos,
                  true);
        EXPECT_EQ(mark.Lines(), 1u);
    }
    EXPECT_EQ(Translate("Cancel"), "Cancel");
}

// Gives each test its own temporary folder and a way to build small tables in it, so the expected
// texts do not depend on the shipped table.
class LocalizationFileTest : public ::testing::Test {
protected:
    // Wraps the given blocks in a document with three languages and returns the path of the
    // written file. It starts with a UTF-8 byte order mark, which the loader has to accept. The
    // counter gives every call a new file name, so one test can use two documents side by side.
    std::string Document(const std::string& blocks)
    {
        return m_Folder.Write("table" + std::to_string(m_Count++) + ".xml",
                              "\xef\xbb\xbf<Root><Languages>"
                              "<Language Tag=\"en\" Codepage=\"1252\" Name=\"English\"/>"
                              "<Language Tag=\"ru\" Codepage=\"1251\" Name=\"Russian\"/>"
                              "<Language Tag=\"xx\" Codepage=\"none\" Name=\"No code page\"/>"
                              "</Languages>" +
                                  blocks + "</Root>");
    }

    CTempFolder m_Folder;
    int m_Count = 0;
};

TEST_F(LocalizationFileTest, MatchesCallerTextAfterConvertingItToUtf8)
{
    Localization table;
    // The key holds e-acute as the UTF-8 bytes C3 A9. It has two Russian strings, which lets the
    // lookups below show which of them they take.
    table.Init(Document("<TextBlock Tag=\"B\">"
                        "<Var Tag=\"Caf\xc3\xa9\"><String Lang=\"ru\" Text=\"\xd0\x9a\xd0\xb0\"/>"
                        "<String Lang=\"ru\" Text=\"later\"/></Var>"
                        "<Var Tag=\"Only Russian\"><String Lang=\"ru\" Text=\"x\"/></Var>"
                        "</TextBlock>"),
               9999);
    ASSERT_TRUE(table.SelectLanguage("ru"));
    std::string out;
    // Russian is selected, yet the key is read as 1252: byte E9 becomes C3 A9 and matches. Read as
    // 1251, the same byte would be a Cyrillic letter and the lookup would miss.
    EXPECT_TRUE(table.TryTranslate("Caf\xe9", out)) << "the caller's 1252 text";
    EXPECT_EQ(out, "later") << "a later String of the same language wins";

    ASSERT_TRUE(table.SelectLanguage("en"));
    CLogMark mark;
    EXPECT_FALSE(table.TryTranslate("Only Russian", out));
    // The output held "later" from the call above, so a miss must overwrite it with the key.
    EXPECT_EQ(out, "Only Russian");
    EXPECT_EQ(mark.Lines(), 0u) << "a Var without the language is not logged";

    // The wide lookup does not hand back the key on a miss as TryTranslate does; it gives this
    // fixed text.
    EXPECT_EQ(table.TranslateWide("Only Russian"), L"translate me!");
    ASSERT_TRUE(table.SelectLanguage("ru"));
    // Unlike TryTranslate, which took the later string, this takes the first. The UTF-8 bytes D0
    // 9A D0 B0 are U+041A and U+0430, which become CA E0 in 1251 on the next line.
    EXPECT_EQ(table.TranslateWide("Caf\xc3\xa9"), L"\x41a\x430") << "the first String";
    EXPECT_EQ(table.TranslateTagToCodepage("Caf\xc3\xa9"), "\xca\xe0");
    // No conversion from 1252 happens here, so the single byte E9 does not equal the stored C3 A9.
    EXPECT_EQ(table.TranslateWide("Caf\xe9"), L"translate me!") << "keys are bytes";

    // The Codepage attribute of this language is the word none, which is not a number and reads as
    // 0. The language can still be selected.
    ASSERT_TRUE(table.SelectLanguage("xx"));
    EXPECT_EQ(table.GetCurrentLanguageCodepage(), 0u);
}

TEST_F(LocalizationFileTest, UnusableDocumentsLeaveTheTableEmpty)
{
    // Parses well but has no Languages element, so a text block alone does not make a usable
    // table.
    const std::string noLanguages =
        m_Folder.Write("bare.xml", "<Root><TextBlock Tag=\"B\"/></Root>");
    const std::string broken = m_Folder.Write("broken.xml", "<Root><Languages>");
    for (const std::string& path : {noLanguages, broken, m_Folder / "missing.xml"}) {
        Localization table;
        CLogMark mark;
        // Resource 9999 does not exist, which rules out the built-in table and shows the empty
        // state itself. With the default resource, as at the end of this test, the same broken
        // file gives English.
        table.Init(path, 9999);  // no file to use and no such resource
        EXPECT_EQ(table.GetCurrentLanguageTag(), "") << path;
        std::string out;
        EXPECT_FALSE(table.TryTranslate("Cancel", out));
        EXPECT_EQ(out, "Cancel");
        // At most one line, because not all of these cases have to log.
        EXPECT_LE(mark.Lines(), 1u) << path << ": " << mark.Text();
    }

    // A broken file falls back to the built-in table.
    Localization table;
    table.Init(broken);
    EXPECT_EQ(table.GetCurrentLanguageTag(), "en");
}

// A file that cannot be used says so in one line, with what is shown instead.
TEST_F(LocalizationFileTest, RefusedFilesFallBackToTheBuiltInTableWithOneLine)
{
    // The deep text opens 100,000 elements and closes none; it must be refused for its depth
    // before the missing end tags matter. The wide one is a single element whose attribute names
    // all differ, so their number is the reason for refusal and not a duplicate name.
    std::string deep, wide = "<Root";
    for (int i = 0; i < 100000; ++i) {
        deep += "<Root>";
        wide += " a" + std::to_string(i) + "=''";
    }
    const struct {
        const char* what;
        std::string path;
        const char* why;
    } cases[] = {
        {"nested 100,000 deep", m_Folder.Write("deep.xml", deep),
         "refused: elements nested deeper than 256 (row 1); the built-in table is used instead"},
        {"100,000 attributes", m_Folder.Write("wide.xml", wide + "/>"),
         "refused: more than 256 attributes in one element (row 1); the built-in table is used "
         "instead"},
        {"does not parse", m_Folder.Write("broken.xml", "<Root><Languages>"),
         "refused: Error reading Element value. (row 0); the built-in table is used instead"},
        {"a folder", m_Folder / "", "refused: it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Localization table;
        CLogMark mark;
        table.Init(c.path);
        EXPECT_EQ(table.GetCurrentLanguageTag(), "en") << "the built-in table";
        EXPECT_EQ(mark.Lines(), 1u) << mark.Text();
        // The quoted path and the reason are searched as one string, so they must stand next to
        // each other in the log. For the folder, only the start of the reason is compared.
        EXPECT_NE(mark.Text().find("\"" + c.path + "\" " + c.why), std::string::npos)
            << mark.Text();
    }
}

TEST_F(LocalizationFileTest, SecondDocumentAppendsAndTheFirstCopyIsSelected)
{
    Localization table;
    table.Init(Document("<TextBlock Tag=\"B\"><Var Tag=\"a\">"
                        "<String Lang=\"en\" Text=\"first\"/></Var></TextBlock>"),
               9999);
    // Load adds to what Init read instead of replacing it, so the table now holds two blocks
    // tagged B. Selecting by tag stops at the first, which makes the order of loading decide the
    // text. This is the reverse of repeated strings inside one Var, where TryTranslate takes the
    // later.
    table.Load(Document("<TextBlock Tag=\"B\"><Var Tag=\"a\">"
                        "<String Lang=\"en\" Text=\"second\"/></Var></TextBlock>"),
               9999);
    ASSERT_TRUE(table.SelectTextBlock("B"));
    std::string out;
    EXPECT_TRUE(table.TryTranslate("a", out));
    EXPECT_EQ(out, "first");
}

// Every text of the shipped table has all four languages and fits its language's code page.
TEST(ShippedTable, EveryTextHasEachLanguageInItsCodePage)
{
    const Platform::Resource* resource = Platform::FindNumberedResource(111);
    ASSERT_NE(resource, nullptr);
    ASSERT_NE(Platform::FindNumberedResource(11), nullptr);
    TiXmlDocument document;
    // Parse expects text that ends in a zero, while a resource is a pointer and a size, so the
    // bytes are copied into a string first.
    document.Parse(
        std::string(reinterpret_cast<const char*>(resource->pData), resource->size).c_str(),
        nullptr, TIXML_ENCODING_UNKNOWN);
    ASSERT_FALSE(document.Error()) << document.ErrorDesc();
    // The loop below looks languages up with at(), which throws for a tag not listed here. A
    // language added to the table therefore needs its code page here, and the count of four below
    // changed.
    const std::map<std::string, unsigned> codePages = {
        {"ru", 1251}, {"en", 1252}, {"de", 1252}, {"fr", 1252}};
    std::vector<std::string> blocks;
    for (TiXmlElement* block = document.RootElement()->FirstChildElement("TextBlock");
         block != nullptr; block = block->NextSiblingElement("TextBlock")) {
        blocks.push_back(block->Attribute("Tag"));
        for (TiXmlElement* var = block->FirstChildElement("Var"); var != nullptr;
             var = var->NextSiblingElement("Var")) {
            const std::string tag = var->Attribute("Tag");
            // Keyed by language, so a repeated language overwrites its entry and does not raise
            // the count: a size of four means four different languages.
            std::map<std::string, std::string> texts;
            for (TiXmlElement* s = var->FirstChildElement("String"); s != nullptr;
                 s = s->NextSiblingElement("String"))
                texts[s->Attribute("Lang")] = s->Attribute("Text");
            EXPECT_EQ(texts.size(), 4u) << tag;
            // The tag is the English text itself, which is why callers can pass English as the
            // key. This check follows the size check because indexing would add an empty entry if
            // English were absent.
            EXPECT_EQ(texts["en"], tag);
            for (const auto& [language, text] : texts) {
                // A character that the code page lacks cannot survive the trip there and back, so
                // comparing with the original UTF-8 finds texts that would be shown damaged.
                const std::string converted =
                    Platform::Utf8ToCodePage(text, codePages.at(language));
                EXPECT_EQ(Platform::CodePageToUtf8(converted, codePages.at(language)), text)
                    << language << ": " << tag;
            }
        }
    }
    // Order counts as well as content: the settings block has to come first, since the first block
    // is the one current after loading.
    EXPECT_EQ(blocks, (std::vector<std::string>{"Screensaver Settings Dialog", "Screensaver"}));
}

}  // namespace
