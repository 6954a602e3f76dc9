// A small generator of the widget tests' own: the static Windows build links Qt's copy of
// std::mt19937, and a second copy compiled with other options (a test file's) replaced Qt's at
// link time and crashed it under Wine.
#pragma once

#include <cstdint>

struct XorShift {
    uint32_t state;
    uint32_t operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};
