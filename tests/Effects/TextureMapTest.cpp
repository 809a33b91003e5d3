// Map kinds, frame selection, texture transforms, environment and projection matrices, the
// named environment-texture table and the texture memory tally.
#include "Effects/TextureMap.h"
#include "../Graphics/GraphicsTestSupport.h"
#include "Graphics/ResourceManager.h"
#include "Objects/Camera.h"
#include "Platform/D3DX/D3DX9.h"

#include <cfloat>
#include <cmath>
#include <memory>

namespace {

// Taking and dropping one reference returns the current count without changing it. The test's own
// ComPtr is part of that count, so a texture nobody else holds gives 1.
ULONG References(IUnknown* p)
{
    p->AddRef();
    return p->Release();
}

// (u, v) through the two-component texture transform.
std::pair<float, float> TransformUv(const D3DXMATRIX& m, float u, float v)
{
    // Row-vector order: the pair is extended with a 1 in third place, so the shift comes from _31
    // and _32, not from the fourth row.
    return {u * m._11 + v * m._21 + m._31, u * m._12 + v * m._22 + m._32};
}

// A point (or direction, w = 0) through a full matrix.
D3DXVECTOR4 Transform(const D3DXMATRIX& m, float x, float y, float z, float w)
{
    // The fourth row is weighted by w, so a direction with w = 0 passes through without the
    // matrix's translation. The result is not divided by its w.
    return {x * m._11 + y * m._21 + z * m._31 + w * m._41,
            x * m._12 + y * m._22 + z * m._32 + w * m._42,
            x * m._13 + y * m._23 + z * m._33 + w * m._43,
            x * m._14 + y * m._24 + z * m._34 + w * m._44};
}

bool IsIdentity(const D3DXMATRIX& m)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The comparison is bit for bit, with no tolerance. Even a -0.0 in place of 0.0 would make the
    // matrix count as different.
    return std::memcmp(&m, &identity, sizeof m) == 0;
}

// A resource of a type the tally does not know (the platform layer has no volume textures).
class FakeVolumeTexture : public IDirect3DBaseTexture9 {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The object lives on the test's stack, so the count is a constant and Release never deletes
    // anything.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    // The tally test looks for this 4 in the logged message, so the two must change together.
    D3DRESOURCETYPE GetType() override { return static_cast<D3DRESOURCETYPE>(4); }
    DWORD GetLevelCount() override { return 1; }
};

// Gives each test a recording device, a clock that starts at 0 and four small textures to use as
// frames. Cameras, the projector and named textures are shared by all maps, so they are cleared
// after each test and cannot reach the next one.
class TextureMapTest : public CRecordingDeviceTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the textures below are created on m_pDevice.
        CRecordingDeviceTest::SetUp();
        ResetGlobalTimersForTesting();
        SetDebugTimerMode();
        GetGlobalTimer()->SetTime(0.0f);
        for (auto& pTexture : m_Textures)
            ASSERT_EQ(D3DXCreateTexture(m_pDevice.Get(), 4, 4, 1, 0, D3DFMT_A8R8G8B8,
                                        D3DPOOL_MANAGED, pTexture.ReleaseAndGetAddressOf()),
                      D3D_OK);
    }
    void TearDown() override
    {
        // The tests' cameras are locals and are already destroyed when TearDown runs. The maps'
        // static pointers to them must be cleared, or the next test's Apply could follow a
        // dangling pointer.
        Map::SetEnvironmentCamera(nullptr);
        Map::SetProjectionCamera(nullptr);
        Map::SetProjector(nullptr);
        // The named table holds references of its own, so it is emptied before the base class
        // tears down.
        ReleaseNamedTextures();
        CRecordingDeviceTest::TearDown();
    }
    // The count may be at most 4, the size of m_Textures. The map gets bare pointers and adds no
    // references, so the fixture's textures must outlive it.
    void AddFrames(Map& map, size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            map.AddFrame(m_Textures[i].Get());
    }
    ComPtr<IDirect3DCubeTexture9> MakeCube(UINT size = 8)
    {
        ComPtr<IDirect3DCubeTexture9> pCube;
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one. After a failure the caller still gets the pointer, possibly null.
        EXPECT_EQ(D3DXCreateCubeTexture(m_pDevice.Get(), size, 1, 0, D3DFMT_X8R8G8B8,
                                        D3DPOOL_MANAGED, pCube.ReleaseAndGetAddressOf()),
                  D3D_OK);
        return pCube;
    }
    static void SetTime(float seconds) { GetGlobalTimer()->SetTime(seconds); }

    ComPtr<IDirect3DTexture9> m_Textures[4];
};

TEST_F(TextureMapTest, FramesFollowTheRateTheDelayAndTheFixedFrame)
{
    struct Case {
        float delay;
        float time;
        int fixedFrame;
        int frame;
    };
    // At 2 frames a second each frame lasts 0.5 s and the four loop after 2 s: 1.5 s gives 3, and
    // 2.0 s gives 4, which wraps to 0. A fixed frame of -1 leaves the clock in charge, while 2
    // shows frame 2 at any time.
    const Case cases[] = {
        {0, 0.0f, -1, 0},
        {0, 0.49f, -1, 0},
        {0, 0.5f, -1, 1},
        {0, 1.0f, -1, 2},
        {0, 1.5f, -1, 3},
        {0, 2.0f, -1, 0},
        {0, 2.25f, -1, 0},
        {0, 1.0f, 2, 2},
        {0, 7.3f, 2, 2},
        // The delay starts the clock at -1 s: at -0.75 s the integer part -1 wraps to frame 3.
        {1.0f, 0.25f, -1, 3},
        {1.0f, 1.0f, -1, 0},
        {1.0f, 1.5f, -1, 1},
    };
    for (const Case& c : cases) {
        // Setting the rate restarts the animation at the current time, so the clock must be back
        // at 0 before the map is set up. Otherwise the previous case's time would shift the phase.
        SetTime(0.0f);
        DiffuseMap map;
        AddFrames(map, 4);
        map.SetFrameRate(2.0f);
        map.SetAnimationDelay(c.delay);
        map.SetFixedFrame(c.fixedFrame);
        SetTime(c.time);
        EXPECT_EQ(map.GetFrameIndex(), c.frame) << "delay " << c.delay << " time " << c.time;
        EXPECT_EQ(map.GetTexture(), m_Textures[c.frame].Get());
    }
}

TEST_F(TextureMapTest, FrameIndexStaysInRangeForAnyTimeAndRate)
{
    struct Case {
        float rate;
        float time;
    };
    // The products of rate and time go past what an int can hold: 3e9 * 1e9 is 3e18, and FLT_MAX *
    // 1e10 overflows float as well. Converting such a value to int is undefined in C++, so the
    // index has to be brought into range first. The test asks only for 0 to 2, not for an exact
    // frame.
    const Case cases[] = {{FLT_MAX, 1e10f}, {FLT_MAX, -1e10f}, {3e9f, 1e9f}, {1e-30f, 1e30f}};
    for (const Case& c : cases) {
        SetTime(0.0f);
        DiffuseMap map;
        AddFrames(map, 3);
        map.SetFrameRate(c.rate);
        SetTime(c.time);
        const int frame = map.GetFrameIndex();
        EXPECT_GE(frame, 0);
        EXPECT_LT(frame, 3);
    }
    // A map without frames or rate shows frame 0 and, without frames, no texture.
    DiffuseMap empty;
    // A rate is set but the frame count is 0, so wrapping the index by the count would divide by
    // zero.
    empty.SetFrameRate(2.0f);
    EXPECT_EQ(empty.GetFrameIndex(), 0);
    EXPECT_EQ(empty.GetTexture(), nullptr);
    EXPECT_EQ(empty.GetFrames(), nullptr);
}

TEST_F(TextureMapTest, RateChangeKeepsThePhaseOrRestarts)
{
    DiffuseMap keeping;
    DiffuseMap restarting;
    AddFrames(keeping, 4);
    AddFrames(restarting, 4);
    keeping.SetFrameRate(2.0f);
    restarting.SetFrameRate(2.0f);
    // 1.25 s at 2 frames a second is position 2.5, so frame 2 shows. Merely swapping the rate
    // would give 1.25 * 4 = 5, which wraps to frame 1. The keeping map must stay at 2 and the
    // restarting one go to 0.
    SetTime(1.25f);
    ASSERT_EQ(keeping.GetFrameIndex(), 2);
    keeping.SetFrameRateKeepingPhase(4.0f);
    restarting.SetFrameRate(4.0f);
    EXPECT_EQ(keeping.GetFrameIndex(), 2);
    EXPECT_EQ(restarting.GetFrameIndex(), 0);
    // Another 0.25 s at 4 frames a second moves both maps on by one frame, from 2 to 3 and from 0
    // to 1.
    SetTime(1.5f);
    EXPECT_EQ(keeping.GetFrameIndex(), 3);
    EXPECT_EQ(restarting.GetFrameIndex(), 1);
}

TEST_F(TextureMapTest, AnimationScrollsRotatesAndScalesTheTexture)
{
    struct Case {
        const char* what;
        TextureAnimation animation;
        float offsetU;
        float time;
        float u, v;
        float expectedU, expectedV;
    };
    const float pi = D3DX_PI;
    // The animation values are rotation speed, centre u and v, scroll u and v, then scale u and v.
    // Speeds are per second: 0.1 over 5 s scrolls by 0.5, and an offset of 0.25 makes that 0.75. A
    // half turn about (0.5, 0.5) takes u from 0.25 to 0.75 and leaves v alone.
    const Case cases[] = {
        {"scroll", {0, 0, 0, 0.1f, 0, 1, 1}, 0, 5.0f, 0, 0, 0.5f, 0},
        {"scroll plus offset", {0, 0, 0, 0.1f, 0, 1, 1}, 0.25f, 5.0f, 0, 0, 0.75f, 0},
        {"half turn about the centre",
         {pi, 0.5f, 0.5f, 0, 0, 1, 1},
         0,
         1.0f,
         0.25f,
         0.5f,
         0.75f,
         0.5f},
        {"quarter turn", {pi / 2, 0, 0, 0, 0, 1, 1}, 0, 1.0f, 1.0f, 0, 0, 1.0f},
        {"scale", {0, 0, 0, 0, 0, 2, 3}, 0, 1.0f, 1.0f, 1.0f, 2.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SetTime(0.0f);
        DiffuseMap map;
        AddFrames(map, 1);
        map.SetTextureOffset(c.offsetU, 0);
        map.SetTextureAnimation(c.animation, 0.0f);
        SetTime(c.time);
        // Apply builds the matrix for the current time, so it has to come after SetTime and before
        // the matrix is read.
        map.Apply();
        const auto [u, v] = TransformUv(map.GetTextureTransform(), c.u, c.v);
        EXPECT_NEAR(u, c.expectedU, 1e-5f) << c.what;
        EXPECT_NEAR(v, c.expectedV, 1e-5f) << c.what;
        EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_COUNT2)) << c.what;
    }
    // The scroll lands in the third row, where two-component coordinates take it from.
    SetTime(0.0f);
    DiffuseMap map;
    AddFrames(map, 1);
    map.SetTextureAnimation({0, 0, 0, 0.1f, 0, 1, 1}, 0.0f);
    SetTime(5.0f);
    map.Apply();
    EXPECT_NEAR(map.GetTextureTransform()._31, 0.5f, 1e-6f);
    EXPECT_EQ(map.GetTextureTransform()._32, 0.0f);
}

TEST_F(TextureMapTest, AMapWithoutFramesIgnoresItsAnimation)
{
    DiffuseMap map;
    // With a frame, these speeds would have turned and scrolled the matrix by the 3 s mark, so an
    // identity shows that the animation was skipped.
    map.SetTextureAnimation({1, 0, 0, 0.1f, 0.2f, 1, 1}, 0.0f);
    SetTime(3.0f);
    map.Apply();
    EXPECT_EQ(map.GetTextureTransformFlags(), static_cast<DWORD>(D3DTTFF_DISABLE));
    EXPECT_TRUE(IsIdentity(map.GetTextureTransform()));
    // Changes are reported once; a running flip-book always.
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_FALSE(map.TakeChanged());
    AddFrames(map, 2);
    map.SetFrameRate(1.0f);
    // Both calls return true with no setter between them, because the visible frame can change
    // through time alone. The first call therefore does not clear the state as it did above.
    EXPECT_TRUE(map.TakeChanged());
    EXPECT_TRUE(map.TakeChanged());
}

TEST_F(TextureMapTest, AnimationFactorScalesOnlyTheSpeeds)
{
    // The factor 2 doubles the speeds 1, 2 and 3 to 2, 4 and 6. Scaling the centre as well would
    // move the point the texture turns about.
    const TextureAnimation scaled = TextureAnimation{1, 0.5f, 0.25f, 2, 3, 4, 5} * 2.0f;
    EXPECT_EQ(scaled.rotationSpeed, 2.0f);
    EXPECT_EQ(scaled.centreU, 0.5f);
    EXPECT_EQ(scaled.centreV, 0.25f);
    EXPECT_EQ(scaled.scrollU, 4.0f);
    EXPECT_EQ(scaled.scrollV, 6.0f);
    EXPECT_EQ(scaled.scaleU, 4.0f);
    EXPECT_EQ(scaled.scaleV, 5.0f);
}

TEST_F(TextureMapTest, TransformParametersStartWithSixRandomValues)
{
    DiffuseMap map;
    const float* parameters = map.GetTransformParameters();
    for (int i = 0; i < kTransformParameterCount; ++i) {
        // Indices 4 to 9 hold the random values, so only their range can be checked. The others
        // must start at exactly 0.
        if (i >= 4 && i < 10) {
            EXPECT_GE(parameters[i], 0.0f);
            EXPECT_LE(parameters[i], 1000.0f);
        } else {
            EXPECT_EQ(parameters[i], 0.0f) << i;
        }
    }
}

TEST_F(TextureMapTest, KindsReportTheirIdsAndFactors)
{
    struct Case {
        std::unique_ptr<Map> map;
        int mapId;
    };
    Case cases[] = {
        {std::make_unique<DiffuseMap>(), 0},      {std::make_unique<EnvironmentMap>(), 4},
        {std::make_unique<AlphaMap>(), 5},        {std::make_unique<LightMap>(), 6},
        {std::make_unique<DiffuseAlphaMap>(), 7}, {std::make_unique<ProjectionMap>(), 9}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.map->GetMapId(), c.mapId);
        // The texture factor belongs to DiffuseMap, so the cast picks the kinds derived from it
        // and passes over the others.
        if (auto* pDiffuse = dynamic_cast<DiffuseMap*>(c.map.get())) {
            EXPECT_EQ(pDiffuse->GetTextureFactor(), 255) << c.mapId;
        }
    }
    DiffuseMap source;
    // 0 differs from the default of 255, and the two address modes differ from each other, so a
    // value that was not copied or was swapped would show.
    source.SetTextureFactor(0);
    source.SetAddressModes(D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR);
    AddFrames(source, 2);
    DiffuseMap copy;
    copy = source;
    EXPECT_EQ(copy.GetTextureFactor(), 0);
    EXPECT_EQ(copy.GetAddressU(), static_cast<DWORD>(D3DTADDRESS_CLAMP));
    EXPECT_EQ(copy.GetAddressV(), static_cast<DWORD>(D3DTADDRESS_MIRROR));
    // The copy shares the frames without references of its own.
    ASSERT_EQ(copy.GetFrameCount(), 2u);
    EXPECT_EQ(copy.GetFrames()[1], m_Textures[1].Get());
    // The one reference is the fixture's own, although two maps now list the texture. Destroying
    // the texture first would leave both with a dangling pointer.
    EXPECT_EQ(References(m_Textures[1].Get()), 1u);
}

TEST_F(TextureMapTest, EnvironmentMapCopiesHoldTheirOwnCubeReference)
{
    ComPtr<IDirect3DCubeTexture9> pCube = MakeCube();
    {
        EnvironmentMap source;
        source.SetCubeTexture(pCube.Get());
        EXPECT_TRUE(source.IsCubeComplete());
        // One reference is the test's and one is the map's.
        EXPECT_EQ(References(pCube.Get()), 2u);
        {
            EnvironmentMap copy(source);
            EXPECT_EQ(References(pCube.Get()), 3u);
            EXPECT_EQ(copy.GetCubeTexture(), pCube.Get());
            // The copy shares the cube but not the completed state, which is true for the source
            // at this point.
            EXPECT_FALSE(copy.IsCubeComplete());
            EnvironmentMap assigned;
            assigned = source;
            // Assigning a second time must release the cube held from the first. The total of 4 is
            // the test, source, copy and assigned; a missed release would give 5.
            assigned = source;
            EXPECT_EQ(References(pCube.Get()), 4u);
        }
        EXPECT_EQ(References(pCube.Get()), 2u);
    }
    EXPECT_EQ(References(pCube.Get()), 1u);
}

TEST_F(TextureMapTest, EnvironmentMapsReportCubeOrSphereSettings)
{
    EnvironmentMap sphere;
    AddFrames(sphere, 1);
    sphere.Apply();
    // The sphere map takes generated coordinates and passes two components on. The cube below
    // passes three, since a cube is looked up by a direction.
    EXPECT_EQ(sphere.GetTexCoordIndex(), 0x10000u);
    EXPECT_EQ(sphere.GetTextureTransformFlags(), 2u);
    EXPECT_EQ(sphere.GetTexture(), m_Textures[0].Get());
    D3DXMATRIX bias;
    GetSphereMapBiasMatrix(&bias);
    // Without an animation, Apply must leave exactly the bias matrix, so the bytes are compared.
    EXPECT_EQ(std::memcmp(&sphere.GetTextureTransform(), &bias, sizeof bias), 0);
    // A camera-space normal of (-1, 1) reaches the texture's top left corner.
    const D3DXVECTOR4 corner = Transform(bias, -1.0f, 1.0f, 0.0f, 1.0f);
    EXPECT_EQ(corner.x, 0.0f);
    EXPECT_EQ(corner.y, 0.0f);

    ComPtr<IDirect3DCubeTexture9> pCube = MakeCube();
    EnvironmentMap cube;
    // The map has a frame as well as a cube, and GetTexture must prefer the cube.
    AddFrames(cube, 1);
    cube.SetCubeTexture(pCube.Get());
    EXPECT_EQ(cube.GetTexCoordIndex(), 0x30000u);
    EXPECT_EQ(cube.GetTextureTransformFlags(), 3u);
    EXPECT_EQ(cube.GetTexture(), pCube.Get());
    // Without an environment camera the matrix stays as the animation left it.
    cube.Apply();
    EXPECT_TRUE(IsIdentity(cube.GetTextureTransform()));
}

TEST_F(TextureMapTest, CubeMatrixTurnsCameraDirectionsIntoCubeDirections)
{
    Object root("root");
    Camera camera("camera");
    root.AddChild(&camera);
    D3DXMATRIX turn, place, world;
    // Three different angles keep the axes apart, so a transposed matrix or swapped axes cannot
    // pass by symmetry.
    D3DXMatrixRotationYawPitchRoll(&turn, 0.4f, 0.3f, 0.2f);
    D3DXMatrixTranslation(&place, 100.0f, -200.0f, 300.0f);
    // Vectors are rows, so the left matrix acts first: the camera turns in place and is then moved
    // to (100, -200, 300).
    D3DXMatrixMultiply(&world, &turn, &place);
    camera.SetLocalMatrix(world);
    // The order matters: the hierarchy pass carries the local matrix into the world matrix, and
    // the view is then derived from it.
    root.UpdateHierarchy();
    camera.UpdateView();
    Map::SetEnvironmentCamera(&camera);

    ComPtr<IDirect3DCubeTexture9> pCube = MakeCube();
    EnvironmentMap map;
    map.SetCubeTexture(pCube.Get());
    map.Apply();
    const D3DXMATRIX& m = map.GetTextureTransform();
    // The view direction (camera-space +z) looks up the cube at the world direction with z up
    // turned to y up: (x, z, y). The camera's position plays no part.
    const D3DXVECTOR3 look = camera.GetLookDirection();
    const D3DXVECTOR4 lookup = Transform(m, 0, 0, 1, 0);
    EXPECT_NEAR(lookup.x, look.x, 1e-5f);
    EXPECT_NEAR(lookup.y, look.z, 1e-5f);
    EXPECT_NEAR(lookup.z, look.y, 1e-5f);
    // The inverse of a view matrix carries the camera's position in this row. It must be cleared
    // exactly, or a position hundreds of units away would swamp the direction.
    EXPECT_EQ(m._41, 0.0f);
    EXPECT_EQ(m._42, 0.0f);
    EXPECT_EQ(m._43, 0.0f);
}

TEST_F(TextureMapTest, ProjectionMapProjectsFromTheProjector)
{
    Object root("root");
    Camera camera("camera");
    root.AddChild(&camera);
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 10.0f, 20.0f, 30.0f);
    camera.SetLocalMatrix(place);
    root.UpdateHierarchy();

    ProjectionMap map;
    AddFrames(map, 1);
    // Without a projector the matrix is the animation's.
    Map::SetProjectionCamera(&camera);
    map.Apply();
    EXPECT_TRUE(IsIdentity(map.GetTextureTransform()));

    // The camera as its own projector: camera space is projector space.
    Map::SetProjector(&camera);
    struct Case {
        float x, y;
        float u, v;
    };
    // The points fit u = 0.5 + x / 2048 and v = 0.5 - y / 1536, so x = 1024 gives u = 1 and y =
    // 768 gives v = 0. The minus sign is there because v runs downwards.
    const Case cases[] = {{1024, 768, 1, 0}, {-1024, -768, 0, 1}, {0, 0, 0.5f, 0.5f}};
    for (int frame = 0; frame < 2; ++frame) {
        // Without animation each frame gives the same matrix rather than building on the last.
        map.Apply();
        for (const Case& c : cases) {
            const D3DXVECTOR4 p = Transform(map.GetTextureTransform(), c.x, c.y, 50.0f, 1.0f);
            EXPECT_NEAR(p.x, c.u, 1e-4f) << c.x << " frame " << frame;
            EXPECT_NEAR(p.y, c.v, 1e-4f) << c.y << " frame " << frame;
        }
    }
    // An animated map adds its scroll to the offsets.
    SetTime(0.0f);
    map.SetTextureAnimation({0, 0, 0, 0.1f, 0, 1, 1}, 0.0f);
    map.SetProjectorSize(10.0f, 10.0f);
    SetTime(5.0f);
    map.Apply();
    // The point lies on the projector's axis, so the new size does not move it. Its u is the
    // centre 0.5 plus a scroll of 0.1 * 5 = 0.5, and v stays at 0.5.
    const D3DXVECTOR4 p = Transform(map.GetTextureTransform(), 0, 0, 50.0f, 1.0f);
    EXPECT_NEAR(p.x, 1.0f, 1e-4f);
    EXPECT_NEAR(p.y, 0.5f, 1e-4f);
}

TEST_F(TextureMapTest, NamedTableHoldsItsOwnReferences)
{
    ComPtr<IDirect3DCubeTexture9> pFirst = MakeCube();
    ComPtr<IDirect3DCubeTexture9> pSecond = MakeCube();
    RegisterNamedTexture("sky.dds", pFirst.Get());
    EXPECT_EQ(FindNamedTexture("sky.dds"), pFirst.Get());
    EXPECT_EQ(References(pFirst.Get()), 2u);
    // Registering under a name in use replaces the entry and must drop the reference to the old
    // cube. A null texture, further down, removes the entry.
    RegisterNamedTexture("sky.dds", pSecond.Get());
    EXPECT_EQ(References(pFirst.Get()), 1u);
    EXPECT_EQ(References(pSecond.Get()), 2u);
    RegisterNamedTexture("sky.dds", nullptr);
    EXPECT_EQ(FindNamedTexture("sky.dds"), nullptr);
    EXPECT_EQ(References(pSecond.Get()), 1u);
    // One cube under two names holds two references, and the release has to give back both.
    RegisterNamedTexture("a", pFirst.Get());
    RegisterNamedTexture("b", pFirst.Get());
    ReleaseNamedTextures();
    EXPECT_EQ(FindNamedTexture("a"), nullptr);
    EXPECT_EQ(References(pFirst.Get()), 1u);
}

TEST_F(TextureMapTest, ResourceManagerTalliesTexturesAndCubes)
{
    CResourceManager* pManager = GetResourceManager();
    EXPECT_EQ(GetResourceManager(), pManager);
    // The manager is shared and may already have counted other textures, so the test compares
    // differences from this value.
    const UINT before = pManager->GetTotalTextureBytes();
    ComPtr<IDirect3DTexture9> pTexture;
    ASSERT_EQ(D3DXCreateTexture(m_pDevice.Get(), 256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                pTexture.ReleaseAndGetAddressOf()),
              D3D_OK);
    pManager->AddTexture("256", pTexture.Get());
    // 256 * 256 pixels of 4 bytes are 262144.
    EXPECT_EQ(pManager->GetTotalTextureBytes() - before, 262144u);
    ComPtr<IDirect3DCubeTexture9> pCube = MakeCube(16);
    // A null name is accepted. The cube adds six faces of 16 * 16 * 4 bytes, 6144 in all.
    pManager->AddTexture(nullptr, pCube.Get());
    EXPECT_EQ(pManager->GetTotalTextureBytes() - before, 262144u + 6 * 16 * 16 * 4);
    pManager->AddTexture("none", nullptr);

    CLogMark mark;
    FakeVolumeTexture volume;
    // An unknown type is logged in one line and leaves the total as it was, as did the null
    // texture above.
    pManager->AddTexture("volume", &volume);
    EXPECT_NE(mark.Text().find("CResourceManager: unknown texture type: 4\n"), std::string::npos);
    EXPECT_EQ(mark.Lines(), 1u);
    EXPECT_EQ(pManager->GetTotalTextureBytes() - before, 262144u + 6 * 16 * 16 * 4);
}

}  // namespace
