// What the title's sounds need found and decided outside the application class: the scene
// objects they follow, and the music tracks the player is given.
#pragma once

#include <string>
#include <vector>

class CMusicPlayer;
class Object;

// The units the title's sound loading reports to the loading screen.
inline constexpr unsigned kSoundLoadingUnits = 112;

struct TitleSoundEmitters {
    Object* pSleighPath = nullptr;  // "PathMoveDummy05", which carries the sleigh
    Object* pDriverFace = nullptr;  // "Nivor_facebone01"
    std::vector<Object*> Jaws;      // "Deer01Jaw" ... in the order given
};

// Looks the emitters up by exact name among the objects (in name order); missing ones stay null.
TitleSoundEmitters FindTitleSoundEmitters(const std::vector<Object*>& objects);

// The built-in track when playlist is null, else each existing entry of the "PlayList" text:
// names ending in "ogg" (exactly so) are Ogg streams, any other name a media file.
void AddTitleMusic(CMusicPlayer& player, const std::string* playlist);
