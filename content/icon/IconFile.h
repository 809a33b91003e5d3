// The icon file format: a directory of images of one icon, each a 32-bit bitmap with alpha and
// its 1-bit transparency mask, as toolkits read an icon group. Deterministic: the same images
// give the same bytes. Does not: compress, or write palettes.
#pragma once

#include "Image.h"

#include <string>
#include <vector>

namespace Icon {

// The images are square, 1 to 256 pixels wide.
std::string EncodeIcoFile(const std::vector<SceneGen::CImage>& images);

}  // namespace Icon
