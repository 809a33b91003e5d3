// For the software views and the content checks' pictures: the images a pack embeds, decoded for
// sampling, and the writing of a picture as PNG.
#pragma once

#include "Scene.pb.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace PackImages {

using Rgb = std::array<float, 3>;

struct Image {
    int width = 0, height = 0;
    std::vector<float> rgb;    // rows top first, 0..1
    std::vector<float> alpha;  // the image's own alpha channel, as rgb; empty without one
    // The texel under (u, v), wrapped or clamped; white when the image did not decode.
    Rgb Sample(float u, float v, bool clamp) const;
    // Its alpha; opaque without an alpha channel.
    float SampleAlpha(float u, float v, bool clamp) const;

private:
    size_t Texel(float u, float v, bool clamp) const;
};

// Every embedded image of the pack by its name (JPEG, PNG, TGA or DXT1 DDS); one that does not
// decode stays empty.
std::map<std::string, std::unique_ptr<Image>> DecodeImages(const ScenePack::Scene& scene);

// Writes a picture whose pixel i (rows top first) is colour(i), components clamped to 0..1.
bool WritePng(const std::string& path, int width, int height,
              const std::function<Rgb(size_t)>& colour);

}  // namespace PackImages
