// The fixed-function program generator: Direct3D 9's fixed-function vertex and pixel processing
// (transforms with vertex blending, up to eight lights with Direct3D's attenuation and spot
// rules, material colour sources, texture-coordinate generation and transforms, the texture-stage
// combiners, specular add, vertex and table fog, alpha test, user clip planes, point sprites and
// pre-transformed XYZRHW vertices) as GLSL 4.50 generated from a packed key of the state in use.
// Pure functions: state in, text out; no GL calls. The backend fills a FixedFunctionState from
// its shadowed device state (the Apply* helpers below read Direct3D's own numbers), packs it
// (MakeFixedFunctionKey), caches linked programs by key, and uploads the uniforms listed below.
// Does not: compile or link GLSL, upload anything, apply render states that GL does itself
// (blending, depth, stencil, culling, fill mode, scissor), tweening, indexed vertex blending,
// per-vertex point sizes (no input location is set aside for them) or sphere-map coordinate
// generation. PREMODULATE, which few devices ever offered, combines as MODULATE.
//
// Conventions shared with the shader translator (GlslTranslator.h), so that the backend binds
// both kinds of program alike and can pair a fixed-function stage with a shader stage:
// - Vertex inputs at VertexInputLocation(semantic): position0 (an XYZRHW position too), normal0,
//   blendweight0, color0 (diffuse), color1 (specular), texcoord0-7, each an "in vec4" that GL
//   completes with (0, 0, 0, 1) as usual.
// - Varyings by VaryingName: "nd_color0" (diffuse), "nd_color1" (specular), "nd_texcoord<n>"
//   (the coordinates texture stage n uses, after generation and transform; a projected stage's
//   divisor in .w), "nd_fog0" (.x: the vertex fog factor, 1 no fog, 0 all fog).
// - Samplers "nd_ps_s<stage>" (sampler2D, samplerCube or sampler3D by the stage's texture).
// - gl_Position gets nd_pos_adjust as translated shaders do (half-pixel offset and orientation).
// - The vertex stage always writes gl_PointSize (enable GL_PROGRAM_POINT_SIZE). Point sprites
//   take gl_PointCoord as every stage's coordinates: the backend sets
//   GL_POINT_SPRITE_COORD_ORIGIN so that (0, 0) is the sprite's upper left in the picture.
// - Flat shading makes the colour varyings "flat": the backend selects the first vertex as the
//   provoking one, as Direct3D shades flat by it.
// - A stage with no texture bound reads its texture as opaque white.
//
// Uniforms (GenerateFixedFunction* lists the ones a program declares, by name without "[]").
// Matrices are Direct3D's row-vector matrices uploaded unchanged (transpose = GL_FALSE).
// Vertex stage:
//   mat4 nd_world_view[4]     World(i) x View for the blend matrices in use (index 0 unblended)
//   mat4 nd_normal_matrix[4]  the inverse transpose of each nd_world_view (normals)
//   mat4 nd_projection        D3DTS_PROJECTION
//   mat4 nd_texture_matrix[8] D3DTS_TEXTURE<stage>
//   vec4 nd_light_position[8]   view space (the light's Position times View), w unused
//   vec4 nd_light_direction[8]  view space (Direction times the view's 3x3), need not be unit
//   vec4 nd_light_diffuse[8], nd_light_specular[8], nd_light_ambient[8]  the light's colours
//   vec4 nd_light_attenuation[8]  (Attenuation0, Attenuation1, Attenuation2, Range)
//   vec4 nd_light_spot[8]         (cos(Theta / 2), cos(Phi / 2), Falloff, 0)
//       Lights are numbered in the order of the key's lights: the enabled ones, packed.
//   vec4 nd_material_diffuse, nd_material_ambient, nd_material_specular, nd_material_emissive
//   float nd_material_power
//   vec4 nd_ambient           D3DRS_AMBIENT as RGBA floats
//   vec4 nd_fog_params        (FOGSTART, FOGEND, FOGDENSITY, 1 / (END - START) or 0)
//   vec4 nd_clip_planes[6]    as for translated shaders, in clip space: the world-space planes
//                             of fixed-function drawing go through D3DXPlaneTransform with the
//                             inverse transpose of View x Projection
//   vec4 nd_point_params      (POINTSIZE, POINTSIZE_MIN, POINTSIZE_MAX, viewport height)
//   vec4 nd_point_scale       (POINTSCALE_A, POINTSCALE_B, POINTSCALE_C, 0)
//   vec4 nd_viewport          (X, Y, Width, Height) of the viewport, for XYZRHW vertices
//   vec4 nd_viewport_z        (MinZ, MaxZ, 0, 0), for XYZRHW vertices
//   vec4 nd_pos_adjust        as for translated shaders
// Pixel stage:
//   vec4 nd_texture_factor    D3DRS_TEXTUREFACTOR as RGBA floats
//   vec4 nd_bumpenv_mat[8], nd_bumpenv_lum[8]  as for translated shaders
//   vec4 nd_fog_color, nd_fog_params; float nd_alpha_ref (0 to 255)  as for translated shaders
#pragma once

#include "Platform/Direct3D/D3D9Types.h"
#include "Platform/Direct3D/Shader/GlslTranslator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace Platform::FixedFunction {

inline constexpr int kMaxLights = 8;
inline constexpr int kMaxStages = 8;
inline constexpr int kMaxBlendMatrices = 4;

// Direct3D's D3DLIGHTTYPE values; Off ends the list of enabled lights.
enum class LightKind : std::uint8_t { Off = 0, Point = 1, Spot = 2, Directional = 3 };

// Direct3D's D3DFOGMODE values.
enum class FogFormula : std::uint8_t { None = 0, Exp = 1, Exp2 = 2, Linear = 3 };

// The generation part of D3DTSS_TEXCOORDINDEX (its value >> 16).
enum class TexCoordGeneration : std::uint8_t {
    None = 0,
    CameraSpaceNormal = 1,
    CameraSpacePosition = 2,
    CameraSpaceReflectionVector = 3,
};

// The kind of texture bound to a stage.
enum class StageTexture : std::uint8_t { None, Texture2D, Cube, Volume };

struct TextureStageState {
    // D3DTOP_* and D3DTA_* values (arguments with their COMPLEMENT and ALPHAREPLICATE flags).
    std::uint8_t colorOp = D3DTOP_DISABLE;
    std::uint8_t colorArg0 = D3DTA_CURRENT, colorArg1 = D3DTA_TEXTURE, colorArg2 = D3DTA_CURRENT;
    std::uint8_t alphaOp = D3DTOP_DISABLE;
    std::uint8_t alphaArg0 = D3DTA_CURRENT, alphaArg1 = D3DTA_TEXTURE, alphaArg2 = D3DTA_CURRENT;
    std::uint8_t resultArg = D3DTA_CURRENT;  // or D3DTA_TEMP
    // D3DTSS_TEXCOORDINDEX split: the coordinate set (value & 7) and the generation (value >> 16).
    std::uint8_t texCoordIndex = 0;
    TexCoordGeneration texCoordGeneration = TexCoordGeneration::None;
    // D3DTSS_TEXTURETRANSFORMFLAGS split: D3DTTFF_COUNT1-4 (0 disabled) and D3DTTFF_PROJECTED.
    std::uint8_t transformCount = 0;
    bool transformProjected = false;
    StageTexture texture = StageTexture::None;

    bool operator==(const TextureStageState&) const = default;
};

// The fixed-function state that changes the generated code. Values the code does not depend on
// (matrices, colours, fog distances, the alpha reference) are uniforms, not part of this.
struct FixedFunctionState {
    // The vertex data: what the declaration or FVF provides.
    bool pretransformed = false;  // XYZRHW (or a POSITIONT declaration)
    bool hasNormal = false;
    bool hasDiffuse = false;
    bool hasSpecular = false;
    std::array<std::uint8_t, 8> texCoordSizes{};  // components of each set, 0 when absent
    // Vertex processing.
    std::uint8_t vertexBlendWeights = 0;  // D3DRS_VERTEXBLEND 1-3 weights the vertex has; 0 off
    bool lighting = false;
    bool normalizeNormals = false;
    bool localViewer = true;
    bool colorVertex = true;
    bool specularEnable = false;
    // D3DMCS_* values: 0 material, 1 diffuse vertex colour, 2 specular vertex colour.
    std::uint8_t diffuseSource = 1, specularSource = 2, ambientSource = 0, emissiveSource = 0;
    std::array<LightKind, kMaxLights> lights{};  // the enabled lights, in slot order, packed
    // Fog.
    bool fogEnable = false;
    FogFormula fogTableMode = FogFormula::None;
    FogFormula fogVertexMode = FogFormula::None;
    bool rangeFog = false;
    bool fogFromW = false;  // table fog by eye distance (a perspective projection), not depth
    // Rasterisation and pixel tests.
    bool flatShading = false;
    std::uint8_t clipPlaneMask = 0;  // D3DRS_CLIPPLANEENABLE bits 0-5
    bool pointSprite = false;
    bool pointScale = false;
    std::uint8_t alphaFunc = 8;  // D3DCMP_*; ALWAYS when the alpha test is off
    std::array<TextureStageState, kMaxStages> stages{};

    bool operator==(const FixedFunctionState&) const = default;
};

// Filling the state from Direct3D's numbers, as a device shadows them. Apply the render states
// before the vertex format: a vertex blend uses no more weights than the vertex carries.
// The render states (indexed by D3DRENDERSTATETYPE) that shape the program.
void ApplyRenderStates(FixedFunctionState& state,
                       std::span<const DWORD, kD3DRenderStateCount> renderStates);
// A stage's texture-stage states (indexed by D3DTEXTURESTAGESTATETYPE) and its texture's kind.
void ApplyStageStates(FixedFunctionState& state, int stage,
                      std::span<const DWORD, kD3DTextureStageStateCount> stageStates,
                      StageTexture texture);
// What the vertex data holds, from a flexible vertex format or from a declaration's elements
// (to D3DDECL_END or the span's end). Only stream data counts, whatever stream it is in.
void ApplyVertexFormat(FixedFunctionState& state, DWORD fvf);
void ApplyVertexDeclaration(FixedFunctionState& state, std::span<const D3DVERTEXELEMENT9> elements);
// Table fog measures eye distance under a perspective projection, depth otherwise.
void ApplyProjection(FixedFunctionState& state, const D3DMATRIX& projection);

// The packed, canonical form of a FixedFunctionState: states that generate the same program
// give the same key. 64 bytes, compared and hashed as words.
struct FixedFunctionKey {
    std::array<std::uint64_t, 8> words{};

    bool operator==(const FixedFunctionKey&) const = default;
    std::size_t Hash() const;
};

struct FixedFunctionKeyHash {
    std::size_t operator()(const FixedFunctionKey& key) const { return key.Hash(); }
};

FixedFunctionKey MakeFixedFunctionKey(const FixedFunctionState& state);
// The canonical state a key stands for (MakeFixedFunctionKey of it gives the key back).
FixedFunctionState UnpackFixedFunctionKey(const FixedFunctionKey& key);

struct FixedFunctionStage {
    std::string glsl;
    std::vector<std::string> uniforms;  // the uniforms it declares (samplers included)
    // The varyings it writes (vertex) or reads (fragment). A translated vertex shader paired
    // with a fixed-function fragment stage gets the fragment's list as its pixel inputs.
    std::vector<Shader::Semantic> varyings;
};

struct FixedFunctionProgram {
    FixedFunctionStage vertex;
    FixedFunctionStage fragment;
};

// The vertex and fragment stages of the key's program. Each stage alone also pairs with a
// translated shader of the other stage through the shared varyings.
FixedFunctionProgram GenerateFixedFunctionProgram(const FixedFunctionKey& key);
FixedFunctionStage GenerateFixedFunctionVertex(const FixedFunctionKey& key);
FixedFunctionStage GenerateFixedFunctionFragment(const FixedFunctionKey& key);

}  // namespace Platform::FixedFunction

template <>
struct std::hash<Platform::FixedFunction::FixedFunctionKey>
    : Platform::FixedFunction::FixedFunctionKeyHash {
};
