// Error codes of thread flows.
#pragma once

enum : unsigned long {
    NUV_E_FLOW_WORKER    = 17909, // a worker failed without an error of its own
    NUV_E_FLOW_HOOK      = 17910, // the hook raised an exception
    NUV_E_FLOW_STAGE     = 17911, // the stage routine raised an exception
    NUV_E_FLOW_BUSY      = 17912, // restart while items are still in flight
    NUV_E_FLOW_NOEND     = 17913, // a worker did not end at close
    NUV_E_FLOW_HANDSHAKE = 17914, // barrier, start or stop handshake timed out (mark error)
};
