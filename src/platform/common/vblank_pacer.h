// The console's vertical blank in the window and the web page: a fixed 60 Hz schedule on the
// host's monotonic clock, each blank waited for until its own deadline, so that errors never
// add up. The console's clock then advances one blank period a blank, as the headless
// console's does; only a host that has fallen far behind (a suspended laptop, a debugger)
// makes it jump.
#pragma once

#include <stdint.h>

// What the console's clock advances at a blank: 1/60 s rounded to the microsecond.
#define VBLANK_PERIOD_MICROSECONDS 16667u
// A host more than this many blanks behind the schedule has stopped rather than stuttered.
#define VBLANK_MAX_BLANKS_BEHIND 4
// The most the console's clock jumps then.
#define VBLANK_MAX_JUMP_MICROSECONDS 250000u

// The host's time: nanoseconds of a monotonic clock, and a wait until a moment of it (at once
// when it has passed). The window uses CLOCK_MONOTONIC, the web page performance.now() and the
// browser's animation frames; tests give a clock of their own.
typedef struct VblankTime_st {
    int64_t (*now_ns)(void* context);
    void (*sleep_until_ns)(void* context, int64_t deadline_ns);
    void* context;
} VblankTime;

typedef struct VblankPacer_st {
    int64_t origin_ns; // blank n of the schedule falls at origin_ns + n / 60 s
    int64_t blank;     // the last blank's number on the schedule; 0: the start or a resync
    int excused;       // blanks to come whose lateness is the host's own doing
} VblankPacer;

typedef struct VblankStep_st {
    uint32_t clock_step; // microseconds the console's clock advances at this blank
    bool jumped;         // the host was too far behind: the schedule starts again from now
} VblankStep;

// The schedule starts at now_ns: the first blank falls one period later. No blank is excused.
void vblank_pacer_start(VblankPacer* pacer, int64_t now_ns);

// The next `blanks` blanks may come late through the host's own doing rather than the game's
// or the machine's: the window opening and the audio device with it before the first blank, a
// fullscreen toggle that waits on the display. Such a blank, when late, comes at once with a
// blank period on the console's clock, as if the wait had never been, and the schedule starts
// again from it: the stall costs the run neither a jump nor a burst of blanks. A blank on time
// is only counted off.
void vblank_pacer_excuse(VblankPacer* pacer, int blanks);

// Returns at the next blank of the schedule. A host up to VBLANK_MAX_BLANKS_BEHIND blanks late
// gets the blanks it missed at once, one per call, each a blank period on the console's clock,
// until it is back on the schedule. One further behind gets a blank now, with the console's
// clock advanced by the real time since the last blank was due (at most
// VBLANK_MAX_JUMP_MICROSECONDS), and the schedule starts again from now.
VblankStep vblank_pacer_wait(VblankPacer* pacer, const VblankTime* time);

// vblank_pacer_wait without the wait, for a host that waits its own way (the web page, where
// the wait gives the page back): the blank as of now_ns, and in *deadline_ns when it falls (at
// most now_ns when it is due already).
VblankStep vblank_pacer_next(VblankPacer* pacer, int64_t now_ns, int64_t* deadline_ns);

// When blank n of the schedule falls.
int64_t vblank_pacer_blank_time(const VblankPacer* pacer, int64_t blank);
