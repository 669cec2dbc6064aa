// The system seam reaching for the run and the frontend.
#include <frontend/paths.h>
#include <vector>

#include "limits_here.h"
#include "platform/files.h"
#include "run/convert_frame.h"
