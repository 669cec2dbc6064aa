// The frontend reaching into the desktop helper, a program of its own that
// the frontend only starts.
#include "convert/frame_format.h"
#include "dialog/box_text.h"
#include "run/convert_frame.h"
