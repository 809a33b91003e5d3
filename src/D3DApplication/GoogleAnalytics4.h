// The usage-analytics client both programs share: it composes hits of the Google Analytics 4
// collection protocol (the parameters in the query of "/g/collect", the body empty) from events,
// screen views and timings, numbering them within the process's session, and hands each hit's
// path and header lines to its post function. Its destruction sends the event "end".
// Does not: talk to the network (the post function does, see Platform/Net/HitTransport.h), read
// or write the store (AnalyticsIdentity.h), or decide whether analytics are on.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

// Letters and digits and "-", ".", "_", "~" as they are; every other byte as "%XX".
std::string UrlEncode(const std::string& text);

class GoogleAnalytics4 {
public:
    using Parameters = std::map<std::string, std::string>;
    // Receives each hit: its request path and header lines ("Name: value").
    using PostFunction =
        std::function<void(const std::string& path, const std::vector<std::string>& headers)>;

    // The session id is drawn from Platform::rand and the clock read from Platform::timeGetTime,
    // which tests seed and fake.
    GoogleAnalytics4(int sessionCount, bool bFirstVisit, const std::string& clientId,
                     const std::string& measurementId, const std::string& origin,
                     PostFunction post);
    virtual ~GoogleAnalytics4();
    GoogleAnalytics4(const GoogleAnalytics4&) = delete;
    GoogleAnalytics4& operator=(const GoogleAnalytics4&) = delete;

    void SetAppName(const std::string& name);
    void SetAppVersion(const std::string& version);
    // Both join the query of every later hit ("&sr=", "&ul=").
    void SetScreenResolution(const std::string& resolution);
    void SetUserLanguage(const std::string& language);
    void SetUserProperty(const std::string& name, const std::string& value);
    // The application's name, "/" and its version: there is no system agent string here.
    std::string GetUserAgent() const;

    // "supportSession" (the keep-alive) goes out as a "page_view" without parameters.
    void SendEvent(const std::string& name);
    // A "page_view" naming the screen, then a "ScreenView" with the same parameters.
    void SendScreenView(const std::string& screen);
    void SendTiming(unsigned milliseconds);
    void Send(const std::string& eventName, Parameters parameters);

private:
    void BuildHeaders();

    PostFunction m_Post;
    std::vector<std::string> m_Headers;
    std::string m_Origin;
    std::string m_QueryBase;
    std::string m_AppName = "undefined";
    std::string m_AppVersion;
    std::string m_CurrentPage;
    unsigned m_LastHitTime;
    int m_SessionCount;
    int m_SessionId;
    int m_HitNumber = 0;
    bool m_bFirstVisit;
    std::map<std::string, std::string> m_UserProperties;
};
