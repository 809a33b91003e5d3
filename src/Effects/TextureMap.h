// Texture maps: one texture slot of a material. A map keeps the frames loaded for it (several
// make a flip-book animation), the texture-coordinate channel and address modes the effect must
// use, and a texture transform that scrolls, rotates and scales the texture over time.
// Environment maps turn camera-space normals or reflection vectors into texture coordinates;
// projection maps project their texture from a projector camera into the scene.
// Frame textures belong to the scene's texture cache: maps hold no reference to them. A cube
// texture belongs to its environment map (one reference each).
// Does not: touch the device apart from loading (the material hands the map's texture, channel,
// flags, matrix and address modes to its effect), or own the scene's texture cache.
#pragma once

#include "Effects/TextureMapFormats.h"
#include "Platform/D3DX/D3DX9.h"
#include "Platform/Direct3D/D3D9.h"
#include "Utils/Timer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class Camera;
class TextureMapScene;
namespace ScenePack {
class TextureMap;
class TextureImage;
}  // namespace ScenePack

// Material slots as the maps report them.
enum MapId : int {
    kMapDiffuse = 0,
    kMapDiffuse2 = 1,
    kMapDiffuse3 = 2,
    kMapBump = 3,
    kMapEnvironment = 4,
    kMapAlpha = 5,
    kMapLight = 6,
    kMapDiffuseAlpha = 7,
    kMapEnvironmentAlpha = 8,
    kMapProjection = 9,
    kMapSpecular = 10,
};

// Texture-coordinate animation: rotation speed (radians per second) about (centreU, centreV),
// scroll speeds (texture units per second) and scales.
struct TextureAnimation {
    float rotationSpeed = 0.0f;
    float centreU = 0.0f;
    float centreV = 0.0f;
    float scrollU = 0.0f;
    float scrollV = 0.0f;
    float scaleU = 1.0f;
    float scaleV = 1.0f;
};
// Scales the speeds; centres and scales stay.
TextureAnimation operator*(const TextureAnimation& animation, float factor);

// What Map::Load is asked to make of one image.
struct TextureLoadDescription {
    // Requested size; 0 = the image's own.
    UINT width = 0;
    UINT height = 0;
    std::string name;
    UINT imageCount = 1;
    UINT imageIndex = 0;
    // Top mip levels to drop from a compressed DDS image before upload.
    UINT skipLevels = 0;
};

using EmbeddedImages = std::map<std::string, const ScenePack::TextureImage*>;
inline constexpr int kTransformParameterCount = 11;

class Map {
public:
    // Lets the application change the size an image is loaded at.
    class CTextureSizeModifier {
    public:
        virtual ~CTextureSizeModifier() = default;
        virtual void ModifyTextureSize(const char* imageName, UINT* pWidth, UINT* pHeight) = 0;
    };

    Map();
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;
    virtual ~Map() = default;

    // Brings the texture transform up to date for this frame.
    virtual void Apply();
    // Makes a texture of one image; null on failure (logged).
    virtual IDirect3DBaseTexture9* Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                        const TextureLoadDescription& description) = 0;
    virtual int GetMapId() const = 0;
    virtual int GetFrameIndex();
    virtual void SetFrameRate(float framesPerSecond);
    virtual void SetAnimationDelay(float seconds);
    virtual void SetTextureAnimation(const TextureAnimation& animation, float startTime);
    virtual TextureAnimation GetTextureAnimation() const { return m_Animation; }
    virtual void SetTextureTransform(const float (&parameters)[kTransformParameterCount]);
    virtual void AddFrame(IDirect3DBaseTexture9* pTexture);
    virtual DWORD GetTexCoordIndex() const { return m_TexCoordChannel; }
    virtual DWORD GetTextureTransformFlags() const;
    // The texture to bind now, or null.
    virtual IDirect3DBaseTexture9* GetTexture();

    // Marks the map changed, so that its effect variables are written again.
    void SetTexCoordIndex(WORD channel)
    {
        m_TexCoordChannel = channel;
        m_bChanged = true;
    }
    // Always shows this frame; -1 = none.
    void SetFixedFrame(int frame) { m_FixedFrame = frame; }
    // Changes the rate without a jump in the frame shown.
    void SetFrameRateKeepingPhase(float framesPerSecond);
    void SetTextureOffset(float u, float v);
    void SetTextureScale(float u, float v);
    void SetAddressModes(DWORD u, DWORD v);
    DWORD GetAddressU() const { return m_AddressU; }
    DWORD GetAddressV() const { return m_AddressV; }
    WORD GetAddressModes() const { return m_AddressModes; }
    WORD GetFlags() const { return m_AddressModes; }
    void ClearFrames();
    // Null when there is no frame.
    IDirect3DBaseTexture9* const* GetFrames() const;
    size_t GetFrameCount() const { return m_Frames.size(); }
    const D3DXMATRIX& GetTextureTransform() const { return m_TextureTransform; }
    const float* GetTransformParameters() const { return m_TransformParameters; }
    const std::string& GetName() const { return m_Name; }
    bool LoadedItself() const { return m_bLoadedItself; }
    // True while frame animation runs; otherwise whether anything changed since the last call.
    bool TakeChanged();
    CLocalTimer& GetFrameTimer() { return m_FrameTimer; }
    CLocalTimer& GetAnimationTimer() { return m_AnimationTimer; }

    // ---- Loading from a scene pack ----
    void InitFromPack(const ScenePack::TextureMap& record, const EmbeddedImages& images,
                      TextureMapScene& scene, const std::string& prefix);
    // With a base map the images are merged into the base's colours (see CombineWith).
    void InitFromPackWithBase(const ScenePack::TextureMap& record, const EmbeddedImages& images,
                              TextureMapScene& scene, Map* pBase);
    // Copies the base's colour into this map's frames, keeping their alpha.
    void CombineWith(Map& base);
    IDirect3DTexture9* LoadTextureFile(ImageBytes bytes, const TextureLoadDescription& description,
                                       UINT mipLevels, D3DFORMAT format);

    // ---- Process-wide settings ----
    static void SetTextureSizeModifier(CTextureSizeModifier* pModifier);
    static CTextureSizeModifier* GetTextureSizeModifier();
    // Returns the previous filter.
    static DWORD SetTextureFilter(DWORD filter);
    static DWORD GetTextureFilter();
    // Mip levels per kind of map; 1 each at start.
    static void SetMipLevels(UINT diffuse, UINT diffuseAlpha, UINT light, UINT alpha);
    static void GetMipLevels(UINT* pDiffuse, UINT* pDiffuseAlpha, UINT* pLight, UINT* pAlpha);
    static void SetEnvironmentCamera(Camera* pCamera);
    static void SetProjectionCamera(Camera* pCamera);
    static void SetProjector(Camera* pCamera);

protected:
    static UINT s_DiffuseMipLevels;
    static UINT s_DiffuseAlphaMipLevels;
    static UINT s_LightMipLevels;
    static UINT s_AlphaMipLevels;
    static Camera* s_pEnvironmentCamera;
    static Camera* s_pProjectionCamera;
    static Camera* s_pProjector;

    // Whether the last Map::Apply built the animation transform (frames and animation on).
    bool IsTransformAnimated() const { return !m_Frames.empty() && m_bAnimated; }

    std::string m_Name;
    WORD m_TexCoordChannel = 0;
    std::vector<IDirect3DBaseTexture9*> m_Frames;
    CLocalTimer m_FrameTimer;
    float m_FrameRate = 0.0f;
    WORD m_AddressModes = 0;
    DWORD m_AddressU = D3DTADDRESS_WRAP;
    DWORD m_AddressV = D3DTADDRESS_WRAP;
    CLocalTimer m_AnimationTimer;
    bool m_bAnimated = false;
    bool m_bHasTransformParameters = false;
    TextureAnimation m_Animation;
    float m_TransformParameters[kTransformParameterCount] = {};
    float m_AnimationState[7] = {0, 0, 0, 0, 0, 1.0f, 1.0f};
    float m_OffsetU = 0.0f;
    float m_OffsetV = 0.0f;
    float m_ScaleU = 1.0f;
    float m_ScaleV = 1.0f;
    D3DXMATRIX m_TextureTransform;
    bool m_bLoadedItself = false;
    bool m_bChanged = false;
    float m_FramePhase = 0.0f;
    int m_FixedFrame = -1;
};

class DiffuseMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                const TextureLoadDescription& description) override;
    int GetMapId() const override { return kMapDiffuse; }
    virtual void SetTextureFactor(BYTE factor) { m_TextureFactor = factor; }
    virtual BYTE GetTextureFactor() const { return m_TextureFactor; }

protected:
    BYTE m_TextureFactor = 255;
};

// A colour image and a separate alpha image merged into one texture.
class DiffuseAlphaMap : public DiffuseMap {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                const TextureLoadDescription& description) override;
    int GetMapId() const override { return kMapDiffuseAlpha; }
};

// Projects its texture from the projector into the scene as seen by the projection camera.
class ProjectionMap : public DiffuseMap {
public:
    void Apply() override;
    int GetMapId() const override { return kMapProjection; }
    void SetProjectorSize(float halfWidth, float halfHeight);

protected:
    float m_ProjectorHalfWidth = 1024.0f;
    float m_ProjectorHalfHeight = 768.0f;
};

class AlphaMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                const TextureLoadDescription& description) override;
    int GetMapId() const override { return m_MapId; }

protected:
    // Both alpha slots' maps keep the id they are built with.
    int m_MapId = kMapAlpha;
};

class LightMap : public Map {
public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                const TextureLoadDescription& description) override;
    int GetMapId() const override { return kMapLight; }
};

// A sphere map (a 2D texture) or a cube map, either from a DDS cube file or from six face images;
// cubes are shared by name through the named environment-texture table.
class EnvironmentMap : public Map {
public:
    EnvironmentMap() = default;
    // Shares the source's cube texture with a reference of its own; the completion flag is not
    // copied.
    EnvironmentMap(const EnvironmentMap& source);
    EnvironmentMap& operator=(const EnvironmentMap& source);
    ~EnvironmentMap() override;

    void Apply() override;
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* pDevice, ImageBytes bytes,
                                const TextureLoadDescription& description) override;
    int GetMapId() const override { return kMapEnvironment; }
    DWORD GetTexCoordIndex() const override;
    DWORD GetTextureTransformFlags() const override;
    IDirect3DBaseTexture9* GetTexture() override;

    IDirect3DCubeTexture9* GetCubeTexture() const { return m_pCubeTexture; }
    // Takes a reference to the cube and marks the cube complete.
    void SetCubeTexture(IDirect3DCubeTexture9* pCube);
    bool IsCubeComplete() const { return m_bCubeComplete; }

private:
    IDirect3DTexture9* LoadFace(ImageBytes bytes, const TextureLoadDescription& description);

    IDirect3DCubeTexture9* m_pCubeTexture = nullptr;
    bool m_bCubeComplete = false;
};

// ---- The named environment-texture table: cube textures by map name ----
// The table holds one reference per cube; registering null removes the name.
void RegisterNamedTexture(const std::string& name, IDirect3DCubeTexture9* pCube);
IDirect3DCubeTexture9* FindNamedTexture(const std::string& name);
// Releases every cube of the table (the shell's ordered release of device objects).
void ReleaseNamedTextures();

// Maps camera-space normals from [-1, 1] to texture space; one process-wide constant.
D3DXMATRIX* GetSphereMapBiasMatrix(D3DXMATRIX* pOut);
