// Whether usage analytics are on, and the identity both programs share under the maker key: the
// client id ("ClientGuid") and the count of starts ("SessionCount").
// Analytics are on only when "DisableAnalytics" is absent (whatever text it would hold) and both
// "AnalyticsHost" and "AnalyticsMeasurementId" are set; the identity is made only then.
// Does not: send anything (GoogleAnalytics4.h), or check the host's form (the transport does).
#pragma once

#include <optional>
#include <string>

struct AnalyticsSettings {
    std::string host;
    std::string measurementId;
    std::string origin;  // the "Origin" header's value; empty leaves the header out
};

// The settings when analytics are on, with one line saying why when they are off.
std::optional<AnalyticsSettings> ReadAnalyticsSettings();

struct ClientId {
    std::string id;  // empty when it could neither be read nor made and stored
    bool bCreatedNow = false;
};
// The stored client id when it has the form of one (36 characters, upper-case hexadecimal
// digits in groups of 8, 4, 4, 4 and 12); otherwise a new random (version 4) id, stored.
ClientId GetClientGuid();
// The stored count plus one when it is a run of digits below the largest int, else 1; stored.
int IncrementSessionCount();
