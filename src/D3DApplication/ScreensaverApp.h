// CScreensaverApp: the screensaver layer between the Direct3D application base and the title.
// It owns the product identity, the settings tree, the live-tuning tree, the overlay font and
// text, the sounds and the music player, and the hotkey table; it runs the start-up (Create,
// OneTimeInit), the shell's frame (the title's scene in the picture rectangle, then the
// overlays), input and exit, the loading screen, and the ordered release at the end.
// The title derives from it and supplies LoadScene, UpdateFrame, RenderScene and DeleteScene.
// Main thread only.
// Does not: create windows or the device (the base does), own the title's scene content beyond
// deleting the main scene in the ordered release, draw the tray icon (the platform's shell
// does; its commands come back as WM_COMMAND), or send crash reports.
#pragma once

#include "Audio/SoundObject.h"
#include "D3DApplication/D3DApplication.h"
#include "D3DApplication/Hotkeys.h"
#include "D3DApplication/SingleInstance.h"
#include "Effects/TextureMap.h"
#include "Graphics/CachedText.h"
#include "Graphics/FontAtlas.h"
#include "Utils/Node.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class CMusicPlayer;
class RenderStateManager;
class Scene;
namespace Platform {
class CRootPropertyWatch;
class CTrayIcon;
}  // namespace Platform

// The wallpaper's tray menu commands, as WM_COMMAND identifiers.
enum TrayCommand : WORD {
    ID_TRAY_EXIT = 1001,
    ID_TRAY_START = 1002,
    ID_TRAY_STOP = 1003,
    ID_TRAY_SETTINGS = 1004,
    ID_TRAY_AUTOSTART = 1006,
    ID_TRAY_RESTART = 1007,
    ID_TRAY_SOUNDS = 1008,
    ID_TRAY_MUSIC = 1009,
};
// The one text the wallpaper shows at its tray icon, for this long.
inline constexpr const char* kWallpaperStoppedText = "Wallpaper has been stopped.";
inline constexpr float kWallpaperStoppedSeconds = 3.0f;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier {
public:
    // commandLine: the text after the program path.
    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

    // ---- Overrides of the base ----
    HRESULT OneTimeInit() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    HRESULT RenderFrame() override;
    HRESULT DeleteResources() override;
    void SelectDisplayMode(UINT adapter) override;
    // Ends the run when another instance of the mode asks this one to quit, or on SIGTERM.
    void CheckEvents() override;
    // S_FALSE when the command line asks for something that ends before a run ("--help") or
    // another instance keeps the mode; "/SHOWEXCEPTION" ends the process with exit code 1;
    // E_INVALIDARG when it is refused (a malformed testing-mode switch).
    HRESULT Create(HINSTANCE hInstance) override;
    int Run() override;
    LRESULT MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::string Translate(std::string text) override;
    std::string GetProductName() override { return m_strProductName; }
    std::string GetProductTag() override { return m_strProductTag; }
    std::string GetProductVersion() override { return m_strProductVersion; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // ---- Operations the title may override ----
    virtual void UpdateSounds() {}
    virtual void DrawLoadingScreen(unsigned units);
    // x, y and the line height in units of the 1024 x 768 reference screen.
    virtual void DrawHelp(DWORD color, unsigned x, unsigned y, unsigned lineHeight);
    virtual void DrawLoadingScreenExtras() {}
    virtual int GetFirstMessageAlpha();
    virtual void ToggleHotkeyHints();
    // The full path of the first existing copy of the file: the current folder, then the
    // program's embedded storage ("" when neither has it; an embedded file is returned by name).
    virtual std::string GetInstallDirectory(const std::string& fileName);
    virtual bool OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMute(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // F1: the main scene draws with its "Camera01"; F2: the free camera takes over from the
    // current view. The player registers no caller (F1 is the help hotkey); a title may call it.
    virtual bool OnCameraKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual HRESULT LoadScene() = 0;
    virtual void InitSounds();
    virtual int ReadSettings();
    virtual void RegisterDefaultSettings();
    virtual void SetSoundsVolume(int percent, bool positionedOnly);
    virtual void DeleteMusic();
    virtual void DeleteScene() = 0;
    virtual void UpdateSoundObjects();
    virtual HRESULT RenderScene() = 0;
    virtual void ApplyTextureFiltering();
    virtual bool OnHotkey(int virtualKey);
    virtual void AddHotkey(int virtualKey, int ignored, UINT message, const std::string& keyText,
                           const std::string& helpText, std::function<bool(int)> handler,
                           int argument);

    // TuningControl::CChangeHandler: a tuning value was edited; the title reacts.
    void OnTuningChanged(const std::string& key, const float& value) override;
    // SoundObject::CLoadingProgressHandler, and the scene loader's progress: one unit.
    int OnLoadingProgress(int, int) override;

    // ---- Further operations ----
    float GetMonitorAspect();
    // The aspect of the picture's window as the monitor shows it: the monitor's for a run on the
    // whole screen; in hosted mode, the shape of the host's window in the monitor's proportions.
    float GetWindowAspect();
    float GetFontFactor() const;
    void InitFont();
    // The overlay text's scale for the back buffer's size.
    void ScaleTextToBackBuffer();
    // The texture loader's size modifier: halves both sizes unless high-quality textures are
    // wanted.
    void ModifyTextureSize(const char* imageName, UINT* pWidth, UINT* pHeight) override;
    // A sound of the program (resource id, or 0 and the file or embedded name); always returns
    // an object, without a buffer when sound is off or the sound cannot be created.
    SoundObject* LoadSound(UINT resourceId, const char* name, bool positioned,
                           bool frequencyControl);
    SoundObject* LoadSound(const std::string& name, bool positioned, bool frequencyControl);
    // The loading-screen units that LoadSound of that name will report.
    static unsigned GetSoundLoadingUnits(const std::string& name);
    bool IsSoundsInWallpaper();
    bool IsMusicInWallpaper();
    // The tray switches: flip the setting, store it in the product key, and mute or unmute now
    // while frames run, else at the next start or resume.
    void ToggleWallpaperSounds();
    void ToggleWallpaperMusic();
    bool HasTraySoundsItem() const { return m_bTraySoundsItem != 0; }
    bool HasTrayMusicItem() const { return m_bTrayMusicItem != 0; }

    // ---- Wallpaper mode ----
    // The tray commands.
    void StopWallpaper();
    void StartWallpaper();
    // Frames run again, their clock going on from where it stood.
    void ResumeFrames();
    // Starts this program anew in wallpaper mode and ends this run.
    void RestartProgram();
    void RequestClose();
    void OpenSettingsProgram();
    // A tray menu command (an ID_TRAY_ identifier; others, and 0 for a menu closed without a
    // choice, do nothing).
    void OnTrayCommand(WORD command);
    void ShowBalloon(const std::string& text, float seconds);
    // The tray icon's life: made by the wallpaper's set-up, removed at the end of Run.
    void AddTrayIcon();
    void RemoveTrayIcon();
    // Whether the desktop's own wallpaper changed since the last call that saw a change
    // notification (the root window's _XROOTPMAP_ID, which wallpaper setters publish).
    bool HasDesktopWallpaperChanged();
    // The wallpaper's message filter, for messages to its windows other than the tray's
    // commands: 0 when it handled the message (WM_DISPLAYCHANGE), -1 when the message goes on.
    int OnWallpaperMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // m_bAutostart from the autostart entry; unchanged when there is none or it cannot be read.
    void ReadAutostart();
    // Writes the autostart entry (on or off by m_bAutostart) when m_bAutostartChanged is set.
    void SetAutostart();
    void WriteAutostart(bool bOn);
    // The command line the autostart entry and a restart run: this program with "/w".
    std::string GetAutostartCommandLine();
    // Gives the back buffer the window's new size, through a device reset as after a mode
    // change, and the picture the window's aspect; nothing when the size is unchanged.
    void ResizeToClient();

    // ---- Product identity ----
    std::string m_strProductName = "Simple";
    std::string m_strScreensaverName = m_strProductName + " 3D Screensaver";
    std::string m_strWallpaperName;
    std::string m_strProductTag = "simple";
    std::string m_strProductVersion = std::string(1, '\x01');
    std::string m_strBuildHash;

    // ---- Single instance: the mode's mutex (held to the end), quit and pause events ----
    SingleInstanceHandles m_SingleInstance;
    // Whether this instance opened its log file into g_Log.
    bool m_bOwnLogFile = false;
    // Run by a screensaver host in its window: the host ends the run, input does not.
    bool m_bHosted = false;
    // The host resized its window; the main loop follows before the next frame.
    bool m_bHostWindowResized = false;
    // The host's window went away while loading; the main loop ends the run.
    bool m_bHostWindowClosed = false;

    // ---- Overlay text ----
    FontAtlas m_Font;
    CachedText m_Text;
    float m_fTextScale = 1.0f;  // the scale every overlay text is drawn with
    float m_fTextColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};

    // ---- Scene and loading ----
    // The title's main scene, created by its LoadScene with a deleter that knows the type.
    std::unique_ptr<Scene, void (*)(Scene*)> m_pMainScene{nullptr, nullptr};
    BYTE m_bUseSplash = 1;
    unsigned m_nLoadingDone = 0;
    unsigned m_nLoadingTotal = 0;
    int m_nHelpListOffset = 0;
    float m_fTextScales[4] = {1.5f, 1.35f, 1.2f, 1.1f};

    // ---- Sounds and music ----
    CMusicPlayer* m_pMusicPlayer = nullptr;
    std::vector<SoundObject*> m_Sounds;
    BYTE m_bInitMusic = 1;
    BYTE m_bMusicAvailable = 0;
    BYTE m_bInitSound = 1;
    BYTE m_bSoundAvailable = 0;
    BYTE m_bWallpaperSounds = 0;
    BYTE m_bWallpaperMusic = 0;
    BYTE m_bTraySoundsItem = 1;
    BYTE m_bTrayMusicItem = 1;

    // ---- Wallpaper mode: pause, desktop watch, autostart ----
    // What holds the frames: a screensaver instance that runs, the user's Stop (or a desktop
    // picture of the user's own) until Start, other windows that cover every desktop window.
    BYTE m_bPausedByScreensaver = 0;
    BYTE m_bWallpaperStopped = 0;
    BYTE m_bWallpaperCovered = 0;
    // The monitors changed since the desktop windows were made on them: a new run makes them anew.
    BYTE m_bDisplayChanged = 0;
    std::string m_strSavedWallpaper;
    std::unique_ptr<Platform::CRootPropertyWatch> m_pWallpaperWatch;
    std::unique_ptr<Platform::CTrayIcon> m_pTrayIcon;
    BYTE m_bAutostart = 0;
    BYTE m_bAutostartChanged = 0;
    // Settings programs started from the tray that still run; reaped once they ended.
    std::vector<pid_t> m_SettingsPrograms;

    // ---- Settings and picture ----
    Node m_Settings;
    float m_fGamma = 1.0f;
    int m_bShowFPS = 0;
    BYTE m_bShowFPSToggled = 0;
    BYTE m_bAspectChanged = 0;
    RenderStateManager* m_pRenderStateManager = nullptr;
    CLocalTimer m_Timer;
    BYTE m_bNoWidescreenHotkey = 0;
    BYTE m_bNoFPSHotkey = 1;
    BYTE m_bNoMuteHotkey = 0;
    float m_fAspect = 4.0f / 3.0f;
    BYTE m_bWidescreenEmulation = 0;
    float m_fEmulatedAspect = 1.6f;
    BYTE m_bLetterbox = 0;
    D3DVIEWPORT9 m_FullViewport = {};
    D3DVIEWPORT9 m_LetterboxViewport = {};
    DWORD m_dwClearColor = 0xFF000000;
    int m_bRecording = 0;
    BYTE m_bExitOnInput = 0;
    int m_bHighQualityTextures = 1;
    BYTE m_bStartSettings = 0;
    TuningControl m_TuningControl;
    int m_nLastMouseX = -1;
    int m_nLastMouseY = -1;
    std::vector<Hotkey> m_Hotkeys;

    // ---- Frame statistics ----
    uint32_t m_nFramesDrawn = 0;
    float m_fLowestFPS = 0.0f;
    float m_fHighestFPS = 0.0f;
    float m_fStatsStartTime = 0.0f;

private:
    // Opens this instance's own log file: the wallpaper's is named after the wallpaper, every
    // other run's after the product (see OpenInstanceLogFile).
    void OpenLogFile();
    // A line about the command line, for the log and for whoever started the player.
    static void ReportCommandLine(const std::string& line);
    void ConnectTuningHandlers();
    void ComputePictureRectangles();
    void ApplyGamma();
    void RegisterHotkeys();
    void ApplyFrameRateLimit();
    void DrawOverlays();
    // The "LogoColorR", "LogoColorG" and "LogoColorB" tuning values (the low 8 bits of each) as an
    // opaque colour: the frame-rate line's and the help list's.
    D3DCOLOR ReadLogoColor();
    void RecordFrameRate();
    void LogVideoMemory();
    void StoreToggledSwitches();
    void ReleaseManagers();
    // The P hotkey: a screenshot into the pictures folder; a failure is one log line.
    void TakeScreenshot();
    // Ends the run: clears m_bActive and posts WM_CLOSE to the window.
    void EndRun(HWND hWnd);
    // Whether the main scene's current camera is the free camera and steers with the key.
    bool IsSteeringKey(int virtualKey) const;
    // The wallpaper's look, on every idle pass, at its desktop windows (pause while all are
    // covered), and once a second at the screensaver (pause while one runs, resume after) and at
    // changed monitors (a new run).
    void CheckWallpaperPause();
    void FollowWallpaperCover();
    // Sets or clears one of the holds: frames stop and the wallpaper's sounds are muted when the
    // first is set, both run again when the last is cleared.
    void SetWallpaperHold(BYTE* pHold, bool bOn);
    // The wallpaper's sounds and music that are switched on for it: muted at a stop or pause
    // (noted in m_bWallpaperSounds and m_bWallpaperMusic), unmuted at the next start or resume.
    void MuteWallpaperSound();
    void UnmuteWallpaperSound();
    // The framework's windows, on every monitor.
    std::vector<HWND> GetWallpaperWindows() const;
    // Shows or hides them (a ShowWindow command).
    void ShowWallpaperWindows(int command);
    // The wallpaper set-up of InitDeviceObjects: the autostart state and the desktop watch.
    void SetUpWallpaper();
    void ToggleWallpaperSwitch(const char* name, BYTE* pPending,
                               void (*toggleMute)(CScreensaverApp&));
    // Translate's text in UTF-8, as the tray shows it.
    std::string TranslateToUtf8(const std::string& text);
    // The desktop aspect of the adapter table entry at index, 0 when there is none.
    float GetDesktopAspect(int adapter) const;

    // First-use state of the frame.
    bool m_bFirstShellFrame = true;
    bool m_bFirstFpsSample = true;
    bool m_bOverlaySwitchesRead = false;
    bool m_bTuningPanelDrawn = false;
    float m_fShadowShiftX = 1.0f, m_fShadowShiftY = 1.0f;
    DWORD m_dwFpsColor = 0xFFA5C9D1;
    // When the wallpaper last looked at the screensaver (timeGetTime); unset before the first.
    std::optional<DWORD> m_WallpaperCheckTime;

    // Loading screen state, kept between its calls.
    struct LoadingScreenState;
    std::unique_ptr<LoadingScreenState> m_pLoading;
    // Hotkey-hint state.
    struct HintState;
    std::unique_ptr<HintState> m_pHints;
};
