// What the audio kits share: their checks of the game's calls, with the same messages, and
// the list that keeps every sound they loaded, and the reading of a sound's file.
#pragma once

#include <vector>

#include "platform/audio_kit.h"

// Whether voice is one of the kit's voices; when not, says on standard error that call was
// ignored.
bool kit_voice_valid(int voice, const char* call);

// Whether an MP3 load may go ahead: a file name, the kit set up for MP3 (mp3_ready: oslInit,
// then oslInitAudioME) and streamed loading. Says why not on standard error, but for a null
// name.
bool kit_load_allowed(const char* filename, bool mp3_ready, int stream);

// Whether oslPlaySound may start sound on voice: a sound, one of the kit's voices (when not,
// says so as kit_voice_valid does), the kit open, and the sound loaded in the kit's current
// opening, session: one loaded before the kit was closed plays nothing. Sound is the kit's own
// data of a sound (OSL_SOUND's backend), which keeps the opening it was loaded in as session.
template <typename Sound>
bool kit_play_allowed(const OSL_SOUND* sound, int voice, bool open, unsigned int session) {
    if (sound == nullptr || !kit_voice_valid(voice, "oslPlaySound")) {
        return false;
    }
    return open && static_cast<const Sound*>(sound->backend)->session == session;
}

// Every sound ever loaded. The game never unloads one; the list keeps them reachable.
std::vector<OSL_SOUND*>& kit_sounds();

// A new sound with the kit's own data for it (its backend), kept in kit_sounds().
OSL_SOUND* kit_sound_add(void* data);

// A sound file larger than this is not loaded; it is read in steps of KIT_READ_STEP_BYTES.
#define KIT_MAX_FILE_BYTES ((size_t)16 * 1024 * 1024)
#define KIT_READ_STEP_BYTES ((size_t)64 * 1024)

// The whole file through the console's file services (so the device folders apply). False when
// it cannot be opened or read, or is larger than KIT_MAX_FILE_BYTES; says which on standard
// error but for a file that cannot be opened.
bool kit_read_file(const char* path, std::vector<unsigned char>* bytes);
