// The OpenGL driver loaded on a thread of its own: contexts made on the main thread after the
// wait use it and load no driver more; the ThreadSanitizer tree runs this suite.
#include "Platform/Direct3D/Gl/GlBackend.h"
#include "Platform/Direct3D/Gl/GlContext.h"
#include "Platform/System/ComObject.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

namespace {

// Mesa's drivers (in a folder named dri) mapped into this process, as /proc/self/maps lists them.
std::set<std::string> MappedDrivers()
{
    std::set<std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const size_t path = line.find('/');
        if (path != std::string::npos && line.find("/dri/", path) != std::string::npos)
            files.insert(line.substr(path));
    }
    return files;
}

TEST(GlDriverLoad, TheContextsMadeAfterTheWaitFindTheDriverLoaded)
{
    Platform::CGlDriverLoad driverLoad;
    driverLoad.Wait();
    driverLoad.Wait();  // returns at once

    const std::set<std::string> loaded = MappedDrivers();
    EXPECT_FALSE(loaded.empty()) << "no driver was loaded";
    const std::unique_ptr<CGlContext> pContext = Platform::CreateSurfacelessGlContext();
    ASSERT_TRUE(pContext);
    const auto pD3D = ComPtr<IDirect3D9>::Adopt(Platform::CreateGlDirect3D9());
    ASSERT_TRUE(pD3D);
    D3DADAPTER_IDENTIFIER9 identifier = {};
    ASSERT_EQ(pD3D->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STRNE(identifier.Description, "");
    for (const std::string& file : MappedDrivers())
        EXPECT_TRUE(loaded.contains(file)) << file << " was loaded by the main thread";
}

}  // namespace
