// Codes of the plug-in registry, private to plugins.
#pragma once

enum : unsigned long {
    NUV_E_FILTER_FAILED = 17470, // a document filter failed (its own text, or the function's name)
    NUV_E_FETCH_FAILED  = 17471, // a URL fetcher failed (its own text, or the function's name)
    NUV_E_PLUGIN_FAULT  = 17472, // a filter or fetcher raised a fault (the function's name)
};
