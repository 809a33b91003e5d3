// The settings dialog on the desktop: Qt widgets laid out as the dialog template places them,
// each named by its control id, mirroring CSettingsDlg and passing the user's actions to it.
// Only user actions reach the model: check boxes on clicks, lists on a chosen entry (the aspect
// list also on the entry the user moves onto, which writes nothing), trackbars on the user's
// moves. Needs an open display (OpenSettingsDisplay).
#pragma once

namespace Platform {
class CGlDriverLoad;
}

// Runs the dialog modally, transient for the X window `owner` when it names one (0: none), and
// returns when it has ended by OK, Cancel, Escape or its close box. The widgets are made while
// `pDriverLoad` (when given) loads the OpenGL driver; the model asks the hardware after it.
void RunSettingsDialog(unsigned long owner, Platform::CGlDriverLoad* pDriverLoad = nullptr);
