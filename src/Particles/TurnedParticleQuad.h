// The quads of the snowfall and cloud particles, turned through rotation tables: 6,280 cosines
// and sines at steps of 0.001 radian (the step added up in single precision), indexed with 999
// per radian.
#pragma once

#include "Particles/ParticleQuadRenderer.h"

inline constexpr int kTurnTableSize = 6280;

// Each table is built on its first use.
const float* CosTable();
const float* SinTable();
// The integer part of 999 θ (towards zero) reduced into 0..6279; 0 for a non-finite angle.
int AngleTableIndex(float theta);

// The four corners of a quad of that size (corner distance) turned by angle, a quarter turn apart
// through the tables.
void WriteTurnedParticleQuad(TParticleVertex* pVertices, const float* pPosition, D3DCOLOR color,
                             float size, float angle);
