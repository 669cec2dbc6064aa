// Everything the run may include; nothing here is a fault.
#include "convert/convert_pixels.h"
#include "limits_here.h"
#include "platform/files.h"
#include "run/convert_frame.h"
