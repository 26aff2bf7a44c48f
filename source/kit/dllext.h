// Codes of the module snapshot: NUV_E_SNAPSHOT, NUV_E_MODULE_NAME, NUV_E_MODULE_NONE.
#pragma once

#include "errcodes.h"
