// Arbitrary bytes as a map's image through the loader of each kind of map, and through the mip
// level skipping, on the recording device. The first byte picks the kind, the name's extension,
// the record's size and the size reduction; the rest is the image. A failure is fine, a read past
// the data, a crash or a leak is not.
#include "Effects/TextureMapFormats.h"
#include "Graphics/RenderStateManager.h"
#include "Support/FuzzRecordingDevice.h"
#include "TextureMapTestSupport.h"
#include "Utils/Log.h"

#include <cstdint>
#include <memory>

namespace {

std::unique_ptr<Map> MakeMap(int kind)
{
    switch (kind) {
    case 0:
        return std::make_unique<DiffuseMap>();
    case 1:
        return std::make_unique<DiffuseAlphaMap>();
    case 2:
        return std::make_unique<AlphaMap>();
    case 3:
        return std::make_unique<LightMap>();
    default:
        return std::make_unique<EnvironmentMap>();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static IDirect3DDevice9* pDevice = [] {
        IDirect3DDevice9* pCreated = CreateFuzzRecordingDevice();
        GetRenderStateManager()->SetDevice(pCreated);
        return pCreated;
    }();
    g_Log.SetLineBudget(0);  // keep the log's memory from growing over millions of runs
    if (size < 2)
        return 0;
    const std::uint8_t selector = data[0];
    const std::uint8_t sizeByte = data[1];
    const ImageBytes image{data + 2, static_cast<UINT>(size - 2)};

    std::vector<BYTE> buffer;
    SkipDdsMipLevels(image, selector & 3, buffer);

    static const char* const kNames[] = {"i.dds", "i.DDS", "i.png", "i.tga", "i.jpg", "i"};
    const char* name = kNames[(selector >> 5) % 6];
    ScenePack::TextureMap record;
    record.set_typename_("Diffuse");
    record.set_texcoordchannel(0);
    record.set_addressmodes(selector);
    // Small sizes only: the record's size is the texture's, and a fuzzed 8192 would be slow.
    record.set_width(sizeByte & 0x7F);
    record.set_height(sizeByte & 0x7F);
    // Seven images make an environment map's 2D texture and six faces, all of the same bytes.
    const int kind = (selector >> 2) % 5;
    const int imageCount = kind == 4 ? 1 + (sizeByte >> 7) * 6 : 1;
    ScenePack::TextureImage embedded;
    embedded.set_data(std::string(reinterpret_cast<const char*>(image.data), image.size));
    EmbeddedImages images;
    std::vector<std::string> names;
    for (int i = 0; i < imageCount; ++i)
        names.push_back(std::to_string(i) + name);
    for (const std::string& imageName : names) {
        record.add_texture(imageName);
        images[imageName] = &embedded;
    }

    HalvingModifier halving;
    Map::SetTextureSizeModifier((selector & 0x10) ? &halving : nullptr);
    {
        StandInScene scene(pDevice);
        std::unique_ptr<Map> map = MakeMap(kind);
        map->InitFromPack(record, images, scene, std::string());
        map->Apply();
    }
    Map::SetTextureSizeModifier(nullptr);
    ReleaseNamedTextures();
    return 0;
}
