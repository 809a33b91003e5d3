#include "Graphics/DeviceStateDump.h"

#include "Graphics/RenderStateManager.h"
#include "Graphics/RenderStateNames.h"
#include "Platform/System/ComObject.h"
#include "Utils/StateFolder.h"

#include <bit>
#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>

namespace {

std::string Format(const char* pFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* pFormat, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, pFormat);
    std::vsnprintf(buffer, sizeof(buffer), pFormat, args);
    va_end(args);
    return buffer;
}

// A text file with CRLF line ends, as the dump files have always been.
class CDumpFile {
public:
    explicit CDumpFile(const std::string& path) : m_pFile(std::fopen(path.c_str(), "wb")) {}
    ~CDumpFile()
    {
        if (m_pFile)
            std::fclose(m_pFile);
    }
    CDumpFile(const CDumpFile&) = delete;
    CDumpFile& operator=(const CDumpFile&) = delete;
    explicit operator bool() const { return m_pFile != nullptr; }
    void Write(const std::string& text)
    {
        for (const char c : text) {
            if (c == '\n')
                std::fputc('\r', m_pFile);
            std::fputc(c, m_pFile);
        }
    }

private:
    FILE* m_pFile;
};

using ValueNames = std::map<DWORD, const char*>;

// Names numbered from first on.
ValueNames Sequence(DWORD first, std::initializer_list<const char*> names)
{
    ValueNames table;
    for (const char* pName : names)
        table[first++] = pName;
    return table;
}

std::string Lookup(const ValueNames& table, DWORD value)
{
    const auto it = table.find(value);
    return it == table.end() ? std::string() : it->second;
}

bool IsIn(DWORD value, std::initializer_list<DWORD> set)
{
    for (const DWORD item : set) {
        if (item == value)
            return true;
    }
    return false;
}

std::string FloatText(DWORD bits)
{
    return Format("%f", static_cast<double>(std::bit_cast<float>(bits)));
}

// The dump's render states, in its order.
constexpr DWORD kDumpedRenderStates[] = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,
    36,  37,  38,  195, 48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131,
    132, 133, 134, 135, 136, 137, 139, 140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154,
    155, 156, 157, 158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171};

const std::pair<DWORD, const char*> kDumpedStageStates[] = {
    {1, "ColorOp"},         {2, "ColorArg1"},
    {3, "ColorArg2"},       {4, "AlphaOp"},
    {5, "AlphaArg1"},       {6, "AlphaArg2"},
    {7, "BumpenvMat00"},    {8, "BumpenvMat01"},
    {9, "BumpenvMat10"},    {10, "BumpenvMat11"},
    {11, "TexcoordIndex"},  {22, "BumpenvScale"},
    {23, "BumpenvLoffSet"}, {24, "TextureTransformFlags"},
    {26, "ColorArg0"},      {27, "AlphaArg0"},
    {28, "ResultArg"}};

void WriteMatrix(CDumpFile& file, const D3DMATRIX& matrix)
{
    for (int row = 0; row < 4; ++row) {
        std::string line;
        for (int column = 0; column < 4; ++column)
            line += Format("%f ", static_cast<double>(matrix.m[row][column]));
        file.Write(line + "\n");
    }
}

std::string ColorText(const char* pLabel, const D3DCOLORVALUE& color)
{
    return Format("%s: R:%f G:%f B:%f A:%f\n", pLabel, static_cast<double>(color.r),
                  static_cast<double>(color.g), static_cast<double>(color.b),
                  static_cast<double>(color.a));
}

void SaveSurfaceBmp(IDirect3DSurface9* pSurface, const std::string& path)
{
    D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, pSurface, nullptr, nullptr);
}

}  // namespace

std::string GetDumpRenderStateName(DWORD state)
{
    if (state == 161)
        return "MultisampleAntialias";
    if (state == 162)
        return "MustisampleMask";
    const std::string name = GetRenderStateName(state);
    return name.empty() ? Format("Undefined: %u", static_cast<unsigned>(state)) : name;
}

std::string FormatRenderStateValue(DWORD state, DWORD value)
{
    static const ValueNames kBlends =
        Sequence(1, {"Zero", "One", "SrcColor", "InvSrcColor", "SrcAlpha", "InvSrcAlpha",
                     "DestAlpha", "InvDestAlpha", "DestColor", "InvDestColor", "SrcAlphaSat",
                     "BothSrcAlpha", "BothInvSrcAlpha"});
    static const ValueNames kCompare =
        Sequence(1, {"Never", "Less", "Equal", "LessEqual", "Greater", "NotEqual", "GreaterEqual",
                     "Always"});
    static const ValueNames kStencilOps =
        Sequence(1, {"Keep", "Zero", "Replace", "IncrSat", "DecrSat", "Invert", "Incr", "Decr"});
    static const ValueNames kVertexBlend = {{0, "Disable"},  {1, "1Weights"},   {2, "2Weights"},
                                            {3, "3Weights"}, {255, "Tweening"}, {256, "0Weights"}};
    if (IsIn(state, {7,   14,  15,  16,  26,  27,  28,  29,  48,  52,  136,
                     137, 141, 142, 143, 152, 156, 157, 161, 165, 167, 168}))
        return value ? "True" : "False";
    if (IsIn(state,
             {24, 34, 57, 58, 59, 60, 128, 129, 130, 131, 132, 133, 134, 135, 139, 162, 195}))
        return Format("0x%08x", static_cast<unsigned>(value));
    if (IsIn(state, {36, 37, 38, 154, 155, 158, 159, 160, 166, 170}))
        return FloatText(value);
    switch (state) {
    case 8:
        return Lookup(Sequence(1, {"Point", "WireFrame", "Solid"}), value);
    case 9:
        return Lookup(Sequence(1, {"Flat", "Gouraud", "Phong"}), value);
    case 19:
    case 20:
        return Lookup(kBlends, value);
    case 22:
        return Lookup(Sequence(1, {"None", "Front", "Back"}), value);
    case 23:
    case 25:
    case 56:
        return Lookup(kCompare, value);
    case 35:
    case 140:
        return Lookup(Sequence(0, {"None", "Exp", "Exp2", "Linear"}), value);
    case 53:
    case 54:
    case 55:
        return Lookup(kStencilOps, value);
    case 145:
    case 146:
    case 147:
    case 148:
        return Lookup(Sequence(0, {"Material", "Diffuse", "Specular"}), value);
    case 151:
        return Lookup(kVertexBlend, value);
    case 163:
        return Lookup(Sequence(0, {"Discrete", "Continuous"}), value);
    case 171:
        return Lookup(Sequence(1, {"Add", "Subtract", "RevSubtract", "Min", "Max"}), value);
    default:
        return Format("Undefined: %u", static_cast<unsigned>(state));
    }
}

std::string GetDumpTextureStageStateName(DWORD type)
{
    for (const auto& [number, pName] : kDumpedStageStates) {
        if (number == type)
            return pName;
    }
    return Format("Undefined: %u", static_cast<unsigned>(type));
}

std::string FormatTextureStageStateValue(DWORD value, DWORD type)
{
    static const ValueNames kOperations = Sequence(1, {"Disable",
                                                       "SelectArg1",
                                                       "SelectArg2",
                                                       "Modulate",
                                                       "Modulate2x",
                                                       "Modulate4x",
                                                       "Add",
                                                       "AddSigned",
                                                       "AddSigned2x",
                                                       "Subtract",
                                                       "AddSmooth",
                                                       "BlendDiffuseAlpha",
                                                       "BlendTextureAlpha",
                                                       "BlendFactorAlpha",
                                                       "BlendTextureAlphaPM",
                                                       "BlendCurrentAlpha",
                                                       "Premodulate",
                                                       "ModulateAlpha_AddColor",
                                                       "ModulateAlpha_AddAlpha",
                                                       "ModulateInvAlpha_AddColor",
                                                       "ModulateInvColor_AddAlpha",
                                                       "BumpenvMap",
                                                       "BumpenvMapLuminance",
                                                       "DotProduct3",
                                                       "MultiplyAdd",
                                                       "Lerp"});
    static const ValueNames kArguments = {
        {0, "Diffuse"},     {1, "Current"},     {2, "Texture"},
        {3, "TFactor"},     {4, "Specular"},    {5, "Temp"},
        {15, "SelectMask"}, {16, "Complement"}, {32, "AlphaReplicate"}};
    static const ValueNames kTransformFlags = {{0, "Disable"}, {1, "Count1"}, {2, "Count2"},
                                               {3, "Count3"},  {4, "Count4"}, {256, "Projected"}};
    if (IsIn(type, {1, 4}))
        return Lookup(kOperations, value);
    if (IsIn(type, {2, 3, 5, 6, 26, 27, 28}))
        return Lookup(kArguments, value);
    if (IsIn(type, {7, 8, 9, 10, 22, 23}))
        return FloatText(value);
    if (type == 11)
        return Format("0x%08x", static_cast<unsigned>(value));
    if (type == 24)
        return Lookup(kTransformFlags, value);
    return Format("Undefined: %u", static_cast<unsigned>(type));
}

std::string SanitizeDumpFolderName(const std::string& name)
{
    std::string safe;
    for (const char c : name) {
        const bool bKept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
        safe += bKept ? c : '_';
    }
    if (safe.empty() || safe == "." || safe == "..")
        safe = "_" + safe;
    return safe;
}

void DumpRenderStates(IDirect3DDevice9* pDevice, const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    for (const DWORD state : kDumpedRenderStates) {
        DWORD value = 0;
        pDevice->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
        file.Write(GetDumpRenderStateName(state) + " = " + FormatRenderStateValue(state, value) +
                   "\n");
    }
}

void DumpTextureStageStates(IDirect3DDevice9* pDevice, const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    for (DWORD stage = 0; stage < 8; ++stage) {
        file.Write(Format("Stage: %u\n", static_cast<unsigned>(stage)));
        for (const auto& [type, pName] : kDumpedStageStates) {
            DWORD value = 0;
            pDevice->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type),
                                          &value);
            file.Write(std::string("\t") + pName + " = " +
                       FormatTextureStageStateValue(value, type) + "\n");
        }
    }
}

void DumpMatrices(const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    RenderStateManager* pManager = GetRenderStateManager();
    const std::pair<const char*, D3DTRANSFORMSTATETYPE> named[] = {
        {"World:\n", D3DTS_WORLD}, {"View:\n", D3DTS_VIEW}, {"Projections:\n", D3DTS_PROJECTION}};
    for (const auto& [pLabel, type] : named) {
        file.Write(pLabel);
        WriteMatrix(file, *pManager->GetTransformSlot(type));
    }
    for (int i = 0; i < 8; ++i) {
        file.Write(Format("Texture%02i:\n", i));
        WriteMatrix(file, *pManager->GetTransformSlot(
                              static_cast<D3DTRANSFORMSTATETYPE>(D3DTS_TEXTURE0 + i)));
    }
}

void DumpTextures(IDirect3DDevice9* pDevice, const std::string& folder)
{
    static const char* const kFaces[6] = {"PosX", "NegX", "PosY", "NegY", "PosZ", "NegZ"};
    for (DWORD stage = 0; stage < 8; ++stage) {
        ComPtr<IDirect3DBaseTexture9> pTexture;
        if (FAILED(pDevice->GetTexture(stage, pTexture.ReleaseAndGetAddressOf())) || !pTexture)
            return;
        const DWORD levels = pTexture->GetLevelCount();
        if (pTexture->GetType() == D3DRTYPE_TEXTURE) {
            auto* p2D = static_cast<IDirect3DTexture9*>(pTexture.Get());
            for (DWORD level = 0; level < levels; ++level) {
                ComPtr<IDirect3DSurface9> pSurface;
                if (SUCCEEDED(p2D->GetSurfaceLevel(level, pSurface.ReleaseAndGetAddressOf())))
                    SaveSurfaceBmp(pSurface.Get(), folder + Format("/Texture_%u_%u.bmp",
                                                                   static_cast<unsigned>(stage),
                                                                   static_cast<unsigned>(level)));
            }
        } else if (pTexture->GetType() == D3DRTYPE_CUBETEXTURE) {
            auto* pCube = static_cast<IDirect3DCubeTexture9*>(pTexture.Get());
            for (DWORD level = 0; level < levels; ++level) {
                for (int face = 0; face < 6; ++face) {
                    ComPtr<IDirect3DSurface9> pSurface;
                    if (SUCCEEDED(pCube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face),
                                                           level,
                                                           pSurface.ReleaseAndGetAddressOf())))
                        SaveSurfaceBmp(pSurface.Get(),
                                       folder + Format("/Texture_%u_%s_%u.bmp",
                                                       static_cast<unsigned>(stage), kFaces[face],
                                                       static_cast<unsigned>(level)));
                }
            }
        }
    }
}

void DumpMaterial(IDirect3DDevice9* pDevice, const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    D3DMATERIAL9 material = {};
    pDevice->GetMaterial(&material);
    file.Write(ColorText("Ambient", material.Ambient));
    file.Write(ColorText("Diffuse", material.Diffuse));
    file.Write(ColorText("Emissive", material.Emissive));
    file.Write(ColorText("Specular", material.Specular));
    file.Write(Format("Power: %f\n", static_cast<double>(material.Power)));
}

std::string FormatDumpPointer(const void* pointer)
{
    return Format("0x%016" PRIXPTR, reinterpret_cast<std::uintptr_t>(pointer));
}

void DumpShaders(IDirect3DDevice9* pDevice, const std::string& path)
{
    CDumpFile file(path);
    if (!file)
        return;
    ComPtr<IDirect3DVertexShader9> pVertexShader;
    ComPtr<IDirect3DPixelShader9> pPixelShader;
    pDevice->GetVertexShader(pVertexShader.ReleaseAndGetAddressOf());
    pDevice->GetPixelShader(pPixelShader.ReleaseAndGetAddressOf());
    file.Write("VertexShader: " + FormatDumpPointer(pVertexShader.Get()) + "\n");
    file.Write("PixelShader: " + FormatDumpPointer(pPixelShader.Get()) + "\n");
}

std::string DumpDeviceState(const char* pFolderName)
{
    IDirect3DDevice9* pDevice = GetRenderStateManager()->GetDevice();
    const std::string folder =
        GetStateFilePath(SanitizeDumpFolderName(pFolderName ? pFolderName : "")).value_or("");
    if (folder.empty())
        return folder;
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (!pDevice)
        return folder;
    DumpRenderStates(pDevice, folder + "/RenderStates.txt");
    DumpTextureStageStates(pDevice, folder + "/TextureStageStates.txt");
    DumpMatrices(folder + "/Matrices.txt");
    DumpTextures(pDevice, folder);
    DumpMaterial(pDevice, folder + "/Material.txt");
    DumpShaders(pDevice, folder + "/Shaders.txt");
    return folder;
}
