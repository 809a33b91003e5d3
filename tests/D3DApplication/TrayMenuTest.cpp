// The wallpaper's tray menu built from the application's state: entries, order, translated
// texts, grey and checked entries.
#include "D3DApplication/TrayMenu.h"

#include "Platform/System/CodePage.h"
#include "Utils/Localization.h"

#include <gtest/gtest.h>

namespace {

// One entry as a line: "<id> <text>", then " grey" and " [x]" or " [ ]" for a switch.
std::vector<std::string> Describe(const std::vector<Platform::TrayMenuItem>& items)
{
    std::vector<std::string> lines;
    for (const Platform::TrayMenuItem& item : items) {
        // Identifier 0 marks a separator, which must carry no text. It becomes a bare "-", so the
        // expected lists also pin where separators stand.
        if (item.id == 0) {
            EXPECT_TRUE(item.text.empty());
            lines.emplace_back("-");
            continue;
        }
        std::string line = std::to_string(item.id) + " " + item.text;
        if (item.bGrayed)
            line += " grey";
        // A plain entry has no mark in its line, so a stray checked flag would go unnoticed in the
        // comparison; it is expected to be false here instead.
        if (item.bCheckable)
            line += item.bChecked ? " [x]" : " [ ]";
        else
            EXPECT_FALSE(item.bChecked) << line;
        lines.push_back(line);
    }
    return lines;
}

TEST(TrayMenu, ShowsThePartsOfTheStateInTheLanguagesTexts)
{
    Localization table;
    table.Init("");
    ASSERT_TRUE(table.SelectTextBlock("Screensaver"));
    // The table is captured by reference and its language and code page are read at each call, so
    // this one function serves every case after the language is switched.
    const auto translate = [&table](const std::string& text) {
        std::string out;
        table.TryTranslate(text, out);
        return Platform::CodePageToUtf8(out, table.GetCurrentLanguageCodepage());
    };
    const struct {
        const char* language;
        // Members a case doesn't name keep the defaults of TrayMenuState: the first two cases
        // leave out bSoundsItem and bMusicItem, yet expect both entries.
        TrayMenuState state;
        std::vector<std::string> expected;
    } cases[] = {
        {"en",
         {.bActive = true, .bSoundsInWallpaper = true, .bMusicInWallpaper = false},
         {"1002 Start grey", "1003 Stop", "-", "1007 Restart", "-", "1008 Enable sounds [x]",
          "1009 Enable music [ ]", "-", "1004 Settings...", "-", "1006 Run at login [ ]", "-",
          "1001 Exit"}},
        {"de",
         {.bActive = false, .bMusicInWallpaper = true, .bAutostart = true},
         {"1002 Starten", "1003 Stoppen grey", "-", "1007 Neu starten", "-",
          "1008 Sounds aktivieren [ ]", "1009 Musik aktivieren [x]", "-", "1004 Einstellungen...",
          "-", "1006 Bei der Anmeldung starten [x]", "-", "1001 Beenden"}},
        // Without the sound switches their entries are left out, and their separators stay.
        {"en",
         {.bActive = true, .bSoundsItem = false, .bMusicItem = false},
         {"1002 Start grey", "1003 Stop", "-", "1007 Restart", "-", "-", "1004 Settings...", "-",
          "1006 Run at login [ ]", "-", "1001 Exit"}},
    };
    for (const auto& c : cases) {
        // Must come before the menu is built, since the texts are looked up during that call. A
        // failure ends the test, as later comparisons would run in the wrong language.
        ASSERT_TRUE(table.SelectLanguage(c.language));
        EXPECT_EQ(Describe(TrayMenuThread(c.state, translate)), c.expected) << c.language;
    }
}

}  // namespace
