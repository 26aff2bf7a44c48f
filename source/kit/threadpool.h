// Worker crews: what thread pools and thread groups share. A crew is a table
// of worker seats with a crew lock (guards busy, reserved and exited), an idle
// event that workers send when they become idle, take a command or end, a
// hand-off lock (guards each seat's command) and a broadcast command event
// that wakes idle workers to look at their command.
#pragma once

#include "kitbase.h"

namespace nuv {

enum : unsigned long { kCommandNone = 0, kCommandRun = 1, kCommandQuit = 2 };

// What the hand-off and the idle wait read and write in a worker's slot.
struct Seat {
    tagHTTHREAD *thread;              // null for a free slot
    int volatile exited;              // the worker has ended or decided to end
    int volatile reserved;            // chosen by an allotter or reducer
    unsigned long volatile idle_since; // calendar seconds
    unsigned char volatile stage;
    unsigned char volatile busy;
    unsigned long volatile command;
    LONG volatile sleeping;           // blocked, or about to block, on the command event
};

struct Crew {
    tagCRITMUTEX lock;
    tagCRITEVENT idle;                // auto-reset
    tagCRITMUTEX handoff;
    tagCRITEVENT command;             // broadcast
    unsigned long volatile idle_timeout; // seconds; 0 = workers never stop by themselves
    unsigned long volatile idle_wait;    // milliseconds; 0 = no limit
    int volatile closing;
    LONG volatile waiters;            // threads waiting, or about to wait, on the idle event
};

// Creates the crew's locks and events; on failure closes what was made.
bool crew_create(Crew *crew);
void crew_close(Crew *crew);

// The first step of closing a pool or a group: mark the crew closing and wake
// every idle worker (a time-out of one second and no wait make them look at
// the closing flag at once) through the owner's reduce call, which returns
// below 0 on failure. False when that failed.
template <typename Reduce> bool crew_begin_close(Crew *crew, Reduce reduce)
{
    crew->closing = 1;
    crew->idle_timeout = 1;
    crew->idle_wait = 0;
    const int reduced = reduce();
    crew->idle_timeout = 0;
    return reduced >= 0;
}

// The last step: once no worker is left, closes the crew; nobody may still be
// inside its lock when it goes.
void crew_finish_close(Crew *crew);

unsigned long now_seconds();

// Closes the handle of a gone worker and frees its slot. Under the crew lock.
void seat_free(Seat *seat);

// The idle time-out as seconds and its wait in milliseconds.
void crew_set_idle(Crew *crew, unsigned long seconds);

enum class HandOff { taken, gone, failed };

// Hands a command to a reserved idle worker (its task fields already stored):
// marks it busy, stores the command and pulses until the worker has taken it
// (a quit: until it has ended). `gone` when the worker ended without taking
// it. The reserved flag is cleared in every case. The caller holds no crew
// lock nor the hand-off lock.
HandOff hand_off(Crew *crew, Seat *seat, unsigned long command);

// The worker's side: takes its command under the hand-off lock.
unsigned long take_command(Crew *crew, Seat *seat);

enum class Wake { command, closing, expired, failed };

// The idle worker's wait for a command. Stage `waiting` while waiting,
// `waiting + 1` after a wake without command. `expired`: the idle time-out
// ran out while unreserved; the seat is marked exited (its busy byte stays:
// a finished result may still wait to be collected).
Wake wait_for_command(Crew *crew, Seat *seat, unsigned char waiting, unsigned long *command);

// Sends the idle event when a thread waits for it. The caller holds the crew
// lock, which this releases. A waiter counts itself in `waiters` under the
// crew lock before it waits, so that no signal it needs is skipped.
void crew_signal_held(Crew *crew);
// The same, holding the crew lock first.
void crew_signal(Crew *crew);
// Waits on the idle event, counted as a waiter; returns holding the crew lock
// when woken. The caller has counted itself already (under the crew lock).
bool crew_wait_counted(Crew *crew, unsigned long ms);

// An error as a thread's record holds it: kept by a worker, set again on the
// thread that collects the worker's outcome.
struct SavedError {
    int file;
    int core;
    unsigned long code;
    char prompt[256];
};

void save_error(SavedError *e);
// Sets a saved error on the calling thread; its prompt carries its location.
void restore_error(const SavedError *e);

} // namespace nuv
