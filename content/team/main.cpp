// teamgen <output folder>: writes the sleigh team's packs "Sani.SSS" and "Sbruya.SSS".
// Deterministic: every run writes the same bytes.
#include "Team.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: teamgen <output folder>\n");
        return 2;
    }
    try {
        Team::WriteTeam(argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "teamgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
