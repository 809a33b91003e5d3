// Filling a FixedFunctionState from the device's own numbers: render and texture-stage states,
// flexible vertex formats and vertex declarations.
#include "Platform/Direct3D/FixedFunction/FixedFunction.h"

#include "Platform/Direct3D/Formats.h"

namespace Platform::FixedFunction {

namespace {

// Turns an oversized value into 0 instead of cutting it down, since a cut could produce a valid
// setting: 0x104 would become 4, which is D3DTOP_MODULATE. As an operation, 0 is later taken by
// Canonical as D3DTOP_DISABLE.
std::uint8_t Small(DWORD value)
{
    return static_cast<std::uint8_t>(value > 0xFF ? 0 : value);
}

// The components a declaration type carries to the vertex stage.
std::uint8_t Components(BYTE type)
{
    switch (type) {
    case D3DDECLTYPE_FLOAT1:
        return 1;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N:
    case D3DDECLTYPE_FLOAT16_2:
        return 2;
    case D3DDECLTYPE_FLOAT3:
    case D3DDECLTYPE_UDEC3:
    case D3DDECLTYPE_DEC3N:
        return 3;
    case D3DDECLTYPE_UNUSED:
        return 0;
    // Four covers the remaining types, among them D3DDECLTYPE_D3DCOLOR and the four-part byte and
    // short types.
    default:
        return 4;
    }
}

// Can only lower the count, so a later declaration with more weights does not bring back what was
// removed here.
void LimitBlendWeights(FixedFunctionState& state, unsigned weights)
{
    if (state.vertexBlendWeights > weights)
        state.vertexBlendWeights = static_cast<std::uint8_t>(weights);
}

}  // namespace

// Overwrites vertexBlendWeights with the device's setting, so call it before
// ApplyVertexDeclaration, which caps that count by what the vertices carry. In the other order the
// cap is lost.
void ApplyRenderStates(FixedFunctionState& state, std::span<const DWORD, kD3DRenderStateCount> rs)
{
    state.lighting = rs[D3DRS_LIGHTING] != 0;
    state.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
    state.localViewer = rs[D3DRS_LOCALVIEWER] != 0;
    state.colorVertex = rs[D3DRS_COLORVERTEX] != 0;
    state.specularEnable = rs[D3DRS_SPECULARENABLE] != 0;
    state.diffuseSource = Small(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    state.specularSource = Small(rs[D3DRS_SPECULARMATERIALSOURCE]);
    state.ambientSource = Small(rs[D3DRS_AMBIENTMATERIALSOURCE]);
    state.emissiveSource = Small(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    // 1-3 weights blend; tweening and "0 weights" (an indexed-blending mode) draw unblended.
    state.vertexBlendWeights = Small(rs[D3DRS_VERTEXBLEND] <= 3 ? rs[D3DRS_VERTEXBLEND] : 0);
    state.fogEnable = rs[D3DRS_FOGENABLE] != 0;
    // The cast may yield a value that FogFormula does not name; Canonical turns those above 3 into
    // None.
    state.fogTableMode = static_cast<FogFormula>(Small(rs[D3DRS_FOGTABLEMODE]));
    state.fogVertexMode = static_cast<FogFormula>(Small(rs[D3DRS_FOGVERTEXMODE]));
    state.rangeFog = rs[D3DRS_RANGEFOGENABLE] != 0;
    state.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    // Turning clipping off turns the user planes off with it.
    state.clipPlaneMask = rs[D3DRS_CLIPPING] ? Small(rs[D3DRS_CLIPPLANEENABLE] & 0x3F) : 0;
    state.pointSprite = rs[D3DRS_POINTSPRITEENABLE] != 0;
    state.pointScale = rs[D3DRS_POINTSCALEENABLE] != 0;
    // With the alpha test off the function becomes D3DCMP_ALWAYS, so both ways of letting every
    // pixel through give the same key.
    state.alphaFunc = rs[D3DRS_ALPHATESTENABLE] ? Small(rs[D3DRS_ALPHAFUNC]) : Small(D3DCMP_ALWAYS);
}

// A stage number out of range leaves the state untouched.
void ApplyStageStates(FixedFunctionState& state, int stage,
                      std::span<const DWORD, kD3DTextureStageStateCount> tss, StageTexture texture)
{
    if (stage < 0 || stage >= kMaxStages)
        return;
    TextureStageState& t = state.stages[stage];
    t.colorOp = Small(tss[D3DTSS_COLOROP]);
    t.colorArg0 = Small(tss[D3DTSS_COLORARG0]);
    t.colorArg1 = Small(tss[D3DTSS_COLORARG1]);
    t.colorArg2 = Small(tss[D3DTSS_COLORARG2]);
    t.alphaOp = Small(tss[D3DTSS_ALPHAOP]);
    t.alphaArg0 = Small(tss[D3DTSS_ALPHAARG0]);
    t.alphaArg1 = Small(tss[D3DTSS_ALPHAARG1]);
    t.alphaArg2 = Small(tss[D3DTSS_ALPHAARG2]);
    t.resultArg = Small(tss[D3DTSS_RESULTARG]);
    t.texCoordIndex = static_cast<std::uint8_t>(tss[D3DTSS_TEXCOORDINDEX] & 7);
    // The upper half of this state selects generated coordinates and the low bits the vertex set:
    // 0x00030002 gives generation 3 and index 2.
    t.texCoordGeneration = static_cast<TexCoordGeneration>(Small(tss[D3DTSS_TEXCOORDINDEX] >> 16));
    // The mask has to come before Small. D3DTTFF_COUNT3 with D3DTTFF_PROJECTED is 0x103, which
    // Small alone would turn into 0; masked, it leaves a count of 3, and the next line picks up
    // the projected flag.
    t.transformCount = Small(tss[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF);
    t.transformProjected = (tss[D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED) != 0;
    t.texture = texture;
}

void ApplyVertexFormat(FixedFunctionState& state, DWORD fvf)
{
    ApplyVertexDeclaration(state, DeclarationFromFvf(fvf));
}

// Clears the vertex fields first, because the loop only adds to them and a previous layout would
// otherwise show through. Blend weights are limited at the end, when the whole declaration has
// been seen; with no blend weight element the limit is 0 and blending is off.
void ApplyVertexDeclaration(FixedFunctionState& state, std::span<const D3DVERTEXELEMENT9> elements)
{
    state.pretransformed = state.hasNormal = state.hasDiffuse = state.hasSpecular = false;
    state.texCoordSizes.fill(0);
    unsigned weights = 0;
    for (const D3DVERTEXELEMENT9& e : elements) {
        // Stream 0xFF marks the D3DDECL_END entry, so whatever follows it in the span is ignored.
        if (e.Stream == 0xFF)
            break;
        const std::uint8_t components = Components(e.Type);
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITIONT:
            state.pretransformed = true;
            break;
        case D3DDECLUSAGE_NORMAL:
            state.hasNormal |= e.UsageIndex == 0;
            break;
        case D3DDECLUSAGE_BLENDWEIGHT:
            if (e.UsageIndex == 0)
                weights = components;
            break;
        case D3DDECLUSAGE_COLOR:
            // Colour 0 is the diffuse and colour 1 the specular; higher indices have no effect.
            state.hasDiffuse |= e.UsageIndex == 0;
            state.hasSpecular |= e.UsageIndex == 1;
            break;
        case D3DDECLUSAGE_TEXCOORD:
            // Keeps the index inside the eight coordinate sets; elements beyond them are skipped.
            if (e.UsageIndex < 8)
                state.texCoordSizes[e.UsageIndex] = components;
            break;
        default:
            break;
        }
    }
    LimitBlendWeights(state, weights);
}

void ApplyProjection(FixedFunctionState& state, const D3DMATRIX& projection)
{
    // This element scales z into the output w. A perspective projection has it non-zero, while an
    // orthographic one has 0 there and its w does not vary with depth.
    state.fogFromW = projection.m[2][3] != 0.0f;
}

}  // namespace Platform::FixedFunction
