// Thread flows; their codes are the NUV_E_FLOW_ constants of errcodes.h.
#pragma once

#include "errcodes.h"
