// Codes of the module snapshot, private to dllext.
#pragma once

enum : unsigned long {
    NUV_E_SNAPSHOT      = 17906, // taking or walking the module snapshot failed
    NUV_E_MODULE_NAME   = 17907, // the system gave no module file name
    NUV_E_MODULE_NONE   = 17908, // no module of the process holds the address
};
