/*
 * Decides from registry values whether analytics run and with which settings, and keeps a client
 * id and a session count there. Reads and writes go through two small helpers that use the same
 * key and the same IsWow64 flag, so a stored value is looked for where it was written. The three
 * public functions do not depend on each other's results and read the registry anew on each call.
 */
#include "AnalyticsIdentity.h"

#include "D3DApplication/ShellSettings.h"
#include "Utils/Log.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <sys/random.h>

namespace {

constexpr size_t kGuidLength = 36;
constexpr size_t kGuidDashes[] = {8, 13, 18, 23};

// A missing value and a failed read both give nullopt, while a value that is present but empty
// gives an empty string.
std::optional<std::string> ReadMakerValue(const char* name)
{
    std::string text;
    if (FAILED(ReadRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, IsWow64())))
        return std::nullopt;
    return text;
}

// An empty text passes, so the caller tests for emptiness first.
bool IsMeasurementId(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-';
    });
}

// Accepts upper-case hex digits alone, the form MakeGuid writes; an id in lower case is refused.
// The version and variant digits are not checked.
bool IsGuid(const std::string& text)
{
    if (text.size() != kGuidLength)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool bDash =
            std::find(std::begin(kGuidDashes), std::end(kGuidDashes), i) != std::end(kGuidDashes);
        const char c = text[i];
        const bool bHex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (bDash ? c != '-' : !bHex)
            return false;
    }
    return true;
}

// 16 random bytes as a version 4 id; empty when the system gives no random bytes.
std::string MakeGuid()
{
    std::array<unsigned char, 16> bytes{};
    if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        LogPrint(&g_Log, "Analytics: no random bytes for a client id (%s)\n", std::strerror(errno));
        return {};
    }
    // The high half of byte 6 becomes the version digit, so 0xAB turns into 0x4B.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    // The top two bits become 10, so 0xFF turns into 0xBF and the digit is 8, 9, A or B.
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string guid;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        guid += hex;
        // The length includes dashes already added: 8 digits, a dash and 4 digits make 13. The
        // final length of 36 is not in the list, so no dash trails.
        if (std::find(std::begin(kGuidDashes), std::end(kGuidDashes), guid.size()) !=
            std::end(kGuidDashes))
            guid += '-';
    }
    return guid;
}

bool WriteMakerValue(const char* name, const std::string& text)
{
    return SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, kMakerKey, name, text, IsWow64()));
}

}  // namespace

std::optional<AnalyticsSettings> ReadAnalyticsSettings()
{
    // Presence alone switches analytics off, even with the text "0".
    if (ReadMakerValue("DisableAnalytics")) {
        LogPrint(&g_Log, "Analytics are off: \"DisableAnalytics\" is set\n");
        return std::nullopt;
    }
    AnalyticsSettings settings;
    settings.host = ReadMakerValue("AnalyticsHost").value_or("");
    settings.measurementId = ReadMakerValue("AnalyticsMeasurementId").value_or("");
    settings.origin = ReadMakerValue("AnalyticsOrigin").value_or("");
    // The origin may stay empty; the host and the measurement id may not.
    if (settings.host.empty() || settings.measurementId.empty()) {
        LogPrint(&g_Log, "Analytics are off: \"AnalyticsHost\" or \"AnalyticsMeasurementId\" "
                         "is not set\n");
        return std::nullopt;
    }
    if (!IsMeasurementId(settings.measurementId)) {
        LogPrint(&g_Log, "Analytics are off: \"AnalyticsMeasurementId\" holds more than "
                         "letters, digits and '-'\n");
        return std::nullopt;
    }
    LogPrint(&g_Log, "Analytics are on\n");
    return settings;
}

// A stored id that fails IsGuid is replaced by a new one. If the new id cannot be stored, an empty
// result is returned rather than an id that would differ at the next call. The second member is
// true just for an id made and stored by this call.
ClientId GetClientGuid()
{
    if (const std::optional<std::string> stored = ReadMakerValue("ClientGuid");
        stored && IsGuid(*stored))
        return {*stored, false};
    const std::string guid = MakeGuid();
    if (guid.empty() || !WriteMakerValue("ClientGuid", guid))
        return {};
    return {guid, true};
}

int IncrementSessionCount()
{
    const std::string stored = ReadMakerValue("SessionCount").value_or("");
    int count = 1;
    // Ten digits at most keep std::stoll within range. "41" gives 42, while a missing or
    // non-numeric text gives 1.
    if (!stored.empty() && stored.size() <= 10 &&
        std::all_of(stored.begin(), stored.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const long long value = std::stoll(stored);
        // Adding 1 to INT_MAX would overflow, so a stored 2147483647 or more starts again at 1.
        if (value < INT_MAX)
            count = static_cast<int>(value) + 1;
    }
    WriteMakerValue("SessionCount", std::to_string(count));  // a failed write keeps the count
    return count;
}
