// Filling maps from scene-pack records: formats per kind, the texture cache, mip-level skipping,
// alpha from grey, merging alpha into diffuse, cube environment maps and bad input.
#include "../Graphics/GraphicsTestSupport.h"
#include "../Platform/D3DX/TextureFixtures.h"
#include "Effects/TextureMapFormats.h"
#include "Graphics/ResourceManager.h"
#include "Platform/D3DX/D3DX9.h"
#include "Scene.pb.h"
#include "TextureMapTestSupport.h"

#include <string>
#include <vector>

namespace {

using TextureFixtures::MakeDds;
using TextureFixtures::MakeTga;

// A 32-bit TGA of one colour, alpha included.
std::vector<BYTE> MakeSolidTga32(UINT width, UINT height, D3DCOLOR argb)
{
    return TextureFixtures::MakeTga32(width, height, [argb](UINT, UINT) { return argb; });
}

// A DXT5 DDS with a full chain of levels, each level's blocks zero.
std::vector<BYTE> MakeDxt5Chain(UINT size, UINT levels)
{
    std::vector<BYTE> data;
    for (UINT level = 0, edge = size; level < levels; ++level, edge = std::max(edge / 2, 1u))
        data.resize(data.size() + std::max(edge / 4, 1u) * std::max(edge / 4, 1u) * 16);
    return MakeDds(size, size, levels, D3DFMT_DXT5, false, data);
}

class KeepingModifier : public Map::CTextureSizeModifier {
public:
    void ModifyTextureSize(const char*, UINT*, UINT*) override {}
};

class TextureMapLoadingTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        m_pScene = std::make_unique<StandInScene>(m_pDevice.Get());
    }
    void TearDown() override
    {
        Map::SetTextureSizeModifier(nullptr);
        Map::SetMipLevels(1, 1, 1, 1);
        ReleaseNamedTextures();
        m_pScene.reset();
        CRecordingDeviceTest::TearDown();
    }
    // An embedded image of the scene pack.
    void Embed(const std::string& name, const std::vector<BYTE>& bytes)
    {
        m_Images.Add(name, bytes);
    }
    static ScenePack::TextureMap Record(std::initializer_list<const char*> names, int width = 0,
                                        int height = 0, int addressModes = 0)
    {
        ScenePack::TextureMap record;
        record.set_typename_("Diffuse");
        record.set_texcoordchannel(1);
        record.set_width(width);
        record.set_height(height);
        record.set_addressmodes(addressModes);
        for (const char* name : names)
            record.add_texture(name);
        return record;
    }
    void Fill(Map& map, const ScenePack::TextureMap& record, Map* pBase = nullptr)
    {
        map.InitFromPackWithBase(record, m_Images.ByName(), *m_pScene, pBase);
    }
    static D3DSURFACE_DESC TopLevel(IDirect3DBaseTexture9* pTexture)
    {
        D3DSURFACE_DESC desc = {};
        static_cast<IDirect3DTexture9*>(pTexture)->GetLevelDesc(0, &desc);
        return desc;
    }
    static D3DCOLOR FirstTexel(IDirect3DTexture9* pTexture)
    {
        D3DLOCKED_RECT locked;
        EXPECT_EQ(pTexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        const D3DCOLOR texel = *static_cast<const D3DCOLOR*>(locked.pBits);
        pTexture->UnlockRect(0);
        return texel;
    }

    std::unique_ptr<StandInScene> m_pScene;
    EmbeddedImageStore m_Images;
};

TEST_F(TextureMapLoadingTest, FormatFollowsExtensionAndKind)
{
    // Grey 90 with alpha 0x40: alpha-from-grey shows as alpha 90.
    const std::vector<BYTE> image = MakeSolidTga32(4, 4, 0x405A5A5A);
    struct Case {
        const char* name;
        bool alphaMap;
        D3DFORMAT format;
        BYTE alpha;
    };
    const Case cases[] = {
        {"snow.jpg", false, D3DFMT_X8R8G8B8, 0xFF},
        {"snow.png", false, D3DFMT_A8R8G8B8, 0x40},
        {"snow.tga", false, D3DFMT_A8R8G8B8, 0x40},
        // Case-sensitive for a diffuse map: not ".dds", so opaque.
        {"snow.DDS", false, D3DFMT_X8R8G8B8, 0xFF},
        {"snow", false, D3DFMT_X8R8G8B8, 0xFF},
        {"snow.png", true, D3DFMT_A8R8G8B8, 0x40},
        {"snow.jpg", true, D3DFMT_A8R8G8B8, 90},
        // The file's own format for an alpha map, then alpha from grey ("DDS" is not ".dds").
        {"snow.DDS", true, D3DFMT_A8R8G8B8, 90},
    };
    for (const Case& c : cases) {
        Embed(c.name, image);
        std::unique_ptr<Map> map;
        if (c.alphaMap)
            map = std::make_unique<AlphaMap>();
        else
            map = std::make_unique<DiffuseMap>();
        Fill(*map, Record({c.name}));
        ASSERT_EQ(map->GetFrameCount(), 1u) << c.name;
        auto* pTexture = static_cast<IDirect3DTexture9*>(map->GetTexture());
        EXPECT_EQ(TopLevel(pTexture).Format, c.format) << c.name << " alpha " << c.alphaMap;
        if (c.format == D3DFMT_A8R8G8B8) {
            EXPECT_EQ(FirstTexel(pTexture) >> 24, c.alpha) << c.name << " alpha " << c.alphaMap;
        }
    }
    // The light map's format and the address bits.
    LightMap light;
    Embed("light.bmp", image);
    Fill(light, Record({"light.bmp"}, 0, 0, (2 << 2) | (1 << 4)));
    EXPECT_EQ(TopLevel(light.GetTexture()).Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(light.GetAddressU(), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(light.GetAddressV(), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    EXPECT_EQ(light.GetTexCoordIndex(), 1u);
    EXPECT_EQ(light.GetName(), "light.bmp");
}

TEST_F(TextureMapLoadingTest, ChoosersTakeTheFirstSupportedFormat)
{
    EXPECT_EQ(ChooseAlphaTextureFormat(m_pDevice.Get()), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseDiffuseAlphaTextureFormat(m_pDevice.Get()), D3DFMT_A8R8G8B8);
    EXPECT_EQ(ChooseOpaqueTextureFormat(m_pDevice.Get()), D3DFMT_X8R8G8B8);
    EXPECT_EQ(ChooseLightMapTextureFormat(m_pDevice.Get()), D3DFMT_A8R8G8B8);
}

TEST_F(TextureMapLoadingTest, HalvedDxtImageDropsItsTopLevel)
{
    const std::vector<BYTE> dds = MakeDxt5Chain(1024, 11);
    std::vector<BYTE> buffer;
    const ImageBytes reduced =
        SkipDdsMipLevels({dds.data(), static_cast<UINT>(dds.size())}, 1, buffer);
    ASSERT_EQ(reduced.size, dds.size() - 1048576);
    DWORD header[3];
    std::memcpy(&header[0], reduced.data + 12, 4);
    std::memcpy(&header[1], reduced.data + 16, 4);
    std::memcpy(&header[2], reduced.data + 28, 4);
    EXPECT_EQ(header[0], 512u);
    EXPECT_EQ(header[1], 512u);
    EXPECT_EQ(header[2], 10u);

    // Through a diffuse map with a halving modifier and full chains.
    Map::SetMipLevels(0, 0, 0, 0);
    HalvingModifier halving;
    Map::SetTextureSizeModifier(&halving);
    Embed("ice.dds", dds);
    DiffuseMap map;
    Fill(map, Record({"ice.dds"}, 1024, 1024));
    ASSERT_EQ(map.GetFrameCount(), 1u);
    auto* pTexture = static_cast<IDirect3DTexture9*>(map.GetTexture());
    EXPECT_EQ(TopLevel(pTexture).Width, 512u);
    EXPECT_EQ(TopLevel(pTexture).Format, D3DFMT_DXT5);
    EXPECT_EQ(pTexture->GetLevelCount(), 10u);

    // A modifier that keeps the size skips nothing.
    KeepingModifier keeping;
    Map::SetTextureSizeModifier(&keeping);
    DiffuseMap full;
    Embed("ice2.dds", dds);
    Fill(full, Record({"ice2.dds"}, 1024, 1024));
    ASSERT_EQ(full.GetFrameCount(), 1u);
    EXPECT_EQ(TopLevel(full.GetTexture()).Width, 1024u);
}

TEST_F(TextureMapLoadingTest, SkippingLeavesOtherAndShortImagesAlone)
{
    const std::vector<BYTE> dds = MakeDxt5Chain(64, 7);
    const std::vector<BYTE> truncated(dds.begin(), dds.begin() + 128 + 100);
    const std::vector<BYTE> plain =
        MakeDds(4, 4, 1, D3DFMT_A8R8G8B8, false, std::vector<BYTE>(64, 0));
    const std::vector<BYTE> tga = MakeTga(2, 2, std::vector<BYTE>(12, 0));
    const std::vector<BYTE> headOnly(dds.begin(), dds.begin() + 100);
    for (const std::vector<BYTE>* pBytes : {&truncated, &plain, &tga, &headOnly}) {
        std::vector<BYTE> buffer;
        const ImageBytes given{pBytes->data(), static_cast<UINT>(pBytes->size())};
        const ImageBytes result = SkipDdsMipLevels(given, 2, buffer);
        EXPECT_EQ(result.data, given.data);
        EXPECT_EQ(result.size, given.size);
    }
}

TEST_F(TextureMapLoadingTest, GreyBecomesAlpha)
{
    struct Case {
        D3DFORMAT format;
        DWORD pixel;
        bool threshold;
        DWORD expected;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 0x001E3C5A, false, 0x3C1E3C5A},
        {D3DFMT_A8R8G8B8, 0xFF030405, true, 0x00030405},
        {D3DFMT_A8R8G8B8, 0x00050505, true, 0xFF050505},
        {D3DFMT_A4R4G4B4, 0x0123, false, 0x2123},
        {D3DFMT_A4R4G4B4, 0x0111, true, 0x0111},
        {D3DFMT_A4R4G4B4, 0x0555, true, 0xF555},
    };
    for (const Case& c : cases) {
        ComPtr<IDirect3DTexture9> pTexture;
        ASSERT_EQ(D3DXCreateTexture(m_pDevice.Get(), 2, 2, 2, 0, c.format, D3DPOOL_MANAGED,
                                    pTexture.ReleaseAndGetAddressOf()),
                  D3D_OK);
        for (UINT level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(pTexture->LockRect(level, &locked, nullptr, 0), D3D_OK);
            if (c.format == D3DFMT_A8R8G8B8)
                *static_cast<DWORD*>(locked.pBits) = c.pixel;
            else
                *static_cast<WORD*>(locked.pBits) = static_cast<WORD>(c.pixel);
            pTexture->UnlockRect(level);
        }
        MakeAlphaFromGrey(pTexture.Get(), c.threshold);
        for (UINT level = 0; level < 2; ++level) {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(pTexture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            const DWORD value = c.format == D3DFMT_A8R8G8B8 ? *static_cast<DWORD*>(locked.pBits)
                                                            : *static_cast<WORD*>(locked.pBits);
            pTexture->UnlockRect(level);
            EXPECT_EQ(value, c.expected) << std::hex << c.pixel << " level " << level;
        }
    }
    // A format without a channel table is logged and left alone.
    ComPtr<IDirect3DTexture9> pLuminance;
    ASSERT_EQ(D3DXCreateTexture(m_pDevice.Get(), 2, 2, 1, 0, D3DFMT_L8, D3DPOOL_MANAGED,
                                pLuminance.ReleaseAndGetAddressOf()),
              D3D_OK);
    CLogMark mark;
    MakeAlphaFromGrey(pLuminance.Get(), false);
    EXPECT_NE(mark.Text().find("Error in TextureMapFormats.cpp, line "), std::string::npos);
    EXPECT_EQ(mark.Lines(), 1u);
}

TEST_F(TextureMapLoadingTest, CacheSharesByNameAndMapId)
{
    Embed("bark.jpg", MakeTga(2, 2, std::vector<BYTE>(12, 0x80)));
    DiffuseMap first;
    DiffuseMap second;
    LightMap light;
    Fill(first, Record({"bark.jpg"}));
    Fill(second, Record({"bark.jpg"}));
    Fill(light, Record({"bark.jpg"}));
    EXPECT_TRUE(first.LoadedItself());
    EXPECT_FALSE(second.LoadedItself());
    EXPECT_EQ(first.GetTexture(), second.GetTexture());
    EXPECT_NE(light.GetTexture(), first.GetTexture());
    EXPECT_EQ(m_pScene->GetTextureCache().GetCount(), 2u);
    // The cache holds the only reference.
    IDirect3DBaseTexture9* pTexture = first.GetTexture();
    pTexture->AddRef();
    EXPECT_EQ(pTexture->Release(), 1u);
}

TEST_F(TextureMapLoadingTest, LoadingCountsTextureMemory)
{
    Embed("count.jpg", MakeTga(4, 4, std::vector<BYTE>(48, 0x10)));
    const UINT before = GetResourceManager()->GetTotalTextureBytes();
    DiffuseMap map;
    Fill(map, Record({"count.jpg"}, 16, 16));
    EXPECT_EQ(GetResourceManager()->GetTotalTextureBytes() - before, 16u * 16 * 4);
    EXPECT_EQ(m_pManager->m_LoadedTextureMemory, 16 * 16 * 4);
    EXPECT_EQ(m_pManager->GetVideoMemoryUsed(), 16 * 16 * 4);
}

TEST_F(TextureMapLoadingTest, RefusedLargeImageIsTriedAtHalfSize)
{
    Embed("big.jpg", MakeTga(2, 2, std::vector<BYTE>(12, 0x20)));
    Recorder().FailCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    CLogMark mark;
    DiffuseMap map;
    Fill(map, Record({"big.jpg"}, 2048, 2048));
    ASSERT_EQ(map.GetFrameCount(), 1u);
    EXPECT_EQ(TopLevel(map.GetTexture()).Width, 1024u);
    EXPECT_NE(mark.Text().find("Error loading texture big.jpg: "), std::string::npos);
    EXPECT_NE(mark.Text().find("Trying to load half sized texture: SUCCEEDED\n"),
              std::string::npos);

    // Below 2048 there is no second attempt.
    Recorder().FailCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY);
    DiffuseMap small;
    Embed("small.jpg", MakeTga(2, 2, std::vector<BYTE>(12, 0x20)));
    Fill(small, Record({"small.jpg"}, 1024, 1024));
    EXPECT_EQ(small.GetFrameCount(), 0u);
}

TEST_F(TextureMapLoadingTest, BadRecordsAndImagesLogAndLeaveTheFrameOut)
{
    const std::vector<BYTE> good = MakeTga(2, 2, std::vector<BYTE>(12, 0x20));
    std::vector<BYTE> truncatedTga(good.begin(), good.begin() + 20);
    std::vector<BYTE> garbage(300, 0xA5);
    std::vector<BYTE> lyingDds = MakeDxt5Chain(1024, 11);
    lyingDds.resize(4096);
    Embed("short.tga", truncatedTga);
    Embed("garbage.jpg", garbage);
    Embed("lying.dds", lyingDds);
    HalvingModifier halving;
    Map::SetTextureSizeModifier(&halving);
    for (const char* name : {"short.tga", "garbage.jpg", "lying.dds", "absent.png"}) {
        CLogMark mark;
        DiffuseMap map;
        Fill(map, Record({name}, 1024, 1024));
        EXPECT_EQ(map.GetFrameCount(), 0u) << name;
        // The map's one line (after the image reader's own, which say what is wrong).
        const std::string expected = std::string(name) == "absent.png"
                                         ? "FAILED to find and load texture: absent.png\n"
                                         : "Error loading texture " + std::string(name) + ": ";
        EXPECT_NE(mark.Text().find(expected), std::string::npos) << mark.Text();
        EXPECT_LE(mark.Lines(), 3u) << mark.Text();
    }
    Map::SetTextureSizeModifier(nullptr);

    // Sizes beyond the device or negative fall back to the image's own.
    Embed("good.jpg", good);
    for (int size : {-5, 100000}) {
        CLogMark mark;
        DiffuseMap map;
        Fill(map, Record({"good.jpg"}, size, 4));
        ASSERT_EQ(map.GetFrameCount(), 1u) << size;
        EXPECT_EQ(TopLevel(map.GetTexture()).Width, 2u) << size;
        EXPECT_NE(mark.Text().find("Texture map good.jpg: size " + std::to_string(size) +
                                   " x 4 is out of range, the image's own is used\n"),
                  std::string::npos);
        EXPECT_EQ(mark.Lines(), 1u);
        m_pScene = std::make_unique<StandInScene>(m_pDevice.Get());
    }

    // A record without images is named "Unloaded" and has no frame.
    DiffuseMap none;
    Fill(none, Record({}));
    EXPECT_EQ(none.GetName(), "Unloaded");
    EXPECT_EQ(none.GetFrameCount(), 0u);
}

TEST_F(TextureMapLoadingTest, AlphaImageMergesIntoTheDiffuseColour)
{
    Embed("leaf.jpg", MakeSolidTga32(4, 4, 0xFF204080));
    Embed("leaf_a.tga", MakeSolidTga32(4, 4, 0x7F000000));
    DiffuseMap diffuse;
    Fill(diffuse, Record({"leaf.jpg"}));
    DiffuseAlphaMap merged;
    Fill(merged, Record({"leaf_a.tga"}), &diffuse);
    EXPECT_EQ(merged.GetName(), "leaf.jpgleaf_a.tga");
    ASSERT_EQ(merged.GetFrameCount(), 1u);
    EXPECT_EQ(FirstTexel(static_cast<IDirect3DTexture9*>(merged.GetTexture())), 0x7F204080u);

    // Different sizes: the combine messages, the alpha texture as loaded.
    Embed("small_a.tga", MakeSolidTga32(2, 2, 0x7F000000));
    CLogMark mark;
    DiffuseAlphaMap mismatched;
    Fill(mismatched, Record({"small_a.tga"}), &diffuse);
    EXPECT_NE(mark.Text().find("Can't combine two textures: 'leaf.jpgsmall_a.tga' and 'leaf.jpg'. "
                               "There are have different sizes: (2, 2) and (4, 4).\n"),
              std::string::npos);
    EXPECT_EQ(mark.Lines(), 1u);

    // The same size with a full chain under the diffuse map and one level under the alpha.
    Map::SetMipLevels(0, 1, 1, 1);
    Embed("chain.jpg", MakeSolidTga32(4, 4, 0xFF204080));
    DiffuseMap chained;
    Fill(chained, Record({"chain.jpg"}));
    CLogMark levelsMark;
    DiffuseAlphaMap oneLevel;
    Fill(oneLevel, Record({"leaf_a.tga"}), &chained);
    EXPECT_NE(levelsMark.Text().find("Can't combine two textures: 'chain.jpgleaf_a.tga' and "
                                     "'chain.jpg'. There are have different mipmap levels: 1 and "
                                     "3. \n"),
              std::string::npos)
        << levelsMark.Text();
    Map::SetMipLevels(1, 1, 1, 1);

    // A compressed base cannot be read.
    Embed("base.dds", MakeDds(4, 4, 1, D3DFMT_DXT1, false, std::vector<BYTE>(8, 0)));
    DiffuseMap compressed;
    Fill(compressed, Record({"base.dds"}));
    ASSERT_EQ(compressed.GetFrameCount(), 1u);
    CLogMark dxtMark;
    DiffuseAlphaMap onDxt;
    Fill(onDxt, Record({"leaf_a.tga"}), &compressed);
    EXPECT_NE(dxtMark.Text().find("Can't combine two textures: 'base.ddsleaf_a.tga' and "
                                  "'base.dds'. \n"),
              std::string::npos);
}

class EnvironmentLoadingTest : public TextureMapLoadingTest {
protected:
    static constexpr D3DCOLOR kFaceColours[7] = {0xFF000000, 0xFF100000, 0xFF200000, 0xFF300000,
                                                 0xFF400000, 0xFF500000, 0xFF600000};
    void EmbedFaces(int count)
    {
        for (int i = 0; i < count; ++i)
            Embed("face" + std::to_string(i) + ".jpg", MakeSolidTga32(8, 8, kFaceColours[i]));
    }
    static D3DCOLOR FaceTexel(IDirect3DCubeTexture9* pCube, int face)
    {
        ComPtr<IDirect3DSurface9> pSurface;
        EXPECT_EQ(pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0,
                                           pSurface.ReleaseAndGetAddressOf()),
                  D3D_OK);
        return ReadSurface(pSurface.Get())[0];
    }
};

TEST_F(EnvironmentLoadingTest, SevenOrSixImagesMakeAFaceCube)
{
    struct Case {
        int images;
        int firstFaceImage;
    };
    for (const Case c : {Case{7, 1}, Case{6, 0}}) {
        EmbedFaces(c.images);
        ScenePack::TextureMap record =
            c.images == 7 ? Record({"face0.jpg", "face1.jpg", "face2.jpg", "face3.jpg", "face4.jpg",
                                    "face5.jpg", "face6.jpg"},
                                   8, 8)
                          : Record({"face0.jpg", "face1.jpg", "face2.jpg", "face3.jpg", "face4.jpg",
                                    "face5.jpg"},
                                   8, 8);
        EnvironmentMap map;
        Fill(map, record);
        ASSERT_NE(map.GetCubeTexture(), nullptr) << c.images;
        EXPECT_TRUE(map.IsCubeComplete());
        EXPECT_EQ(map.GetTexture(), map.GetCubeTexture());
        ASSERT_EQ(map.GetFrameCount(), 1u);
        EXPECT_EQ(FirstTexel(static_cast<IDirect3DTexture9*>(map.GetFrames()[0])) & 0xFFFFFF,
                  kFaceColours[0] & 0xFFFFFF);
        for (int face = 0; face < 6; ++face)
            EXPECT_EQ(FaceTexel(map.GetCubeTexture(), face), kFaceColours[face + c.firstFaceImage])
                << c.images << " face " << face;
        EXPECT_EQ(FindNamedTexture("face0.jpg"), map.GetCubeTexture());

        // A second map of the same first image shares the cube and takes its first image from
        // the cache.
        EnvironmentMap sharing;
        Fill(sharing, record);
        EXPECT_EQ(sharing.GetCubeTexture(), map.GetCubeTexture());
        EXPECT_FALSE(sharing.LoadedItself());
        ReleaseNamedTextures();
        m_pScene = std::make_unique<StandInScene>(m_pDevice.Get());
    }
}

TEST_F(EnvironmentLoadingTest, DdsCubeIsRegisteredUnderTheMapName)
{
    std::vector<BYTE> faces;
    for (int face = 0; face < 6; ++face)
        for (int texel = 0; texel < 16; ++texel)
            for (BYTE byte : {BYTE(0), BYTE(0), BYTE(face * 40), BYTE(0xFF)})
                faces.push_back(byte);
    Embed("Environment.dds", MakeDds(4, 4, 1, D3DFMT_A8R8G8B8, true, faces));
    const UINT before = GetResourceManager()->GetTotalTextureBytes();
    EnvironmentMap map;
    Fill(map, Record({"Environment.dds"}));
    ASSERT_NE(map.GetCubeTexture(), nullptr);
    EXPECT_EQ(map.GetFrameCount(), 0u);
    EXPECT_EQ(FindNamedTexture("Environment.dds"), map.GetCubeTexture());
    // A full chain of 4, 2 and 1 texel edges on each face.
    EXPECT_EQ(GetResourceManager()->GetTotalTextureBytes() - before, 6u * (16 + 4 + 1) * 4);
    EXPECT_EQ(FaceTexel(map.GetCubeTexture(), 3), 0xFF780000u);
    // The map and the table each hold a reference; the table's goes with its release.
    IDirect3DCubeTexture9* pCube = map.GetCubeTexture();
    pCube->AddRef();
    EXPECT_EQ(pCube->Release(), 2u);
    ReleaseNamedTextures();
    pCube->AddRef();
    EXPECT_EQ(pCube->Release(), 1u);

    // A broken cube file registers nothing.
    std::vector<BYTE> broken = MakeDds(4, 4, 1, D3DFMT_A8R8G8B8, true, faces);
    broken.resize(200);
    Embed("Broken.dds", broken);
    EnvironmentMap failed;
    Fill(failed, Record({"Broken.dds"}));
    EXPECT_EQ(failed.GetCubeTexture(), nullptr);
    EXPECT_EQ(FindNamedTexture("Broken.dds"), nullptr);
}

TEST_F(EnvironmentLoadingTest, CubeCreationFailureStopsFurtherFaces)
{
    EmbedFaces(6);
    Recorder().FailCall("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY);
    CLogMark mark;
    EnvironmentMap map;
    Fill(map, Record({"face0.jpg", "face1.jpg", "face2.jpg", "face3.jpg", "face4.jpg", "face5.jpg"},
                     8, 8));
    EXPECT_EQ(map.GetCubeTexture(), nullptr);
    EXPECT_TRUE(map.IsCubeComplete());
    EXPECT_EQ(map.GetFrameCount(), 1u);
    EXPECT_NE(mark.Text().find("Warning: Can't create cube environment map!\n"), std::string::npos);
    EXPECT_EQ(FindNamedTexture("face0.jpg"), nullptr);
}

}  // namespace
