// The playlist dialog's model: the stored list as it opens, files and ".m3u" playlists added,
// entries removed, and what OK stores, also when the store cannot be written.
#include "PlaylistDialog.h"
#include "SettingsDialog.h"
#include "SettingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Entries = std::vector<std::string>;

// Each test makes real files in a temporary folder, drives the dialog's model without a window,
// and compares three views of the same list: GetEntries(), the items of the list control, and the
// stored "PlayList" text. That text holds one path per line, with a newline after each. Except for
// the filter test, which calls only static functions, the order is OnInitDialog(), then OnAdd() or
// OnRemove(), then OnOK(). OnOK() gives nothing on success and a message when the list could not
// be stored.
class PlaylistDialog : public CSettingsFixture {
protected:
    // An existing file of the test's music folder; its full path.
    std::string Music(const std::string& name) { return m_Temp.Write("music/" + name, "x"); }

    // Constructed before the test body runs, so a list stored by the body can be picked up from
    // OnInitDialog() on, but not by the constructor.
    CPlaylistDlg m_Dialog;
};

TEST_F(PlaylistDialog, OpensWithTheStoredEntriesWhoseFilesOrFoldersExist)
{
    const std::string a = Music("a.mp3"), b = Music("b.ogg");
    const std::string folder = m_Temp / "music";
    // Six lines, of which three survive: the comment, the missing file and the blank line are
    // dropped, while a folder counts as an entry just like a file.
    Store("PlayList",
          a + "\n# a comment\n" + m_Temp / "music/gone.mp3" + "\n\n" + folder + "\n" + b + "\n");
    m_Dialog.OnInitDialog();
    EXPECT_EQ(m_Dialog.GetEntries(), (Entries{a, folder, b}));
    EXPECT_EQ(m_Dialog.GetControls().Find(PlaylistControl::kList)->Items.size(), 3u);
    EXPECT_EQ(m_Dialog.GetCaption(), "Playlist");
    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    // OK writes back the filtered list, so the dropped lines leave the store even though the user
    // changed nothing.
    EXPECT_EQ(Stored("PlayList"), a + "\n" + folder + "\n" + b + "\n");
}

TEST_F(PlaylistDialog, AddsFilesAndExpandsLowerCaseM3uPlaylists)
{
    const std::string song = Music("song.mp3"), other = Music("other.ogg");
    // Non-UTF-8 bytes in a name stay as the file system has them.
    const std::string latin1 = Music("caf\xE9.ogg");
    // The name inside is relative and must come out as the full path of the song beside the
    // playlist. The "#" line and the blank one add nothing.
    const std::string m3u = m_Temp.Write("music/list.m3u", "#EXTM3U\nsong.mp3\n\n");
    const std::string upper = m_Temp.Write("music/list.M3U", "song.mp3\n");
    const std::string pls = m_Temp.Write("music/list.pls", "[playlist]\n");
    const std::string missing = m_Temp / "music/missing.m3u";
    m_Dialog.OnInitDialog();
    // Eight paths give seven entries: list.m3u turns into its one song, the missing playlist adds
    // nothing, and duplicates stay, so the song stands at 0, 2 and 6. The upper-case .M3U and the
    // .pls are kept as entries themselves.
    m_Dialog.OnAdd({song, other, m3u, upper, pls, latin1, missing, song});
    EXPECT_EQ(m_Dialog.GetEntries(), (Entries{song, other, song, upper, pls, latin1, song}));
    const auto& items = m_Dialog.GetControls().Find(PlaylistControl::kList)->Items;
    ASSERT_EQ(items.size(), m_Dialog.GetEntries().size());
    EXPECT_EQ(items[5].Text, latin1);

    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    EXPECT_EQ(Stored("PlayList"), song + "\n" + other + "\n" + song + "\n" + upper + "\n" + pls +
                                      "\n" + latin1 + "\n" + song + "\n");
}

TEST_F(PlaylistDialog, RemovesExactlyTheSelectedEntries)
{
    std::vector<std::string> files;
    for (const char* name : {"0.mp3", "1.mp3", "2.mp3", "3.mp3", "4.mp3", "5.mp3"})
        files.push_back(Music(name));
    m_Dialog.OnInitDialog();
    m_Dialog.OnAdd(files);
    m_Dialog.OnRemove({});
    EXPECT_EQ(m_Dialog.GetEntries().size(), 6u);
    // The indices come unsorted and all mean positions before the call; 9 lies past the end and is
    // ignored. Removing one by one in this order would shift the rest and leave 1, 2 and 5 instead
    // of 1, 3 and 5.
    m_Dialog.OnRemove({4, 0, 2, 9});
    EXPECT_EQ(m_Dialog.GetEntries(), (Entries{files[1], files[3], files[5]}));
    EXPECT_EQ(m_Dialog.GetControls().Find(PlaylistControl::kList)->Items.at(1).Text, files[3]);

    // The three entries left are numbered from 0 again.
    m_Dialog.OnRemove({0, 1, 2});
    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    EXPECT_EQ(Stored("PlayList"), "");
}

TEST_F(PlaylistDialog, ItsListStaysWhenTheSettingsDialogIsCancelled)
{
    const std::string song = Music("song.mp3");
    CSettingsDlg settings;
    // Opened but never confirmed, which stands for Cancel; the playlist dialog stores its list on
    // its own.
    settings.OnInitDialog();
    m_Dialog.OnInitDialog();
    m_Dialog.OnAdd({song});
    EXPECT_EQ(m_Dialog.OnOK(), std::nullopt);
    // The settings dialog ends without OK: it stores nothing, and the list stays.
    EXPECT_EQ(Stored("PlayList"), song + "\n");
    EXPECT_EQ(Stored("UsePlaylist"), "");
}

TEST_F(PlaylistDialog, AFailedStoreGivesTheMessage)
{
    m_Dialog.OnInitDialog();
    m_Dialog.OnAdd({Music("song.mp3")});
    // A plain file where the configuration folder should be: no folder can be made beneath it, so
    // writing fails. The path is switched only after opening and adding, so that OnOK() is the
    // step that meets it.
    m_Temp.Write("file", "");
    CScopedEnv blocked("XDG_CONFIG_HOME", m_Temp / "file");
    const std::optional<CSettingsModel::Message> message = m_Dialog.OnOK();
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->Caption, "Error!");
}

// Only what the player plays, and playlists: no MIDI files, which it cannot render.
TEST_F(PlaylistDialog, TheFileFiltersInTheirOrderAndLanguage)
{
    Store("Language", "3: de");
    // FileFilters() is static and no dialog is opened here, so the language has to be selected by
    // hand, after it is stored.
    SelectDialogLanguage();
    const std::vector<CPlaylistDlg::FileFilter> filters = CPlaylistDlg::FileFilters();
    ASSERT_EQ(filters.size(), 9u);
    EXPECT_EQ(filters[0].Description, "Alle unterstützten Dateien (*.m3u,*.pls;*.mp3;*.wma;*.aac;"
                                      "*.ogg;*.m4a;*.flac;*.wav)");
    EXPECT_EQ(filters[0].Patterns, (Entries{"*.m3u", "*.pls", "*.mp3", "*.wma", "*.aac", "*.ogg",
                                            "*.m4a", "*.flac", "*.wav"}));
    EXPECT_EQ(filters[1].Description, "Playliste-Dateien (*.m3u,*.pls)");
    // This description stays English under the German setting, unlike the two above.
    EXPECT_EQ(filters[8].Description, "Windows Audio File (*.wav)");
    EXPECT_EQ(filters[8].Patterns, Entries{"*.wav"});
}

}  // namespace
