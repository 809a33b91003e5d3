// The playlist dialog without a toolkit: the user's music files as the list shows them, filled
// from the stored "PlayList" value (entries whose files have gone are dropped), files added as
// the open-file dialog returns them (an ".m3u" playlist adds its existing entries), selected
// entries removed, and the whole list stored at once on OK, whatever the settings dialog does
// afterwards. Entries keep the file system's bytes; the view decodes them for display.
// Does not: show the open-file dialog (the view does, with FileFilters), or touch "UsePlaylist".
#pragma once

#include "DialogControls.h"
#include "SettingsModel.h"

#include <optional>
#include <string>
#include <vector>

namespace PlaylistControl {
inline constexpr int kOk = 1;
inline constexpr int kCancel = 2;
inline constexpr int kList = 1053;
inline constexpr int kAdd = 1054;
inline constexpr int kRemove = 1055;
}  // namespace PlaylistControl

class CPlaylistDlg {
public:
    struct FileFilter {
        std::string Description;            // UTF-8
        std::vector<std::string> Patterns;  // "*.mp3"
    };
    // The open-file dialog's filters in their order; the first is the one selected.
    static std::vector<FileFilter> FileFilters();

    // Reads the stored list and translates the captions into the dialog's language.
    void OnInitDialog();
    // Appends each chosen file in order (AddPlaylistFile).
    void OnAdd(const std::vector<std::string>& paths);
    // Appends the path, or the existing entries of the ".m3u" playlist it names.
    void AddPlaylistFile(const std::string& path);
    // Removes the entries at the selected indices; indices past the list are ignored.
    void OnRemove(const std::vector<size_t>& selected);
    // Stores the list as "PlayList"; the message to show when the store fails.
    std::optional<CSettingsModel::Message> OnOK();

    const std::vector<std::string>& GetEntries() const { return m_Entries; }
    const CDialogControls& GetControls() const { return m_Controls; }
    const std::string& GetCaption() const { return m_Caption; }

private:
    std::vector<std::string> m_Entries;
    CDialogControls m_Controls;
    std::string m_Caption;
};
