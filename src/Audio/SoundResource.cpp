#include "Audio/SoundResource.h"

#include "Platform/System/OutsideFile.h"
#include "Platform/System/Resources.h"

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
    const Platform::Resource* resource = resourceId != 0
                                             ? Platform::FindNumberedResource(resourceId)
                                             : Platform::FindResource(name ? name : "");
    if (!resource)
        return false;
    *out = {resource->pData, resource->size};
    return true;
}

std::FILE* OpenSoundFile(const char* reader, const char* name, std::uint64_t maxBytes,
                         bool* pRefused)
{
    Platform::COutsideFile file;
    const Platform::OutsideFileStatus status =
        name && *name ? Platform::OpenOutsideFile(reader, name, maxBytes, &file)
                      : Platform::OutsideFileStatus::kMissing;
    *pRefused = status == Platform::OutsideFileStatus::kRefused;
    return status == Platform::OutsideFileStatus::kOpened ? file.ReleaseToStream() : nullptr;
}

void SetSoundResourceFinder(SoundResourceFinder finder)
{
    std::lock_guard lock(g_FinderMutex);
    g_Finder = std::move(finder);
}
