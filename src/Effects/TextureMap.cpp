// Frames, timing and texture transforms of the map kinds; the named environment-texture table.
#include "Effects/TextureMap.h"

#include "Graphics/RenderStateManager.h"
#include "Objects/Camera.h"
#include "Platform/System/Random.h"

#include <cmath>
#include <unordered_map>

namespace {

// Shared by all maps. The pointer is only stored and handed back here, never released.
Map::CTextureSizeModifier* g_pSizeModifier = nullptr;
DWORD g_TextureFilter = D3DX_FILTER_TRIANGLE;

// The table's own references; released by ReleaseNamedTextures.
std::unordered_map<std::string, IDirect3DCubeTexture9*>& NamedTextures()
{
    // Created on first use, so it is ready even for a call made during static initialisation
    // elsewhere.
    static std::unordered_map<std::string, IDirect3DCubeTexture9*> table;
    return table;
}

D3DXMATRIX MakeIdentity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The frame of a time as the integer part of rate × t + phase taken as an unsigned 32-bit number:
// computed modulo 2^32 in double, so no time or rate overflows; a non-finite value gives 0.
uint32_t WrappedFrameNumber(double value)
{
    // The remainder of an infinity is not a number, and converting that to an integer is
    // undefined, so such values are sorted out first.
    if (!std::isfinite(value))
        return 0;
    constexpr double kWrap = 4294967296.0;
    // Truncation goes towards zero, so -0.5 gives frame number 0. -1.5 becomes -1 and wraps to
    // 4294967295, which in a map of 4 frames selects frame 3.
    double wrapped = std::fmod(std::trunc(value), kWrap);
    if (wrapped < 0)
        wrapped += kWrap;
    return static_cast<uint32_t>(wrapped);
}

}  // namespace

UINT Map::s_DiffuseMipLevels = 1;
UINT Map::s_DiffuseAlphaMipLevels = 1;
UINT Map::s_LightMipLevels = 1;
UINT Map::s_AlphaMipLevels = 1;
Camera* Map::s_pEnvironmentCamera = nullptr;
Camera* Map::s_pProjectionCamera = nullptr;
Camera* Map::s_pProjector = nullptr;

// Only the speeds are scaled; centre and scale stay. A factor of 2 makes the texture move twice as
// fast without changing its size.
TextureAnimation operator*(const TextureAnimation& animation, float factor)
{
    TextureAnimation scaled = animation;
    scaled.rotationSpeed *= factor;
    scaled.scrollU *= factor;
    scaled.scrollV *= factor;
    return scaled;
}

Map::Map()
    : m_FrameTimer(1.0f, 0.0f, GetGlobalTimer()), m_AnimationTimer(1.0f, 0.0f, GetGlobalTimer()),
      m_TextureTransform(MakeIdentity())
{
    // Gives parameters 4 to 9 random starting values; a draw of 16384 becomes about 500 and 32767
    // becomes 1000. SetTextureTransform overwrites them.
    for (int i = 4; i < 10; ++i)
        m_TransformParameters[i] = static_cast<float>(Platform::rand()) / 32767.0f * 1000.0f;
}

int Map::GetFrameIndex()
{
    // A fixed frame wins over the timer and is returned without comparison to the frame count;
    // GetTexture does that check.
    if (m_FixedFrame >= 0)
        return m_FixedFrame;
    // The test for no frames also protects the remainder below from a division by zero.
    if (m_FrameRate <= 0.0f || m_Frames.empty())
        return 0;
    // At 10 frames per second, time 1.25 and phase 0.5 the value is 13, which with 4 frames shows
    // frame 1.
    const double value = static_cast<double>(m_FrameRate) * m_FrameTimer.GetTime() + m_FramePhase;
    return static_cast<int>(WrappedFrameNumber(value) % m_Frames.size());
}

IDirect3DBaseTexture9* Map::GetTexture()
{
    const int index = GetFrameIndex();
    // Catches both an empty map, whose index is 0, and a fixed frame beyond the last one.
    if (index < 0 || static_cast<size_t>(index) >= m_Frames.size())
        return nullptr;
    return m_Frames[static_cast<size_t>(index)];
}

void Map::SetFrameRate(float framesPerSecond)
{
    m_FramePhase = 0.0f;
    m_FrameTimer.SetTime(0.0f);
    m_FrameRate = framesPerSecond;
}

void Map::SetFrameRateKeepingPhase(float framesPerSecond)
{
    // The frames elapsed so far move into the phase before timer and rate change, since both old
    // values are needed. After 0.5 s at 10 frames per second the phase is 5, and a new rate of 20
    // carries on from there instead of jumping to 10.
    m_FramePhase += static_cast<float>(m_FrameRate * m_FrameTimer.GetTime());
    m_FrameTimer.SetTime(0.0f);
    m_FrameRate = framesPerSecond;
}

void Map::SetAnimationDelay(float seconds)
{
    // Both frame-rate setters put this timer back to zero, so a delay has to be set after them.
    m_FrameTimer.SetTime(-seconds);
}

void Map::SetTextureAnimation(const TextureAnimation& animation, float startTime)
{
    m_bAnimated = true;
    m_AnimationTimer.SetTime(startTime);
    m_Animation = animation;
    // Same slot order as the state array in Apply: angle, centre, scroll, scale. Only the two
    // scales start at 1.
    const float reset[7] = {0, 0, 0, 0, 0, 1.0f, 1.0f};
    std::copy(std::begin(reset), std::end(reset), m_AnimationState);
    m_TextureTransform = MakeIdentity();
    m_bChanged = true;
}

void Map::SetTextureTransform(const float (&parameters)[kTransformParameterCount])
{
    m_bHasTransformParameters = true;
    std::copy(std::begin(parameters), std::end(parameters), m_TransformParameters);
}

void Map::AddFrame(IDirect3DBaseTexture9* pTexture)
{
    // Frames are raw pointers: no reference is taken here and ClearFrames releases none, so the
    // caller must keep the texture alive while the map uses it.
    m_Frames.push_back(pTexture);
    m_bChanged = true;
}

void Map::SetTextureOffset(float u, float v)
{
    m_OffsetU = u;
    m_OffsetV = v;
}

void Map::SetTextureScale(float u, float v)
{
    m_ScaleU = u;
    m_ScaleV = v;
}

void Map::SetAddressModes(DWORD u, DWORD v)
{
    m_AddressU = u;
    m_AddressV = v;
    m_bChanged = true;
}

void Map::ClearFrames()
{
    m_Frames.clear();
    m_bChanged = true;
}

IDirect3DBaseTexture9* const* Map::GetFrames() const
{
    // The pointer leads into the frame vector and is no longer valid after AddFrame or
    // ClearFrames.
    return m_Frames.empty() ? nullptr : m_Frames.data();
}

bool Map::TakeChanged()
{
    // A map with a running or fixed frame reports a change on each call and leaves the flag alone.
    // Otherwise a change is reported once: after AddFrame on a still map the first call returns
    // true, the next false.
    if ((m_FrameRate > 0.0f || m_FixedFrame >= 0) && !m_Frames.empty())
        return true;
    return std::exchange(m_bChanged, false);
}

DWORD Map::GetTextureTransformFlags() const
{
    return IsTransformAnimated() ? D3DTTFF_COUNT2 : D3DTTFF_DISABLE;
}

void Map::Apply()
{
    GetRenderStateManager();
    if (!IsTransformAnimated())
        return;
    // The time is read once so that the stored state and the matrix describe the same instant.
    const auto t = static_cast<float>(m_AnimationTimer.GetTime());
    const float angle = t * m_Animation.rotationSpeed;
    const float state[7] = {angle,
                            m_Animation.centreU,
                            m_Animation.centreV,
                            t * m_Animation.scrollU,
                            t * m_Animation.scrollV,
                            m_Animation.scaleU,
                            m_Animation.scaleV};
    std::copy(std::begin(state), std::end(state), m_AnimationState);

    const D3DXVECTOR3 scaling(m_ScaleU * m_Animation.scaleU, m_ScaleV * m_Animation.scaleV, 0.0f);
    const D3DXVECTOR3 centre(m_Animation.centreU, m_Animation.centreV, 0.0f);
    // A turn about the z axis as a quaternion, which takes half the angle: a turn of pi gives
    // about (0, 0, 1, 0).
    const D3DXQUATERNION rotation(0.0f, 0.0f, std::sin(angle / 2), std::cos(angle / 2));
    const D3DXVECTOR3 translation(m_OffsetU + t * m_Animation.scrollU,
                                  m_OffsetV + t * m_Animation.scrollV, 0.0f);
    // Scaling is about the texture origin, because its centre is passed as null; only the rotation
    // uses the centre. The translation comes last and is neither scaled nor rotated.
    D3DXMatrixTransformation(&m_TextureTransform, nullptr, nullptr, &scaling, &centre, &rotation,
                             &translation);
    // Two-component texture coordinates take their translation from the third row.
    m_TextureTransform._31 = m_TextureTransform._41;
    m_TextureTransform._32 = m_TextureTransform._42;
    m_bChanged = true;
}

void Map::SetTextureSizeModifier(CTextureSizeModifier* pModifier)
{
    g_pSizeModifier = pModifier;
}
Map::CTextureSizeModifier* Map::GetTextureSizeModifier()
{
    return g_pSizeModifier;
}
DWORD Map::SetTextureFilter(DWORD filter)
{
    // Returns the previous filter so that a caller can put it back afterwards.
    return std::exchange(g_TextureFilter, filter);
}
DWORD Map::GetTextureFilter()
{
    return g_TextureFilter;
}

void Map::SetMipLevels(UINT diffuse, UINT diffuseAlpha, UINT light, UINT alpha)
{
    s_DiffuseMipLevels = diffuse;
    s_DiffuseAlphaMipLevels = diffuseAlpha;
    s_LightMipLevels = light;
    s_AlphaMipLevels = alpha;
}

void Map::GetMipLevels(UINT* pDiffuse, UINT* pDiffuseAlpha, UINT* pLight, UINT* pAlpha)
{
    *pDiffuse = s_DiffuseMipLevels;
    *pDiffuseAlpha = s_DiffuseAlphaMipLevels;
    *pLight = s_LightMipLevels;
    *pAlpha = s_AlphaMipLevels;
}

void Map::SetEnvironmentCamera(Camera* pCamera)
{
    s_pEnvironmentCamera = pCamera;
}
void Map::SetProjectionCamera(Camera* pCamera)
{
    s_pProjectionCamera = pCamera;
}
void Map::SetProjector(Camera* pCamera)
{
    s_pProjector = pCamera;
}

// ---- Projection map ----

void ProjectionMap::SetProjectorSize(float halfWidth, float halfHeight)
{
    // Both halves must be non-zero, as Apply divides by them.
    m_ProjectorHalfWidth = halfWidth;
    m_ProjectorHalfHeight = halfHeight;
}

void ProjectionMap::Apply()
{
    // Has to run first: it writes the scroll of this frame into the matrix, which is read below
    // before the projection replaces it.
    Map::Apply();
    if (!s_pProjector || !s_pProjectionCamera)
        return;
    // Both views are brought up to date before their matrices are read.
    s_pProjectionCamera->UpdateView();
    s_pProjector->UpdateView();
    D3DXMATRIX cameraToWorld;
    // The inverse view leads from camera space to world space and the projector's view on to
    // projector space. Vectors multiply from the left, so the products are written in the order
    // they apply.
    D3DXMatrixInverse(&cameraToWorld, nullptr, &s_pProjectionCamera->GetViewMatrix());
    D3DXMATRIX cameraToProjector;
    D3DXMatrixMultiply(&cameraToProjector, &cameraToWorld, &s_pProjector->GetViewMatrix());
    // The scroll of this frame's animation; without one the projection is not offset, instead of
    // building each frame on the matrix of the frame before.
    const bool animated = IsTransformAnimated();
    const float tu = animated ? m_TextureTransform._31 : 0.0f;
    const float tv = animated ? m_TextureTransform._32 : 0.0f;
    D3DXMATRIX toTexture;
    D3DXMatrixIdentity(&toTexture);
    // Maps the projector's rectangle to 0..1. With a half width of 2, x = -2 gives u = 0, 0 gives
    // 0.5 and 2 gives 1. The negative factor turns y, which points up, into v, which points down.
    toTexture._11 = 0.5f / m_ProjectorHalfWidth;
    toTexture._22 = -0.5f / m_ProjectorHalfHeight;
    toTexture._41 = tu + 0.5f;
    toTexture._42 = tv + 0.5f;
    D3DXMatrixMultiply(&m_TextureTransform, &cameraToProjector, &toTexture);
    m_bChanged = true;
}

// ---- Environment map ----

EnvironmentMap::EnvironmentMap(const EnvironmentMap& source)
    : Map(source), m_pCubeTexture(source.m_pCubeTexture)
{
    // Each map holds its own reference to the cube, which its destructor releases.
    if (m_pCubeTexture)
        m_pCubeTexture->AddRef();
}

EnvironmentMap& EnvironmentMap::operator=(const EnvironmentMap& source)
{
    if (this == &source)
        return *this;
    Map::operator=(source);
    // The new reference is taken before the old one is dropped: if both maps share one cube,
    // releasing first could destroy it.
    if (source.m_pCubeTexture)
        source.m_pCubeTexture->AddRef();
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
    m_pCubeTexture = source.m_pCubeTexture;
    return *this;
}

EnvironmentMap::~EnvironmentMap()
{
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
}

void EnvironmentMap::SetCubeTexture(IDirect3DCubeTexture9* pCube)
{
    // Add before release, for the case that the same cube is set again. Null just drops the
    // current cube, and the map falls back to its first frame.
    if (pCube)
        pCube->AddRef();
    if (m_pCubeTexture)
        m_pCubeTexture->Release();
    m_pCubeTexture = pCube;
    m_bCubeComplete = true;
}

DWORD EnvironmentMap::GetTexCoordIndex() const
{
    return m_pCubeTexture ? D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR : D3DTSS_TCI_CAMERASPACENORMAL;
}

DWORD EnvironmentMap::GetTextureTransformFlags() const
{
    // A cube is looked up with a three-component direction, a sphere map with two. This choice
    // must agree with GetTexCoordIndex, GetTexture and the matrix built in Apply.
    return m_pCubeTexture ? D3DTTFF_COUNT3 : D3DTTFF_COUNT2;
}

IDirect3DBaseTexture9* EnvironmentMap::GetTexture()
{
    if (m_pCubeTexture)
        return m_pCubeTexture;
    // Without a cube the first frame is used; frame rate and fixed frame play no part here.
    return m_Frames.empty() ? nullptr : m_Frames.front();
}

void EnvironmentMap::Apply()
{
    Map::Apply();
    if (m_pCubeTexture) {
        if (s_pEnvironmentCamera) {
            // The camera's rotation back to world space, turned from z-up to the cube's y-up.
            static const D3DXMATRIX zUpToCube = [] {
                // The product swaps y and z, taking (x, y, z) to (x, z, y): the world's up (0, 0,
                // 1) becomes the cube's up (0, 1, 0). It is constant, so it is computed only once.
                D3DXMATRIX rotation, flip, product;
                D3DXMatrixRotationX(&rotation, -D3DX_PI / 2);
                D3DXMatrixScaling(&flip, 1.0f, 1.0f, -1.0f);
                D3DXMatrixMultiply(&product, &rotation, &flip);
                return product;
            }();
            D3DXMATRIX inverseView;
            D3DXMatrixInverse(&inverseView, nullptr, &s_pEnvironmentCamera->GetViewMatrix());
            // A reflection vector is a direction, so the camera's position must not shift it.
            inverseView._41 = inverseView._42 = inverseView._43 = 0.0f;
            D3DXMatrixMultiply(&m_TextureTransform, &inverseView, &zUpToCube);
        }
    } else {
        GetSphereMapBiasMatrix(&m_TextureTransform);
    }
    m_bChanged = true;
}

D3DXMATRIX* GetSphereMapBiasMatrix(D3DXMATRIX* pOut)
{
    D3DXMatrixIdentity(pOut);
    // Takes the components of a unit normal from -1..1 to 0..1 with v pointing down: x = -1 gives
    // u = 0, x = 1 gives u = 1, and y = 1 gives v = 0.
    pOut->_11 = 0.5f;
    pOut->_22 = -0.5f;
    pOut->_41 = 0.5f;
    pOut->_42 = 0.5f;
    return pOut;
}

// ---- Named environment textures ----

void RegisterNamedTexture(const std::string& name, IDirect3DCubeTexture9* pCube)
{
    auto& table = NamedTextures();
    // Taken before the old entry is released, as the same cube may be registered again under its
    // name. A null cube removes the name.
    if (pCube)
        pCube->AddRef();
    const auto found = table.find(name);
    if (found != table.end()) {
        found->second->Release();
        table.erase(found);
    }
    // emplace does not replace an existing key, so the old entry had to be erased first. Null is
    // never stored, which lets the release code skip a check.
    if (pCube)
        table.emplace(name, pCube);
}

IDirect3DCubeTexture9* FindNamedTexture(const std::string& name)
{
    const auto& table = NamedTextures();
    const auto found = table.find(name);
    // The reference stays with the table; the pointer holds only until the name is registered
    // again or the table is released, unless the caller adds its own.
    return found == table.end() ? nullptr : found->second;
}

void ReleaseNamedTextures()
{
    auto& table = NamedTextures();
    for (auto& [name, pCube] : table)
        pCube->Release();
    // Emptying the table keeps a second call from releasing the same cubes again.
    table.clear();
}
