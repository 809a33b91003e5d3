// icongen <output folder>: writes the program icon "Program.ico" in the sizes 16, 24, 32, 48, 64,
// 128 and 256, and "Program.png", its 256-pixel image for a person to look at. Deterministic:
// every run writes the same bytes.
#include "IconDrawing.h"
#include "IconFile.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: icongen <output folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    try {
        std::vector<SceneGen::CImage> images;
        for (int size : {16, 24, 32, 48, 64, 128, 256})
            images.push_back(Icon::DrawIcon(size));
        if (!SceneGen::WriteFileBytes(folder + "Program.ico", Icon::EncodeIcoFile(images)) ||
            !SceneGen::WriteFileBytes(folder + "Program.png", SceneGen::EncodePng(images.back())))
            throw std::runtime_error("cannot write into " + folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "icongen: %s\n", error.what());
        return 1;
    }
    return 0;
}
