// The pseudo-random generator every formula of the engine assumes: the linear congruential
// generator of the Windows C run time (RAND_MAX 32767, seed 1 until srand is called).
// Each thread has its own state, as with that run time, so a thread's sequence is repeatable.
// Engine code calls Platform::rand, never the C library's rand.
#pragma once

namespace Platform {

inline constexpr int RAND_MAX_VALUE = 32767;

int rand();
void srand(unsigned int seed);

}  // namespace Platform
