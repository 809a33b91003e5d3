#include "Utils/SystemUtils.h"

#include "Platform/System/Clock.h"
#include "Platform/System/SystemInfo.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

using namespace Platform;

namespace {

REGSAM ViewFlag(bool use64)
{
    return use64 && IsWow64() ? KEY_WOW64_64KEY : 0;
}

HRESULT CloseAndFail(HKEY key)
{
    RegCloseKey(key);
    return E_FAIL;
}

bool ReadTimeStampCounter(std::uint64_t* ticks)
{
#if defined(__x86_64__) || defined(__i386__)
    *ticks = __rdtsc();
#else
    // Without a time-stamp counter the estimate is the rate of the monotonic clock in MHz.
    *ticks = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
#endif
    return true;
}

// Ticks of the time-stamp counter across the wait; -1 when reading the counter faults.
std::int64_t MeasureTicks(const CCpuSpeed::Sources& sources,
                          void (*wait)(const CCpuSpeed::Sources&, DWORD), DWORD milliseconds)
{
    std::uint64_t before = 0;
    std::uint64_t after = 0;
    if (!sources.readTimeStamp(&before))
        return -1;
    wait(sources, milliseconds);
    if (!sources.readTimeStamp(&after))
        return -1;
    return static_cast<std::int64_t>(after - before);
}

// The counts that make up the wait, and its start; false when there is no performance counter.
bool StartWait(const CCpuSpeed::Sources& sources, DWORD milliseconds, std::int64_t* target,
               std::int64_t* start)
{
    LARGE_INTEGER frequency{};
    LARGE_INTEGER now{};
    if (!sources.queryFrequency(&frequency) || !sources.queryCounter(&now))
        return false;
    *target = frequency.QuadPart / 1000 * static_cast<std::int64_t>(milliseconds);
    *start = now.QuadPart;
    return true;
}

void BusyWaitMs(const CCpuSpeed::Sources& sources, DWORD milliseconds)
{
    std::int64_t target = 0;
    std::int64_t start = 0;
    if (!StartWait(sources, milliseconds, &target, &start))
        return;
    LARGE_INTEGER now{};
    do {
        if (!sources.queryCounter(&now))
            return;
    } while (now.QuadPart - start < target);
}

// The set-up and counter reads of BusyWaitMs without the wait, which the estimate subtracts.
void BusyWaitOverhead(const CCpuSpeed::Sources& sources, DWORD milliseconds)
{
    std::int64_t target = 0;
    std::int64_t start = 0;
    if (!StartWait(sources, milliseconds, &target, &start))
        return;
    LARGE_INTEGER now{};
    do {
        if (!sources.queryCounter(&now))
            return;
    } while (now.QuadPart - start == target);
}

}  // namespace

bool IsWow64()
{
    return false;  // a native process: there is no 32-bit view of the keys
}

HRESULT ReadRegistryDword(const char* subKey, const char* name, DWORD* value)
{
    return ReadRegistryDword(HKEY_LOCAL_MACHINE, subKey, name, value, true);
}

HRESULT ReadRegistryDword(HKEY root, const char* subKey, const char* name, DWORD* value, bool use64)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ | ViewFlag(use64), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(DWORD))
        return CloseAndFail(key);
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size) !=
        ERROR_SUCCESS)
        return CloseAndFail(key);
    return RegCloseKey(key) == ERROR_SUCCESS ? S_OK : E_FAIL;
}

HRESULT ReadRegistryString(HKEY root, const char* subKey, const char* name, std::string& out,
                           bool use64)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, subKey, 0, KEY_READ | ViewFlag(use64), &key) != ERROR_SUCCESS)
        return E_FAIL;
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return CloseAndFail(key);
    std::vector<char> buffer(size);
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS)
        return CloseAndFail(key);
    if (RegCloseKey(key) != ERROR_SUCCESS)
        return E_FAIL;
    if (size > 0) {
        const auto nul = std::find(buffer.begin(), buffer.begin() + size, '\0');
        out.assign(buffer.begin(), nul);
    }
    return S_OK;
}

HRESULT WriteRegistryString(HKEY root, const char* subKey, const char* name,
                            const std::string& text, bool use64)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, subKey, 0, "", REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | ViewFlag(use64), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    if (RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                       static_cast<DWORD>(text.size())) != ERROR_SUCCESS)
        return CloseAndFail(key);
    // The flush writes the store; a value that never reached it is not a success.
    const bool flushed = RegFlushKey(key) == ERROR_SUCCESS;
    return RegCloseKey(key) == ERROR_SUCCESS && flushed ? S_OK : E_FAIL;
}

CCpuSpeed::CCpuSpeed()
    : CCpuSpeed(Sources{ReadTimeStampCounter, Platform::QueryPerformanceCounter,
                        Platform::QueryPerformanceFrequency})
{
}

CCpuSpeed::CCpuSpeed(const Sources& sources)
{
    constexpr DWORD kWaitMs = 50;
    const std::int64_t ticks = MeasureTicks(sources, BusyWaitMs, kWaitMs);
    const std::int64_t overhead = MeasureTicks(sources, BusyWaitOverhead, kWaitMs);
    m_Mhz = static_cast<int>((ticks - overhead) / (kWaitMs * 1000));
}

int GetCpuSpeedMhz()
{
    return CCpuSpeed().m_Mhz;
}

void LoadStringsFile(const char* name, std::vector<std::string>& lines)
{
    Storage::CMainStorage* storage = GetMainStorage();
    Storage::IStorageFile* file = storage->OpenFile(name);
    if (file == nullptr || file->GetSize() == 0) {
        LogPrint(&g_Log, "Error: Failed to open strings file name \"%s\".\n", name);
        if (file != nullptr)
            storage->CloseFile(file);
        return;
    }
    std::string bytes(file->GetSize(), '\0');
    file->Read(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    storage->CloseFile(file);

    lines.clear();
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            lines.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    lines.push_back(bytes.substr(start));
}

std::int32_t QueryFileSize(const char* path, bool* succeeded)
{
    FILE* file = std::fopen(path, "rb");
    if (succeeded != nullptr)
        *succeeded = file != nullptr;
    if (file == nullptr)
        return 0;
    const long position = std::ftell(file);
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, position, SEEK_SET);
    std::fclose(file);
    return static_cast<std::int32_t>(size);
}

bool IsTimeFormat24Hour()
{
    const locale_t locale = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        return true;  // the C locale's "%H:%M:%S"
    const std::string format = ::nl_langinfo_l(T_FMT, locale);
    ::freelocale(locale);
    return format.find("%I") == std::string::npos && format.find("%r") == std::string::npos &&
           format.find("%l") == std::string::npos;
}

bool IsUserAdministrator()
{
    return ::geteuid() == 0;
}

bool IsUnlistedGeoLocation()
{
    const std::string territory = Platform::GetUserTerritory();
    return territory != "US" && territory != "BZ";
}

float WrapAngle(float angle)
{
    constexpr float kTwoPi = 6.2831855f;
    float remainder = std::fmod(angle, kTwoPi);
    if (remainder < 0.0f)
        remainder += kTwoPi;
    return remainder;
}
