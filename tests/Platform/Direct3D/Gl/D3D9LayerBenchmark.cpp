// How much the Direct3D layer costs over OpenGL written by hand: the same two scenes drawn
// through the layer's fixed-function path and through equivalent GL 4.5 on the layer's own EGL
// context, timed frame by frame (each frame ends when the GPU is done with it).
//  - "small draws": 10,000 lit, textured cubes per frame, each with its own world matrix and one
//    of four textures, blending and culling changing every 50 draws and the colour operation
//    (hence the program) every 500;
//  - "lit mesh": one draw of a 100,352-triangle lit, textured grid.
// Both paths draw the same pictures (the share of pixels that differ is printed as a check).
// Prints the median milliseconds per frame and frames per second of each, the ratio per scene,
// and on its last line the lower of the two ratios (layer fps over hand-written GL fps).
// Under the sanitizers the layer's own code runs several times slower than in a release build:
// measure the target there.
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Direct3D/Gl/GlDevice.h"
#include "Support/DeviceSetup.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr UINT kWidth = 640;
constexpr UINT kHeight = 480;
constexpr int kSmallDraws = 10000;
constexpr int kGridQuads = 224;  // 224 x 224 quads: 100,352 triangles
constexpr int kTextures = 4;
constexpr int kBlendPeriod = 50;
constexpr int kOpPeriod = 500;

struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
};

Mesh MakeCube()
{
    Mesh mesh;
    // Each face: its normal and two axes spanning it.
    const float faces[6][3][3] = {
        {{0, 0, -1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {{-1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}};
    for (const auto& face : faces) {
        const auto base = static_cast<std::uint16_t>(mesh.vertices.size());
        for (int corner = 0; corner < 4; ++corner) {
            const float s = (corner & 1) ? 0.5f : -0.5f;
            const float t = (corner & 2) ? -0.5f : 0.5f;
            Vertex v;
            v.x = face[0][0] * 0.5f + face[1][0] * s + face[2][0] * t;
            v.y = face[0][1] * 0.5f + face[1][1] * s + face[2][1] * t;
            v.z = face[0][2] * 0.5f + face[1][2] * s + face[2][2] * t;
            v.nx = face[0][0];
            v.ny = face[0][1];
            v.nz = face[0][2];
            v.u = (corner & 1) ? 1.0f : 0.0f;
            v.v = (corner & 2) ? 1.0f : 0.0f;
            mesh.vertices.push_back(v);
        }
        for (int index : {0, 1, 2, 2, 1, 3})
            mesh.indices.push_back(static_cast<std::uint16_t>(base + index));
    }
    return mesh;
}

// A gently waving grid over [-1, 1] x [-1, 1] in x and y, facing -z.
Mesh MakeGrid()
{
    Mesh mesh;
    const int side = kGridQuads + 1;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const float u = static_cast<float>(i) / kGridQuads;
            const float v = static_cast<float>(j) / kGridQuads;
            const float x = u * 2 - 1;
            const float y = 1 - v * 2;
            const float z = 0.1f * std::sin(6 * x) * std::cos(6 * y);
            const float dzdx = 0.6f * std::cos(6 * x) * std::cos(6 * y);
            const float dzdy = -0.6f * std::sin(6 * x) * std::sin(6 * y);
            D3DXVECTOR3 normal(dzdx, dzdy, -1.0f);
            D3DXVec3Normalize(&normal, &normal);
            mesh.vertices.push_back({x, y, z, normal.x, normal.y, normal.z, u * 8, v * 8});
        }
    for (int j = 0; j < kGridQuads; ++j)
        for (int i = 0; i < kGridQuads; ++i) {
            const auto a = static_cast<std::uint16_t>(j * side + i);
            const auto b = static_cast<std::uint16_t>(a + 1);
            const auto c = static_cast<std::uint16_t>(a + side);
            const auto d = static_cast<std::uint16_t>(c + 1);
            for (std::uint16_t index : {a, b, c, c, b, d})
                mesh.indices.push_back(index);
        }
    return mesh;
}

// The world matrix of small draw n: cubes on a 100 x 100 grid in front of the camera.
D3DXMATRIX SmallWorld(int n, int frame)
{
    D3DXMATRIX scale, rotation, translation, world;
    D3DXMatrixScaling(&scale, 0.12f, 0.12f, 0.12f);
    D3DXMatrixRotationYawPitchRoll(&rotation, 0.01f * static_cast<float>(n + frame),
                                   0.02f * static_cast<float>(n), 0.0f);
    D3DXMatrixTranslation(&translation, static_cast<float>(n % 100) * 0.2f - 10.0f,
                          static_cast<float>(n / 100) * 0.15f - 7.5f, 12.0f);
    D3DXMatrixMultiply(&world, &scale, &rotation);
    D3DXMatrixMultiply(&world, &world, &translation);
    return world;
}

D3DXMATRIX MeshWorld(int frame)
{
    D3DXMATRIX rotation, translation, world;
    D3DXMatrixRotationY(&rotation, 0.2f * std::sin(0.1f * static_cast<float>(frame)));
    D3DXMatrixTranslation(&translation, 0.0f, 0.0f, 2.5f);
    D3DXMatrixMultiply(&world, &rotation, &translation);
    return world;
}

struct Camera {
    D3DXMATRIX view;
    D3DXMATRIX projection;
};

Camera MakeCamera()
{
    Camera camera;
    D3DXMatrixIdentity(&camera.view);
    D3DXMatrixPerspectiveFovLH(&camera.projection, D3DX_PI / 3,
                               static_cast<float>(kWidth) / kHeight, 0.5f, 100.0f);
    return camera;
}

const D3DCOLOR kTextureColors[kTextures] = {0xFFFF8040, 0xFF40FF80, 0xFF8040FF, 0xFFFFFFFF};
const D3DXVECTOR3 kLightDirection(0.3f, -0.5f, 1.0f);
const D3DCOLORVALUE kLightDiffuse = {1.0f, 0.95f, 0.9f, 1.0f};
const D3DCOLORVALUE kMaterialDiffuse = {0.8f, 0.8f, 0.8f, 1.0f};
const D3DCOLORVALUE kMaterialAmbient = {1.0f, 1.0f, 1.0f, 1.0f};
const D3DCOLOR kAmbient = 0xFF202830;
const D3DCOLOR kFactor = 0xFF303030;

std::vector<D3DCOLOR> TexturePixels(D3DCOLOR color)
{
    std::vector<D3DCOLOR> pixels(16 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[y * 16 + x] = ((x ^ y) & 4) ? color : (color & 0xFF7F7F7F);
    return pixels;
}

using Clock = std::chrono::steady_clock;

// The milliseconds one frame takes until the GPU has finished it.
double TimeFrame(const std::function<void()>& drawFrame)
{
    glFinish();
    const auto start = Clock::now();
    drawFrame();
    glFinish();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// ---- Through the layer --------------------------------------------------------------------------

struct LayerScene {
    IDirect3DDevice9* pDevice = nullptr;
    ComPtr<IDirect3DVertexBuffer9> pCubeVertices, pGridVertices;
    ComPtr<IDirect3DIndexBuffer9> pCubeIndices, pGridIndices;
    ComPtr<IDirect3DTexture9> pTextures[kTextures];
};

template <class T>
bool Upload(IDirect3DDevice9* pDevice, const std::vector<T>& data, bool index,
            ComPtr<IDirect3DVertexBuffer9>* ppVertices, ComPtr<IDirect3DIndexBuffer9>* ppIndices)
{
    const auto bytes = static_cast<UINT>(data.size() * sizeof(T));
    void* pBits = nullptr;
    if (index) {
        if (FAILED(pDevice->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                              D3DPOOL_MANAGED, ppIndices->ReleaseAndGetAddressOf(),
                                              nullptr)) ||
            FAILED((*ppIndices)->Lock(0, 0, &pBits, 0)))
            return false;
        std::memcpy(pBits, data.data(), bytes);
        return SUCCEEDED((*ppIndices)->Unlock());
    }
    if (FAILED(pDevice->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                           ppVertices->ReleaseAndGetAddressOf(), nullptr)) ||
        FAILED((*ppVertices)->Lock(0, 0, &pBits, 0)))
        return false;
    std::memcpy(pBits, data.data(), bytes);
    return SUCCEEDED((*ppVertices)->Unlock());
}

bool SetUpLayer(LayerScene& scene, const Mesh& cube, const Mesh& grid, const Camera& camera)
{
    IDirect3DDevice9* pDevice = scene.pDevice;
    if (!Upload(pDevice, cube.vertices, false, &scene.pCubeVertices, nullptr) ||
        !Upload(pDevice, cube.indices, true, nullptr, &scene.pCubeIndices) ||
        !Upload(pDevice, grid.vertices, false, &scene.pGridVertices, nullptr) ||
        !Upload(pDevice, grid.indices, true, nullptr, &scene.pGridIndices))
        return false;
    for (int i = 0; i < kTextures; ++i) {
        if (FAILED(pDevice->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                          scene.pTextures[i].ReleaseAndGetAddressOf(), nullptr)))
            return false;
        D3DLOCKED_RECT locked;
        if (FAILED(scene.pTextures[i]->LockRect(0, &locked, nullptr, 0)))
            return false;
        const auto pixels = TexturePixels(kTextureColors[i]);
        for (int y = 0; y < 16; ++y)
            std::memcpy(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch, &pixels[y * 16], 64);
        scene.pTextures[i]->UnlockRect(0);
    }
    pDevice->SetTransform(D3DTS_VIEW, &camera.view);
    pDevice->SetTransform(D3DTS_PROJECTION, &camera.projection);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = kLightDiffuse;
    light.Direction = {kLightDirection.x, kLightDirection.y, kLightDirection.z};
    pDevice->SetLight(0, &light);
    pDevice->LightEnable(0, TRUE);
    D3DMATERIAL9 material = {};
    material.Diffuse = kMaterialDiffuse;
    material.Ambient = kMaterialAmbient;
    pDevice->SetMaterial(&material);
    pDevice->SetRenderState(D3DRS_AMBIENT, kAmbient);
    pDevice->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    pDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    pDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    pDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    pDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    pDevice->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    return true;
}

void LayerSmallDraws(LayerScene& scene, int frame)
{
    IDirect3DDevice9* pDevice = scene.pDevice;
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010, 1.0f, 0);
    pDevice->BeginScene();
    pDevice->SetStreamSource(0, scene.pCubeVertices.Get(), 0, sizeof(Vertex));
    pDevice->SetIndices(scene.pCubeIndices.Get());
    for (int n = 0; n < kSmallDraws; ++n) {
        if (n % kOpPeriod == 0)
            pDevice->SetTextureStageState(0, D3DTSS_COLOROP,
                                          (n / kOpPeriod) & 1 ? D3DTOP_ADD : D3DTOP_MODULATE);
        if (n % kBlendPeriod == 0) {
            const bool odd = (n / kBlendPeriod) & 1;
            pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, odd);
            pDevice->SetRenderState(D3DRS_CULLMODE, odd ? D3DCULL_NONE : D3DCULL_CCW);
        }
        const D3DXMATRIX world = SmallWorld(n, frame);
        pDevice->SetTransform(D3DTS_WORLD, &world);
        pDevice->SetTexture(0, scene.pTextures[n % kTextures].Get());
        pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 24, 0, 12);
    }
    pDevice->EndScene();
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

void LayerMesh(LayerScene& scene, int frame)
{
    IDirect3DDevice9* pDevice = scene.pDevice;
    pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000010, 1.0f, 0);
    pDevice->BeginScene();
    pDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    pDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const D3DXMATRIX world = MeshWorld(frame);
    pDevice->SetTransform(D3DTS_WORLD, &world);
    pDevice->SetTexture(0, scene.pTextures[0].Get());
    pDevice->SetStreamSource(0, scene.pGridVertices.Get(), 0, sizeof(Vertex));
    pDevice->SetIndices(scene.pGridIndices.Get());
    const UINT side = kGridQuads + 1;
    pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, side * side, 0,
                                  kGridQuads * kGridQuads * 2);
    pDevice->EndScene();
    pDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// ---- Hand-written GL ----------------------------------------------------------------------------

const char* const kVertexGlsl = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
uniform mat4 world_view;
uniform mat4 normal_matrix;
uniform mat4 projection;
uniform vec3 light_direction;  // in view space, towards the scene
uniform vec4 light_diffuse;
uniform vec4 material_diffuse;
uniform vec4 ambient;           // the ambient light times the material's ambient
out vec4 color;
out vec2 uv;
void main()
{
    // Direct3D's row-major matrices for row vectors read as GL's column-major ones for columns.
    gl_Position = projection * (world_view * vec4(position, 1.0));
    // Direct3D's pixel centres: the picture moves half a pixel right and down.
    gl_Position.xy += vec2(1.0 / 640.0, -1.0 / 480.0) * gl_Position.w;
    vec3 n = (normal_matrix * vec4(normal, 0.0)).xyz;
    float lambert = max(dot(n, -light_direction), 0.0);
    color = clamp(vec4(ambient.rgb + material_diffuse.rgb * light_diffuse.rgb * lambert,
                       material_diffuse.a), 0.0, 1.0);
    uv = texcoord;
}
)";

const char* const kModulateGlsl = R"(#version 450 core
in vec4 color;
in vec2 uv;
layout(binding = 0) uniform sampler2D tex;
out vec4 result;
void main() { result = texture(tex, uv) * color; }
)";

const char* const kAddGlsl = R"(#version 450 core
in vec4 color;
in vec2 uv;
layout(binding = 0) uniform sampler2D tex;
out vec4 result;
void main() { vec4 t = texture(tex, uv); result = vec4(min(t.rgb + color.rgb, 1.0), t.a * color.a); }
)";

struct GlProgramSet {
    GLuint program = 0;
    GLint worldView = -1, normalMatrix = -1, projection = -1;
};

GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

GlProgramSet Link(const char* fragment, const Camera& camera)
{
    GlProgramSet set;
    const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexGlsl);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment);
    set.program = glCreateProgram();
    glAttachShader(set.program, vs);
    glAttachShader(set.program, fs);
    glLinkProgram(set.program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = GL_FALSE;
    glGetProgramiv(set.program, GL_LINK_STATUS, &linked);
    if (!linked) {
        std::fprintf(stderr, "the hand-written GL program does not link\n");
        return {};
    }
    const GLuint p = set.program;
    set.worldView = glGetUniformLocation(p, "world_view");
    set.normalMatrix = glGetUniformLocation(p, "normal_matrix");
    set.projection = glGetUniformLocation(p, "projection");
    glProgramUniformMatrix4fv(p, set.projection, 1, GL_FALSE, &camera.projection.m[0][0]);
    D3DXVECTOR3 direction;
    D3DXVec3TransformNormal(&direction, &kLightDirection, &camera.view);
    D3DXVec3Normalize(&direction, &direction);
    glProgramUniform3f(p, glGetUniformLocation(p, "light_direction"), direction.x, direction.y,
                       direction.z);
    glProgramUniform4fv(p, glGetUniformLocation(p, "light_diffuse"), 1, &kLightDiffuse.r);
    glProgramUniform4fv(p, glGetUniformLocation(p, "material_diffuse"), 1, &kMaterialDiffuse.r);
    const float ambient[4] = {static_cast<float>((kAmbient >> 16) & 0xFF) / 255.0f,
                              static_cast<float>((kAmbient >> 8) & 0xFF) / 255.0f,
                              static_cast<float>(kAmbient & 0xFF) / 255.0f, 1.0f};
    glProgramUniform4fv(p, glGetUniformLocation(p, "ambient"), 1, ambient);
    return set;
}

struct GlScene {
    GLuint framebuffer = 0, colour = 0, depth = 0, front = 0;
    GLuint vertexArrays[2] = {};  // cube, grid
    GLuint buffers[4] = {};
    GLuint textures[kTextures] = {};
    GLuint sampler = 0;
    GlProgramSet modulate, add;
    Camera camera;
};

void SetUpGl(GlScene& scene, const Mesh& cube, const Mesh& grid)
{
    glCreateTextures(GL_TEXTURE_2D, 1, &scene.colour);
    glTextureStorage2D(scene.colour, 1, GL_RGBA8, kWidth, kHeight);
    glCreateTextures(GL_TEXTURE_2D, 1, &scene.front);
    glTextureStorage2D(scene.front, 1, GL_RGBA8, kWidth, kHeight);
    glCreateTextures(GL_TEXTURE_2D, 1, &scene.depth);
    glTextureStorage2D(scene.depth, 1, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glCreateFramebuffers(1, &scene.framebuffer);
    glNamedFramebufferTexture(scene.framebuffer, GL_COLOR_ATTACHMENT0, scene.colour, 0);
    glNamedFramebufferTexture(scene.framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, scene.depth, 0);

    glCreateBuffers(4, scene.buffers);
    const Mesh* meshes[2] = {&cube, &grid};
    glCreateVertexArrays(2, scene.vertexArrays);
    for (int m = 0; m < 2; ++m) {
        const GLuint vao = scene.vertexArrays[m];
        const GLuint vertices = scene.buffers[2 * m];
        const GLuint indices = scene.buffers[2 * m + 1];
        glNamedBufferStorage(vertices,
                             static_cast<GLsizeiptr>(meshes[m]->vertices.size() * sizeof(Vertex)),
                             meshes[m]->vertices.data(), 0);
        glNamedBufferStorage(indices, static_cast<GLsizeiptr>(meshes[m]->indices.size() * 2),
                             meshes[m]->indices.data(), 0);
        glVertexArrayVertexBuffer(vao, 0, vertices, 0, sizeof(Vertex));
        glVertexArrayElementBuffer(vao, indices);
        const GLuint sizes[3] = {3, 3, 2};
        const GLuint offsets[3] = {0, 12, 24};
        for (GLuint a = 0; a < 3; ++a) {
            glEnableVertexArrayAttrib(vao, a);
            glVertexArrayAttribFormat(vao, a, static_cast<GLint>(sizes[a]), GL_FLOAT, GL_FALSE,
                                      offsets[a]);
            glVertexArrayAttribBinding(vao, a, 0);
        }
    }
    glCreateTextures(GL_TEXTURE_2D, kTextures, scene.textures);
    for (int i = 0; i < kTextures; ++i) {
        glTextureStorage2D(scene.textures[i], 1, GL_RGBA8, 16, 16);
        const auto pixels = TexturePixels(kTextureColors[i]);
        glTextureSubImage2D(scene.textures[i], 0, 0, 0, 16, 16, GL_BGRA, GL_UNSIGNED_BYTE,
                            pixels.data());
    }
    glCreateSamplers(1, &scene.sampler);
    glSamplerParameteri(scene.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(scene.sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    scene.camera = MakeCamera();
    scene.modulate = Link(kModulateGlsl, scene.camera);
    scene.add = Link(kAddGlsl, scene.camera);
}

// The GL state that the hand-written frames change and the device expects to find as it left
// it (its record of what GL holds), put back when the hand-written frames are done, so that
// both paths can take turns on one context.
class CDeviceGlState {
public:
    CDeviceGlState()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_Framebuffer);
        glGetIntegerv(GL_VIEWPORT, m_Viewport);
        glGetIntegerv(GL_CURRENT_PROGRAM, &m_Program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_VertexArray);
        glGetIntegeri_v(GL_SAMPLER_BINDING, 0, &m_Sampler);
        glGetIntegerv(GL_DEPTH_FUNC, &m_DepthFunc);
        glGetIntegerv(GL_CULL_FACE_MODE, &m_CullFace);
        glGetIntegerv(GL_BLEND_SRC_RGB, &m_Blend[0]);
        glGetIntegerv(GL_BLEND_DST_RGB, &m_Blend[1]);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &m_Blend[2]);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &m_Blend[3]);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &m_DepthMask);
        glGetBooleanv(GL_COLOR_WRITEMASK, m_ColorMask);
        m_bDepthTest = glIsEnabled(GL_DEPTH_TEST);
        m_bBlend = glIsEnabled(GL_BLEND);
        m_bCull = glIsEnabled(GL_CULL_FACE);
    }
    ~CDeviceGlState()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(m_Framebuffer));
        glViewport(m_Viewport[0], m_Viewport[1], m_Viewport[2], m_Viewport[3]);
        glUseProgram(static_cast<GLuint>(m_Program));
        glBindVertexArray(static_cast<GLuint>(m_VertexArray));
        glBindSampler(0, static_cast<GLuint>(m_Sampler));
        glDepthFunc(static_cast<GLenum>(m_DepthFunc));
        glCullFace(static_cast<GLenum>(m_CullFace));
        glBlendFuncSeparate(static_cast<GLenum>(m_Blend[0]), static_cast<GLenum>(m_Blend[1]),
                            static_cast<GLenum>(m_Blend[2]), static_cast<GLenum>(m_Blend[3]));
        glDepthMask(m_DepthMask);
        glColorMask(m_ColorMask[0], m_ColorMask[1], m_ColorMask[2], m_ColorMask[3]);
        auto enable = [](GLenum capability, GLboolean on) {
            if (on)
                glEnable(capability);
            else
                glDisable(capability);
        };
        enable(GL_DEPTH_TEST, m_bDepthTest);
        enable(GL_BLEND, m_bBlend);
        enable(GL_CULL_FACE, m_bCull);
    }
    CDeviceGlState(const CDeviceGlState&) = delete;
    CDeviceGlState& operator=(const CDeviceGlState&) = delete;

private:
    GLint m_Framebuffer = 0, m_Viewport[4] = {}, m_Program = 0, m_VertexArray = 0, m_Sampler = 0;
    GLint m_DepthFunc = 0, m_CullFace = 0, m_Blend[4] = {};
    GLboolean m_DepthMask = GL_TRUE, m_ColorMask[4] = {};
    GLboolean m_bDepthTest = GL_FALSE, m_bBlend = GL_FALSE, m_bCull = GL_FALSE;
};

void BeginGlFrame(const GlScene& scene)
{
    glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
    glViewport(0, 0, kWidth, kHeight);
    glBindSampler(0, scene.sampler);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0.0f, 0.0f, 16.0f / 255.0f, 1.0f);
    glClearDepthf(1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void EndGlFrame(const GlScene& scene)
{
    glCopyImageSubData(scene.colour, GL_TEXTURE_2D, 0, 0, 0, 0, scene.front, GL_TEXTURE_2D, 0, 0, 0,
                       0, kWidth, kHeight, 1);
}

void SendWorld(const GlProgramSet& program, const D3DXMATRIX& world, const Camera& camera)
{
    D3DXMATRIX worldView, inverse, normal;
    D3DXMatrixMultiply(&worldView, &world, &camera.view);
    D3DXMatrixInverse(&inverse, nullptr, &worldView);
    D3DXMatrixTranspose(&normal, &inverse);
    glUniformMatrix4fv(program.worldView, 1, GL_FALSE, &worldView.m[0][0]);
    glUniformMatrix4fv(program.normalMatrix, 1, GL_FALSE, &normal.m[0][0]);
}

void GlSmallDraws(GlScene& scene, int frame)
{
    BeginGlFrame(scene);
    glBindVertexArray(scene.vertexArrays[0]);
    const GlProgramSet* pProgram = &scene.modulate;
    for (int n = 0; n < kSmallDraws; ++n) {
        if (n % kOpPeriod == 0) {
            pProgram = (n / kOpPeriod) & 1 ? &scene.add : &scene.modulate;
            glUseProgram(pProgram->program);
        }
        if (n % kBlendPeriod == 0) {
            if ((n / kBlendPeriod) & 1) {
                glEnable(GL_BLEND);
                glDisable(GL_CULL_FACE);
            } else {
                glDisable(GL_BLEND);
                glEnable(GL_CULL_FACE);
                glCullFace(GL_BACK);
            }
        }
        SendWorld(*pProgram, SmallWorld(n, frame), scene.camera);
        glBindTextureUnit(0, scene.textures[n % kTextures]);
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
    }
    EndGlFrame(scene);
}

void GlMesh(GlScene& scene, int frame)
{
    BeginGlFrame(scene);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glUseProgram(scene.modulate.program);
    SendWorld(scene.modulate, MeshWorld(frame), scene.camera);
    glBindTextureUnit(0, scene.textures[0]);
    glBindVertexArray(scene.vertexArrays[1]);
    glDrawElements(GL_TRIANGLES, kGridQuads * kGridQuads * 6, GL_UNSIGNED_SHORT, nullptr);
    EndGlFrame(scene);
}

// The layer's back buffer, row 0 the top, as BGRA bytes.
std::vector<std::uint32_t> LayerPicture(IDirect3DDevice9* pDevice)
{
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    ComPtr<IDirect3DSurface9> pBack, pCopy;
    D3DLOCKED_RECT locked;
    if (FAILED(pDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO,
                                      pBack.ReleaseAndGetAddressOf())) ||
        FAILED(pDevice->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8,
                                                    D3DPOOL_SYSTEMMEM,
                                                    pCopy.ReleaseAndGetAddressOf(), nullptr)) ||
        FAILED(pDevice->GetRenderTargetData(pBack.Get(), pCopy.Get())) ||
        FAILED(pCopy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return pixels;
    for (UINT y = 0; y < kHeight; ++y)
        std::memcpy(&pixels[y * kWidth], static_cast<BYTE*>(locked.pBits) + y * locked.Pitch,
                    kWidth * 4);
    pCopy->UnlockRect();
    return pixels;
}

std::vector<std::uint32_t> GlPicture(const GlScene& scene)
{
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    glGetTextureImage(scene.colour, 0, GL_BGRA, GL_UNSIGNED_BYTE,
                      static_cast<GLsizei>(pixels.size() * 4), pixels.data());
    return pixels;
}

// The share of pixels whose colour differs by more than a few steps in a channel: both paths
// must draw the same picture for their times to compare.
double DifferentShare(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    size_t different = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int x = static_cast<int>((a[i] >> shift) & 0xFF);
            const int y = static_cast<int>((b[i] >> shift) & 0xFF);
            if (std::abs(x - y) > 8) {
                ++different;
                break;
            }
        }
    return static_cast<double>(different) / static_cast<double>(a.size());
}

// One scene's frame times through each path, and the last pictures they drew.
struct Result {
    const char* name;
    std::vector<double> layerMs, glMs;
    std::vector<std::uint32_t> layerPicture, glPicture;
};

}  // namespace

int main()
{
    ComPtr<IDirect3D9> pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    if (!pD3D) {
        std::fprintf(stderr, "no OpenGL 4.5 context through EGL\n");
        return 1;
    }
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(kWidth, kHeight);
    ComPtr<IDirect3DDevice9> pDevice;
    if (FAILED(CreateHardwareDevice(pD3D.Get(), parameters, pDevice))) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    CGlDevice* pGlDevice = Platform::AsGlDevice(pDevice.Get());
    const Mesh cube = MakeCube();
    const Mesh grid = MakeGrid();
    LayerScene layer;
    layer.pDevice = pDevice.Get();
    GlScene gl;
    if (!SetUpLayer(layer, cube, grid, MakeCamera()) || !pGlDevice->MakeContextCurrent()) {
        std::fprintf(stderr, "the layer's scene could not be set up\n");
        return 1;
    }
    {
        const CDeviceGlState deviceState;
        SetUpGl(gl, cube, grid);
    }
    if (!gl.modulate.program || !gl.add.program)
        return 1;

    // The paths take turns frame by frame, each going first in every other pair, so that load
    // from elsewhere on the machine falls on both alike; one frame of each warms up (programs
    // linked, buffers uploaded, the previous scene's work done) and is not counted.
    using Frame = void (*)(LayerScene&, GlScene&, int);
    struct Scene {
        Frame layerFrame, glFrame;
        int frames;
    };
    const Scene scenes[2] = {{[](LayerScene& l, GlScene&, int f) { LayerSmallDraws(l, f); },
                              [](LayerScene&, GlScene& g, int f) { GlSmallDraws(g, f); }, 16},
                             {[](LayerScene& l, GlScene&, int f) { LayerMesh(l, f); },
                              [](LayerScene&, GlScene& g, int f) { GlMesh(g, f); }, 40}};
    Result results[2] = {{"small draws", {}, {}, {}, {}}, {"lit mesh", {}, {}, {}, {}}};
    for (int i = 0; i < 2; ++i) {
        const Scene& scene = scenes[i];
        Result& result = results[i];
        auto layerFrame = [&](int frame, std::vector<double>* pTimes) {
            const double ms = TimeFrame([&] { scene.layerFrame(layer, gl, frame); });
            if (pTimes)
                pTimes->push_back(ms);
        };
        auto glFrame = [&](int frame, std::vector<double>* pTimes) {
            {
                const CDeviceGlState deviceState;
                const double ms = TimeFrame([&] { scene.glFrame(layer, gl, frame); });
                if (pTimes)
                    pTimes->push_back(ms);
            }
            pGlDevice->ForgetGlBindings();
        };
        layerFrame(0, nullptr);
        glFrame(0, nullptr);
        for (int frame = 0; frame < scene.frames; ++frame) {
            if (frame % 2) {
                glFrame(frame, &result.glMs);
                layerFrame(frame, &result.layerMs);
            } else {
                layerFrame(frame, &result.layerMs);
                glFrame(frame, &result.glMs);
            }
        }
        result.layerPicture = LayerPicture(pDevice.Get());
        result.glPicture = GlPicture(gl);
    }

    double lowest = 1e9;
    for (const Result& r : results) {
        const double layerMs = Median(r.layerMs);
        const double glMs = Median(r.glMs);
        const double ratio = glMs / layerMs;
        lowest = std::min(lowest, ratio);
        std::printf("%-12s layer %8.2f ms (%6.1f fps)  gl %8.2f ms (%6.1f fps)  ratio %.3f  "
                    "pictures differ in %.2f%% of pixels\n",
                    r.name, layerMs, 1000.0 / layerMs, glMs, 1000.0 / glMs, ratio,
                    100.0 * DifferentShare(r.layerPicture, r.glPicture));
    }
    std::printf("layer/gl ratio: %.3f\n", lowest);
    return 0;
}
