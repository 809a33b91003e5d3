// The render-state manager's self-test: random filtered sets, each compared with the value the
// device reports, with save levels opened and closed between passes.
#include "Graphics/RenderStateManager.h"
#include "Graphics/RenderStateNames.h"
#include "Platform/System/Random.h"
#include "Utils/Log.h"

namespace {

constexpr DWORD kTestedStages = 4;
// Leaves room below the last level, as the self-test has always done.
constexpr int kMaxTestPushes = 9;

}  // namespace

void RenderStateManager::ValidateDeviceStates(int passes, int changesPerPass)
{
    int openPushes = 0;
    for (int pass = 0; pass < passes; ++pass) {
        for (int change = 0; change < changesPerPass; ++change) {
            if (Platform::rand() % 2 == 0) {
                const auto stage = static_cast<DWORD>(Platform::rand()) % kTestedStages;
                const D3DTEXTURESTAGESTATETYPE type = PickRandomTextureStageState();
                SetTextureStageState(stage, type, RandomTextureStageStateValue(type));
                DWORD deviceValue = 0;
                m_pDevice->GetTextureStageState(stage, type, &deviceValue);
                const DWORD cached = GetTextureStageState(stage, type);
                if (deviceValue != cached)
                    LogPrint(&g_Log,
                             "Error: TextureStageState values not equal(Stage: %u; State: %s; "
                             "ManagerValue: %i; DeviceValue: %i)\n",
                             static_cast<unsigned>(stage), GetTextureStageStateName(type).c_str(),
                             static_cast<int>(cached), static_cast<int>(deviceValue));
            } else {
                const D3DRENDERSTATETYPE state = PickRandomRenderState();
                SetRenderState(state, RandomRenderStateValue(state));
                DWORD deviceValue = 0;
                m_pDevice->GetRenderState(state, &deviceValue);
                const DWORD cached = GetRenderState(state);
                if (deviceValue != cached)
                    LogPrint(&g_Log,
                             "Error: RenderState values not equal(State: %s; ManagerValue: %i; "
                             "DeviceValue: %i)\n",
                             GetRenderStateName(state).c_str(), static_cast<int>(cached),
                             static_cast<int>(deviceValue));
            }
        }
        if (Platform::rand() % 10 != 0)
            continue;
        if (Platform::rand() % 2 == 0) {
            if (openPushes < kMaxTestPushes) {
                PushStates();
                ++openPushes;
            }
        } else if (openPushes > 0) {
            PopStates();
            --openPushes;
        }
    }
    // Close what the test opened, so that callers find the save level they left.
    for (; openPushes > 0; --openPushes)
        PopStates();
}
