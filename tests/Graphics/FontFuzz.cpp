// Feeds arbitrary bytes to the "fnt0" font image parser.
#include "Graphics/FontAtlas.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t size)
{
    FontImage image;
    if (ParseFontImage(pData, size, &image) && image.TextureSize > 0) {
        // The texture bytes must lie inside the input.
        volatile uint8_t last = image.pTextureData[image.TextureSize - 1];
        (void)last;
    }
    return 0;
}
