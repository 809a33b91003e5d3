/*
 * Keeps the user's music list twice, as m_Entries and as the items of the list control, and
 * changes both together so that an index means the same entry in each. OnInitDialog fills both
 * from the registry, adding and removing change only the lists in memory, and OnOK writes the
 * whole list back under the same key and value name. Until OnOK nothing is stored, so a cancelled
 * dialog leaves the registry value as it was.
 */
#include "PlaylistDialog.h"

#include "Audio/Playlist.h"
#include "D3DApplication/ShellSettings.h"
#include "Platform/System/Paths.h"
#include "SettingsText.h"
#include "Utils/SystemUtils.h"

#include <algorithm>
#include <array>

using namespace PlaylistControl;

namespace {

struct Caption {
    int id;
    const char* text;
};
constexpr std::array<Caption, 4> kTemplateCaptions = {{
    {kAdd, "Add..."},
    {kRemove, "Remove"},
    {kOk, "OK"},
    {kCancel, "Cancel"},
}};

std::string ProductKey()
{
    return GetProductKey(Platform::kProductFolderName);
}

}  // namespace

std::vector<CPlaylistDlg::FileFilter> CPlaylistDlg::FileFilters()
{
    // No MIDI files: the player cannot render them (its decoder refuses them with a line).
    return {
        {TranslateToUtf8("All supported files") +
             " (*.m3u,*.pls;*.mp3;*.wma;*.aac;*.ogg;*.m4a;*.flac;*.wav)",
         {"*.m3u", "*.pls", "*.mp3", "*.wma", "*.aac", "*.ogg", "*.m4a", "*.flac", "*.wav"}},
        {TranslateToUtf8("Playlist Files") + " (*.m3u,*.pls)", {"*.m3u", "*.pls"}},
        {"MP3 (*.mp3)", {"*.mp3"}},
        {"Windows Media Audio (*.wma)", {"*.wma"}},
        {"Advanced Audio Coding (*.aac)", {"*.aac"}},
        {"Ogg Vorbis (*.ogg)", {"*.ogg"}},
        {"Advanced Audio Coding (*.m4a)", {"*.m4a"}},
        {"FLAC (*.flac)", {"*.flac"}},
        {"Windows Audio File (*.wav)", {"*.wav"}},
    };
}

void CPlaylistDlg::OnInitDialog()
{
    std::string stored;
    ReadRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "PlayList", stored, IsWow64());
    // Both lists are emptied before they are filled, so a second call starts from the stored value
    // alone.
    m_Entries.clear();
    ResolvePlaylistEntry(m_Entries, "", stored);
    ControlState& list = m_Controls[kList];
    list.Items.clear();
    for (const std::string& entry : m_Entries)
        list.Items.push_back({entry, 0});
    m_Caption = TranslateToUtf8("Playlist");
    for (const Caption& caption : kTemplateCaptions)
        m_Controls[caption.id].Text = TranslateToUtf8(caption.text);
}

void CPlaylistDlg::OnAdd(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        AddPlaylistFile(path);
}

void CPlaylistDlg::AddPlaylistFile(const std::string& path)
{
    std::vector<std::string> added;
    // The length test comes first: for a shorter path, size() - 3 would wrap round to a huge
    // position and compare would throw.
    if (path.size() >= 3 && path.compare(path.size() - 3, 3, "m3u") == 0)
        LoadPlaylist(path, added);
    else
        added.push_back(path);
    for (std::string& entry : added) {
        // The list item takes its copy first, because the entry's text can't be relied on after
        // the move.
        m_Controls[kList].Items.push_back({entry, 0});
        m_Entries.push_back(std::move(entry));
    }
}

void CPlaylistDlg::OnRemove(const std::vector<size_t>& selected)
{
    // From the back, so the indices still to remove keep their places.
    std::vector<size_t> indices = selected;
    std::sort(indices.begin(), indices.end());
    // Each index must occur once, or the second erase would take the neighbour that moved up. With
    // four entries, {3, 1, 1} becomes {1, 3}; entry 3 goes, then entry 1, and the old entries 0
    // and 2 stay.
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    std::vector<ListItem>& items = m_Controls[kList].Items;
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        if (*it >= m_Entries.size())
            continue;
        m_Entries.erase(m_Entries.begin() + static_cast<std::ptrdiff_t>(*it));
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

std::optional<CSettingsModel::Message> CPlaylistDlg::OnOK()
{
    std::string text;
    JoinLines(m_Entries, text);
    if (SUCCEEDED(WriteRegistryString(HKEY_LOCAL_MACHINE, ProductKey().c_str(), "PlayList", text,
                                      IsWow64())))
        return std::nullopt;
    return StoreWriteMessage();
}
