#include "SettingsText.h"

#include "D3DApplication/ShellSettings.h"
#include "Platform/System/CodePage.h"
#include "Platform/System/Paths.h"
#include "Utils/Localization.h"

void LoadSettingsTexts()
{
    GetLocalization().Init("", Localization::kSettingsResource);
}

void SelectDialogLanguage()
{
    Localization& texts = GetLocalization();
    texts.SelectLanguage(GetUiLanguage(Platform::kProductFolderName));
    texts.SelectTextBlock("Screensaver Settings Dialog");
}

std::string TranslateToUtf8(const std::string& text)
{
    const unsigned codePage = GetLocalization().GetCurrentLanguageCodepage();
    // Without a language the text stays the English key, which is in the ANSI code page.
    return Platform::CodePageToUtf8(Translate(text), codePage != 0 ? codePage : CP_ACP);
}
