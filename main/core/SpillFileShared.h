// What the two halves of SpillFile give its shared part.
#pragma once

#include <cstdint>

namespace kelvane {

// An eighth of the smaller of the process's address-space limit and the
// machine's memory; INT64_MAX where neither is known.
int64_t EighthOfMemory();

} // namespace kelvane
