// What the title's sounds need found and decided outside the application class: the scene
// objects they follow, and the music tracks the player is given.
#pragma once

#include <string>
#include <vector>

class CMusicPlayer;
class Object;
class Scene;

// The title's sounds, as InitSounds loads them.
inline constexpr const char* kSleighBellsSoundFile = "sleighbells01.ogg";
inline constexpr const char* kWindSoundFile = "wind.ogg";
inline constexpr const char* kHoHoSoundFile = "nivorhoho01.ogg";
inline constexpr const char* kHoofSoundFile = "horse_7_1.ogg";
inline constexpr const char* kTitleSoundFiles[] = {kSleighBellsSoundFile, kWindSoundFile,
                                                   kHoHoSoundFile, kHoofSoundFile};

// The units the title's sound loading reports to the loading screen.
unsigned CountTitleSoundLoadingUnits();

struct TitleSoundEmitters {
    Object* pSleighPath = nullptr;  // "PathMoveDummy05", which carries the sleigh
    Object* pDriverFace = nullptr;  // "Nivor_facebone01"
    std::vector<Object*> Jaws;      // every whole name "Deer..Jaw", in name order
};

// Looks the emitters up in the sleigh scene; missing ones stay null.
TitleSoundEmitters FindTitleSoundEmitters(Scene& sleighScene);

// The built-in track when playlist is null, else each existing entry of the "PlayList" text:
// names ending in "ogg" (exactly so) are Ogg streams, any other name a media file.
void AddTitleMusic(CMusicPlayer& player, const std::string* playlist);
