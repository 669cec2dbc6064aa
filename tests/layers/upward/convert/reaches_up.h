// The pure core reaching for files: by the include root, then around it.
#pragma once

#include <cstdint>

#include "../run/convert_frame.h"
#include "convert/frame_format.h"
#include "platform/files.h"
