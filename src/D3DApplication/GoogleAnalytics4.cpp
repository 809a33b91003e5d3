/*
 * Turns events into query strings and hands them to the post function. Every public sending method
 * ends in Send, which owns the running state: the hit number, the time of the last hit, the
 * first-visit flag and the current page. The setters change what later hits carry, so they belong
 * before the first event. Nothing here locks, so calls on one object must not overlap.
 */
#include "GoogleAnalytics4.h"

#include "Platform/System/Clock.h"
#include "Platform/System/Random.h"

#include <algorithm>
#include <utility>

namespace {

// An empty text is not a number, and neither is "-5" or "1.5": a sign or a point makes it text.
bool IsDigits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Spelled out as ranges because isalnum would depend on the locale.
bool IsKeptInUrls(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

}  // namespace

// Works byte by byte, so a UTF-8 character becomes several escapes. A space is 0x20: the high half
// picks '2', the low half '0', giving "%20". The unsigned cast keeps the table index from going
// negative.
std::string UrlEncode(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsKeptInUrls(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return encoded;
}

// The clock is read here, so the first hit's engagement time counts from construction. The first
// header list serves only until SetAppName or SetAppVersion replaces it.
GoogleAnalytics4::GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId,
                                   const std::string& measurementId, const std::string& origin,
                                   PostFunction post)
    : m_Post(std::move(post)), m_Headers{"Accept-Encoding: gzip, deflate",
                                         "Content-Type: text/plain; charset=UTF-8"},
      m_Origin(origin),
      // Never encoded: the caller has checked that both hold only letters, digits and '-'.
      m_QueryBase("v=2&tid=" + measurementId + "&cid=" + clientId + "&seg=1"),
      m_LastHitTime(Platform::timeGetTime()), m_SessionCount(sessionCount),
      m_SessionId(Platform::rand() % 1000000001), m_bFirstVisit(bFirstVisit)
{
}

// Posts one last hit, so whatever the post function refers to must outlive this object.
GoogleAnalytics4::~GoogleAnalytics4()
{
    SendEvent("end");
}

void GoogleAnalytics4::SetAppName(const std::string& name)
{
    m_AppName = name;
    SetUserProperty("app_name", name);
    BuildHeaders();
}

void GoogleAnalytics4::SetAppVersion(const std::string& version)
{
    m_AppVersion = version;
    SetUserProperty("app_version", version);
    BuildHeaders();
}

// Appends rather than replaces, and without encoding: meant for one call with text that can stand
// in a query as it is.
void GoogleAnalytics4::SetScreenResolution(const std::string& resolution)
{
    m_QueryBase += "&sr=" + resolution;
}

void GoogleAnalytics4::SetUserLanguage(const std::string& language)
{
    m_QueryBase += "&ul=" + language;
}

void GoogleAnalytics4::SetUserProperty(const std::string& name, const std::string& value)
{
    m_UserProperties[name] = value;
}

std::string GoogleAnalytics4::GetUserAgent() const
{
    return m_AppName + "/" + m_AppVersion;
}

// Builds the list anew each time, so a changed name or version leaves no stale User-Agent behind.
void GoogleAnalytics4::BuildHeaders()
{
    m_Headers = {"User-Agent: " + GetUserAgent(), "Content-Length: 0",
                 "Content-Type: text/plain; charset=utf-8"};
    if (!m_Origin.empty())
        m_Headers.push_back("Origin: " + m_Origin);
    m_Headers.insert(m_Headers.end(), {"sec-fetch-site: cross-site", "sec-fetch-mode: no-cors",
                                       "sec-fetch-dest: empty", "Connection: close"});
}

void GoogleAnalytics4::SendEvent(const std::string& name)
{
    Send(name == "supportSession" ? "page_view" : name, {});
}

void GoogleAnalytics4::SendScreenView(const std::string& screen)
{
    // The page_view must go first: it sets the current page that the ScreenView then reports as
    // its own.
    const Parameters parameters = {{"page_location", screen}, {"page_title", screen}};
    Send("page_view", parameters);
    Send("ScreenView", parameters);
}

void GoogleAnalytics4::SendTiming(unsigned milliseconds)
{
    Send("timing", {{"value", std::to_string(milliseconds)}});
}

void GoogleAnalytics4::Send(const std::string& eventName, Parameters parameters)
{
    const unsigned now = Platform::timeGetTime();
    parameters["session_id"] = std::to_string(m_SessionId);
    // Taken before the last time is overwritten. Unsigned subtraction survives the clock's wrap:
    // from 0xFFFFFFF0 to 0x10 gives 32.
    parameters["engagement_time_msec"] = std::to_string(now - m_LastHitTime);
    m_LastHitTime = now;

    // Sorted by name, which is the order the query lists them in.
    std::map<std::string, std::string> hit;
    // Cleared at once, so only the first hit of a first visit carries the mark.
    if (m_bFirstVisit) {
        hit["_fv"] = "1";
        m_bFirstVisit = false;
    }
    if (m_HitNumber == 0)
        hit["_ss"] = "1";
    ++m_HitNumber;
    hit["sct"] = std::to_string(m_SessionCount);
    hit["_s"] = std::to_string(m_HitNumber);
    hit["_p"] = std::to_string(Platform::rand());
    hit["en"] = eventName;

    // A page_view turns its location into the current page instead of listing its parameters;
    // without a location the previous page stays.
    if (eventName == "page_view") {
        if (const auto page = parameters.find("page_location"); page != parameters.end())
            m_CurrentPage = page->second;
    } else {
        for (const auto& [name, value] : parameters) {
            if (name == "engagement_time_msec")
                hit["_et"] = value;
            else if (name == "session_id")
                hit["sid"] = value;
            else if (name == "debug_mode")
                hit["_dbg"] = "1";
            else
                hit[(IsDigits(value) ? "epn." : "ep.") + name] = value;
        }
    }
    if (!m_CurrentPage.empty()) {
        hit["dl"] = m_CurrentPage;
        hit["dt"] = m_CurrentPage;
    }
    for (const auto& [name, value] : m_UserProperties)
        hit[(IsDigits(value) ? "upn." : "up.") + name] = value;

    std::string query = m_QueryBase;
    // Only values are encoded, so parameter and property names must already be fit for a query.
    for (const auto& [name, value] : hit)
        query += "&" + name + "=" + UrlEncode(value);
    m_Post("/g/collect?" + query, m_Headers);
}
