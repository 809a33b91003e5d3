// A sleigh team built in code for the flight's tests, picture and benchmark: the five path
// dummies one behind the other along +y (the team faces -y), the driver's mesh and skeleton
// root on the fifth, a landscape scene with control positions, and the flight over them with the
// shipped tuning.
#pragma once

#include "Objects/Object.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Title/NivorSani.h"

#include <memory>
#include <string>
#include <vector>

struct CFlightMarker {
    std::string Name;
    D3DXVECTOR3 Position;
    bool bTown = false;
};

// Towns and free points spread like the world's: towns near the river, points far out.
inline std::vector<CFlightMarker> WorldLikeMarkers()
{
    return {{"Town01_01", {-6000.0f, 300.0f, 80.0f}, true},
            {"Town01_02", {-5700.0f, 500.0f, 80.0f}, true},
            {"Town02_01", {500.0f, -900.0f, 80.0f}, true},
            {"Town02_02", {800.0f, -1100.0f, 80.0f}, true},
            {"Town03_01", {6500.0f, 1200.0f, 80.0f}, true},
            {"Town03_02", {6800.0f, 1000.0f, 80.0f}, true},
            {"Point01", {-8800.0f, 6200.0f, 300.0f}},
            {"Point02", {-3200.0f, -7200.0f, 300.0f}},
            {"Point03", {2600.0f, 6900.0f, 300.0f}},
            {"Point04", {8900.0f, -6400.0f, 300.0f}},
            {"Point05", {-600.0f, 3900.0f, 300.0f}}};
}

class CSleighFlightRig {
public:
    // Dummies `spacing` apart; without the driver when bDriver is false.
    explicit CSleighFlightRig(const std::vector<CFlightMarker>& markers, float spacing = 6.0f,
                              bool bDriver = true)
    {
        for (int i = 1; i <= 5; ++i) {
            auto* pDummy = new Object("PathMoveDummy0" + std::to_string(i));
            pDummy->SetLocalPosition(0.0f, spacing * static_cast<float>(i - 1), 0.0f);
            m_Sleigh.AddObject(pDummy);
        }
        if (bDriver) {
            Object* pSleigh = m_Sleigh.FindObject("PathMoveDummy05", kObjectPlain);
            auto* pRoot = new Object("Nivor_Bip01");
            pSleigh->AddChild(pRoot);
            m_Sleigh.AddObject(pRoot);
            auto* pMesh = new GeomObject("Nivor01");
            pSleigh->AddChild(pMesh);
            m_Sleigh.AddObject(pMesh);
        }
        m_Sleigh.GetRoot()->UpdateHierarchy();
        for (const CFlightMarker& marker : markers) {
            auto* pMarker = new Object(marker.Name);
            pMarker->SetLocalPosition(marker.Position.x, marker.Position.y, marker.Position.z);
            m_Land.AddObject(pMarker);
        }
        m_Land.GetRoot()->UpdateHierarchy();
    }

    // The title's set-up steps 2 to 11 over these scenes, then its shipped tuning.
    void SetUp(bool bTowns = true)
    {
        for (int i = 1; i <= 5; ++i)
            m_Flight.AddPathObject(&m_Sleigh, "PathMoveDummy0" + std::to_string(i));
        if (m_Flight.GetPathObjectCount() == 5)
            m_Flight.SetHierarchyObject(m_Flight.GetPathObject(4));
        m_Flight.CreateCharacter(&m_Sleigh, "Nivor01", "Nivor_Bip01");
        if (bTowns)
            for (const char* pTown : {"Town01_01", "Town02_01", "Town03_01"})
                m_Flight.AddAltitudeTarget(&m_Land, pTown);
        m_Land.ForEachObject("Town.*",
                             [this](Object* pObject) { m_Flight.AddMainControlPosition(pObject); });
        m_Land.ForEachObject(
            "Point.*", [this](Object* pObject) { m_Flight.AddSecondaryControlPosition(pObject); });
        m_Flight.InitPathObjects();
        m_Flight.CheckComplete();
        Tune(m_Flight);
    }

    // The shipped "Nivor." values.
    static void Tune(NivorSani& flight)
    {
        flight.SetSpeed(50.0f);
        flight.SetBaseAltitude(470.0f);
        flight.SetAltitudeAmplitude(0.0f);
        flight.SetAltitudeFrequency(0.001f);
        flight.SetRollFactor(10.0f);
        flight.SetRollRateLimitDegrees(5.0f);
        flight.SetRollLimitDegrees(30.0f);
        flight.SetRollLookAhead(10.0f);
        flight.SetHeadingBackOff(10.0f);
        const float targets[3][2] = {{250.0f, 2000.0f}, {280.0f, 1500.0f}, {300.0f, 1000.0f}};
        for (size_t i = 0; i < flight.GetAltitudeTargetCount() && i < 3; ++i)
            flight.SetAltitudeTarget(i, targets[i][0], targets[i][1]);
        flight.SetSmoothPathSubdivision(40.0f);
        flight.SetManeuverAngleDegrees(10.0f);
        flight.SetStartLinePoints(3.0f);
        flight.SetFinishLinePoints(7.0f);
        flight.SetPolylinePath(0.0f);
        flight.SetHoHoMaxInterval(110.0f);
        flight.SetHoHoMinInterval(60.0f);
        flight.SetNumAnimationsMax(7.0f);
        flight.SetNumAnimationsMin(4.0f);
    }

    NivorSaniManager& Flight() { return m_Flight; }
    Scene& Sleigh() { return m_Sleigh; }
    Scene& Land() { return m_Land; }

private:
    // The flight goes first: its controllers hang on the sleigh scene's objects.
    Scene m_Land{nullptr};
    Scene m_Sleigh{nullptr};
    NivorSaniManager m_Flight;
};
