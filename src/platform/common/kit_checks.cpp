/*
 * Tests the arguments of audio calls and reports refusals, leaving the caller to drop the call,
 * and holds one process-wide list of sounds.
 */
#include "kit_checks.h"

#include <stdio.h>

bool kit_voice_valid(int voice, const char* call) {
    if (voice >= 0 && voice < OSL_VOICE_COUNT) {
        return true;
    }
    fprintf(stderr, "audio: %s: voice %d is out of range (0 to %d); ignored\n", call, voice,
            OSL_VOICE_COUNT - 1);
    return false;
}

bool kit_load_allowed(const char* filename, bool mp3_ready, int stream) {
    if (filename == nullptr) {
        return false;
    }
    if (!mp3_ready) {
        fprintf(stderr, "audio: %s: MP3 loading is not set up (oslInit, then oslInitAudioME)\n",
                filename);
        return false;
    }
    if (stream != OSL_FMT_STREAM) {
        fprintf(stderr, "audio: %s: MP3 files load only streamed (OSL_FMT_STREAM)\n", filename);
        return false;
    }
    return true;
}

std::vector<OSL_SOUND*>& kit_sounds() {
    // Created on the first call and never deleted, so no destructor frees the list at exit while
    // another thread could still use it.
    static std::vector<OSL_SOUND*>* const sounds = new std::vector<OSL_SOUND*>();
    return *sounds;
}
