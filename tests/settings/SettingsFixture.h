// The settings program's tests of its settings: a store of the test's own (a temporary
// XDG_CONFIG_HOME) and a recording Direct3D object, with two adapters of 512 MiB, which every
// Direct3DCreate9 of the program's code gets (counted).
#pragma once

#include "Platform/Direct3D/Recording/RecordingDirect3D.h"
#include "SettingsText.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Utils/SystemUtils.h"

#include <gtest/gtest.h>

#include <string>

// Swaps in the shared recording object before a test body runs and puts the earlier factory back
// afterwards. The object and its creation count are static because the factory, a static function,
// has no fixture instance to reach; SetUp starts both anew for each test.
class CSettingsFixture : public ::testing::Test {
protected:
    static constexpr const char* kProductKey = "Software\\Brightvane\\Nivor Dorvin 3D Screensaver";

    void SetUp() override
    {
        LoadSettingsTexts();
        s_pDirect3D = Platform::CreateRecordingDirect3D9();
        s_Direct3DCreations = 0;
        Recording()->m_Adapters.push_back(Recording()->m_Adapters[0]);
        Recording()->m_VideoMemoryBytes = 512u << 20;
        m_PreviousFactory = Platform::SetDirect3DFactory(&SharedDirect3D);
    }
    void TearDown() override
    {
        // The factory goes back before the object is released, so no later call can be handed the
        // released pointer.
        Platform::SetDirect3DFactory(m_PreviousFactory);
        s_pDirect3D->Release();
        s_pDirect3D = nullptr;
        LoadSettingsTexts();
    }
    static IDirect3D9* SharedDirect3D()
    {
        ++s_Direct3DCreations;
        // Each caller gets a reference of its own to release; the fixture's reference from SetUp
        // lasts until TearDown.
        s_pDirect3D->AddRef();
        return s_pDirect3D;
    }
    static CRecordingDirect3D* Recording() { return Platform::AsRecording(s_pDirect3D); }
    static void Store(const char* name, const std::string& text, const char* key = kProductKey)
    {
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_EQ(WriteRegistryString(HKEY_LOCAL_MACHINE, key, name, text, false), S_OK);
    }
    static std::string Stored(const char* name)
    {
        std::string text;
        ReadRegistryString(HKEY_LOCAL_MACHINE, kProductKey, name, text, false);
        return text;
    }

    static inline IDirect3D9* s_pDirect3D = nullptr;
    static inline int s_Direct3DCreations = 0;
    Platform::Direct3DFactory m_PreviousFactory = nullptr;
    CTempFolder m_Temp;
    // Must stay declared after m_Temp, whose path its initializer reads.
    CScopedEnv m_Config{"XDG_CONFIG_HOME", m_Temp / "config"};
};
