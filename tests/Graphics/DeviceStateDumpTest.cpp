// The device-state dump: safe folder names, the named states, and the bound textures saved.
#include "Graphics/DeviceStateDump.h"
#include "GraphicsTestSupport.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(DeviceStateDumpNamesTest, FolderNamesCannotLeaveTheStateFolder)
{
    EXPECT_EQ(SanitizeDumpFolderName("Sleigh_Mesh01_Pass00"), "Sleigh_Mesh01_Pass00");
    EXPECT_EQ(SanitizeDumpFolderName("../../etc/x y"), ".._.._etc_x_y");
    EXPECT_EQ(SanitizeDumpFolderName(".."), "_..");
    EXPECT_EQ(SanitizeDumpFolderName(""), "_");
    EXPECT_EQ(FormatRenderStateValue(22, 3), "Back");
    EXPECT_EQ(FormatRenderStateValue(8, 9), "");
    EXPECT_EQ(GetDumpRenderStateName(162), "MustisampleMask");
    EXPECT_EQ(FormatTextureStageStateValue(0x12, 2), "");
    EXPECT_EQ(GetDumpTextureStageStateName(30), "Undefined: 30");
}

TEST(DeviceStateDumpNamesTest, PointersAreSixteenHexadecimalDigitsAfterOneMark)
{
    EXPECT_EQ(FormatDumpPointer(nullptr), "0x0000000000000000");
    EXPECT_EQ(FormatDumpPointer(reinterpret_cast<const void*>(std::uintptr_t{0x7f12ab3c0010})),
              "0x00007F12AB3C0010");
}

using DeviceStateDumpTest = CRecordingDeviceTest;

TEST_F(DeviceStateDumpTest, WithoutAStateFolderNothingIsWritten)
{
    CTempFolder folder;
    CScopedEnv env("XDG_STATE_HOME", folder.Write("state", "a file"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    EXPECT_EQ(DumpDeviceState("Mesh01"), "");
    std::filesystem::current_path(previous);
    EXPECT_FALSE(std::filesystem::exists(folder / "Mesh01")) << "not in the current folder";
}

TEST_F(DeviceStateDumpTest, WritesStatesAndTheTexturesOfTheLeadingStages)
{
    CTempFolder state;
    CScopedEnv env("XDG_STATE_HOME", state.Path().string());
    ComPtr<IDirect3DCubeTexture9> pCube;
    ASSERT_EQ(m_pDevice->CreateCubeTexture(8, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                           pCube.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    ComPtr<IDirect3DTexture9> pTexture;
    ASSERT_EQ(m_pDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                       pTexture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    m_pDevice->SetTexture(0, pCube.Get());
    m_pDevice->SetTexture(1, pTexture.Get());
    m_pDevice->SetTexture(3, pTexture.Get());  // after an empty stage: not saved
    m_pDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    m_pDevice->SetTextureStageState(0, D3DTSS_COLORARG1, 0x12);

    const std::string folder = DumpDeviceState("Sleigh/../../Mesh01");
    EXPECT_EQ(std::filesystem::path(folder).parent_path().parent_path(), state.Path());
    size_t bitmaps = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        bitmaps += entry.path().extension() == ".bmp";
    EXPECT_EQ(bitmaps, 18u + 1u);
    EXPECT_TRUE(std::filesystem::exists(folder + "/Texture_0_PosX_0.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Texture_0_NegZ_2.bmp"));
    EXPECT_TRUE(std::filesystem::exists(folder + "/Texture_1_0.bmp"));
    EXPECT_NE(ReadFile(folder + "/RenderStates.txt").find("CullMode = Back\r\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(folder + "/TextureStageStates.txt").find("Stage: 0\r\n\tColorOp = "),
              std::string::npos);
    EXPECT_NE(ReadFile(folder + "/TextureStageStates.txt").find("\tColorArg1 = \r\n"),
              std::string::npos);
    EXPECT_NE(ReadFile(folder + "/Matrices.txt").find("Texture07:\r\n1.000000 0.000000"),
              std::string::npos);
    EXPECT_NE(ReadFile(folder + "/Material.txt").find("Power: "), std::string::npos);
    EXPECT_EQ(ReadFile(folder + "/Shaders.txt"),
              "VertexShader: 0x0000000000000000\r\nPixelShader: 0x0000000000000000\r\n")
        << "no shader bound";
    for (DWORD stage = 0; stage < 4; ++stage)
        m_pDevice->SetTexture(stage, nullptr);
}

}  // namespace
