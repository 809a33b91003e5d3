// The particle textures of the title's sparks, snowfall and clouds, and the loading screen's
// emblem. Each is a pure function of its size, so every run draws the same pixels.
// Does not: encode or write the images (see main.cpp).
#pragma once

#include "Image.h"

namespace Atmosphere {

using SceneGen::CImage;

// Drawn additively under a white vertex colour: a hot core fading to alpha 0 well inside the
// square. Both are pale gold; the sleigh spark has four rays.
CImage HoofSpark(int size);
CImage SleighSpark(int size);
// A soft round white flake, alpha falling to 0 at the rim (alpha blended).
CImage SnowFlake(int size);
// A fragment of cloud for the alpha-tested clouds: a flat bank of mist, over twice as wide as
// high, with frayed ends and long streaks inside, light grey a little whiter on top; alpha is
// exactly 0 over a margin all round, so the alpha test discards the square's edges. It lies level
// when the particle's angle is a quarter turn's half.
CImage CloudPuff(int size);
// A six-armed snowflake over night blue, without text.
CImage LoadingEmblem(int size);

}  // namespace Atmosphere
