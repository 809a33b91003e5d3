// One program run's usage analytics: the client, made when analytics are on and the identity
// could be read or made, and the transport its hits go through. Both programs open one.
// Does not: choose what to send (the programs do), or outlive the process.
#pragma once

#include "D3DApplication/GoogleAnalytics4.h"
#include "Platform/Net/HitTransport.h"

#include <memory>
#include <string>
#include <vector>

struct AnalyticsSession {
    std::unique_ptr<Platform::HitTransport> transport;
    // Declared last, so destroyed first: its "end" is queued while the transport still flushes.
    std::unique_ptr<GoogleAnalytics4> client;
};

// The session with the client named and versioned, its session count raised; nullptr (with one
// line) when analytics are off, the host setting is not a host, or there is no client id.
std::unique_ptr<AnalyticsSession> OpenAnalyticsSession(const std::string& appName,
                                                       const std::string& appVersion);

// "<width>x<height>", as screen sizes are sent.
std::string FormatScreenSize(long width, long height);

// What both programs tell about the machine: the screen resolution (when known) and the user
// language (in every hit's query, the language also as "language"), and the user properties
// "screen_count" and one size per monitor ("screen_size", then "screen_size2", "screen_size3",
// ...), with "os_version" (the kernel's "major.minor.patch"), "country" and "os_language" when
// the system tells them.
void DescribeMachine(GoogleAnalytics4& client, const std::string& resolution,
                     const std::string& language, const std::vector<std::string>& screenSizes);
