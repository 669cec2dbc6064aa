#include "platform/memory.h"

namespace frame2bmp {

// Windows has no call that maps private pages ahead of their first touch;
// they fault in as they are written.
void MapAhead(std::span<std::uint8_t>) {}

void MapStackAhead(std::size_t) {}

}  // namespace frame2bmp
