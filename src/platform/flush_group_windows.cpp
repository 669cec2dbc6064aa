// A group on Windows (flush_group.h): the Windows program converts one
// frame a run, so a group never holds a file there. NewFile::Park flushes
// and names each file at once, and a flush finds nothing parked.
#include "platform/flush_group.h"

namespace frame2bmp {

FlushGroup::FlushGroup(std::size_t, bool namesDurable) : namesDurable_(namesDurable) {}

FlushGroup::~FlushGroup() = default;

bool FlushGroup::Due() const {
    return false;
}

bool FlushGroup::Park(ParkedFile&) {
    return false;
}

void FlushGroup::Flush() {}

}  // namespace frame2bmp
