// The Gl device's drawing path: what Clear and the draw calls send to GL, from the shadowed
// state, and the program cache.
#include "Platform/Direct3D/Gl/GlDevice.h"

#include "Platform/Direct3D/ColorConversion.h"

#include "Platform/Direct3D/Formats.h"
#include "Platform/System/LogSink.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using Platform::AsFloat;
using Platform::Shader::ShaderTranslation;
using Platform::Shader::ShaderVariant;

// The values index both kUniformNames and GlProgram::Locations, so a uniform added here needs its
// name at the same place in that table. kUniformCount is 13 and must not pass the 16 slots of
// Locations.
enum ProgramUniform {
    kVsC,
    kVsI,
    kVsB,
    kPsC,
    kPsI,
    kPsB,
    kPosAdjust,
    kAlphaRef,
    kFogColor,
    kFogParams,
    kClipPlanes,
    kBumpMat,
    kBumpLum,
    kUniformCount
};

// In the order of ProgramUniform. LinkProgram looks each name up once; one that the linked program
// does not use gives location -1, which GL's uniform calls silently ignore, so SendUniforms can
// send most values without asking whether they are used.
const char* const kUniformNames[kUniformCount] = {
    "nd_vs_c",        "nd_vs_i",        "nd_vs_b",       "nd_ps_c",      "nd_ps_i",
    "nd_ps_b",        "nd_pos_adjust",  "nd_alpha_ref",  "nd_fog_color", "nd_fog_params",
    "nd_clip_planes", "nd_bumpenv_mat", "nd_bumpenv_lum"};

// Indexed by the D3DCMPFUNC value, which runs from 1 (NEVER) to 8 (ALWAYS): D3DCMP_LESSEQUAL is 4
// and gives GL_LEQUAL. Slot 0 is no Direct3D value; it and anything above 8 let everything pass.
GLenum GlCompare(DWORD func)
{
    static const GLenum kFuncs[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    return func < std::size(kFuncs) ? kFuncs[func] : GL_ALWAYS;
}

// Indexed by the D3DBLEND value, from 1 (ZERO) to 15 (INVBLENDFACTOR); 0 and values past the table
// give GL_ONE. Entries 14 and 15 read the constant colour that ApplyRenderStates sets from
// D3DRS_BLENDFACTOR.
GLenum GlBlend(DWORD blend)
{
    static const GLenum kBlends[] = {GL_ONE,
                                     GL_ZERO,
                                     GL_ONE,
                                     GL_SRC_COLOR,
                                     GL_ONE_MINUS_SRC_COLOR,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_DST_ALPHA,
                                     GL_ONE_MINUS_DST_ALPHA,
                                     GL_DST_COLOR,
                                     GL_ONE_MINUS_DST_COLOR,
                                     GL_SRC_ALPHA_SATURATE,
                                     GL_SRC_ALPHA,
                                     GL_ONE_MINUS_SRC_ALPHA,
                                     GL_CONSTANT_COLOR,
                                     GL_ONE_MINUS_CONSTANT_COLOR};
    return blend < std::size(kBlends) ? kBlends[blend] : GL_ONE;
}

// The destination factor that a BOTH* source factor implies, or the given one.
GLenum GlDestBlend(DWORD source, DWORD dest)
{
    // The source factor wins over the destination given: BOTHSRCALPHA with a destination of
    // D3DBLEND_ONE still blends with one minus the source alpha.
    if (source == D3DBLEND_BOTHSRCALPHA)
        return GL_ONE_MINUS_SRC_ALPHA;
    if (source == D3DBLEND_BOTHINVSRCALPHA)
        return GL_SRC_ALPHA;
    return GlBlend(dest);
}

// The other half of GlDestBlend: BOTHSRCALPHA finds the source alpha in GlBlend's entry 12,
// BOTHINVSRCALPHA takes its inverse, so the two functions together give complementary factors.
GLenum GlSourceBlend(DWORD source)
{
    return source == D3DBLEND_BOTHINVSRCALPHA ? GL_ONE_MINUS_SRC_ALPHA : GlBlend(source);
}

// Indexed by the D3DBLENDOP value, 1 (ADD) to 5 (MAX); 0 and unknown values add.
GLenum GlBlendOp(DWORD op)
{
    static const GLenum kOps[] = {
        GL_FUNC_ADD, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
    return op < std::size(kOps) ? kOps[op] : GL_FUNC_ADD;
}

// Indexed by the D3DSTENCILOP value, 1 (KEEP) to 8 (DECR). The names cross over: Direct3D's
// INCRSAT and DECRSAT (4, 5) are GL's saturating GL_INCR and GL_DECR, while its plain INCR and
// DECR (7, 8) wrap around and need the _WRAP forms.
GLenum GlStencilOp(DWORD op)
{
    static const GLenum kOps[] = {GL_KEEP, GL_KEEP,   GL_ZERO,      GL_REPLACE,  GL_INCR,
                                  GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return op < std::size(kOps) ? kOps[op] : GL_KEEP;
}

// D3DTADDRESS_WRAP falls to the default, as does any value unknown here.
GLenum GlAddress(DWORD address)
{
    switch (address) {
    case D3DTADDRESS_MIRROR:
        return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
        return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
        return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
        return GL_MIRROR_CLAMP_TO_EDGE;
    default:
        return GL_REPEAT;
    }
}

// GL folds Direct3D's separate minification and mip filters into one value. Linear minification
// with point mips, for example, gives GL_LINEAR_MIPMAP_NEAREST: linear within a level, the nearest
// level taken. With no mip filter the sampler reads the base level alone.
GLenum GlMinFilter(DWORD minFilter, DWORD mipFilter)
{
    // D3DTEXF_ANISOTROPIC (3) lies above D3DTEXF_LINEAR (2) and counts as linear here; the
    // anisotropy itself is a sampler parameter of its own, set in ApplyTextures.
    const bool linear = minFilter >= D3DTEXF_LINEAR;
    switch (mipFilter) {
    case D3DTEXF_NONE:
        return linear ? GL_LINEAR : GL_NEAREST;
    case D3DTEXF_POINT:
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    default:
        return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

// The GL primitive and the vertex count of primCount Direct3D primitives.
bool GlPrimitive(D3DPRIMITIVETYPE type, UINT primCount, GLenum* pMode, UINT* pCount)
{
    // Lists multiply and strips and fans add: 4 triangles take 12 vertices as a list, 6 as a strip
    // or fan. An unknown type returns false and leaves both outputs as they were.
    switch (type) {
    case D3DPT_POINTLIST:
        *pMode = GL_POINTS;
        *pCount = primCount;
        return true;
    case D3DPT_LINELIST:
        *pMode = GL_LINES;
        *pCount = primCount * 2;
        return true;
    case D3DPT_LINESTRIP:
        *pMode = GL_LINE_STRIP;
        *pCount = primCount + 1;
        return true;
    case D3DPT_TRIANGLELIST:
        *pMode = GL_TRIANGLES;
        *pCount = primCount * 3;
        return true;
    case D3DPT_TRIANGLESTRIP:
        *pMode = GL_TRIANGLE_STRIP;
        *pCount = primCount + 2;
        return true;
    case D3DPT_TRIANGLEFAN:
        *pMode = GL_TRIANGLE_FAN;
        *pCount = primCount + 2;
        return true;
    }
    return false;
}

// Returns a shader object that the caller must delete, or 0 with the compiler's message in *pLog.
// On failure the object is deleted here, so a caller has nothing to release.
GLuint CompileStage(GLenum stage, const std::string& source, std::string* pLog)
{
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Zeroed, so that the text is a valid empty string if the driver writes nothing; a longer
        // message is cut at 1023 characters.
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        *pLog = log;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Where a depth buffer of the format goes on a framebuffer.
GLenum DepthAttachment(D3DFORMAT format)
{
    // GL wants the attachment point to match the image: a depth-only image on the depth-stencil
    // point would make the framebuffer incomplete. D3DFMT_D24S8 is the one format treated as
    // carrying stencil.
    return format == D3DFMT_D24S8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

// GL polygon-offset units per unit of Direct3D depth bias on this depth image. Direct3D adds
// DEPTHBIAS to the depth as it is (a bias of 1 moves a pixel across the whole range); GL
// multiplies its units by the buffer's smallest resolvable difference, 1 / (2^n - 1) for n-bit
// fixed point (drivers may take a small multiple: Mesa takes twice that). The GL image decides,
// not the Direct3D format that asked for it (a driver may give D32 fewer bits; llvmpipe gives
// 32). For float depth the difference is 2^(e - 23), e the exponent of the primitive's largest
// depth, which no constant can follow: the scale is exact for depths in [0.5, 1), where a
// perspective projection puts nearly the whole scene, and nearer primitives move by less.
float DepthBiasScale(const GlImage& image)
{
    // Starting values for the queries below: if GL leaves them untouched, the function falls
    // through to the 24-bit case.
    GLint type = GL_NONE;
    GLint bits = 0;
    glGetTextureLevelParameteriv(image.Texture, image.Level, GL_TEXTURE_DEPTH_TYPE, &type);
    glGetTextureLevelParameteriv(image.Texture, image.Level, GL_TEXTURE_DEPTH_SIZE, &bits);
    if (type == GL_FLOAT)
        return 16777216.0f;  // 2^24: r = 2^(-1 - 23) for depths in [0.5, 1)
    // An unusable size counts as 24 bits, which gives 16777215, the value m_DepthBiasScale starts
    // with.
    if (bits <= 0 || bits > 32)
        bits = 24;
    // The shift is done in 64 bits because a 32-bit buffer needs 2^32, which would overflow a
    // 32-bit type. A 16-bit buffer gives 65535, so a Direct3D bias of 0.001 becomes about 65.5
    // units there.
    return static_cast<float>((std::uint64_t{1} << bits) - 1);
}

// The ring that user-pointer draws' data goes through. A frame of the title hands over far less
// than this; a ring that wraps takes a new data store, and a larger draw a larger one, so the
// size only bounds how often that happens. Every byte of the ring is written in turn, so all of
// it is memory the process holds.
constexpr GLsizeiptr kStreamBufferMinimum = 512 << 10;

// Primitives drawn between hand-overs of the queued work to the driver. A software rasteriser
// (llvmpipe) sets up each draw on the calling thread and starts drawing pixels only when the
// work is flushed: flushing within the frame lets its threads draw the first part while this
// thread prepares the rest. A flush per draw would cost more than it overlaps; measured on the
// title's frames (80,000-170,000 triangles), 30,000-80,000 gave the same gain.
constexpr UINT kFlushPrimitives = 40000;

// The active element count of a uniform array, 0 when the program does not use it.
UINT ActiveArraySize(GLuint program, const char* name)
{
    // The linker may shorten an array to the elements a program can reach, so the count can be
    // below the declared size. SendUniforms uses it as the upper limit of what it sends; writing
    // past it would reach locations that are not the array's.
    const GLuint index = glGetProgramResourceIndex(program, GL_UNIFORM, name);
    if (index == GL_INVALID_INDEX)
        return 0;
    const GLenum property = GL_ARRAY_SIZE;
    GLint size = 0;
    glGetProgramResourceiv(program, GL_UNIFORM, index, 1, &property, 1, nullptr, &size);
    return static_cast<UINT>(std::max(size, 0));
}

// Sends the runs of the first count float registers stamped after `since` to the array at
// location, whose elements have consecutive locations.
void SendFloatConstants(GLuint program, GLint location, const float* pValues,
                        const std::uint64_t* pStamps, UINT count, std::uint64_t since)
{
    // The return is needed and not just a saving: with a location of -1, adding a register number
    // of 1 or more would give a location that may belong to another uniform.
    if (location < 0)
        return;
    // Neighbouring changed registers go in one call. With stamps {5, 9, 9, 3, 8} and since = 5,
    // registers 1 and 2 go together and register 4 goes alone; 0 and 3 are left out because the
    // program already has them.
    for (UINT first = 0; first < count;) {
        if (pStamps[first] <= since) {
            ++first;
            continue;
        }
        UINT end = first + 1;
        while (end < count && pStamps[end] > since)
            ++end;
        // pValues holds four floats a register, while a location step is one whole vec4: register
        // 10 is at pValues + 40 and at location + 10.
        glProgramUniform4fv(program, location + static_cast<GLint>(first),
                            static_cast<GLsizei>(end - first), pValues + 4 * first);
        first = end;
    }
}

}  // namespace

// ---- GL objects ---------------------------------------------------------------------------------

void CGlDevice::InitGl()
{
    // Direct3D's conventions, fixed once: upper-left origin, depth [0, 1], clockwise front faces.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(GL_CW);
    // GL starts with dithering on, which could alter the colours written to targets of low bit
    // depth.
    glDisable(GL_DITHER);
    // Programs write gl_PointSize; flat shading takes the first vertex's colours. Sprite
    // coordinates start at the sprite's upper left in the picture: with the upper-left clip
    // origin the picture's top row is GL's window row 0, which GL_LOWER_LEFT counts from.
    glEnable(GL_PROGRAM_POINT_SIZE);
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // The first framebuffer carries the bound Direct3D targets and has its attachments changed by
    // BindTargets. The blit framebuffers are for work that must not disturb it, such as
    // SendPendingClear.
    glCreateFramebuffers(1, &m_Framebuffer);
    glCreateFramebuffers(2, m_BlitFramebuffers);
    // Stays bound for drawing: SendPendingClearsOfTargets and ClearTargets call glClear, and the
    // draws draw, without binding it again. Code that binds another draw framebuffer must put this
    // one back.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    glCreateVertexArrays(1, &m_VertexArray);
    // One vertex array serves all draws. What is in it is mirrored in m_pAppliedDeclaration,
    // m_EnabledAttributes, m_BoundStreams and m_BoundElementBuffer, so a change made to it without
    // updating those would make later draws skip calls they need.
    glBindVertexArray(m_VertexArray);
    glCreateSamplers(kD3DMaxSamplers, m_Samplers);
    // A bound sampler object overrides the texture's own sampling parameters. Unit n keeps sampler
    // n from here on, and ApplyTextures changes only the sampler's parameters, just as Direct3D
    // keeps sampler states by stage and not by texture.
    for (GLuint unit = 0; unit < kD3DMaxSamplers; ++unit)
        glBindSampler(unit, m_Samplers[unit]);
    m_MaxAnisotropy = Platform::GlMaxAnisotropy();
    m_bSoftwareRasterizer = Platform::IsGlSoftwareRenderer();
    glCreateBuffers(1, &m_StreamBuffer);
    m_StreamBufferSize = kStreamBufferMinimum;
    // Allocates the store without filling it. m_StreamBufferSize must equal the size of this
    // store, because StreamUserData decides by it whether data still fits.
    glNamedBufferData(m_StreamBuffer, m_StreamBufferSize, nullptr, GL_STREAM_DRAW);
}

// The caller must have made the context current, as nothing here does so. GL's delete calls ignore
// the name 0, so objects that were not created need no test.
void CGlDevice::DeleteGl()
{
    for (auto& [key, program] : m_Programs)
        glDeleteProgram(program.Program);
    m_Programs.clear();
    for (auto& [key, program] : m_FixedPrograms)
        glDeleteProgram(program.Program);
    m_FixedPrograms.clear();
    // It pointed into one of the two maps just emptied.
    m_pCurrentProgram = nullptr;
    glDeleteFramebuffers(1, &m_Framebuffer);
    glDeleteFramebuffers(2, m_BlitFramebuffers);
    // A scratch image that no stretch has needed still has the name 0.
    for (Scratch& scratch : m_Scratch)
        glDeleteTextures(1, &scratch.Texture);
    glDeleteVertexArrays(1, &m_VertexArray);
    glDeleteSamplers(kD3DMaxSamplers, m_Samplers);
    glDeleteBuffers(1, &m_StreamBuffer);
}

// The attachment belongs to the framebuffer object and needs no binding. On a cube map the plain
// call would attach all six faces as a layered image; the layer call picks the one face of this
// surface, the layer being the face number.
void CGlDevice::AttachImage(GLuint framebuffer, GLenum attachment, const GlImage& image)
{
    if (image.Target == GL_TEXTURE_CUBE_MAP)
        glNamedFramebufferTextureLayer(framebuffer, attachment, image.Texture, image.Level,
                                       image.Face);
    else
        glNamedFramebufferTexture(framebuffer, attachment, image.Texture, image.Level);
}

// Puts the current render target and depth buffer on m_Framebuffer. Without a render target that
// has a GL image it returns false and leaves m_bTargetsDirty set, so the next clear or draw tries
// again; both report the failure to their caller.
bool CGlDevice::BindTargets()
{
    CGlSurface* pTarget = AsGlSurface(m_pRenderTarget.Get());
    CGlSurface* pDepth = AsGlSurface(m_pDepthStencil.Get());
    if (!pTarget || !pTarget->Image().Texture)
        return false;
    AttachImage(m_Framebuffer, GL_COLOR_ATTACHMENT0, pTarget->Image());
    // Clears the depth and the stencil point together before the new buffer goes on. Going from a
    // D24S8 buffer to a depth-only one would otherwise replace the depth and leave the old
    // buffer's stencil attached.
    glNamedFramebufferTexture(m_Framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    if (pDepth && pDepth->Image().Texture) {
        AttachImage(m_Framebuffer, DepthAttachment(pDepth->Desc().Format), pDepth->Image());
        const float scale = DepthBiasScale(pDepth->Image());
        // The same Direct3D bias needs another GL value on a buffer of other precision. Marking
        // the states dirty is enough: ApplyRenderStates compares the scale with the one it last
        // applied. Without a depth buffer the old scale stays.
        if (scale != m_DepthBiasScale) {
            m_DepthBiasScale = scale;
            m_bRenderStatesDirty = true;
        }
    }
    m_bTargetsDirty = false;
    return true;
}

// ---- Clear --------------------------------------------------------------------------------------

namespace {

// Level and face count as well as the texture name, because clears are owed to single images: two
// faces of one cube map can each have a clear waiting.
bool SameImage(const GlImage& a, const GlImage& b)
{
    return a.Texture == b.Texture && a.Level == b.Level && a.Face == b.Face;
}

// Direct3D's clears ignore the colour, depth and stencil write states: the masks open for the
// bits cleared.
void SetClearValues(GLbitfield mask, const float* pColor, float depth, GLint stencil)
{
    // Opens the write masks and does not restore them. A caller must therefore mark the applied
    // render states invalid, or the next draws would write channels or depth that the application
    // has masked off.
    if (mask & GL_COLOR_BUFFER_BIT) {
        glClearColor(pColor[0], pColor[1], pColor[2], pColor[3]);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (mask & GL_DEPTH_BUFFER_BIT) {
        glClearDepthf(depth);
        glDepthMask(GL_TRUE);
    }
    if (mask & GL_STENCIL_BUFFER_BIT) {
        glClearStencil(stencil);
        // Stencil buffers here have 8 bits; ClearTargets cuts the value to the same 8.
        glStencilMask(0xFF);
    }
}

}  // namespace

HRESULT CGlDevice::ClearTargets(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color,
                                float z, DWORD stencil)
{
    // Binding has to come first: it also establishes that there is a render target with a GL
    // image, which the code below dereferences without a test.
    if (!MakeContextCurrent() || (m_bTargetsDirty && !BindTargets()))
        return Fail("Clear", D3DERR_INVALIDCALL, "no render target");
    PendingClear values;
    D3DColorToFloats(color, values.Color);
    values.Depth = z;
    values.Stencil = static_cast<GLint>(stencil & 0xFF);
    const GLbitfield colorMask = flags & D3DCLEAR_TARGET ? GL_COLOR_BUFFER_BIT : 0;
    const GLbitfield depthMask = (flags & D3DCLEAR_ZBUFFER ? GL_DEPTH_BUFFER_BIT : 0) |
                                 (flags & D3DCLEAR_STENCIL ? GL_STENCIL_BUFFER_BIT : 0);
    // Direct3D clears the viewport, or the given rectangles within it.
    const D3DRECT viewport = {static_cast<LONG>(m_Viewport.X), static_cast<LONG>(m_Viewport.Y),
                              static_cast<LONG>(m_Viewport.X + m_Viewport.Width),
                              static_cast<LONG>(m_Viewport.Y + m_Viewport.Height)};
    const auto isWhole = [](const D3DRECT& rect, const CGlSurface& surface) {
        return surface.IsWhole({rect.x1, rect.y1, rect.x2, rect.y2});
    };
    const CGlSurface& target = *AsGlSurface(m_pRenderTarget.Get());
    const CGlSurface* pDepth = AsGlSurface(m_pDepthStencil.Get());
    // Flags for a depth buffer that is missing or has no GL image count as nothing to defer, and
    // do not keep a colour clear from being deferred.
    const bool bDepth = depthMask && pDepth && pDepth->Image().Texture;
    // Deferring needs the viewport to cover each image concerned, and no rectangles. If the depth
    // buffer is not covered whole, the colour clear is not deferred either and both go to GL below
    // in one call.
    if (count == 0 && isWhole(viewport, target) && (!bDepth || isWhole(viewport, *pDepth))) {
        // Colour and depth become two entries with masks of their own, because each belongs to its
        // own image and may be sent, merged or dropped at a different time.
        if (colorMask) {
            values.Mask = colorMask;
            DeferClear(target, values);
        }
        if (bDepth) {
            values.Mask = depthMask;
            DeferClear(*pDepth, values);
        }
        // Nothing has gone to GL. PrepareDraw sends the clear when a draw uses the image; code
        // that reads or changes the pixels otherwise has to call SendPendingClear first.
        return D3D_OK;
    }
    // A part of the targets: what they are owed goes first.
    SendPendingClearsOfTargets();
    const GLbitfield mask = colorMask | depthMask;
    SetClearValues(mask, values.Color, values.Depth, values.Stencil);
    // With a count of 0 the loop runs once, on the viewport itself, and pRects is not read.
    for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
        D3DRECT rect = viewport;
        if (count > 0) {
            // Cuts the rectangle to the viewport. In a viewport of 640 x 480 at the origin, (600,
            // 400)-(700, 500) becomes (600, 400)-(640, 480), a scissor box 40 wide and 80 high.
            rect.x1 = std::max(rect.x1, pRects[i].x1);
            rect.y1 = std::max(rect.y1, pRects[i].y1);
            rect.x2 = std::min(rect.x2, pRects[i].x2);
            rect.y2 = std::min(rect.y2, pRects[i].y2);
        }
        // A rectangle outside the viewport, empty or reversed leaves no area. It must not reach
        // glScissor, which rejects negative sizes and would keep the box of the rectangle before,
        // so that area would be cleared again.
        if (rect.x1 >= rect.x2 || rect.y1 >= rect.y2)
            continue;
        // A clear of the whole target goes without the scissor: the rasteriser clears it faster.
        if (isWhole(rect, target)) {
            glDisable(GL_SCISSOR_TEST);
        } else {
            glEnable(GL_SCISSOR_TEST);
            // No vertical flip is needed: window row 0 is the picture's top row in these targets,
            // as in Direct3D's rectangles.
            glScissor(rect.x1, rect.y1, rect.x2 - rect.x1, rect.y2 - rect.y1);
        }
        glClear(mask);
    }
    // Draws and deferred clears expect the test off; left on, the last rectangle would cut them.
    glDisable(GL_SCISSOR_TEST);
    // The write masks the clear opened are the render states' again at the next draw.
    m_bAppliedStatesValid = false;
    m_bRenderStatesDirty = true;
    return D3D_OK;
}

// A plain search, as the list holds at most one entry an image. The iterator is good only until
// the list next changes.
std::vector<CGlDevice::PendingClear>::iterator CGlDevice::FindPendingClear(const GlImage& image)
{
    return std::ranges::find_if(
        m_PendingClears, [&](const PendingClear& clear) { return SameImage(clear.Image, image); });
}

void CGlDevice::DeferClear(const CGlSurface& surface, const PendingClear& values)
{
    const auto found = FindPendingClear(surface.Image());
    if (found == m_PendingClears.end()) {
        // The values passed in carry colour, depth, stencil and mask; the image and its format
        // come from the surface and are filled in here.
        PendingClear& clear = m_PendingClears.emplace_back(values);
        clear.Image = surface.Image();
        clear.Format = surface.Desc().Format;
        return;
    }
    // The later clear's values for the bits it clears; the earlier ones for the others.
    if (values.Mask & GL_COLOR_BUFFER_BIT)
        std::copy(std::begin(values.Color), std::end(values.Color), found->Color);
    if (values.Mask & GL_DEPTH_BUFFER_BIT)
        found->Depth = values.Depth;
    if (values.Mask & GL_STENCIL_BUFFER_BIT)
        found->Stencil = values.Stencil;
    // A depth clear to 1.0 followed by a stencil-only clear to 5 leaves one entry with both bits,
    // depth 1.0 and stencil 5, and costs a single GL clear.
    found->Mask |= values.Mask;
}

void CGlDevice::DropPendingClear(const GlImage& image)
{
    if (const auto found = FindPendingClear(image); found != m_PendingClears.end())
        m_PendingClears.erase(found);
}

// Drops the entries of all levels and faces. If one stayed, a new texture given the same GL name
// could receive a clear that was meant for the deleted one.
void CGlDevice::ForgetTexture(GLuint texture)
{
    ForgetGlBindings();
    std::erase_if(m_PendingClears,
                  [texture](const PendingClear& clear) { return clear.Image.Texture == texture; });
}

void CGlDevice::SendPendingClear(const GlImage& image)
{
    const auto found = FindPendingClear(image);
    if (found == m_PendingClears.end())
        return;
    // A copy, because the erase below destroys the entry. Erasing first also makes sure the clear
    // is sent once, and lets the loop in SendPendingClearsOfDraw end.
    const PendingClear clear = *found;
    m_PendingClears.erase(found);
    if (!MakeContextCurrent())
        return;
    // The image alone on a framebuffer of its own: the bound one stays as it is.
    const GLuint framebuffer = m_BlitFramebuffers[1];
    const bool bColor = !Platform::IsDepthStencilFormat(clear.Format);
    const GLenum attachment = bColor ? GL_COLOR_ATTACHMENT0 : DepthAttachment(clear.Format);
    // The framebuffer is kept between uses, so a colour image may still be attached; it has no
    // part in a depth clear.
    if (!bColor)
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, 0, 0);
    AttachImage(framebuffer, attachment, clear.Image);
    // The glClearNamedFramebuffer calls below take their values as arguments but still obey the
    // write masks. What counts here is that the masks are opened.
    SetClearValues(clear.Mask, clear.Color, clear.Depth, clear.Stencil);
    const GLbitfield depthStencil = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
    // Depth and stencil go in one call when both are owed and the image has both. On a depth-only
    // image a mask with both bits falls to the depth branch, and one with the stencil bit alone
    // clears nothing.
    if (bColor)
        glClearNamedFramebufferfv(framebuffer, GL_COLOR, 0, clear.Color);
    else if ((clear.Mask & depthStencil) == depthStencil &&
             attachment == GL_DEPTH_STENCIL_ATTACHMENT)
        glClearNamedFramebufferfi(framebuffer, GL_DEPTH_STENCIL, 0, clear.Depth, clear.Stencil);
    else if (clear.Mask & GL_DEPTH_BUFFER_BIT)
        glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &clear.Depth);
    else if (attachment == GL_DEPTH_STENCIL_ATTACHMENT)
        glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &clear.Stencil);
    // GL detaches a deleted texture only from framebuffers that are bound. Left on this one, the
    // image would live on after its texture was deleted.
    glNamedFramebufferTexture(framebuffer, attachment, 0, 0);
    // SetClearValues has changed the write masks, so the next draw sends all its render states
    // again.
    m_bAppliedStatesValid = false;
    m_bRenderStatesDirty = true;
}

// Works on the bound framebuffer, so BindTargets must have run for the current targets:
// ClearTargets and PrepareDraw both see to that before they come here.
void CGlDevice::SendPendingClearsOfTargets()
{
    if (m_PendingClears.empty())
        return;
    const CGlSurface* pTarget = AsGlSurface(m_pRenderTarget.Get());
    const CGlSurface* pDepth = AsGlSurface(m_pDepthStencil.Get());
    GLbitfield mask = 0;
    // The predicate runs once an entry and also does work: it loads the entry's clear values into
    // GL and collects its bits. The entries for colour and for depth set different values, so
    // neither overwrites the other before the single glClear.
    std::erase_if(m_PendingClears, [&](const PendingClear& clear) {
        const bool bBound = (pTarget && SameImage(clear.Image, pTarget->Image())) ||
                            (pDepth && SameImage(clear.Image, pDepth->Image()));
        if (bBound) {
            SetClearValues(clear.Mask, clear.Color, clear.Depth, clear.Stencil);
            mask |= clear.Mask;
        }
        return bBound;
    });
    // Entries may remain for images that are not bound; they go on waiting.
    if (!mask)
        return;
    // The clear owed is for whole images.
    glDisable(GL_SCISSOR_TEST);
    glClear(mask);
    m_bAppliedStatesValid = false;
    m_bRenderStatesDirty = true;
}

void CGlDevice::SendPendingClearsOfDraw()
{
    SendPendingClearsOfTargets();
    // Sampling reads pixels, so a render-target texture that was cleared and then bound as a
    // texture must get its clear before the draw. The loop stops as soon as nothing is owed.
    for (DWORD stage = 0; stage < kD3DMaxSamplers && !m_PendingClears.empty(); ++stage) {
        const CGlTextureBinding* pTexture = AsGlTexture(m_Textures[stage].Get());
        if (!pTexture)
            continue;
        // Each clear sent leaves the list: the search starts again.
        const auto owedByTexture = [texture = pTexture->GlTexture()](const PendingClear& clear) {
            // Compared by texture name alone, because a draw may sample any level or face of the
            // texture.
            return clear.Image.Texture == texture;
        };
        for (auto owed = std::ranges::find_if(m_PendingClears, owedByTexture);
             owed != m_PendingClears.end();
             owed = std::ranges::find_if(m_PendingClears, owedByTexture))
            SendPendingClear(owed->Image);
    }
}

// ---- State sent at draw time --------------------------------------------------------------------

void CGlDevice::ApplyViewport()
{
    // Direct3D's top-left coordinates go through unchanged, as window row 0 is the top row.
    glViewport(static_cast<GLint>(m_Viewport.X), static_cast<GLint>(m_Viewport.Y),
               static_cast<GLsizei>(m_Viewport.Width), static_cast<GLsizei>(m_Viewport.Height));
    // With clip depth in [0, 1], window depth is MinZ + z * (MaxZ - MinZ): in a range of 0.5 to 1,
    // a z of 0.5 is stored as 0.75.
    glDepthRangef(m_Viewport.MinZ, m_Viewport.MaxZ);
    m_bViewportDirty = false;
}

// Compares the shadowed states with those last sent, group by group, and calls GL for the groups
// that differ. It covers the states that are GL state; alpha test, fog and clip planes reach a
// draw through the program and its uniforms.
void CGlDevice::ApplyRenderStates()
{
    const DWORD* rs = m_RenderStates;
    // After a clear, GL's write masks no longer match m_AppliedStates, and before the first draw
    // that array holds nothing sent. In both cases no comparison is made and all groups are sent.
    const bool all = !m_bAppliedStatesValid;
    // Each group must name all the states its GL call reads. One left out would leave GL with an
    // old value when that state alone changes.
    auto changed = [&](std::initializer_list<D3DRENDERSTATETYPE> states) {
        if (all)
            return true;
        for (D3DRENDERSTATETYPE state : states)
            if (m_AppliedStates[state] != rs[state])
                return true;
        return false;
    };
    auto enable = [](GLenum capability, bool on) {
        if (on)
            glEnable(capability);
        else
            glDisable(capability);
    };
    // D3DZB_USEW turns the test on as D3DZB_TRUE does.
    if (changed({D3DRS_ZENABLE}))
        enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE);
    if (changed({D3DRS_MULTISAMPLEANTIALIAS}))
        enable(GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS] != 0);
    if (changed({D3DRS_ZWRITEENABLE}))
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    if (changed({D3DRS_ZFUNC}))
        glDepthFunc(GlCompare(rs[D3DRS_ZFUNC]));
    if (changed({D3DRS_ALPHABLENDENABLE}))
        enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0);
    if (changed({D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA,
                 D3DRS_SEPARATEALPHABLENDENABLE})) {
        // GL is given separate factors in either case. While the separate state is off, alpha
        // repeats the colour factors, so the state itself is in the group: switching it changes
        // the alpha factors even if no factor was touched.
        const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
        const DWORD srcAlpha = separate ? rs[D3DRS_SRCBLENDALPHA] : rs[D3DRS_SRCBLEND];
        const DWORD destAlpha = separate ? rs[D3DRS_DESTBLENDALPHA] : rs[D3DRS_DESTBLEND];
        glBlendFuncSeparate(GlSourceBlend(rs[D3DRS_SRCBLEND]),
                            GlDestBlend(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND]),
                            GlSourceBlend(srcAlpha), GlDestBlend(srcAlpha, destAlpha));
    }
    if (changed({D3DRS_BLENDOP, D3DRS_BLENDOPALPHA, D3DRS_SEPARATEALPHABLENDENABLE}))
        glBlendEquationSeparate(GlBlendOp(rs[D3DRS_BLENDOP]),
                                GlBlendOp(rs[D3DRS_SEPARATEALPHABLENDENABLE]
                                              ? rs[D3DRS_BLENDOPALPHA]
                                              : rs[D3DRS_BLENDOP]));
    if (changed({D3DRS_BLENDFACTOR})) {
        float rgba[4];
        D3DColorToFloats(rs[D3DRS_BLENDFACTOR], rgba);
        glBlendColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    }
    if (changed({D3DRS_COLORWRITEENABLE})) {
        const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
        glColorMask((mask & D3DCOLORWRITEENABLE_RED) != 0, (mask & D3DCOLORWRITEENABLE_GREEN) != 0,
                    (mask & D3DCOLORWRITEENABLE_BLUE) != 0,
                    (mask & D3DCOLORWRITEENABLE_ALPHA) != 0);
    }
    if (changed({D3DRS_CULLMODE})) {
        // Front faces are clockwise (glFrontFace(GL_CW)): D3DCULL_CCW culls the back ones.
        enable(GL_CULL_FACE, rs[D3DRS_CULLMODE] != D3DCULL_NONE);
        glCullFace(rs[D3DRS_CULLMODE] == D3DCULL_CW ? GL_FRONT : GL_BACK);
    }
    if (changed({D3DRS_FILLMODE}))
        glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                                         : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                                                   : GL_FILL);
    // The scale counts as an input too: a new depth buffer can change it while both Direct3D
    // states stay as they are.
    if (changed({D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS}) ||
        m_AppliedDepthBiasScale != m_DepthBiasScale) {
        // The DWORD holds the bits of a float and must not be converted as a number. A bias of
        // 0.0001 on a 24-bit buffer becomes about 1678 units.
        const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]);
        const float slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        enable(GL_POLYGON_OFFSET_FILL, bias != 0.0f || slope != 0.0f);
        glPolygonOffset(slope, bias * m_DepthBiasScale);
        m_AppliedDepthBiasScale = m_DepthBiasScale;
    }
    if (changed({D3DRS_STENCILENABLE}))
        enable(GL_STENCIL_TEST, rs[D3DRS_STENCILENABLE] != 0);
    if (changed({D3DRS_STENCILFUNC, D3DRS_STENCILREF, D3DRS_STENCILMASK, D3DRS_STENCILFAIL,
                 D3DRS_STENCILZFAIL, D3DRS_STENCILPASS, D3DRS_STENCILWRITEMASK,
                 D3DRS_TWOSIDEDSTENCILMODE, D3DRS_CCW_STENCILFUNC, D3DRS_CCW_STENCILFAIL,
                 D3DRS_CCW_STENCILZFAIL, D3DRS_CCW_STENCILPASS})) {
        // With clockwise faces as GL's front, Direct3D's ordinary stencil states belong to
        // GL_FRONT and the CCW_ ones to GL_BACK. In one-sided mode both sides take the ordinary
        // states. Reference and masks are common to both sides, as Direct3D has no CCW_ form of
        // them.
        const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
        const auto ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
        glStencilFuncSeparate(GL_FRONT, GlCompare(rs[D3DRS_STENCILFUNC]), ref,
                              rs[D3DRS_STENCILMASK]);
        glStencilOpSeparate(GL_FRONT, GlStencilOp(rs[D3DRS_STENCILFAIL]),
                            GlStencilOp(rs[D3DRS_STENCILZFAIL]),
                            GlStencilOp(rs[D3DRS_STENCILPASS]));
        glStencilFuncSeparate(GL_BACK,
                              GlCompare(rs[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]),
                              ref, rs[D3DRS_STENCILMASK]);
        glStencilOpSeparate(GL_BACK,
                            GlStencilOp(rs[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                            GlStencilOp(rs[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                            GlStencilOp(rs[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK]);
    }
    // glPointSize raises an error for sizes of 0 or less; the lower limit of 1 avoids that.
    if (changed({D3DRS_POINTSIZE}))
        glPointSize(std::max(1.0f, AsFloat(rs[D3DRS_POINTSIZE])));
    // Must come after the groups, which compare against the old contents.
    std::copy(std::begin(m_RenderStates), std::end(m_RenderStates), m_AppliedStates);
    m_bAppliedStatesValid = true;
    m_bRenderStatesDirty = false;
}

// Gathers the states that change the GLSL itself and not just a uniform. FindProgram uses the
// result both to translate and, through SmallKey, to look programs up, so a state that alters the
// generated code has to be part of both.
ShaderVariant CGlDevice::CurrentShaderVariant() const
{
    const DWORD* rs = m_RenderStates;
    ShaderVariant variant;
    variant.clipPlaneMask = static_cast<std::uint8_t>(rs[D3DRS_CLIPPLANEENABLE] & 0x3F);
    // A disabled alpha test is the same as D3DCMP_ALWAYS (8), so both share a variant. An enabled
    // one is held to the valid functions 1 to 8.
    variant.alphaFunc =
        rs[D3DRS_ALPHATESTENABLE]
            ? static_cast<std::uint8_t>(std::clamp<DWORD>(rs[D3DRS_ALPHAFUNC], 1, 8))
            : 8;
    if (rs[D3DRS_FOGENABLE]) {
        switch (rs[D3DRS_FOGTABLEMODE]) {
        case D3DFOG_LINEAR:
            variant.fog = Platform::Shader::FogMode::Linear;
            break;
        case D3DFOG_EXP:
            variant.fog = Platform::Shader::FogMode::Exp;
            break;
        case D3DFOG_EXP2:
            variant.fog = Platform::Shader::FogMode::Exp2;
            break;
        // Fog is on without a table mode: the fog amount comes from the vertex stage.
        default:
            variant.fog = Platform::Shader::FogMode::Vertex;
            break;
        }
    }
    for (DWORD stage = 0; stage < 6; ++stage) {
        CGlTextureBinding* pTexture = AsGlTexture(m_Textures[stage].Get());
        // Two bits a stage: 0 for no texture, 1 for one that is not a cube map, 2 for a cube map.
        // A flat texture on stage 0 and a cube map on stage 1 give 1 | 2 << 2 = 9; six stages use
        // 12 of the 16 bits.
        if (pTexture)
            variant.ps1TextureKinds = static_cast<std::uint16_t>(
                variant.ps1TextureKinds | (pTexture->GlTarget() == GL_TEXTURE_CUBE_MAP ? 2u : 1u)
                                              << (2 * stage));
    }
    // ps_1_1-1_3 tex reads stages 0-3 and divides by w where the stage's transform flags ask
    // for a projected lookup (later models say so in the instruction and ignore the flag).
    for (DWORD stage = 0; stage < 4; ++stage)
        if (m_TextureStageStates[stage][D3DTSS_TEXTURETRANSFORMFLAGS] & D3DTTFF_PROJECTED)
            variant.ps1ProjectedStages |= static_cast<std::uint8_t>(1u << stage);
    return variant;
}

// Both shaders must be set; PrepareDraw sends a draw that lacks either to
// FindFixedFunctionProgram. The pointer returned stays good while other programs are added,
// because a std::map does not move its elements, and ends when ForgetShader or DeleteGl removes
// the entry.
CGlDevice::GlProgram* CGlDevice::FindProgram(const char* method)
{
    auto* pVertexShader = static_cast<CGlVertexShader*>(m_pVertexShader.Get());
    auto* pPixelShader = static_cast<CGlPixelShader*>(m_pPixelShader.Get());
    const ShaderVariant variant = CurrentShaderVariant();
    const ProgramKey key{pVertexShader->Serial(), pPixelShader->Serial(), variant.SmallKey()};
    if (auto found = m_Programs.find(key); found != m_Programs.end())
        return &found->second;
    // A pair that failed is not tried again. Without this, each draw with it would translate,
    // compile and log anew.
    if (m_FailedPrograms.count(key))
        return nullptr;

    auto fail = [&](const std::string& why) -> GlProgram* {
        Platform::LogLine("IDirect3DDevice9::%s failed: the shader pair does not link: %s\n",
                          method, why.c_str());
        m_FailedPrograms.insert(key);
        return nullptr;
    };
    // The pixel shader is translated first because the vertex translation needs the list of its
    // inputs.
    const auto& psTokens = pPixelShader->Tokens();
    const ShaderTranslation pixel = Platform::Shader::TranslateShader(
        std::span<const std::uint32_t>(psTokens.data(), psTokens.size()), variant);
    if (!pixel.succeeded)
        return fail("pixel shader: " + pixel.error);
    // The vertex stage writes exactly the varyings the pixel stage reads.
    ShaderVariant vertexVariant = variant;
    vertexVariant.pixelInputsKnown = true;
    // Held to the size of the variant's fixed array, so that the copy below cannot run past it.
    vertexVariant.pixelInputCount = static_cast<std::uint8_t>(
        std::min(pixel.pixelInputs.size(), vertexVariant.pixelInputs.size()));
    std::copy_n(pixel.pixelInputs.begin(), vertexVariant.pixelInputCount,
                vertexVariant.pixelInputs.begin());
    const auto& vsTokens = pVertexShader->Tokens();
    const ShaderTranslation vertex = Platform::Shader::TranslateShader(
        std::span<const std::uint32_t>(vsTokens.data(), vsTokens.size()), vertexVariant);
    if (!vertex.succeeded)
        return fail("vertex shader: " + vertex.error);

    GlProgram program;
    std::string error;
    if (!LinkProgram(vertex.glsl, pixel.glsl, &program, &error))
        return fail(error);
    // ForgetShader finds the programs to delete by these serials.
    program.VertexShader = pVertexShader->Serial();
    program.PixelShader = pPixelShader->Serial();
    // PrepareDraw switches GL's clip distances to match these bits, so they have to come from the
    // same variant the vertex stage was translated with.
    program.ClipDistances = variant.clipPlaneMask & 0x3F;
    return &m_Programs.emplace(key, program).first->second;
}

void CGlDevice::ForgetShader(std::uint64_t serial)
{
    // GL objects can be deleted only in a current context. The cache entries go in either case, so
    // no later lookup finds a program made from this shader.
    const bool current = MakeContextCurrent();
    auto erase = [&](auto& programs) {
        for (auto it = programs.begin(); it != programs.end();) {
            GlProgram& program = it->second;
            if (program.VertexShader != serial && program.PixelShader != serial) {
                ++it;
                continue;
            }
            if (current)
                glDeleteProgram(program.Program);
            // GL may give the deleted name to a new program. If it were still remembered as bound,
            // PrepareDraw would take the new program for the bound one and skip glUseProgram.
            if (m_BoundProgram == program.Program)
                m_BoundProgram = 0;
            // It points into the map entry erased below; once null, the next draw looks its
            // program up again.
            if (m_pCurrentProgram == &program)
                m_pCurrentProgram = nullptr;
            it = programs.erase(it);
        }
    };
    erase(m_Programs);
    erase(m_FixedPrograms);
    // Failed pairs hold serials too; with the shader gone they would only fill the sets.
    std::erase_if(m_FailedPrograms, [serial](const ProgramKey& key) {
        return std::get<0>(key) == serial || std::get<1>(key) == serial;
    });
    std::erase_if(m_FailedFixedPrograms, [serial](const FixedProgramKey& key) {
        return std::get<1>(key) == serial || std::get<2>(key) == serial;
    });
}

// On success *pProgram owns the linked program and has its uniform locations and array sizes; the
// caller fills in the rest. On failure *pProgram is untouched, *pError has the reason and the GL
// objects made on the way are deleted.
bool CGlDevice::LinkProgram(const std::string& vertexGlsl, const std::string& pixelGlsl,
                            GlProgram* pProgram, std::string* pError)
{
    std::string log;
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexGlsl, &log);
    if (!vs) {
        *pError = "vertex GLSL: " + log;
        return false;
    }
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, pixelGlsl, &log);
    if (!fs) {
        glDeleteShader(vs);
        *pError = "pixel GLSL: " + log;
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // GL only marks an attached shader for deletion; it goes when the program is deleted, so
    // glDeleteProgram is all that later cleanup needs.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char text[1024] = {};
        glGetProgramInfoLog(program, sizeof text, nullptr, text);
        glDeleteProgram(program);
        *pError = text;
        return false;
    }
    pProgram->Program = program;
    for (int uniform = 0; uniform < kUniformCount; ++uniform)
        pProgram->Locations[uniform] = glGetUniformLocation(program, kUniformNames[uniform]);
    // GL lists an array among a program's resources under the name of its first element, hence the
    // [0].
    pProgram->FloatCounts[0] = ActiveArraySize(program, "nd_vs_c[0]");
    pProgram->FloatCounts[1] = ActiveArraySize(program, "nd_ps_c[0]");
    // Sampler s<n> reads texture unit n, where stage n's texture is bound.
    for (GLint stage = 0; stage < 16; ++stage) {
        const std::string name = "nd_ps_s" + std::to_string(stage);
        const GLint location = glGetUniformLocation(program, name.c_str());
        // The stage-to-unit mapping is fixed and is program state, so setting it once after
        // linking is enough.
        if (location >= 0)
            glProgramUniform1i(program, location, stage);
    }
    return true;
}

// Sends what changed since this program was last used. The values are written into the program
// object, so each program remembers separately what it has: after a switch of programs, the new
// one catches up on changes made while others were in use.
void CGlDevice::SendUniforms(GlProgram& program)
{
    const GLuint p = program.Program;
    const GLint* loc = program.Locations;
    // A new program has a SentStamp of 0, so it gets all registers with a stamp above 0. One last
    // sent at stamp 10 gets those changed at 11 or later, up to the elements it uses.
    SendFloatConstants(p, loc[kVsC], m_VertexConstantsF[0], m_VertexStampsF,
                       std::min(program.FloatCounts[0], kD3DMaxVertexShaderConstantsF),
                       program.SentStamp);
    SendFloatConstants(p, loc[kPsC], m_PixelConstantsF[0], m_PixelStampsF,
                       std::min(program.FloatCounts[1], kD3DMaxPixelShaderConstantsF),
                       program.SentStamp);
    // Moved on only after both arrays have been sent, since the two share this one stamp.
    program.SentStamp = m_Stamp;
    // A program's sent generations start at 0 and the device's at 1, so a new program gets each
    // bank at its first draw.
    if (program.SentGeneration[kVertexBank] != m_Generations[kVertexBank]) {
        glProgramUniform4iv(p, loc[kVsI], kD3DMaxShaderConstantsI, m_VertexConstantsI[0]);
        glProgramUniform1iv(p, loc[kVsB], kD3DMaxShaderConstantsB, m_VertexConstantsB);
        program.SentGeneration[kVertexBank] = m_Generations[kVertexBank];
    }
    if (program.SentGeneration[kPixelBank] != m_Generations[kPixelBank]) {
        glProgramUniform4iv(p, loc[kPsI], kD3DMaxShaderConstantsI, m_PixelConstantsI[0]);
        glProgramUniform1iv(p, loc[kPsB], kD3DMaxShaderConstantsB, m_PixelConstantsB);
        program.SentGeneration[kPixelBank] = m_Generations[kPixelBank];
    }
    // Clip space is 2 units wide, so half a pixel is 1 / width: a 640 x 480 viewport gives (1/640,
    // -1/480). The viewport's size is thus an input of this bank, like the render and
    // texture-stage states read below, and a change to any of them has to move its generation on.
    if (program.SentGeneration[kFixedBank] != m_Generations[kFixedBank]) {
        // Direct3D samples pixel centres at whole coordinates, GL half a pixel further on: the
        // picture moves half a pixel right and down (up is +y in clip space).
        glProgramUniform4f(p, loc[kPosAdjust], 1.0f / static_cast<float>(m_Viewport.Width),
                           -1.0f / static_cast<float>(m_Viewport.Height), 1.0f, 1.0f);
        // Sent as the low 8 bits in the range 0 to 255, not scaled to [0, 1].
        glProgramUniform1f(p, loc[kAlphaRef],
                           static_cast<float>(m_RenderStates[D3DRS_ALPHAREF] & 0xFF));
        float fogColor[4];
        D3DColorToFloats(m_RenderStates[D3DRS_FOGCOLOR], fogColor);
        glProgramUniform4fv(p, loc[kFogColor], 1, fogColor);
        const float start = AsFloat(m_RenderStates[D3DRS_FOGSTART]);
        const float end = AsFloat(m_RenderStates[D3DRS_FOGEND]);
        // The last component is a ready-made factor that spares the shader a division: a start of
        // 10 and an end of 110 give 0.01. Equal start and end give 0 in place of a division by
        // zero.
        glProgramUniform4f(p, loc[kFogParams], start, end,
                           AsFloat(m_RenderStates[D3DRS_FOGDENSITY]),
                           end != start ? 1.0f / (end - start) : 0.0f);
        // A generated vertex stage gets its clip planes in clip space (GlFixedFunction.cpp).
        if (!program.bFixedVertex)
            glProgramUniform4fv(p, loc[kClipPlanes], kD3DMaxUserClipPlanes, m_ClipPlanes[0]);
        float bumpMatrices[8][4];
        float bumpLuminance[8][4] = {};
        for (DWORD stage = 0; stage < 8; ++stage) {
            const DWORD* tss = m_TextureStageStates[stage];
            // The four matrix states have consecutive numbers, from D3DTSS_BUMPENVMAT00 to
            // D3DTSS_BUMPENVMAT11.
            for (int k = 0; k < 4; ++k)
                bumpMatrices[stage][k] = AsFloat(tss[D3DTSS_BUMPENVMAT00 + k]);
            bumpLuminance[stage][0] = AsFloat(tss[D3DTSS_BUMPENVLSCALE]);
            bumpLuminance[stage][1] = AsFloat(tss[D3DTSS_BUMPENVLOFFSET]);
        }
        glProgramUniform4fv(p, loc[kBumpMat], 8, bumpMatrices[0]);
        glProgramUniform4fv(p, loc[kBumpLum], 8, bumpLuminance[0]);
        program.SentGeneration[kFixedBank] = m_Generations[kFixedBank];
    }
}

void CGlDevice::ApplyVertexInput()
{
    const auto* pDecl = static_cast<const CGlVertexDeclaration*>(m_pDeclaration.Get());
    if (pDecl != m_pAppliedDeclaration) {
        std::uint32_t enabled = 0;
        for (const GlVertexAttribute& attribute : pDecl->Attributes())
            enabled |= 1u << attribute.Location;
        // Turns off the attributes the previous declaration used and this one does not: with bits
        // 0b111 on before and 0b101 wanted, location 1 goes off. Left on, it would go on reading
        // from a stream that may no longer be set.
        for (GLuint location = 0; location < 32; ++location)
            if ((m_EnabledAttributes & ~enabled) >> location & 1)
                glDisableVertexArrayAttrib(m_VertexArray, location);
        m_EnabledAttributes = enabled;
        for (const GlVertexAttribute& attribute : pDecl->Attributes()) {
            glEnableVertexArrayAttrib(m_VertexArray, attribute.Location);
            glVertexArrayAttribFormat(m_VertexArray, attribute.Location, attribute.Size,
                                      attribute.Type, attribute.bNormalized, attribute.Offset);
            // GL's binding points stand for Direct3D's streams, which keeps the format apart from
            // the buffers: a new vertex buffer needs only the loop below, a new declaration only
            // this block if the streams stay.
            glVertexArrayAttribBinding(m_VertexArray, attribute.Location, attribute.Stream);
        }
        m_pAppliedDeclaration = pDecl;
    }
    for (UINT stream = 0; stream < 16; ++stream) {
        // Streams the declaration does not read keep what they had, and m_BoundStreams still
        // describes it correctly.
        if (!(pDecl->StreamMask() >> stream & 1))
            continue;
        auto* pBuffer = static_cast<CGlVertexBuffer*>(m_Streams[stream].Get());
        const BoundStream wanted = {pBuffer ? pBuffer->GlBuffer() : 0,
                                    static_cast<GLintptr>(m_StreamOffsets[stream]),
                                    static_cast<GLsizei>(m_StreamStrides[stream])};
        BoundStream& bound = m_BoundStreams[stream];
        if (bound.Buffer != wanted.Buffer || bound.Offset != wanted.Offset ||
            bound.Stride != wanted.Stride) {
            glVertexArrayVertexBuffer(m_VertexArray, stream, wanted.Buffer, wanted.Offset,
                                      wanted.Stride);
            bound = wanted;
        }
    }
    m_bVertexInputDirty = false;
}

void CGlDevice::ApplyTextures()
{
    for (DWORD stage = 0; stage < kD3DMaxSamplers && m_DirtyTextures; ++stage) {
        if (!(m_DirtyTextures >> stage & 1))
            continue;
        // Cleared as each stage is handled, so the loop ends once the last marked stage is done.
        m_DirtyTextures &= ~(1u << stage);
        CGlTextureBinding* pTexture = AsGlTexture(m_Textures[stage].Get());
        const GLuint texture = pTexture ? pTexture->GlTexture() : 0;
        // A stage is marked even when the same texture is set again; the comparison spares GL the
        // call.
        if (m_BoundTextures[stage] != texture) {
            glBindTextureUnit(stage, texture);
            m_BoundTextures[stage] = texture;
        }
    }
    for (DWORD stage = 0; stage < kD3DMaxSamplers && m_DirtySamplers; ++stage) {
        if (!(m_DirtySamplers >> stage & 1))
            continue;
        m_DirtySamplers &= ~(1u << stage);
        const DWORD* ss = m_SamplerStates[stage];
        const GLuint sampler = m_Samplers[stage];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GlAddress(ss[D3DSAMP_ADDRESSU]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GlAddress(ss[D3DSAMP_ADDRESSV]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GlAddress(ss[D3DSAMP_ADDRESSW]));
        // Magnification reads no mip levels, so the mip filter plays no part; an anisotropic
        // filter counts as linear.
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            ss[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                            GlMinFilter(ss[D3DSAMP_MINFILTER], ss[D3DSAMP_MIPFILTER]));
        // Anisotropic filtering is linear filtering that takes up to MAXANISOTROPY samples
        // along the footprint's long axis; without it in the context, plain linear.
        const bool anisotropic = ss[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC ||
                                 ss[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        if (m_MaxAnisotropy > 1.0f) {
            const float samples = static_cast<float>(ss[D3DSAMP_MAXANISOTROPY]);
            // A request for 16 samples in a context that allows 8 gives 8, and 0 gives 1. Samplers
            // that are not anisotropic must be set back to 1, as the sampler object keeps its last
            // value.
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY,
                                anisotropic ? std::clamp(samples, 1.0f, m_MaxAnisotropy) : 1.0f);
        } else if (anisotropic && !m_bAnisotropyLogged) {
            Platform::LogLine("OpenGL: no anisotropic texture filtering; anisotropic samplers "
                              "filter linearly\n");
            m_bAnisotropyLogged = true;
        }
        float border[4];
        D3DColorToFloats(ss[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(ss[D3DSAMP_MIPMAPLODBIAS]));
        // MAXMIPLEVEL names the largest level used: GL's smallest level of detail.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD,
                            static_cast<float>(ss[D3DSAMP_MAXMIPLEVEL]));
    }
}

// Brings GL up to the shadowed state in an order that matters: targets first, then the clears they
// are owed, then the states those clears disturb, and last the program with its uniforms and
// inputs. If it returns false, the caller must not draw.
bool CGlDevice::PrepareDraw(const char* method)
{
    if (!MakeContextCurrent())
        return false;
    if (m_bTargetsDirty && !BindTargets()) {
        Fail(method, D3DERR_INVALIDCALL, "no render target");
        return false;
    }
    // After BindTargets, because the targets' clear goes to the bound framebuffer, and before
    // ApplyRenderStates, because clearing opens the write masks and marks the states dirty.
    if (!m_PendingClears.empty())
        SendPendingClearsOfDraw();
    if (m_bViewportDirty)
        ApplyViewport();
    if (m_bRenderStatesDirty)
        ApplyRenderStates();
    const bool fixedFunction = !m_pVertexShader || !m_pPixelShader;
    // The lookup is skipped while the pointer is set, so any state that selects programs must
    // reset it when it changes. After a failure it stays null, and the next draw asks again.
    if (!m_pCurrentProgram)
        m_pCurrentProgram = fixedFunction ? FindFixedFunctionProgram(method) : FindProgram(method);
    GlProgram* pProgram = m_pCurrentProgram;
    if (!pProgram)
        return false;
    if (m_BoundProgram != pProgram->Program) {
        glUseProgram(pProgram->Program);
        m_BoundProgram = pProgram->Program;
    }
    // A clip distance the vertex stage does not write is undefined, and GL may clip by it: only
    // the planes the program computes are on (none for screen-space vertices, for instance).
    if (const std::uint8_t changedPlanes = m_EnabledClipDistances ^ pProgram->ClipDistances) {
        // Only the planes that differ are switched: with 0b0011 on and 0b0001 written by the
        // program, plane 1 is turned off and plane 0 left alone.
        for (GLenum plane = 0; plane < kD3DMaxUserClipPlanes; ++plane)
            if (changedPlanes >> plane & 1) {
                if (pProgram->ClipDistances >> plane & 1)
                    glEnable(GL_CLIP_DISTANCE0 + plane);
                else
                    glDisable(GL_CLIP_DISTANCE0 + plane);
            }
        m_EnabledClipDistances = pProgram->ClipDistances;
    }
    SendUniforms(*pProgram);
    if (fixedFunction)
        SendFixedFunctionUniforms(*pProgram);
    // Runs at each draw without a look at m_bVertexInputDirty: DrawUser points stream 0 at the
    // streaming buffer, and the comparison inside is what brings the application's buffer back.
    ApplyVertexInput();
    ApplyTextures();
    return true;
}

// ---- Draws --------------------------------------------------------------------------------------

HRESULT CGlDevice::DrawIndexed(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primCount, UINT)
{
    static constexpr const char* kMethod = "DrawIndexedPrimitive";
    GLenum mode = 0;
    UINT count = 0;
    GlPrimitive(type, primCount, &mode, &count);
    // Must come before the index buffer is bound and the draw is made: it makes the context
    // current and fills the vertex array.
    if (!PrepareDraw(kMethod))
        return D3DERR_INVALIDCALL;
    auto* pIndices = static_cast<CGlIndexBuffer*>(m_pIndices.Get());
    const UINT indexSize = pIndices->Description().Format == D3DFMT_INDEX32 ? 4 : 2;
    if (m_BoundElementBuffer != pIndices->GlBuffer()) {
        glVertexArrayElementBuffer(m_VertexArray, pIndices->GlBuffer());
        m_BoundElementBuffer = pIndices->GlBuffer();
    }
    // The range's end is inclusive: a minimum index of 4 and 10 vertices end at 13. The test keeps
    // a vertex count of 0 from wrapping around.
    const UINT last = minVertexIndex + (numVertices > 0 ? numVertices - 1 : 0);
    // The range limits are the index values as stored, before baseVertexIndex is added. With an
    // index buffer bound, the pointer argument is a byte offset: a startIndex of 6 with 16-bit
    // indices is 12, computed in pointer width so that large values do not overflow.
    glDrawRangeElementsBaseVertex(
        mode, minVertexIndex, last, static_cast<GLsizei>(count),
        indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(static_cast<std::uintptr_t>(startIndex) * indexSize),
        baseVertexIndex);
    FlushQueuedWork(primCount);
    return D3D_OK;
}

// Draws of 15,000 primitives each flush at the third, at 45,000; the count then starts from 0 and
// the excess is not carried over.
void CGlDevice::FlushQueuedWork(UINT primitives)
{
    m_PrimitivesSinceFlush += primitives;
    if (m_PrimitivesSinceFlush < kFlushPrimitives)
        return;
    glFlush();
    m_PrimitivesSinceFlush = 0;
}

GLintptr CGlDevice::StreamUserData(const void* pData, size_t bytes)
{
    // Rounded up to a multiple of 16, so 20 bytes take 32. Each piece thus starts at a multiple of
    // 16, which suits both 32-bit indices and vertex attributes.
    const auto size = static_cast<GLsizeiptr>((bytes + 15) & ~size_t{15});
    if (m_StreamBufferOffset + size > m_StreamBufferSize) {
        // Full, or too small: a new data store, while GL keeps the old one for the draws queued
        // on it. The maps below can be unsynchronised because they write each part of a store
        // once, where no queued draw reads.
        if (size > m_StreamBufferSize)
            m_StreamBufferSize = std::max(size, m_StreamBufferSize * 2);
        // A request of 1.5 MiB to a ring of 512 KiB makes a store of 1.5 MiB, as that is more than
        // twice the old size; one of 600 KiB makes 1 MiB. If the request fits the size, the store
        // is replaced at the same size.
        glNamedBufferData(m_StreamBuffer, m_StreamBufferSize, nullptr, GL_STREAM_DRAW);
        m_StreamBufferOffset = 0;
    }
    const GLintptr offset = m_StreamBufferOffset;
    void* pMapped = glMapNamedBufferRange(m_StreamBuffer, offset, size,
                                          GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT |
                                              GL_MAP_INVALIDATE_RANGE_BIT);
    if (pMapped) {
        // Copies the caller's own byte count: the padding up to the rounded size is not read from
        // pData, which need not extend that far.
        std::memcpy(pMapped, pData, bytes);
        glUnmapNamedBuffer(m_StreamBuffer);
    }
    m_StreamBufferOffset += size;
    return offset;
}

HRESULT CGlDevice::DrawUser(D3DPRIMITIVETYPE type, UINT vertexCount, const void* pVertices,
                            UINT stride, const void* pIndices, UINT indexCount,
                            D3DFORMAT indexFormat, UINT minIndex)
{
    const char* method = pIndices ? "DrawIndexedPrimitiveUP" : "DrawPrimitiveUP";
    const GLenum indexType = indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    // Comes before the upload because it may bind the application's buffer to stream 0, which the
    // call below then replaces.
    if (!PrepareDraw(method))
        return D3DERR_INVALIDCALL;
    const GLintptr vertexOffset =
        StreamUserData(pVertices, static_cast<size_t>(vertexCount) * stride);
    glVertexArrayVertexBuffer(m_VertexArray, 0, m_StreamBuffer, vertexOffset,
                              static_cast<GLsizei>(stride));
    // Records the binding as ApplyVertexInput would, so that the next draw from a vertex buffer
    // sees the difference and binds its own again.
    m_BoundStreams[0] = {m_StreamBuffer, vertexOffset, static_cast<GLsizei>(stride)};
    GLenum mode = 0;
    UINT count = 0;
    // Only the mode is wanted here; the counts drawn are the vertexCount and indexCount passed in.
    GlPrimitive(type, 1, &mode, &count);
    if (!pIndices) {
        // Starts at vertex 0 because the binding's offset already points to this draw's data.
        glDrawArrays(mode, 0, static_cast<GLsizei>(vertexCount));
        return D3D_OK;
    }
    const size_t indexSize = indexType == GL_UNSIGNED_INT ? 4 : 2;
    const GLintptr indexOffset = StreamUserData(pIndices, indexCount * indexSize);
    // The element buffer is part of the vertex array's state, shared with DrawIndexed; both keep
    // m_BoundElementBuffer up to date.
    if (m_BoundElementBuffer != m_StreamBuffer) {
        glVertexArrayElementBuffer(m_VertexArray, m_StreamBuffer);
        m_BoundElementBuffer = m_StreamBuffer;
    }
    // Indices count from the first vertex of the caller's array, where the stream 0 binding
    // starts, so no base vertex is needed. The end of the range is inclusive: 24 vertices give 23.
    glDrawRangeElements(mode, minIndex, vertexCount > 0 ? vertexCount - 1 : 0,
                        static_cast<GLsizei>(indexCount), indexType,
                        reinterpret_cast<const void*>(indexOffset));
    return D3D_OK;
}
