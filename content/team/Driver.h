// The driver on the sleigh's seat, in the sleigh's path-dummy frame (facing -y): the skeleton
// from "Nivor_Bip01" with one track of clips over frames 0-440 (Ride 0-40 looping, the looks
// and their transitions, the wave and the beard stroke), the face bones with the "Ho" laugh on
// frames 0-50 of their own tracks, the hat's five bones; the skinned body "Nivor01" in one mesh
// per material, modelled in the Ride pose of frame 0; the moustache halves and the hat's
// ribbons as rigid parts.
#pragma once

#include "Image.h"
#include "MeshBuilder.h"
#include "Random.h"
#include "Rig.h"

#include <string>
#include <vector>

namespace Team {

inline constexpr int kDriverFrames = 441;
inline constexpr int kLaughFrames = 51;

struct DriverClip {
    const char* name;
    int first, last;
};
inline constexpr DriverClip kDriverClips[] = {
    {"Ride", 0, 40},         {"RideLook1", 40, 65},   {"Look1", 65, 75},
    {"Look1Ride", 75, 110},  {"RideLook2", 110, 140}, {"Look2", 140, 175},
    {"Look2Ride", 175, 210}, {"RideLook3", 210, 225}, {"Look3", 225, 230},
    {"Look3Ride", 230, 260}, {"RideLook4", 260, 280}, {"Look4", 280, 285},
    {"Look4Ride", 285, 310}, {"Look5", 310, 380},     {"Beerd", 380, 440}};

struct DriverMaterials {
    std::string coat, trim, face, beard, boots;
};

struct RigidPart {
    std::string name, parent;
    Matrix place;  // in the parent's frame
    CMeshBuilder mesh;
};

struct Driver {
    CRig rig{kDriverFrames};   // the skeleton, face bones excluded from the clips' keys
    CRig laugh{kLaughFrames};  // the same skeleton, only the face bones moving ("Ho")
    std::vector<CMeshBuilder> meshes;
    std::vector<RigidPart> parts;
};

inline constexpr const char* kFaceBones[4] = {"Nivor_facebone01", "Nivor_facebone02",
                                              "Nivor_facebone03", "Nivor_facebone04"};

Driver BuildDriver(const DriverMaterials& materials);

// The face's skin with rosy cheeks and nose, in the coordinates BuildDriver gives the face.
CImage PaintFace(const CNoise& noise, int size);

}  // namespace Team
