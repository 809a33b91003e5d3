// The player's command line as whole arguments: splitting and joining, and which arguments are
// none of the player's switches.
#include "D3DApplication/CommandLine.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

TEST(CommandLine, JoinedArgumentsSplitBackIntoTheSameArguments)
{
    const char* argv[] = {"player", "/w", "a path/with blanks", "", "-window-id"};
    // The count of 5 includes the program name, which the joined text leaves out. Quotes go only
    // around the argument with blanks and the empty one; unquoted, the first would split into
    // three and the second would vanish.
    const std::string joined = JoinCommandLine(5, argv);
    EXPECT_EQ(joined, "/w \"a path/with blanks\" \"\" -window-id");
    EXPECT_EQ(SplitCommandLine(joined), (Arguments{"/w", "a path/with blanks", "", "-window-id"}));
}

TEST(CommandLine, UnknownArgumentsAreThoseThatAreNoSwitchOfThePlayer)
{
    // Slash switches match in any case, and "/TESTINGMODE" passes with or without a value.
    // "0x1234" is accepted only because it follows the window id switch, while "1234" after "/p"
    // is reported. A trailing "-window-id" without its value still counts as known.
    struct Case {
        Arguments arguments;
        Arguments unknown;
    } cases[] = {
        {{}, {}},
        {{"/W", "/a", "-ROOT", "/showNoRes", "/SHOWEXCEPTION", "--HELP"}, {}},
        {{"-window-id", "0x1234", "/w"}, {}},
        {{"--root", "--window-id", "0x1234"}, {}},
        {{"-window-id", "-root"}, {}},  // the id's own check refuses it
        {{"/testingmode=1,2,3", "/TESTINGMODE=x", "/TESTINGMODE"}, {}},
        {{"/s", "/p", "1234", "-h", "/ww", "/home/x/w", "---root", "-window-id=1"},
         {"/s", "/p", "1234", "-h", "/ww", "/home/x/w", "---root", "-window-id=1"}},
        {{"/w", "/x", "-window-id"}, {"/x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.arguments));
        EXPECT_EQ(FindUnknownArguments(c.arguments), c.unknown);
    }
}

TEST(CommandLine, HelpNamesEverySwitch)
{
    const std::string help = GetSwitchHelp();
    // The two blanks put before each name and the line break after it pin a whole help entry, so
    // "--root" cannot stand in for "-root".
    for (const char* name : {"/w\n", "/a\n", "-window-id <id>\n", "--window-id <id>\n", "-root\n",
                             "--root\n", "/TESTINGMODE=<pictures>,<first>,<interval>\n",
                             "/SHOWNORES\n", "/SHOWEXCEPTION <log> [<crash report>]\n", "--help\n"})
        EXPECT_NE(help.find(std::string("  ") + name), std::string::npos) << name;
}

}  // namespace
