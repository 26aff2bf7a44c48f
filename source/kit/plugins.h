// Codes of the plug-in registry: NUV_E_FILTER_FAILED, NUV_E_FETCH_FAILED, NUV_E_PLUGIN_FAULT.
#pragma once

#include "errcodes.h"
