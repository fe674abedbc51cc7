// A sound: one MP3 bound to one voice of the audio kit, optionally looping.
#pragma once

#include "platform/audio_kit.h"
#include "utils/types.h"

typedef struct Sound_st {
    int channel;
    bool_t looping;
    OSL_SOUND* osl_data; // null when loading failed
} Sound;

bool_t sound_load(Sound* sound, int channel, bool_t looping, const char* mp3_path);
void sound_play(Sound* sound);
void sound_stop(Sound* sound);
// End callback of looping sounds; runs on the kit's thread.
int sound_loop(OSL_SOUND* osl_sound, int channel);
