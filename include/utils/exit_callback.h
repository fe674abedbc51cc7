// The exit request: a second thread receives the system's quit request and raises a flag that
// the frame loop polls.
#pragma once

#include "platform/kernel.h"

int setup_callbacks();
int callback_thread(SceSize args, void* argp);
int exit_callback(int arg1, int arg2, void* common);
// 1 while no exit was requested, else 0.
int running();
