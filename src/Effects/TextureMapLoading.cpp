// Filling maps from scene-pack records: where each image's bytes come from, the size and pixel
// format of its texture per kind of map, the texture cache, alpha from grey images, merging an
// alpha map into a diffuse map, and cube environment textures from DDS files or six faces.
#include "Effects/TextureMap.h"
#include "Effects/TextureMapScene.h"
#include "Graphics/RenderStateManager.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/TexelAccess.h"
#include "Platform/D3DX/D3DXCore.h"
#include "Platform/System/ComObject.h"
#include "Scene.pb.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <cmath>
#include <filesystem>
#include <string_view>

namespace {

void LogCheckFailure(unsigned line)
{
    LogPrint(&g_Log, "Error in %s, line %u\n", std::filesystem::path(__FILE__).filename().c_str(),
             line);
}

// From the last "." on; empty without one.
std::string_view Extension(std::string_view name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

bool EndsWithDdsIgnoringCase(std::string_view name)
{
    // Without this test, size() - 4 would wrap for a shorter name.
    if (name.size() < 4)
        return false;
    const std::string_view tail = name.substr(name.size() - 4);
    const char* dds = ".dds";
    // The cast matters because tolower is undefined for negative char values.
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(tail[i])) != dds[i])
            return false;
    return true;
}

// Decides whether the two alpha loaders keep the alpha of the image or derive it from its grey
// level.
bool HasOwnAlphaExtension(std::string_view name)
{
    const std::string_view extension = Extension(name);
    return extension == ".png" || extension == ".tga" || extension == ".dds";
}

// A record size the device can hold; a negative one or one beyond the device's largest texture
// becomes 0 (the image's own), with one log line for the record.
void CheckRecordSize(UINT* pWidth, UINT* pHeight, int32_t width, int32_t height,
                     const D3DCAPS9& caps, const std::string& name)
{
    const auto fits = [](int32_t value, DWORD largest) {
        return value >= 0 && static_cast<DWORD>(value) <= largest;
    };
    // The sides are judged apart, so one bad side does not discard the other.
    const bool widthFits = fits(width, caps.MaxTextureWidth);
    const bool heightFits = fits(height, caps.MaxTextureHeight);
    *pWidth = widthFits ? static_cast<UINT>(width) : 0;
    *pHeight = heightFits ? static_cast<UINT>(height) : 0;
    if (!widthFits || !heightFits)
        LogPrint(&g_Log, "Texture map %s: size %d x %d is out of range, the image's own is used\n",
                 name.c_str(), width, height);
}

// log2 of the reduction of the width; only for a reduction of 2 or more.
UINT SkipLevelsForReduction(UINT recordWidth, UINT modifiedWidth)
{
    // A modified width of 0 asks for the image's own size, so no level is dropped.
    const UINT quotient = modifiedWidth == 0 ? 0 : recordWidth / modifiedWidth;
    if (quotient < 2)
        return 0;
    // 3.321928 is 1 / log10(2), which turns log10 into log2. The cast rounds down: 1024 reduced to
    // 300 gives quotient 3, log2 about 1.58, so one level is dropped.
    return static_cast<UINT>(std::log10(static_cast<float>(quotient)) * 3.321928f);
}

void CountTexture(const char* name, IDirect3DBaseTexture9* pTexture)
{
    GetResourceManager()->AddTexture(name, pTexture);
}

}  // namespace

// ---- Filling a map ----

void Map::InitFromPack(const ScenePack::TextureMap& record, const EmbeddedImages& images,
                       TextureMapScene& scene, const std::string& prefix)
{
    m_bChanged = true;
    // The first image names the map. The same string is the key of its cube in the named table and
    // the prefix for a map that is merged with this one.
    m_Name = record.texture_size() > 0 ? prefix + record.texture(0) : "Unloaded";
    const int mapId = GetMapId();
    m_AddressModes = static_cast<WORD>(record.addressmodes());
    // Bits 2-3 hold the U mode and bits 4-5 the V mode, counted from 0, while D3DTADDRESS values
    // start at 1. For 0x24, U is 1 + 1 = 2 (mirror) and V is 2 + 1 = 3 (clamp).
    m_AddressU = ((m_AddressModes >> 2) & 3) + 1;
    m_AddressV = ((m_AddressModes >> 4) & 3) + 1;
    m_TexCoordChannel = static_cast<WORD>(record.texcoordchannel());
    if (record.texture_size() == 0)
        return;

    // A scene without a device (a tool, a fuzzer) keeps the record's settings but no images.
    IDirect3DDevice9* pDevice = scene.GetDevice();
    if (!pDevice)
        return;
    D3DCAPS9 caps = {};
    pDevice->GetDeviceCaps(&caps);
    UINT recordWidth = 0;
    UINT recordHeight = 0;
    CheckRecordSize(&recordWidth, &recordHeight, record.width(), record.height(), caps, m_Name);
    TextureCache& cache = scene.GetTextureCache();
    const auto imageCount = static_cast<UINT>(record.texture_size());
    for (UINT i = 0; i < imageCount; ++i) {
        const std::string& imageName = record.texture(static_cast<int>(i));
        // The prefixed name is only a key; the bytes are looked up by the plain image name.
        // Merging changes pixels in place, so the prefix keeps a merged texture apart from the
        // same image loaded alone.
        const std::string fullName = prefix + imageName;
        UINT width = recordWidth;
        UINT height = recordHeight;
        if (CTextureSizeModifier* pModifier = GetTextureSizeModifier())
            pModifier->ModifyTextureSize(imageName.c_str(), &width, &height);

        // The map id is part of the key because each kind of map may load the same image in
        // another format or with other alpha.
        IDirect3DBaseTexture9* pTexture = cache.Find(fullName, mapId);
        if (pTexture) {
            // A texture from the cache was filled by an earlier load, so InitFromPackWithBase must
            // not merge the base into it again.
            m_bLoadedItself = false;
        } else {
            TextureLoadDescription description;
            description.width = width;
            description.height = height;
            description.name = imageName;
            description.imageCount = imageCount;
            description.imageIndex = i;
            // Compares the record's width with the one the size modifier left, so levels are
            // dropped only when the modifier shrank it. A record width of 0 gives quotient 0 and
            // drops none.
            description.skipLevels = SkipLevelsForReduction(recordWidth, width);

            ImageBytes bytes;
            Storage::IStorageFile* pFile = nullptr;
            const auto embedded = images.find(imageName);
            // An image embedded in the pack wins over a storage file of the same name; a null
            // entry falls through to storage.
            if (embedded != images.end() && embedded->second) {
                const std::string& data = embedded->second->data();
                bytes = {reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<UINT>(data.size())};
            } else if ((pFile = GetMainStorage()->OpenFile(imageName.c_str())) != nullptr) {
                bytes.size = pFile->GetSize();
                bytes.data = static_cast<const BYTE*>(pFile->MapBytes(bytes.size));
                // Size 0 skips the load below, while the file is still closed.
                if (!bytes.data)
                    bytes.size = 0;
            } else {
                LogPrint(&g_Log, "FAILED to find and load texture: %s\n", imageName.c_str());
            }
            if (bytes.size > 0) {
                pTexture = Load(pDevice, bytes, description);
                // Null is not always a failure: an environment map returns it for images that went
                // into its cube. Such images are neither cached nor added as frames.
                if (pTexture)
                    cache.Add(fullName, mapId, pTexture);
                m_bLoadedItself = true;
            }
            // The bytes point into the mapped file, so it may be unmapped only after Load has
            // returned.
            if (pFile) {
                pFile->UnmapBytes();
                GetMainStorage()->CloseFile(pFile);
            }
        }
        if (pTexture)
            AddFrame(pTexture);
        // Image 0 has the map's own name, under which finished cubes are registered. When another
        // map has already built the cube, this one shares it and the remaining faces are not
        // loaded. A DDS cube registered by the Load call just above is found here too, which marks
        // it complete. The cast is needed because the id alone does not prove the map's class.
        if (i == 0 && (mapId == kMapEnvironment || mapId == kMapSpecular)) {
            auto* pEnvironment = dynamic_cast<EnvironmentMap*>(this);
            IDirect3DCubeTexture9* pShared = FindNamedTexture(fullName);
            if (pEnvironment && pShared) {
                pEnvironment->SetCubeTexture(pShared);
                break;
            }
        }
    }
}

void Map::InitFromPackWithBase(const ScenePack::TextureMap& record, const EmbeddedImages& images,
                               TextureMapScene& scene, Map* pBase)
{
    if (!pBase) {
        InitFromPack(record, images, scene, std::string());
        return;
    }
    // The base must be filled first, since its name becomes the prefix and its frames are the
    // source of the merge. Base "a.jpg" with image "b.jpg" gives the key "a.jpgb.jpg".
    InitFromPack(record, images, scene, pBase->m_Name);
    if (m_bLoadedItself)
        CombineWith(*pBase);
}

void Map::CombineWith(Map& base)
{
    // Frames are paired by index, so maps with different frame counts are left unmerged, without a
    // log line.
    if (m_Frames.size() != base.m_Frames.size() || m_Frames.empty())
        return;
    for (size_t i = 0; i < m_Frames.size(); ++i) {
        IDirect3DBaseTexture9* pThis = m_Frames[i];
        IDirect3DBaseTexture9* pBaseFrame = base.m_Frames[i];
        // The static casts below are unchecked; the cast pointers are used only when both frames
        // really are 2D textures.
        const bool both2D =
            pThis->GetType() == D3DRTYPE_TEXTURE && pBaseFrame->GetType() == D3DRTYPE_TEXTURE;
        auto* pDestination = static_cast<IDirect3DTexture9*>(pThis);
        auto* pSource = static_cast<IDirect3DTexture9*>(pBaseFrame);
        if (both2D && CopyTexturePixels(pDestination, pSource))
            continue;
        // From here on the frame could not be merged. The message names differing level counts or
        // top sizes when those are found, and the loop goes on with the next frame.
        std::string message =
            "Can't combine two textures: '" + m_Name + "' and '" + base.m_Name + "'. ";
        if (both2D) {
            const DWORD levels = pDestination->GetLevelCount();
            const DWORD baseLevels = pSource->GetLevelCount();
            char text[160];
            if (levels != baseLevels) {
                std::snprintf(text, sizeof text,
                              "There are have different mipmap levels: %u and %u. ",
                              static_cast<unsigned>(levels), static_cast<unsigned>(baseLevels));
                message += text;
            }
            D3DSURFACE_DESC top = {};
            D3DSURFACE_DESC baseTop = {};
            pDestination->GetLevelDesc(0, &top);
            pSource->GetLevelDesc(0, &baseTop);
            if (top.Width != baseTop.Width || top.Height != baseTop.Height) {
                std::snprintf(text, sizeof text,
                              "There are have different sizes: (%u, %u) and (%u, %u).", top.Width,
                              top.Height, baseTop.Width, baseTop.Height);
                message += text;
            }
        }
        LogPrint(&g_Log, "%s\n", message.c_str());
    }
}

IDirect3DTexture9* Map::LoadTextureFile(ImageBytes bytes, const TextureLoadDescription& description,
                                        UINT mipLevels, D3DFORMAT format)
{
    // Must outlive both creation attempts, because bytes may point into it once levels are
    // dropped.
    std::vector<BYTE> reduced;
    if (description.skipLevels > 0)
        bytes = SkipDdsMipLevels(bytes, description.skipLevels, reduced);
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DTexture9* pTexture = nullptr;
    const auto create = [&](UINT width, UINT height) {
        return pManager->CreateTextureFromFileInMemoryEx(bytes.data, bytes.size, width, height,
                                                         mipLevels, format, GetTextureFilter(),
                                                         D3DX_DEFAULT, nullptr, &pTexture);
    };
    HRESULT hr = create(description.width, description.height);
    if (FAILED(hr)) {
        LogPrint(&g_Log, "Error loading texture %s: %s\n", description.name.c_str(),
                 DXGetErrorString(hr));
        // Only a large requested size is retried, at half of both sides: 4096 x 1024 becomes 2048
        // x 512. A request of 0 x 0, the image's own size, is not retried.
        if (description.width >= 2048 || description.height >= 2048) {
            hr = create(description.width / 2, description.height / 2);
            LogPrint(&g_Log, "Trying to load half sized texture: %s\n",
                     SUCCEEDED(hr) ? "SUCCEEDED" : "FAILED");
            if (FAILED(hr))
                LogPrint(&g_Log, "Error: %s\n", DXGetErrorString(hr));
        }
    }
    // hr holds the result of the last attempt, so a successful retry counts as success.
    if (FAILED(hr))
        return nullptr;
    CountTexture(description.name.c_str(), pTexture);
    return pTexture;
}

// ---- Loading by kind ----

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                        const TextureLoadDescription& description)
{
    const std::string_view extension = Extension(description.name);
    // D3DFMT_UNKNOWN lets D3DX take the format from the file, which keeps a DDS image compressed.
    // PNG and TGA may carry alpha and get a format with an alpha channel; other types get an
    // opaque one.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaTextureFormat(pDevice);
    else if (extension != ".dds")
        format = ChooseOpaqueTextureFormat(pDevice);
    return LoadTextureFile(bytes, description, s_DiffuseMipLevels, format);
}

IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                             const TextureLoadDescription& description)
{
    const D3DFORMAT format = EndsWithDdsIgnoringCase(description.name)
                                 ? D3DFMT_UNKNOWN
                                 : ChooseDiffuseAlphaTextureFormat(pDevice);
    IDirect3DTexture9* pTexture =
        LoadTextureFile(bytes, description, s_DiffuseAlphaMipLevels, format);
    // Bit 0 of the address modes asks for hard-edged alpha, so m_AddressModes must be set before
    // Load runs, as InitFromPack does.
    if (pTexture && !HasOwnAlphaExtension(description.name))
        MakeAlphaFromGrey(pTexture, (m_AddressModes & 1) != 0);
    return pTexture;
}

IDirect3DBaseTexture9* LightMap::Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                      const TextureLoadDescription& description)
{
    const D3DFORMAT format = Extension(description.name) == ".dds"
                                 ? D3DFMT_UNKNOWN
                                 : ChooseLightMapTextureFormat(pDevice);
    return LoadTextureFile(bytes, description, s_LightMipLevels, format);
}

IDirect3DBaseTexture9* AlphaMap::Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                      const TextureLoadDescription& description)
{
    GetRenderStateManager();
    const D3DFORMAT format = EndsWithDdsIgnoringCase(description.name)
                                 ? D3DFMT_UNKNOWN
                                 : ChooseAlphaTextureFormat(pDevice);
    IDirect3DTexture9* pTexture = LoadTextureFile(bytes, description, s_AlphaMipLevels, format);
    // No threshold here: an alpha map keeps the grey steps of its image as degrees of
    // transparency.
    if (pTexture && !HasOwnAlphaExtension(description.name))
        MakeAlphaFromGrey(pTexture, false);
    return pTexture;
}

// Up to six images, image i is face i, and image 0 also becomes a 2D texture. With more than six,
// image 0 is only the 2D texture and the faces start at image 1, so image 3 of 7 is face 2. Only
// image 0 can yield a non-null result; the other images live in the cube alone.
IDirect3DTexture9* EnvironmentMap::LoadFace(ImageBytes bytes,
                                            const TextureLoadDescription& description)
{
    RenderStateManager* pManager = GetRenderStateManager();
    IDirect3DDevice9* pDevice = pManager->GetDevice();
    const UINT faceCount = description.imageCount > 6 ? 6 : description.imageCount;
    // For image 0 of more than six the subtraction wraps, but that case returns before face is
    // used.
    const UINT face =
        description.imageCount > 6 ? description.imageIndex - 1 : description.imageIndex;

    IDirect3DTexture9* pTexture = nullptr;
    if (description.imageIndex == 0) {
        const HRESULT hr = pManager->CreateTextureFromFileInMemoryEx(
            bytes.data, bytes.size, description.width, description.height, 1,
            ChooseOpaqueTextureFormat(pDevice), GetTextureFilter(), D3DX_DEFAULT, nullptr,
            &pTexture);
        if (FAILED(hr)) {
            LogCheckFailure(__LINE__);
            LogPrint(&g_Log, "Error creating EnvironmentMap %s: %s\n", description.name.c_str(),
                     DXGetErrorString(hr));
            pTexture = nullptr;
        }
        if (description.imageCount > 6)
            return pTexture;
    }
    // Reached by surplus images: image 7 of 8 would be face 6, one past the last.
    if (face >= faceCount) {
        LogPrint(&g_Log, "EnvironmentMap %s: image %u has no cube face\n", m_Name.c_str(),
                 description.imageIndex);
        return pTexture;
    }
    // The first face to arrive creates the cube, with the requested width as its edge length;
    // later faces load into the same cube.
    if (!m_pCubeTexture) {
        if (FAILED(pManager->CreateCubeTexture(
                description.width, ChooseOpaqueTextureFormat(pDevice), &m_pCubeTexture))) {
            LogPrint(&g_Log, "Warning: Can't create cube environment map!\n");
            m_pCubeTexture = nullptr;
            // Marking the cube complete makes Load skip the remaining images instead of trying to
            // create it again for each one.
            m_bCubeComplete = true;
            // Image 0's 2D texture still goes to the cache rather than being lost.
            return pTexture;
        }
        CountTexture(m_Name.c_str(), m_pCubeTexture);
    }
    ComPtr<IDirect3DSurface9> pSurface;
    // The face number is used directly as D3DCUBEMAP_FACES, so the images must come in the order
    // +X, -X, +Y, -Y, +Z, -Z.
    HRESULT hr = m_pCubeTexture->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0,
                                                   pSurface.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = D3DXLoadSurfaceFromFileInMemory(pSurface.Get(), nullptr, nullptr, bytes.data,
                                             bytes.size, nullptr, D3DX_DEFAULT, 0, nullptr);
    // A face that fails to load is logged, and the following faces are still tried.
    if (FAILED(hr)) {
        LogCheckFailure(__LINE__);
        LogPrint(&g_Log, "Error: %s\n", DXGetErrorString(hr));
    }
    // Other maps can find the cube only from now on, after the last face has been handled. A set
    // of fewer than six images never reaches face 5, so its cube is neither marked complete nor
    // registered.
    if (face == 5) {
        m_bCubeComplete = true;
        RegisterNamedTexture(m_Name, m_pCubeTexture);
    }
    return pTexture;
}

IDirect3DBaseTexture9* EnvironmentMap::Load(IDirect3DDevice9* /*pDevice*/, ImageBytes bytes,
                                            const TextureLoadDescription& description)
{
    RenderStateManager* pManager = GetRenderStateManager();
    std::string extension(Extension(description.name));
    // A name without a dot is compared as a whole; otherwise the dot is dropped. Upper-casing
    // makes the test below ignore case.
    extension = extension.empty() ? description.name : extension.substr(1);
    for (char& c : extension)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (extension == "DDS") {
        IDirect3DCubeTexture9* pCube = nullptr;
        if (FAILED(pManager->CreateCubeTextureFromFileInMemory(bytes.data, bytes.size, &pCube)))
            pCube = nullptr;
        // The map holds one reference to its cube, which has to be given up before the pointer is
        // replaced.
        if (m_pCubeTexture)
            m_pCubeTexture->Release();
        m_pCubeTexture = pCube;
        CountTexture(m_Name.c_str(), pCube);
        // After a failed load pCube is null, and registering it removes the name from the table.
        RegisterNamedTexture(m_Name, pCube);
        // The cube is held by the map and the named table, so there is no 2D texture to hand to
        // the cache or the frame list.
        return nullptr;
    }
    if (m_bCubeComplete)
        return nullptr;
    return LoadFace(bytes, description);
}

// ---- Texture cache ----

TextureCache::~TextureCache()
{
    // Gives back the one reference held per entry. Map frames are plain pointers to these
    // textures, so they must not be used after the cache is gone.
    for (auto& [key, pTexture] : m_Textures)
        pTexture->Release();
}

IDirect3DBaseTexture9* TextureCache::Find(const std::string& name, int mapId) const
{
    const auto found = m_Textures.find({name, mapId});
    return found == m_Textures.end() ? nullptr : found->second;
}

// Takes over the caller's reference without adding one, so the caller must not release the texture
// afterwards.
void TextureCache::Add(const std::string& name, int mapId, IDirect3DBaseTexture9* pTexture)
{
    IDirect3DBaseTexture9*& slot = m_Textures[{name, mapId}];
    // A replaced entry loses its reference here. InitFromPack adds only after Find has missed, so
    // there the slot starts out empty.
    if (slot)
        slot->Release();
    slot = pTexture;
}
