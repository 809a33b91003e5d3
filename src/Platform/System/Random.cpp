#include "Platform/System/Random.h"

#include <cstdint>

namespace Platform {

namespace {
thread_local std::uint32_t t_State = 1;
}

int rand()
{
    t_State = t_State * 214013u + 2531011u;
    return static_cast<int>((t_State >> 16) & 0x7FFFu);
}

void srand(unsigned int seed)
{
    t_State = seed;
}

}  // namespace Platform
