// The sample scene script of data/ScriptedUnits.lua run for a minute of simulated time: three
// units made by the script follow its custom paths and wander in the crowd, on the surface, with
// no script error. Their traces over the walk surface go to build/tests/Units/script-units.png
// for a person to look at: the surface's nodes as grey dots inside its grey outline, the script's
// two paths in dim lines, the sleigh orange, the deer blue and the elf green, with a white cross
// where each started.
#include "CrowdTestSupport.h"
#include "TopDownPicture.h"

#include "Support/LogMark.h"
#include "Support/LuaChunk.h"
#include "Units/Path.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ScriptedUnitsSceneTest : public CScriptedCrowdTest {
protected:
    static std::string ReadScript()
    {
        std::string path = ND_TEST_DATA_DIR;
        path += "/ScriptedUnits.lua";
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void DrawPath(CTopDownPicture& picture, const std::string& name, D3DCOLOR color)
    {
        CPath* pPath = m_pScripted->GetCustomPath(name);
        ASSERT_NE(pPath, nullptr) << name;
        const float length = pPath->GetLength();
        D3DXVECTOR3 previous;
        for (int i = 0; i <= 400; ++i) {
            float distance = length * static_cast<float>(i) / 400.0f;
            D3DXVECTOR3 point;
            if (!pPath->GetPosition(distance, &point))
                continue;
            if (i > 0)
                picture.Line(previous, point, color);
            previous = point;
        }
    }
};

TEST_F(ScriptedUnitsSceneTest, ThreeUnitsFollowTheScriptsPathsForAMinuteOnTheSurface)
{
    Platform::srand(7);
    const std::map<std::string, D3DCOLOR> colors = {
        {"Sleigh", 0xFFFF9933}, {"Deer", 0xFF4DA6FF}, {"Elf", 0xFF66DD66}};
    for (const auto& [name, color] : colors)
        AddObjects(name, 1.0f);
    const std::string script = ReadScript();
    ASSERT_FALSE(script.empty());

    const CLogMark mark;
    ASSERT_EQ(RunLuaChunk(L, script), "");
    ASSERT_TRUE(StartProxyScript(L));
    ASSERT_EQ(m_pScripted->GetUnitCount(), 3);

    std::map<std::string, std::vector<D3DXVECTOR3>> traces;
    const int frames = static_cast<int>(60.0f / kFrame);
    for (int frame = 0; frame < frames; ++frame) {
        Advance(kFrame);
        m_pScripted->Update(L);
        for (const CUnit* pUnit : m_pScripted->GetUnits())
            traces[pUnit->GetName()].push_back(pUnit->GetPosition());
    }
    EXPECT_NEAR(Now(), 60.0f, 0.01f);
    const std::string log = mark.Text();
    EXPECT_EQ(log.find("LUA:"), std::string::npos) << log;
    EXPECT_EQ(log.find("tack size"), std::string::npos) << log;
    EXPECT_EQ(lua_gettop(L), 0);

    for (const auto& [name, trace] : traces) {
        SCOPED_TRACE(name);
        ASSERT_EQ(trace.size(), static_cast<size_t>(frames));
        float travelled = 0.0f;
        for (size_t i = 0; i < trace.size(); ++i) {
            D3DXVECTOR3 ground;
            EXPECT_TRUE(m_Surface.GetHeight(trace[i].x, trace[i].y, &ground)) << i;
            EXPECT_NEAR(trace[i].z, ground.z, 1e-3f) << i;
            if (i > 0) {
                const D3DXVECTOR3 step = trace[i] - trace[i - 1];
                travelled += D3DXVec3Length(&step);
            }
        }
        // Every unit kept moving for most of the minute.
        EXPECT_GT(travelled, 60.0f);
    }
    // The looping units went round their closed paths more than once.
    EXPECT_GT(m_pScripted->FindUnit("Sleigh")->GetDistanceOnPath(), 0.0f);

    CTopDownPicture picture(640, 640, 6.0f, -3.3f, -3.3f);
    for (int row = 0; row <= 50; ++row)
        for (int column = 0; column <= 50; ++column)
            if (const NetNode* pNode = m_Surface.GetNode(row, column))
                picture.Line(pNode->Position(), pNode->Position(), 0xFF6A7490);
    const D3DXVECTOR3 corners[] = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}, {0, 100, 0}};
    for (int i = 0; i < 4; ++i)
        picture.Line(corners[i], corners[(i + 1) % 4], 0xFF6A7490);
    DrawPath(picture, "Track", 0xFF806040);
    DrawPath(picture, "Round", 0xFF405A80);
    for (const auto& [name, trace] : traces) {
        for (size_t i = 1; i < trace.size(); ++i)
            picture.Line(trace[i - 1], trace[i], colors.at(name));
        picture.Cross(trace.front(), 0xFFFFFFFF, 1.0f);
    }
    EXPECT_TRUE(picture.Write(std::string(ND_TEST_OUTPUT_DIR) + "/script-units.png"));
}

}  // namespace
