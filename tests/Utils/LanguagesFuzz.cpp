// Arbitrary bytes as the localisation table ("Languages.xml") read from disk: loading (with its
// nesting check before TinyXML), selecting each language and block, and every kind of lookup
// never fault.
#include "Utils/Localization.h"
#include "Utils/Log.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static const std::string s_Path =
        "/tmp/nd-fuzz-languages-" + std::to_string(::getpid()) + ".xml";
    g_Log.SetLineBudget(0);  // keep the log's memory from growing over millions of runs
    std::FILE* file = std::fopen(s_Path.c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    Localization table;
    table.Init(s_Path, 9999);  // no built-in table: only the file is read
    std::remove(s_Path.c_str());
    for (const char* language : {"en", "ru", "de", "fr", "xx"}) {
        table.SelectLanguage(language);
        for (const char* block : {"B", "Screensaver", "Screensaver Settings Dialog"}) {
            table.SelectTextBlock(block);
            std::string out;
            table.TryTranslate("Cancel", out);
            table.TryTranslate("Text", out);
            table.TranslateTagToCodepage("Video mode selection");
        }
        table.GetCurrentLanguageName();
        table.GetCurrentLanguageCodepage();
    }
    return 0;
}
