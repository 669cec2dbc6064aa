// A platform header included by its bare name, as path_limits.h is.
#pragma once
