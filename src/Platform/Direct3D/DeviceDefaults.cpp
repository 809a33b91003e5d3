/*
 * Fills in the state a Direct3D 9 device starts with and answers questions that do not depend on a
 * backend: which resource requests to refuse, which caps are common and how long a mipmap chain
 * is. ResetShadowedStates ties the default tables together: it runs the three Set functions over
 * the shadow arrays, then gives transforms, viewport, material, lights, clip planes and shader
 * constants their starting values. The tables are indexed directly by the Direct3D enum values, so
 * a state's number is its slot. The remaining functions keep no state and can be called at any
 * time.
 */
#include "Platform/Direct3D/DeviceDefaults.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace Platform {

namespace {

// Render states are DWORDs, so a float state is stored as its bit pattern and not as a converted
// number: 1.0f becomes 0x3F800000, whereas a cast would give 1.
constexpr DWORD FloatBits(float value)
{
    return std::bit_cast<DWORD>(value);
}

}  // namespace

void SetDefaultRenderStates(DWORD (&states)[kD3DRenderStateCount], bool autoDepthStencil)
{
    // Zero is the default of the states not named below, so this must run before the set calls. It
    // also gives a defined value to the slots whose numbers name no render state.
    std::fill(std::begin(states), std::end(states), 0);
    auto set = [&states](D3DRENDERSTATETYPE state, DWORD value) { states[state] = value; };
    set(D3DRS_ZENABLE, autoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE);
    set(D3DRS_FILLMODE, D3DFILL_SOLID);
    set(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    set(D3DRS_ZWRITEENABLE, TRUE);
    set(D3DRS_LASTPIXEL, TRUE);
    set(D3DRS_SRCBLEND, D3DBLEND_ONE);
    set(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    set(D3DRS_CULLMODE, D3DCULL_CCW);
    set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    set(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    set(D3DRS_FOGEND, FloatBits(1.0f));
    set(D3DRS_FOGDENSITY, FloatBits(1.0f));
    set(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    set(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    set(D3DRS_STENCILMASK, 0xFFFFFFFF);
    set(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
    set(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    set(D3DRS_CLIPPING, TRUE);
    set(D3DRS_LIGHTING, TRUE);
    set(D3DRS_COLORVERTEX, TRUE);
    set(D3DRS_LOCALVIEWER, TRUE);
    set(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
    set(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
    set(D3DRS_POINTSIZE, FloatBits(1.0f));
    set(D3DRS_POINTSIZE_MIN, FloatBits(1.0f));
    set(D3DRS_POINTSCALE_A, FloatBits(1.0f));
    set(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    set(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFF);
    set(D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFE);
    set(D3DRS_POINTSIZE_MAX, FloatBits(64.0f));
    set(D3DRS_COLORWRITEENABLE, 0xF);
    set(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    set(D3DRS_POSITIONDEGREE, 3);
    set(D3DRS_NORMALDEGREE, 1);
    set(D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f));
    set(D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f));
    set(D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f));
    set(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP);
    set(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP);
    set(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
    set(D3DRS_COLORWRITEENABLE1, 0xF);
    set(D3DRS_COLORWRITEENABLE2, 0xF);
    set(D3DRS_COLORWRITEENABLE3, 0xF);
    set(D3DRS_BLENDFACTOR, 0xFFFFFFFF);
    set(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    set(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
    set(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
}

// Sets up the fixed-function texture cascade so that only stage 0 works: it multiplies the
// texture's colour by the current colour and takes alpha from the texture alone. The other stages
// are disabled, which ends the cascade at stage 1.
void SetDefaultTextureStageStates(DWORD (&states)[kD3DMaxTextureStages][kD3DTextureStageStateCount])
{
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage) {
        DWORD* tss = states[stage];
        std::fill(tss, tss + kD3DTextureStageStateCount, 0);
        tss[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        tss[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        tss[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        // Stage n reads texture coordinate set n until told otherwise; leaving the zero from the
        // fill would make the later stages share set 0.
        tss[D3DTSS_TEXCOORDINDEX] = stage;
        tss[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        tss[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        tss[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
}

// Gives each sampler wrapped addressing, point filtering and no mipmapping. Anisotropy starts at 1
// because the zero from the fill is not its default.
void SetDefaultSamplerStates(DWORD (&states)[kD3DMaxSamplers][kD3DSamplerStateCount])
{
    for (DWORD sampler = 0; sampler < kD3DMaxSamplers; ++sampler) {
        DWORD* ss = states[sampler];
        std::fill(ss, ss + kD3DSamplerStateCount, 0);
        ss[D3DSAMP_ADDRESSU] = ss[D3DSAMP_ADDRESSV] = ss[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        ss[D3DSAMP_MAGFILTER] = ss[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        ss[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        ss[D3DSAMP_MAXANISOTROPY] = 1;
    }
}

const char* CheckResourceRequest(const void* pOut, const HANDLE* pSharedHandle, DWORD usage,
                                 D3DPOOL pool)
{
    // The tests run in order and the first broken rule supplies the message, so a request that
    // breaks several reports one. The strings are literals, so the caller may keep the pointer and
    // must not free it.
    if (!pOut)
        return "null result pointer";
    if (pSharedHandle)
        return "shared resources are not supported";
    // D3DPOOL_SCRATCH is the highest pool value, 3, so one comparison catches the unknown ones.
    if (pool > D3DPOOL_SCRATCH)
        return "unknown pool";
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT)
        return "render targets and depth buffers live in the default pool";
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED)
        return "dynamic resources cannot be managed";
    return nullptr;
}

D3DCAPS9 CommonDeviceCaps()
{
    // Starts from zero, so a cap that is not filled in here reads as unsupported, or as a limit of
    // 0, until a backend sets it.
    D3DCAPS9 caps = {};
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.Caps2 = D3DCAPS2_CANAUTOGENMIPMAP;
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_IMMEDIATE | D3DPRESENT_INTERVAL_ONE;
    caps.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT | D3DDEVCAPS_HWRASTERIZATION;
    caps.PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_CULLCW | D3DPMISCCAPS_CULLCCW |
                             D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP |
                             D3DPMISCCAPS_SEPARATEALPHABLEND;
    caps.RasterCaps = D3DPRASTERCAPS_FOGTABLE | D3DPRASTERCAPS_DEPTHBIAS;
    caps.ZCmpCaps = caps.AlphaCmpCaps = 0xFF;  // all eight comparisons
    caps.TextureCaps = D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA |
                       D3DPTEXTURECAPS_PROJECTED | D3DPTEXTURECAPS_CUBEMAP |
                       D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps.MaxTextureRepeat = 8192;
    caps.MaxVertexW = 1e10f;
    caps.MaxTextureBlendStages = kD3DMaxTextureStages;
    caps.MaxSimultaneousTextures = kD3DMaxTextureStages;
    caps.MaxActiveLights = 8;
    caps.MaxUserClipPlanes = kD3DMaxUserClipPlanes;
    caps.MaxPointSize = 64.0f;
    caps.MaxPrimitiveCount = 0xFFFFFF;
    caps.MaxVertexIndex = 0xFFFFFF;
    caps.MaxStreams = kD3DMaxStreams;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = kD3DMaxVertexShaderConstantsF;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.DevCaps2 = D3DDEVCAPS2_STREAMOFFSET;
    caps.NumberOfAdaptersInGroup = 1;
    caps.NumSimultaneousRTs = 1;
    caps.MaxVShaderInstructionsExecuted = 65535;
    caps.MaxPShaderInstructionsExecuted = 65535;
    return caps;
}

// Halves the larger side until it reaches 1, counting the top level too. For 256x64 the sizes 256,
// 128, 64, 32, 16, 8, 4 and 2 add eight levels to the first, giving 9. A size of 0 also gives 1,
// so callers must refuse empty textures themselves.
UINT FullChainLevels(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

// Writes the shadow arrays directly, with no change notification, so the caller has to tell the
// backend afterwards. The back-buffer size must already be filled in, because the viewport is
// taken from it.
void DeviceStateShadow::ResetShadowedStates(const D3DPRESENT_PARAMETERS& parameters)
{
    constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    SetDefaultRenderStates(m_RenderStates, parameters.EnableAutoDepthStencil);
    SetDefaultTextureStageStates(m_TextureStageStates);
    SetDefaultSamplerStates(m_SamplerStates);
    std::fill(std::begin(m_Transforms), std::end(m_Transforms), kIdentity);
    m_Viewport = {0, 0, parameters.BackBufferWidth, parameters.BackBufferHeight, 0.0f, 1.0f};
    m_Material = {};
    // Empties the slots but keeps the vector's length. With bSet cleared, a light set before the
    // reset counts as never set.
    for (LightSlot& slot : m_Lights)
        slot = {};
    std::memset(m_ClipPlanes, 0, sizeof m_ClipPlanes);
    std::memset(m_VertexConstantsF, 0, sizeof m_VertexConstantsF);
    std::memset(m_VertexConstantsI, 0, sizeof m_VertexConstantsI);
    std::memset(m_VertexConstantsB, 0, sizeof m_VertexConstantsB);
    std::memset(m_PixelConstantsF, 0, sizeof m_PixelConstantsF);
    std::memset(m_PixelConstantsI, 0, sizeof m_PixelConstantsI);
    std::memset(m_PixelConstantsB, 0, sizeof m_PixelConstantsB);
}

}  // namespace Platform
