// Countdown timers in seconds with a trigger, one-shot or cycling. The owner advances them.
#pragma once

#include "utils/types.h"

typedef struct Timer_st Timer;
typedef void (*TimerTrigger_fp)(Timer* timer);

typedef struct Timer_st {
    bool_t cycle;    // start over with a full countdown after firing
    float countdown; // the full period, seconds
    TimerTrigger_fp trigger_cb;
    void* trigger_cb_ptr; // the owner, for the trigger
    float left;           // seconds until the timer fires
    bool_t running;
} Timer;

void timer_update(Timer* timer, float delta);
void timer_start(Timer* timer);
void timer_stop(Timer* timer);
void timer_reset(Timer* timer);
