// Arbitrary bytes as the localisation table ("Languages.xml") read from disk: loading (with its
// nesting check before TinyXML), selecting each language and block, and every kind of lookup
// never fault. And the nesting check never counts less than TinyXML nests: a '<' that the scan
// skipped but the parser did not would let a document past the check deeper than it says.
#include "Utils/Localization.h"
#include "Utils/Log.h"
#include "Utils/OutsideXml.h"

#include <tinyxml.h>

#include "Support/FuzzInputFile.h"
#include <algorithm>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The smallest limit the scan lets the text through with; kMaxXmlDepth + 1 when none.
size_t ScannedDepth(const std::string& text)
{
    size_t low = 0, high = kMaxXmlDepth + 1;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        std::string why;
        if (CheckXmlShape(text, middle, &why))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// How deep TinyXML nested the elements it read, a broken document's included.
size_t ParsedDepth(const TiXmlNode& document)
{
    size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, size_t>> open = {{&document, 0}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        deepest = std::max(deepest, depth);
        for (const TiXmlElement* child = node->FirstChildElement(); child != nullptr;
             child = child->NextSiblingElement())
            open.emplace_back(child, depth + 1);
    }
    return deepest;
}

void CheckTheScanAgainstTinyXml(const std::string& text)
{
    const size_t scanned = ScannedDepth(text);
    if (scanned > kMaxXmlDepth)
        return;  // refused: TinyXML never sees it
    // With room beyond the end, as ParseOutsideXml gives it: TinyXML may read a UTF-8
    // sequence whole past the text's end.
    TiXmlDocument document;
    document.Parse((text + std::string(4, '\0')).c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    if (ParsedDepth(document) > scanned)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    g_Log.SetLineBudget(0);  // keep the log's memory from growing over millions of runs
    CheckTheScanAgainstTinyXml(std::string(reinterpret_cast<const char*>(data), size));

    const CFuzzInputFile file("Languages.xml", data, size);
    if (!file.IsWritten())
        return 0;
    Localization table;
    table.Init(file.Path(), 9999);  // no built-in table: only the file is read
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
