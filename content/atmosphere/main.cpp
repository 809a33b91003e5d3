// atmospheregen <output folder>: writes the particle textures "DeerSpark.tga",
// "NivorSaniSpark.tga", "SnowParticle.tga" and "CloudParticle.tga", and the loading screen's
// emblem "LoadingEmblem.jpg". Deterministic: every run writes the same bytes.
#include "Atmosphere.h"

#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

void Write(const std::string& path, const std::string& bytes)
{
    if (!SceneGen::WriteFileBytes(path, bytes))
        throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: atmospheregen <output folder>\n");
        return 2;
    }
    const std::string folder = std::string(argv[1]) + "/";
    try {
        using namespace Atmosphere;
        Write(folder + "DeerSpark.tga", SceneGen::EncodeTga(HoofSpark(32)));
        Write(folder + "NivorSaniSpark.tga", SceneGen::EncodeTga(SleighSpark(32)));
        Write(folder + "SnowParticle.tga", SceneGen::EncodeTga(SnowFlake(32)));
        Write(folder + "CloudParticle.tga", SceneGen::EncodeTga(CloudPuff(128)));
        Write(folder + "LoadingEmblem.jpg", SceneGen::EncodeJpeg(LoadingEmblem(480), 92));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "atmospheregen: %s\n", error.what());
        return 1;
    }
    return 0;
}
