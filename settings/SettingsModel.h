// The settings the dialog edits: one settings tree with the settings program's defaults (the
// graphics ones derived from the hardware by the rule both programs share), the values stored
// under the product key over them, and the store of the tree when the user confirms. Knows no
// toolkit: the dialog shows what it holds and the message its store may give.
// Does not: choose the language (the texts come in the current one), or own a window.
#pragma once

#include "Platform/Direct3D/D3D9.h"
#include "Utils/Node.h"

#include <optional>
#include <string>

class CSettingsModel {
public:
    // What the store gives back when it fails: caption and text, UTF-8, translated.
    struct Message {
        std::string Caption;
        std::string Text;
    };

    // Reads the hardware of adapter 0 from pD3D (null: the rule then takes its lowest row),
    // registers the defaults, and lets the stored values replace them; a missing product key
    // leaves the defaults.
    void LoadSettings(IDirect3D9* pD3D);
    // Writes every default into the tree, replacing values of the same names.
    void RegisterDefaultSettings();
    // Stores the tree under the product key; the message to show when that fails.
    std::optional<Message> SaveSettings();

    Node& GetSettings() { return m_Settings; }

private:
    Node m_Settings;
    D3DCAPS9 m_Caps = {};
    D3DADAPTER_IDENTIFIER9 m_Identifier = {};
    bool m_bSoftwareRasterizer = false;
    UINT m_VideoMemoryBytes = 0;
};

// The message a failed store gives: caption and text, UTF-8, in the dialog's language.
CSettingsModel::Message StoreWriteMessage();

// The video memory in bytes of pD3D's adapter that the raw "CurMonitor" value names (adapter 0
// when it is missing, garbled or out of range); 0 when it cannot be measured or pD3D is null.
UINT GetVideoMemorySize(IDirect3D9* pD3D);
