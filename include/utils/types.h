// The game's basic types.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t bool_t; // holds 0 or 1
typedef uint8_t u8_t;
