// The settings program's usage events: a screen view with the machine's properties when the
// settings dialog opens, "VisitWebsiteClicked" when the user follows the link, and the client's
// "end" when the program ends. Without a client (analytics off, no identity) nothing is sent.
#pragma once

#include <string>

struct DisplayTables;

// Opens the program's one client and sends the screen view "Nivor_Dorvin/Settings".
void SendSettingsOpenedEvent(const DisplayTables& displays);
// An event of the client, when there is one.
void SendSettingsEvent(const std::string& name);
// Sends "end" and lets the queued hits go out for a short while.
void EndSettingsAnalytics();
