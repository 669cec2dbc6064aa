// What a FlushGroup (flush_group.h) keeps on Windows: nothing, as the
// Windows program converts one frame a run and parks nothing.
#pragma once

namespace frame2bmp {

class ParkedFile;

struct FlushGroupFields {};

}  // namespace frame2bmp
