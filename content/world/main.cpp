// worldgen <output folder> <team folder>: writes the landscape pack "Land.SSS", the three skybox
// packs, the river's environment cube map "Environment.dds" and the settings program's preview
// picture "Preview.jpg", which shows the team packs of the team folder over the land.
// Deterministic: every run writes the same bytes.
#include "World.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: worldgen <output folder> <team folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    try {
        const World::CWorld world;
        World::WriteLand(world, folder + "Land.SSS");
        for (int size : {512, 1024, 2048})
            World::WriteSkybox(size, folder + "Skybox" + std::to_string(size) + ".sss");
        World::WriteEnvironmentCube(folder + "Environment.dds");
        World::WritePreviewPicture(folder + "Land.SSS", folder + "Skybox1024.sss", argv[2],
                                   folder + "Preview.jpg");
    } catch (const std::exception& error) {
        std::fprintf(stderr, "worldgen: %s\n", error.what());
        return 1;
    }
    return 0;
}
