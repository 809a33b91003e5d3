#include "Audio/SoundResource.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_FinderMutex;
SoundResourceFinder g_Finder;

}  // namespace

bool FindSoundResource(UINT resourceId, const char* name, SoundResourceBytes* out)
{
    *out = {};
    SoundResourceFinder finder;
    {
        std::lock_guard lock(g_FinderMutex);
        finder = g_Finder;
    }
    if (finder)
        return finder(resourceId, name ? name : "", out);
    // The program's resources are not wired in yet: nothing is built in.
    return false;
}

void SetSoundResourceFinder(SoundResourceFinder finder)
{
    std::lock_guard lock(g_FinderMutex);
    g_Finder = std::move(finder);
}
