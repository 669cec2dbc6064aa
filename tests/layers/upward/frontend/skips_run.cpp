// The frontend past the run, straight to the pixels.
#include "convert/frame_format.h"
#include "run/convert_frame.h"
