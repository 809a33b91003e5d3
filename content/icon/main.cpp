// icongen <output folder>: writes the program icon "Program.ico" in the sizes ND_ICON_SIZES (16 to
// 256, from the build), and each size alone as "Program-<size>.png" for the desktop's icon theme.
// Deterministic: every run writes the same bytes.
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
        for (int size : {ND_ICON_SIZES}) {
            images.push_back(Icon::DrawIcon(size));
            const std::string png = folder + "Program-" + std::to_string(size) + ".png";
            if (!SceneGen::WriteFileBytes(png, SceneGen::EncodePng(images.back())))
                throw std::runtime_error("cannot write " + png);
        }
        if (!SceneGen::WriteFileBytes(folder + "Program.ico", Icon::EncodeIcoFile(images)))
            throw std::runtime_error("cannot write into " + folder);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "icongen: %s\n", error.what());
        return 1;
    }
    return 0;
}
