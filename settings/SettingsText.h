// The settings program's texts: looked up in the localisation table (the program's resource 11),
// whose texts are in the current language's code page, and handed on as UTF-8 for Qt and the
// terminal.
// In the run mode the table's initial language stays, with no text block: the texts are the
// English ones.
#pragma once

#include <string>

// Loads the program's own localisation table; the process-wide table looks for the player's.
void LoadSettingsTexts();
// Chooses the dialog's language (the stored "Language", else English) and its text block.
void SelectDialogLanguage();
// The translation of the English text, as UTF-8.
std::string TranslateToUtf8(const std::string& text);
