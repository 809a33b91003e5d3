// What the particle suites share: a fixed-step frame clock and a seeded generator, the shared
// acceleration put back after each test, a recording device for the renderers, and the
// particle shader mounted from the source folder (the suite embeds only the textures, so a test
// can leave the shader out or put a broken one in its place).
#pragma once

#include "Graphics/GraphicsTestSupport.h"
#include "Particles/NivorSaniSparks.h"
#include "Particles/Particle.h"
#include "Particles/ParticleQuadRenderer.h"
#include "Platform/System/Random.h"
#include "Snowfall/SnowfallParticle.h"
#include "Utils/DiskStorage.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// The frame time every local timer reads.
inline void SetFrameTime(float seconds)
{
    GetGlobalTimer()->SetSpeed(seconds);
}

// The first quadCount quads' vertices as the device's buffer holds them where the renderer draws
// from (its quads are written there, not to the pooled buffer's copy).
inline std::vector<TParticleVertex> DeviceQuadVertices(const CParticleQuadRenderer& quads,
                                                       UINT quadCount)
{
    std::vector<TParticleVertex> vertices(4 * size_t{quadCount});
    const UINT bytes = static_cast<UINT>(vertices.size() * sizeof(TParticleVertex));
    void* pData = nullptr;
    IDirect3DVertexBuffer9* pBuffer = quads.GetVertexBuffer()->GetBuffer();
    EXPECT_EQ(pBuffer->Lock(quads.GetVertexBuffer()->GetOffset(), bytes, &pData, D3DLOCK_READONLY),
              D3D_OK);
    if (pData)
        std::memcpy(vertices.data(), pData, bytes);
    pBuffer->Unlock();
    return vertices;
}

class CParticleTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        CRecordingDeviceTest::SetUp();
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        Platform::srand(1);
        SetParticleGravity({0.0f, 0.0f, -2.0f});
        NivorSaniSparks::ResetFirstUpdate();
        SetSnowfallCamera(nullptr);
        MountShaderFolder(ND_SHADER_DIR);
    }
    void TearDown() override
    {
        UnmountShaderFolder();
        SetSnowfallCamera(nullptr);
        SetParticleGravity({0.0f, 0.0f, -2.0f});
        DropBufferPools();
        ResetGlobalTimersForTesting();
        CRecordingDeviceTest::TearDown();
    }

    // "particle.vsh" is then read from the folder (null: from nowhere).
    void MountShaderFolder(const char* pFolder)
    {
        UnmountShaderFolder();
        if (!pFolder)
            return;
        m_ShaderFolder.SetDirectory(pFolder);
        GetMainStorage()->AddStorage(&m_ShaderFolder, true);
        m_bMounted = true;
    }
    void UnmountShaderFolder()
    {
        if (m_bMounted)
            GetMainStorage()->RemoveStorage(&m_ShaderFolder);
        m_bMounted = false;
    }

    // Indices of the recorded calls of a method.
    std::vector<size_t> CallsOf(std::string_view method)
    {
        std::vector<size_t> found;
        const auto& calls = m_pRecording->Recorder().GetCalls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].Method == method)
                found.push_back(i);
        return found;
    }

private:
    Storage::CDiskStorage m_ShaderFolder;
    bool m_bMounted = false;
};
