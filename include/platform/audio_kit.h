// The audio kit's calls: set-up, MP3 loading, playing on numbered voices, the end-of-sound
// callback and the once-a-frame step.
//
// A backend must guarantee:
// - oslPlaySound starts the sound from its beginning on the voice, restarting a busy voice;
// - when a sound reaches its end, its endCallback (if set) is called with the sound and the
//   voice; a non-zero result keeps the voice playing (the callback has restarted it);
// - that call is made from oslAudioVSync, on its caller's thread, never from an audio thread;
// - a sound that is only restarted or stopped has not reached its end;
// - without an audio device everything still succeeds, silently.
#pragma once

#define OSL_FMT_MP3 2
#define OSL_FMT_STREAM 1024

// Voices are numbered 0 to OSL_VOICE_COUNT - 1; a call naming any other voice is refused.
#define OSL_VOICE_COUNT 8

typedef struct OSL_SOUND_st OSL_SOUND;

struct OSL_SOUND_st {
    // Called when the sound reaches its end; may be null.
    int (*endCallback)(OSL_SOUND* sound, int voice);
    // The backend's own data for this sound.
    void* backend;
};

int oslInit(int flags);
void oslInitAudioME(int formats);
// Null when the file cannot be opened or decoded.
OSL_SOUND* oslLoadSoundFileMP3(const char* filename, int stream);
void oslPlaySound(OSL_SOUND* sound, int voice);
void oslStopSound(OSL_SOUND* sound);
void oslAudioVSync(void);
