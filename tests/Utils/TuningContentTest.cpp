// The built-in tuning file: it loads without a single complaint, and it holds every key that the
// program's code reads by a literal name, collected from the sources so that the check follows
// the code as it grows.
#include "TuningTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const fs::path kSourceDir = ND_SOURCE_DIR;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void LoadBuiltInFile(TuningControl& tuning)
{
    const std::string text = ReadFile(kSourceDir / "content" / "tuning" / "Tuning.txt");
    ASSERT_FALSE(text.empty());
    CLogMark log;
    EXPECT_TRUE(tuning.LoadControlFile(text));
    EXPECT_EQ(log.Text(), "") << "the built-in file logs complaints";
}

// The string literals that open the argument list at `at` ("key", or "key1", "key2", ...).
std::vector<std::string> LeadingLiterals(const std::string& text, size_t at)
{
    std::vector<std::string> literals;
    for (;;) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        if (at >= text.size() || text[at] != '"') {
            return literals;
        }
        const size_t end = text.find('"', at + 1);
        if (end == std::string::npos) {
            return literals;
        }
        literals.push_back(text.substr(at + 1, end - at - 1));
        at = end + 1;
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
            ++at;
        }
        if (at >= text.size() || text[at] != ',') {
            return literals;
        }
        ++at;
    }
}

// Keys given as literals to the tuning tree's access calls anywhere under src/. The names that
// only the tuning tree has are taken from any call; the generic ones (GetLeaf, GetValue, ...)
// only on a receiver whose name mentions tuning.
std::set<std::string> KeysReadBySources()
{
    static const std::regex call(
        R"(((?:[Tt]uning\w*(?:\.|->)\s*)?)(GetValuePtrNoDefault|GetValuePtr|AddChangeHandler[2-5]?|)"
        R"(InvokeChangeHandlers|GetLeaf|GetValues|GetValue|HasLeaf)\s*\()");
    static const std::set<std::string> tuningOnly = {
        "GetValuePtrNoDefault", "GetValuePtr",       "AddChangeHandler",  "AddChangeHandler2",
        "AddChangeHandler3",    "AddChangeHandler4", "AddChangeHandler5", "InvokeChangeHandlers"};
    std::set<std::string> keys;
    for (const auto& entry : fs::recursive_directory_iterator(kSourceDir / "src")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
            continue;
        }
        const std::string text = ReadFile(entry.path());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call);
             it != std::sregex_iterator(); ++it) {
            const std::smatch& match = *it;
            if (match[1].length() == 0 && tuningOnly.count(match[2].str()) == 0) {
                continue;
            }
            const size_t argumentsStart = static_cast<size_t>(match.position(0) + match.length(0));
            for (const std::string& key : LeadingLiterals(text, argumentsStart)) {
                keys.insert(key);
            }
        }
    }
    return keys;
}

TEST(TuningBuiltInFile, LoadsWithoutErrorsAndStartsWithThePanelOff)
{
    TuningControl tuning;
    LoadBuiltInFile(tuning);
    ASSERT_TRUE(tuning.HasLeaf("EnableControl"));
    EXPECT_EQ(*tuning.GetValuePtrNoDefault("EnableControl"), 0.0f);
    EXPECT_EQ(tuning.GetSelectedPath(), "Nivor.Speed");
    EXPECT_EQ(Leaf(tuning, "ControlledCamera.AspectRatio")->GetFirstValue()->GetText(), "AR_4_3");
}

TEST(TuningBuiltInFile, OpensWithEveryMainBranchExpanded)
{
    TuningControl tuning;
    LoadBuiltInFile(tuning);
    std::istringstream lines(ReadFile(kSourceDir / "content" / "tuning" / "Tuning.txt"));
    std::set<std::string> mainBranches;
    for (std::string line; std::getline(lines, line);) {
        const size_t dot = line.find('.');
        if (std::isalpha(static_cast<unsigned char>(line[0])) && dot < line.find(' '))
            mainBranches.insert(line.substr(0, dot));
    }
    EXPECT_GT(mainBranches.size(), 10u) << "the scan finds the keys";
    for (const std::string& name : mainBranches) {
        const TuningControl::CBranch* branch = tuning.GetRoot().FindBranch(name);
        ASSERT_NE(branch, nullptr) << name;
        EXPECT_TRUE(branch->IsExpanded()) << name << " is collapsed";
    }
}

TEST(TuningBuiltInFile, HoldsEveryKeyTheSourcesRead)
{
    TuningControl tuning;
    LoadBuiltInFile(tuning);
    const std::set<std::string> keys = KeysReadBySources();
    EXPECT_TRUE(keys.count("Tuning.EnableDraw")) << "the scan finds no access calls";
    for (const std::string& key : keys) {
        EXPECT_TRUE(tuning.HasLeaf(key)) << key << " is read by the code but missing in the file";
    }
}

TEST(TuningBuiltInFile, HoldsEveryPanelLayoutKey)
{
    TuningControl tuning;
    LoadBuiltInFile(tuning);
    const int rows = (tuning.GetRoot().ExpandAll(true), tuning.GetRoot().GetRowCount());
    const TuningPanelLayout layout(tuning, "Tuning");
    EXPECT_EQ(tuning.GetRoot().GetRowCount(), rows) << "the layout made keys the file lacks";
    EXPECT_EQ(layout.rowsShown, 7);
    EXPECT_EQ(layout.tabShift, 15);
    EXPECT_FLOAT_EQ(layout.activeAdd.r, 0.79f);
    EXPECT_FLOAT_EQ(layout.posY, 240.0f);
}

}  // namespace
