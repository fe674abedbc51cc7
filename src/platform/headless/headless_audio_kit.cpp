// The audio kit without audio. A sound is a file that could be opened; nothing is decoded, so a
// sound never ends by itself (host_audio_end ends it). Every play and stop is written, with the
// frame it happened in, to the file named by ZELTO_AUDIO_LOG, one line each:
//   <frame> play <voice> <file>
//   <frame> stop <voice> <file>
// <frame> counts the vertical blanks waited for so far, plus one: 1 during the first frame, as
// ZELTO_FRAMES and the captures count. An end handed on by oslAudioVSync (after the frame's
// blank) is thus logged with the next frame, the first that can hear it.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/audio_kit.h"
#include "platform/common/host_options.h"
#include "platform/common/kit_checks.h"
#include "platform/common/out_file.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/io.h"

namespace {

typedef struct HeadlessSound_st {
    std::string path;
    unsigned int session; // the opening of the kit it was loaded in; plays only in that one
} HeadlessSound;

typedef struct HeadlessKit_st {
    bool open;
    bool mp3_ready;
    unsigned int session;               // counts the openings of the kit
    OutFile log;                        // log.file null: no log asked for
    std::string log_path;               // only meaningful while log.file is open
    OSL_SOUND* voices[OSL_VOICE_COUNT]; // what each voice plays; null while idle
    bool ended[OSL_VOICE_COUNT];        // the voice's sound reached its end; for oslAudioVSync
} HeadlessKit;

HeadlessKit kit = {};

HeadlessSound* kit_sound_data(const OSL_SOUND* sound) {
    return (HeadlessSound*)sound->backend;
}

// A log that cannot be written ends the run, as the frame hashes do: a log with lines missing
// would pass for a run that played fewer sounds.
void kit_log(const char* event, int voice, const OSL_SOUND* sound) {
    if (kit.log.file == nullptr) {
        return;
    }
    // Flushed line by line: the program ends without closing anything.
    if (fprintf(kit.log.file, "%u %s %d %s\n", host_frame_number() + 1, event, voice,
                kit_sound_data(sound)->path.c_str()) < 0 ||
        fflush(kit.log.file) != 0) {
        host_fail(1, "ZELTO_AUDIO_LOG: cannot write '%s': %s", kit.log_path.c_str(),
                  strerror(errno));
    }
}

} // namespace

int oslInit(int) {
    if (kit.open) {
        return 0;
    }
    kit.open = true;
    kit.session += 1;
    const char* const log_path = host_env("ZELTO_AUDIO_LOG");
    if (log_path != nullptr) {
        if (!out_file_open(log_path, &kit.log)) {
            host_fail(2, "ZELTO_AUDIO_LOG: cannot write '%s': %s", log_path, strerror(errno));
        }
        kit.log_path = log_path;
    }
    return 0;
}

void oslInitAudioME(int formats) {
    if (!kit.open) {
        fprintf(stderr, "audio: oslInitAudioME before oslInit; ignored\n");
        return;
    }
    if (formats & OSL_FMT_MP3) {
        kit.mp3_ready = true;
    }
}

OSL_SOUND* oslLoadSoundFileMP3(const char* filename, int stream) {
    if (!kit_load_allowed(filename, kit.open && kit.mp3_ready, stream)) {
        return nullptr;
    }
    const SceUID fd = sceIoOpen(filename, PSP_O_RDONLY, 0777);
    if (fd < 0) {
        return nullptr;
    }
    sceIoClose(fd);

    return kit_sound_add(new HeadlessSound{filename, kit.session});
}

void oslPlaySound(OSL_SOUND* sound, int voice) {
    if (!kit_play_allowed<HeadlessSound>(sound, voice, kit.open, kit.session)) {
        return;
    }
    kit.voices[voice] = sound;
    kit.ended[voice] = false;
    kit_log("play", voice, sound);
}

void oslStopSound(OSL_SOUND* sound) {
    if (sound == nullptr) {
        return;
    }
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        if (kit.voices[voice] == sound) {
            kit.voices[voice] = nullptr;
            kit.ended[voice] = false;
            kit_log("stop", voice, sound);
        }
    }
}

void oslAudioVSync(void) {
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        OSL_SOUND* const sound = kit.voices[voice];
        if (!kit.ended[voice] || sound == nullptr) {
            continue;
        }
        kit.ended[voice] = false;
        const int keep = sound->endCallback != nullptr ? sound->endCallback(sound, voice) : 0;
        if (keep == 0) {
            kit.voices[voice] = nullptr;
        }
    }
}

void host_audio_end(int voice) {
    if (kit_voice_valid(voice, "host_audio_end") && kit.voices[voice] != nullptr) {
        kit.ended[voice] = true;
    }
}

void host_audio_close(void) {
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        kit.voices[voice] = nullptr;
        kit.ended[voice] = false;
    }
    if (kit.log.file != nullptr && !out_file_close(&kit.log)) {
        host_fail(1, "ZELTO_AUDIO_LOG: cannot write '%s': %s", kit.log_path.c_str(),
                  strerror(errno));
    }
    kit.open = false;
    kit.mp3_ready = false;
}
