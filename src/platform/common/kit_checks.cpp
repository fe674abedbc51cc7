/*
 * Turns away audio calls that name a bad voice or come before the kit is ready, with a line on
 * standard error for most refusals, and reads a sound's file into memory under a size limit.
 */
#include "platform/common/kit_checks.h"

#include <stdio.h>

#include "platform/io.h"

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
    // Allocated once and not deleted, so no destructor runs at exit that could take the list away
    // while sounds are still in use.
    static std::vector<OSL_SOUND*>* const sounds = new std::vector<OSL_SOUND*>();
    return *sounds;
}

OSL_SOUND* kit_sound_add(void* data) {
    OSL_SOUND* const sound = new OSL_SOUND{nullptr, data};
    kit_sounds().push_back(sound);
    return sound;
}

bool kit_read_file(const char* path, std::vector<unsigned char>* bytes) {
    const SceUID fd = sceIoOpen(path, PSP_O_RDONLY, 0777);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (;;) {
        const size_t have = bytes->size();
        // Tested before each read, so the buffer may pass the limit by up to one step before the
        // file is refused.
        if (have > KIT_MAX_FILE_BYTES) {
            fprintf(stderr, "audio: %s: larger than %zu bytes; not loaded\n", path,
                    KIT_MAX_FILE_BYTES);
            ok = false;
            break;
        }
        // Grows by one step, then shrinks to what arrived: a short read just leads to another, and
        // a read of 0 bytes ends the file.
        bytes->resize(have + KIT_READ_STEP_BYTES);
        const int got = sceIoRead(fd, bytes->data() + have, (SceSize)KIT_READ_STEP_BYTES);
        if (got < 0 || (size_t)got > KIT_READ_STEP_BYTES) {
            fprintf(stderr, "audio: %s: read error; not loaded\n", path);
            ok = false;
            break;
        }
        bytes->resize(have + (size_t)got);
        if (got == 0) {
            break;
        }
    }
    sceIoClose(fd);
    return ok;
}
