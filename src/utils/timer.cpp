#include "utils/timer.h"

void timer_update(Timer* timer, float delta) {
    if (!timer->running) {
        return;
    }
    timer->left -= delta;
    if (timer->left > 0.0f) {
        return;
    }
    // Reload or stop before the trigger runs, so that whatever the trigger does to its own
    // timer stands. The overshoot of a cycling timer is dropped, not carried over.
    if (timer->cycle) {
        timer->left = timer->countdown;
    } else {
        timer->running = 0;
    }
    timer->trigger_cb(timer);
}

void timer_start(Timer* timer) {
    timer->running = 1;
}

void timer_stop(Timer* timer) {
    timer->running = 0;
}

void timer_reset(Timer* timer) {
    timer->left = timer->countdown;
}
