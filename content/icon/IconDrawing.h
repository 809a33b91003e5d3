// The program icon: a night sky in a rounded square with a crescent moon and stars over a snowy
// hill with a fir tree. Every size is drawn from the same shapes, not scaled from another size.
#pragma once

#include "Image.h"

namespace Icon {

// The icon at size x size pixels, with alpha; transparent outside the rounded square.
SceneGen::CImage DrawIcon(int size);

}  // namespace Icon
