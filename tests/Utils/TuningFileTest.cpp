#include "TuningTestSupport.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include "Utils/StateFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::vector<float> Values(TuningControl::CLeaf* leaf)
{
    std::vector<float> values;
    for (auto& value : leaf->GetValues()) {
        values.push_back(value.GetValue());
    }
    return values;
}

TEST(TuningFileLine, PlainEntryTakesDefaults)
{
    TuningControl tuning;
    EXPECT_TRUE(LoadText(tuning, "Key 1.5\r\n"));
    auto* leaf = Leaf(tuning, "Key");
    ASSERT_NE(leaf, nullptr);
    const auto& p = *leaf->GetProperties();
    EXPECT_EQ(Values(leaf), std::vector<float>{1.5f});
    EXPECT_EQ(p.stepExponent, 0);
    EXPECT_FALSE(p.hasMinimum || p.hasMaximum || p.array || p.disabled);
    EXPECT_EQ(p.type, kTuningFloat);
    EXPECT_EQ(p.precision, -5);
}

TEST(TuningFileLine, ArrayEntryWithEveryElement)
{
    TuningControl tuning;
    EXPECT_TRUE(LoadText(tuning, "A.B.C[] 1; 2; 3 0.1 <0, 10> (int) {LOW = 1} {HIGH = 3}"));
    auto* leaf = Leaf(tuning, "A.B.C");
    ASSERT_NE(leaf, nullptr);
    const auto& p = *leaf->GetProperties();
    EXPECT_TRUE(p.array);
    EXPECT_EQ(Values(leaf), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(p.stepExponent, 0);  // -1 normalised by the integer type
    EXPECT_EQ(p.precision, 0);
    EXPECT_TRUE(p.hasMinimum && p.hasMaximum);
    EXPECT_EQ(p.minimum, 0.0f);
    EXPECT_EQ(p.maximum, 10.0f);
    EXPECT_EQ(p.type, kTuningInt);
    ASSERT_EQ(p.labels.size(), 2u);
    EXPECT_EQ(p.labels[1].name, "HIGH");
    EXPECT_EQ(p.labels[1].value, 3.0f);
}

// One line each: whether it parses, and the leaf it leaves behind.
TEST(TuningFileLine, ElementForms)
{
    struct Case {
        const char* line;
        bool parses;
        const char* key;  // null: no leaf expected
        float value;
        int stepExponent;
        int precision;
        int bounds;  // bit 0 minimum, bit 1 maximum
    };
    const Case cases[] = {
        {"Key inf", true, "Key", 0.0f, 0, -5, 0},
        {"Key -inf", false, nullptr, 0, 0, 0, 0},
        {"Key .5", false, nullptr, 0, 0, 0, 0},
        {"Key 0.5", true, "Key", 0.5f, 0, -5, 0},
        {"Key 1 0.05", true, "Key", 1.0f, -1, -5, 0},
        {"Key 1 0.01", true, "Key", 1.0f, -2, -5, 0},
        {"Key 1 1000", true, "Key", 1.0f, 3, -5, 0},
        {"Key 1 0", true, "Key", 1.0f, 0, -5, 0},
        {"Key 1 -5", true, "Key", 1.0f, 0, -5, 0},
        {"Key 1 1e300", true, "Key", 1.0f, 38, -5, 0},
        {"Key 1 < , 5 >", true, "Key", 1.0f, 0, -5, 2},
        {"Key 1 <,>", true, "Key", 1.0f, 0, -5, 0},
        {"Key 1 <-1,>", true, "Key", 1.0f, 0, -5, 1},
        {"Key 1 (float)", true, "Key", 1.0f, 0, -5, 0},
        {"Key 1 (-3)", true, "Key", 1.0f, 0, -3, 0},
        {"  Fog . Controller.Points.45.R\t2.", true, "Fog.Controller.Points.45.R", 2.0f, 0, -5, 0},
        {"Key", false, nullptr, 0, 0, 0, 0},
        {" \r", false, nullptr, 0, 0, 0, 0},
        {"\r", true, nullptr, 0, 0, 0, 0},
        {"# some words", false, nullptr, 0, 0, 0, 0},
        {"; comment", true, nullptr, 0, 0, 0, 0},
        {"// comment", true, nullptr, 0, 0, 0, 0},
        {"\\ comment", true, nullptr, 0, 0, 0, 0},
        {"Ke-y 1", false, nullptr, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TuningControl tuning;
        TuningControl::CStructLoader loader(&tuning.GetRoot());
        EXPECT_EQ(loader.ParseLine(c.line, 2), c.parses) << c.line;
        if (c.key == nullptr) {
            EXPECT_EQ(tuning.GetRoot().GetRowCount(), 1) << c.line;
            continue;
        }
        auto* leaf = Leaf(tuning, c.key);
        ASSERT_NE(leaf, nullptr) << c.line;
        const auto& p = *leaf->GetProperties();
        EXPECT_EQ(Values(leaf), std::vector<float>{c.value}) << c.line;
        EXPECT_EQ(p.stepExponent, c.stepExponent) << c.line;
        EXPECT_EQ(p.precision, c.precision) << c.line;
        EXPECT_EQ((p.hasMinimum ? 1 : 0) | (p.hasMaximum ? 2 : 0), c.bounds) << c.line;
    }
    // The step beyond the float range says what stands instead.
    TuningControl tuning;
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    const CLogMark log;
    EXPECT_TRUE(loader.ParseLine("Key 1 1e300", 2));
    EXPECT_EQ(log.Lines(), 1u);
    EXPECT_TRUE(log.Contains("Tuning file: key \"Key\": the step 1e+300 lies beyond the float "
                             "range; 1e38 stands\n"))
        << log.Text();
}

TEST(TuningFileLine, MessagesForRecoverableFaults)
{
    TuningControl tuning;
    TuningControl::CStructLoader loader(&tuning.GetRoot());
    {
        CLogMark log;
        EXPECT_TRUE(loader.ParseLine("Key 1; 2; 3", 2));
        EXPECT_EQ(log.Count("невекторный параметр содержит более одного значения"), 2);
        EXPECT_EQ(Values(Leaf(tuning, "Key")), std::vector<float>{3.0f});
    }
    {
        CLogMark log;
        EXPECT_TRUE(loader.ParseLine("Short 1 (short)", 2));
        EXPECT_EQ(log.Count("неизвестный тип параметра: short \n"), 1);
        EXPECT_EQ(Leaf(tuning, "Short")->GetProperties()->type, kTuningFloat);
    }
    struct Trailing {
        const char* line;
        const char* key;
        unsigned column;
    };
    const Trailing trailing[] = {{"Garbage 1 garbage", "Garbage", 10},
                                 {"Note 1 // note", "Note", 7},
                                 {"\tTab 1 x", "Tab", 10}};
    for (const Trailing& t : trailing) {
        CLogMark log;
        EXPECT_TRUE(loader.ParseLine(t.line, 2)) << t.line;
        EXPECT_EQ(log.Count("Get : Error: Expected command or object tag [Line: 1; Column: " +
                            std::to_string(t.column) + "]\n"),
                  1)
            << t.line << log.Text();
        EXPECT_NE(Leaf(tuning, t.key), nullptr);
    }
    {
        CLogMark log;
        EXPECT_TRUE(loader.ParseLine("Key 7 0.1", 2));
        EXPECT_EQ(log.Count("неуникальное имя параметра ...Key\n"), 1);
        EXPECT_EQ(Values(Leaf(tuning, "Key")), std::vector<float>{7.0f});
        EXPECT_EQ(Leaf(tuning, "Key")->GetProperties()->stepExponent, -1);
    }
}

TEST(TuningFileLine, DisabledMarkByMode)
{
    for (int mode : {0, 1, 2}) {
        TuningControl tuning;
        TuningControl::CStructLoader loader(&tuning.GetRoot());
        EXPECT_TRUE(loader.ParseLine("#  Key 1", mode));
        auto* leaf = Leaf(tuning, "Key");
        if (mode == 0) {
            EXPECT_EQ(leaf, nullptr);
        } else {
            ASSERT_NE(leaf, nullptr);
            EXPECT_EQ(leaf->IsDisabled(), mode == 2);
        }
    }
}

TEST(TuningFileLoad, StateAndSelectionLines)
{
    TuningControl tuning;
    EXPECT_TRUE(LoadText(tuning, "%A\r\n"
                                 "A.X 1\r\n"
                                 "B.Y 2\r\n"
                                 "C.Arr[] 1; 2\r\n"
                                 "%B\r\n"
                                 "%C.Arr[]\r\n"
                                 "%Nothing.Here\r\n"
                                 "(B.Y) and other words\r\n"));
    auto& root = tuning.GetRoot();
    EXPECT_FALSE(root.FindBranch("A")->IsExpanded());  // its state line came first
    EXPECT_TRUE(root.FindBranch("B")->IsExpanded());
    EXPECT_TRUE(Leaf(tuning, "C.Arr")->IsExpanded());
    EXPECT_EQ(tuning.GetSelectedPath(), "B.Y");
    EXPECT_EQ(tuning.GetSelectedNode(), Leaf(tuning, "B.Y"));
}

TEST(TuningFileLoad, BadLinesAreReportedAndTheRestIsLoaded)
{
    TuningControl tuning;
    CLogMark log;
    EXPECT_FALSE(LoadText(tuning, "A 1\r\n  \r\nB oops\r\nC 3\r\n"));
    EXPECT_EQ(log.Count("ошибка описания параметра в строке 2 '  '\n"), 1);
    EXPECT_EQ(log.Count("ошибка описания параметра в строке 3 'B oops'\n"), 1);
    EXPECT_NE(Leaf(tuning, "C"), nullptr);

    TuningControl missing;
    EXPECT_FALSE(missing.LoadControlFile(std::nullopt));
    EXPECT_TRUE(missing.GetRoot().IsExpanded());

    TuningControl fromDisk;
    CTempFolder folder;
    const fs::path path = folder.Path() / "tuning.txt";
    std::ofstream(path) << "A 1\nnot a line\nB 2";
    CLogMark diskLog;
    EXPECT_FALSE(fromDisk.LoadFile(path.string(), 2));
    EXPECT_EQ(diskLog.Count("строке 2 'not a line'"), 1);
    EXPECT_NE(Leaf(fromDisk, "B"), nullptr);
    EXPECT_FALSE(fromDisk.LoadFile((folder.Path() / "none").string(), 2));
    EXPECT_EQ(diskLog.Count("ERROR: File '" + (folder.Path() / "none").string() + "' not found\n"),
              1);
}

TEST(TuningFileLoad, KeysBeyondTheBoundsAreRefusedWithALine)
{
    const std::string within = [] {
        std::string key = "A";
        for (size_t i = 1; i < kMaxTuningKeySegments; ++i) {
            key += ".B";
        }
        return key;
    }();
    struct Case {
        const char* what;
        std::string line;
        const char* why;  // null: taken
    };
    const Case cases[] = {
        {"33 segments", within + ".C 1", "33 segments, more than 32"},
        {"5,000 characters", std::string(5000, 'k') + " 1", "5000 characters, more than 256"},
        {"one past the length", std::string(kMaxTuningKeyLength + 1, 'k') + " 1",
         "257 characters, more than 256"},
        {"the longest key", std::string(kMaxTuningKeyLength, 'k') + " 1", nullptr},
        {"the deepest key", within + " 1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuningControl tuning;
        CLogMark log;
        EXPECT_TRUE(LoadText(tuning, c.line + "\n"));
        EXPECT_EQ(log.Count("refused"), c.why != nullptr ? 1 : 0) << log.Text();
        if (c.why != nullptr) {
            EXPECT_EQ(log.Count("Tuning file: key \""), 1) << log.Text();
            EXPECT_EQ(log.Count(c.why), 1) << log.Text();
            EXPECT_EQ(tuning.GetRoot().GetRowCount(), 1) << "nothing was added";
            EXPECT_EQ(tuning.GetSelectedPath(), "");
        } else {
            EXPECT_NE(Leaf(tuning, c.line.substr(0, c.line.size() - 2)), nullptr);
        }
    }
}

TEST(TuningFileLoad, AFileWithA100000SegmentKeyIsRefusedWithALine)
{
    std::string deep = "K";
    for (int i = 1; i < 100000; ++i) {
        deep += ".K";
    }
    CTempFolder folder;
    const fs::path path = folder.Path() / "tuning.txt";
    std::ofstream(path) << "A 1\n" << deep << " 2\n%" << deep << "\n(" << deep << ")\nB 3\n";
    TuningControl tuning;
    CLogMark log;
    EXPECT_TRUE(tuning.LoadFile(path.string(), 2));
    EXPECT_EQ(log.Count("refused: 100000 segments, more than 32\n"), 3) << log.Text();
    EXPECT_NE(Leaf(tuning, "A"), nullptr);
    EXPECT_NE(Leaf(tuning, "B"), nullptr);
    EXPECT_EQ(tuning.GetRoot().FindBranch("K"), nullptr);
}

TEST(TuningFileLoad, ALeafAndABranchCannotShareAName)
{
    TuningControl tuning;
    CLogMark log;
    EXPECT_TRUE(LoadText(tuning, "A.B 1\nA 2\nC 3\nC.D 4\nC.D.E 5\nA.B.F 6\nA.G 7\n"));
    EXPECT_EQ(log.Count("Tuning file: key \"A\" refused: \"A\" is a group, not a parameter\n"), 1)
        << log.Text();
    EXPECT_EQ(log.Count("Tuning file: key \"C.D\" refused: \"C\" is a parameter, not a group\n"), 1)
        << log.Text();
    EXPECT_EQ(log.Count("Tuning file: key \"C.D.E\" refused: \"C\" is a parameter"), 1);
    EXPECT_EQ(log.Count("Tuning file: key \"A.B.F\" refused: \"B\" is a parameter"), 1);
    EXPECT_EQ(log.Count("refused"), 4) << log.Text();
    auto& root = tuning.GetRoot();
    EXPECT_EQ(root.FindLeaf("A"), nullptr);
    EXPECT_EQ(root.FindBranch("C"), nullptr);
    EXPECT_EQ(Values(Leaf(tuning, "A.B")), std::vector<float>{1.0f});
    EXPECT_EQ(Values(Leaf(tuning, "A.G")), std::vector<float>{7.0f});
    EXPECT_EQ(Values(Leaf(tuning, "C")), std::vector<float>{3.0f});
}

TEST(TuningFileLoad, AspectRatioLabels)
{
    TuningControl tuning;
    EXPECT_TRUE(LoadText(tuning,
                         "ControlledCamera.AspectRatio 1.330000 {AR_4_3 = 1.330000} "
                         "{AR_5_4 = 1.250000} {AR_16_9 = 1.780000} {AR_16_10 = 1.600000}\r\n"));
    auto* leaf = Leaf(tuning, "ControlledCamera.AspectRatio");
    ASSERT_EQ(leaf->GetProperties()->labels.size(), 4u);
    EXPECT_EQ(leaf->GetFirstValue()->GetText(), "AR_4_3");
}

TEST(TuningFileSave, WritesValuesStateAndSelectionAndReadsThemBack)
{
    CTempFolder folder;
    const std::string path = (folder.Path() / "values.txt").string();
    TuningControl tuning;
    ASSERT_TRUE(LoadText(tuning, "Fog.Density 0.79 0.01 <0, 1> (-3)\n"
                                 "Fog.On 1 (bool)\n"
                                 "Fog.Arr[] 1; 2 {ONE = 1}\n"
                                 "#Hidden 4\n"
                                 "%Fog\n"
                                 "%Fog.Arr[]\n"
                                 "(Fog.Density)\n"));
    tuning.GetValuePtrNoDefault("Fog.Density");
    tuning.GetValuePtrNoDefault("Fog.On");
    tuning.GetValues("Fog.Arr");
    ASSERT_TRUE(tuning.Save(path));
    const std::string expected =
        "Fog.Density 0.7900000215 0.0099999998 <0.0000000000, 1.0000000000> (-3)\n"
        "Fog.On 1.0000000000 (bool)\n"
        "Fog.Arr[] 1.0000000000; 2.0000000000 {ONE = 1.000000}\n"
        "#Hidden 4.0000000000\n"
        "%Fog \n"
        "%Fog.Arr[] \n"
        "(Fog.Density) \n";
    EXPECT_EQ(ReadFile(path), expected);

    TuningControl reloaded;
    EXPECT_TRUE(reloaded.LoadFile(path, 2));
    reloaded.GetValuePtrNoDefault("Fog.Density");
    reloaded.GetValuePtrNoDefault("Fog.On");
    reloaded.GetValues("Fog.Arr");
    EXPECT_TRUE(reloaded.Save(path));
    EXPECT_EQ(ReadFile(path), expected);  // what is written reads back to the same file
    EXPECT_EQ(reloaded.GetSelectedPath(), "Fog.Density");
}

TEST(TuningFileSave, KeepsFiveBackups)
{
    CTempFolder folder;
    const std::string path = (folder.Path() / "values.txt").string();
    TuningControl tuning;
    float* value = tuning.GetValuePtr("Count", 0.0f);
    for (int save = 1; save <= 7; ++save) {
        *value = static_cast<float>(save);
        ASSERT_TRUE(tuning.Save(path));
    }
    EXPECT_EQ(ReadFile(path), "Count 7.0000000000\n");
    for (int backup = 1; backup <= 5; ++backup) {
        EXPECT_EQ(ReadFile(path + ".bak" + std::to_string(backup)),
                  "Count " + std::to_string(7 - backup) + ".0000000000\n");
    }
    EXPECT_FALSE(fs::exists(path + ".bak6"));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(TuningFileSave, ReportsFailureAndKeepsTheEarlierFile)
{
    CTempFolder folder;
    const std::string path = (folder.Path() / "values.txt").string();
    TuningControl tuning;
    tuning.GetValuePtr("Key", 1.0f);
    CLogMark log;
    EXPECT_FALSE(tuning.Save((folder.Path() / "missing" / "values.txt").string()));

    ASSERT_TRUE(tuning.Save(path));
    ASSERT_TRUE(tuning.Save(path));
    // A backup that cannot be replaced (a folder with content in its place) stops the rotation.
    fs::create_directories(path + ".bak5/blocker");
    *tuning.GetValuePtr("Key", 0.0f) = 2.0f;
    EXPECT_FALSE(tuning.Save(path));
    EXPECT_EQ(ReadFile(path), "Key 1.0000000000\n");
    EXPECT_EQ(ReadFile(path + ".bak1"), "Key 1.0000000000\n");
    EXPECT_EQ(ReadFile(path + ".tmp"), "Key 2.0000000000\n");
    EXPECT_GE(log.Count("TuningControl::Save: cannot"), 2);
}

TEST(TuningFileSave, WithoutAStateFolderThereIsNoPathAndOneLine)
{
    CTempFolder folder;
    // A file where the state folder's parent should be: the folder cannot be made.
    CScopedEnv state("XDG_STATE_HOME", folder.Write("state", "a file"));
    const CLogMark log;
    EXPECT_FALSE(GetStateFilePath("values.txt").has_value());
    EXPECT_EQ(log.Lines(), 1u) << log.Text();
}

TEST(TuningFileSave, ValuesGoToTheProductStateFolder)
{
    CTempFolder folder;
    CScopedEnv state("XDG_STATE_HOME", folder.Path().string());
    const std::string path = GetStateFilePath("values.txt").value_or("");
    EXPECT_EQ(path, (folder.Path() / "Nivor Dorvin 3D Screensaver" / "values.txt").string());
    TuningControl tuning;
    tuning.GetValuePtr("Key", 1.0f);
    EXPECT_TRUE(tuning.Save(path));
    EXPECT_TRUE(fs::exists(path));
}

}  // namespace
