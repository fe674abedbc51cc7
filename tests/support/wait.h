// Waiting in a test for something another thread or program does.
#pragma once

#include <chrono>
#include <thread>

// Polls until done() holds; false after `seconds`. The deadline is for what never comes: on a
// machine shared with a sanitizer's build a thread or a run may take a minute to start.
template <typename Done>
bool wait_until(Done done, int seconds = 120) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
