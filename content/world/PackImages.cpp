#include "PackImages.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace PackImages {

Rgb Image::Sample(float u, float v, bool clamp) const
{
    if (width == 0)
        return {1, 1, 1};
    u = clamp ? std::clamp(u, 0.0f, 1.0f) : u - std::floor(u);
    v = clamp ? std::clamp(v, 0.0f, 1.0f) : v - std::floor(v);
    const int x = std::min(width - 1, static_cast<int>(u * static_cast<float>(width)));
    const int y = std::min(height - 1, static_cast<int>(v * static_cast<float>(height)));
    const float* p =
        &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
    return {p[0], p[1], p[2]};
}

std::map<std::string, std::unique_ptr<Image>> DecodeImages(const ScenePack::Scene& scene)
{
    std::map<std::string, std::unique_ptr<Image>> images;
    for (const ScenePack::TextureImage& embedded : scene.textureimage()) {
        auto image = std::make_unique<Image>();
        int channels = 0;
        stbi_uc* pixels = stbi_load_from_memory(
            reinterpret_cast<const stbi_uc*>(embedded.data().data()),
            static_cast<int>(embedded.data().size()), &image->width, &image->height, &channels, 3);
        if (pixels) {
            const size_t count =
                static_cast<size_t>(image->width) * static_cast<size_t>(image->height) * 3;
            image->rgb.resize(count);
            for (size_t i = 0; i < count; ++i)
                image->rgb[i] = pixels[i] / 255.0f;
            stbi_image_free(pixels);
        } else {
            image->width = image->height = 0;
        }
        images[embedded.name()] = std::move(image);
    }
    return images;
}

bool WritePng(const std::string& path, int width, int height,
              const std::function<Rgb(size_t)>& colour)
{
    std::vector<uint8_t> bytes;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    bytes.reserve(count * 3);
    for (size_t i = 0; i < count; ++i)
        for (float component : colour(i))
            bytes.push_back(
                static_cast<uint8_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f + 0.5f));
    return stbi_write_png(path.c_str(), width, height, 3, bytes.data(), width * 3) != 0;
}

}  // namespace PackImages
