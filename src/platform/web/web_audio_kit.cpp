// The audio kit on WebAudio. Each voice is one buffer source at a time; an MP3 is read through
// the console's file services and must be one the page decoded before the game started (every
// MP3 on the disc), since the browser decodes only asynchronously and a load must say at once
// whether the file decodes: one that did not gives no handle.
//
// The end of a sound comes from the browser as an event between two frames; the page stamps the
// voice with the number of the play it belongs to, and oslAudioVSync, in the game's frame, takes
// a stamp of the current play as that sound's end. A restart or a stop starts a new play number,
// so neither passes for an end. Without WebAudio the kit is silent: sounds load and play
// nothing, and never end.
//
// ZELTO_AUDIO_LOG=FILE writes what zelto-headless writes, "<frame> play|stop <voice> <file>",
// and also "<frame> end <voice> <file>" when an end is handed to the game.
#include <emscripten.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/audio_kit.h"
#include "platform/common/host_options.h"
#include "platform/common/io_host.h"
#include "platform/common/kit_checks.h"
#include "platform/common/out_file.h"
#include "platform/host.h"
#include "platform/host_audio.h"
#include "platform/io.h"

// Larger files are refused rather than read into memory.

// The page's side (host.js).
EM_JS(int, kit_js_open, (), { return Module.zeltoHost.audioOpen(); });
// The decoded sound for the file's bytes: above 0 a sound, 0 when it does not decode, -1 when
// the page never decoded this file.
EM_JS(int, kit_js_sound, (const char* host_path, const void* bytes, int size), {
    return Module.zeltoHost.audioSound(UTF8ToString(host_path),
                                       HEAPU8.subarray(bytes, bytes + size));
});
EM_JS(void, kit_js_play, (int voice, int sound, uint32_t play, uint32_t frame),
      { Module.zeltoHost.audioPlay(voice, sound, play, frame); });
EM_JS(void, kit_js_stop, (int voice), { Module.zeltoHost.audioStop(voice); });
EM_JS(int, kit_js_ended, (int voice, uint32_t play),
      { return Module.zeltoHost.audioEnded(voice, play) ? 1 : 0; });

namespace {

typedef enum KitMode_en {
    KIT_CLOSED, // before oslInit, after host_audio_close
    KIT_AUDIO,  // WebAudio is there
    KIT_SILENT  // no WebAudio: sounds are handles that play nothing
} KitMode;

typedef struct WebSound_st {
    std::string path;     // as the game named it, for the log
    int js_sound;         // the page's decoded sound; 0 while the kit is silent
    unsigned int session; // the opening of the kit it was loaded in; plays only in that one
} WebSound;

typedef struct Voice_st {
    OSL_SOUND* sound; // null while idle
    uint32_t play;    // counts the plays started on the voice
    bool ended;       // host_audio_end: the sound reached its end now
} Voice;

KitMode kit_mode = KIT_CLOSED;
bool kit_mp3_ready = false;
unsigned int kit_session = 0;
Voice kit_voices[OSL_VOICE_COUNT] = {};
OutFile kit_log_file = {nullptr, 0, 0}; // file null: no log asked for
std::string kit_log_path;

WebSound* kit_sound_data(const OSL_SOUND* sound) {
    return (WebSound*)sound->backend;
}

// A log that cannot be written ends the run, as the frame hashes do.
void kit_log(const char* event, int voice, const OSL_SOUND* sound) {
    if (kit_log_file.file == nullptr) {
        return;
    }
    if (fprintf(kit_log_file.file, "%u %s %d %s\n", host_frame_number() + 1, event, voice,
                kit_sound_data(sound)->path.c_str()) < 0 ||
        fflush(kit_log_file.file) != 0) {
        host_fail(1, "ZELTO_AUDIO_LOG: cannot write '%s': %s", kit_log_path.c_str(),
                  strerror(errno));
    }
}

void kit_voice_forget(int voice) {
    kit_voices[voice].sound = nullptr;
    kit_voices[voice].play += 1; // an end still to come is stale
    kit_voices[voice].ended = false;
}

} // namespace

int oslInit(int) {
    if (kit_mode != KIT_CLOSED) {
        return 0;
    }
    kit_mode = kit_js_open() != 0 ? KIT_AUDIO : KIT_SILENT;
    if (kit_mode == KIT_SILENT) {
        fprintf(stderr, "audio: this browser has no WebAudio; the game runs silently\n");
    }
    kit_session += 1;
    const char* const log_path = host_env("ZELTO_AUDIO_LOG");
    if (log_path != nullptr) {
        if (!out_file_open(log_path, &kit_log_file)) {
            host_fail(2, "ZELTO_AUDIO_LOG: cannot write '%s': %s", log_path, strerror(errno));
        }
        kit_log_path = log_path;
    }
    return 0;
}

void oslInitAudioME(int formats) {
    if (kit_mode == KIT_CLOSED) {
        fprintf(stderr, "audio: oslInitAudioME before oslInit; ignored\n");
        return;
    }
    if (formats & OSL_FMT_MP3) {
        kit_mp3_ready = true;
    }
}

OSL_SOUND* oslLoadSoundFileMP3(const char* filename, int stream) {
    if (!kit_load_allowed(filename, kit_mode != KIT_CLOSED && kit_mp3_ready, stream)) {
        return nullptr;
    }
    std::vector<unsigned char> bytes;
    if (!kit_read_file(filename, &bytes)) {
        return nullptr;
    }
    int js_sound = 0;
    if (kit_mode == KIT_AUDIO) {
        std::string host_path;
        io_host_path(filename, &host_path);
        js_sound = kit_js_sound(host_path.c_str(), bytes.data(), (int)bytes.size());
        if (js_sound == 0) {
            fprintf(stderr, "audio: %s: cannot decode\n", filename);
            return nullptr;
        }
        if (js_sound < 0) {
            fprintf(stderr, "audio: %s: not decoded when the page started; not loaded\n", filename);
            return nullptr;
        }
    }
    return kit_sound_add(new WebSound{filename, js_sound, kit_session});
}

void oslPlaySound(OSL_SOUND* sound, int voice) {
    if (!kit_play_allowed<WebSound>(sound, voice, kit_mode != KIT_CLOSED, kit_session)) {
        return;
    }
    const WebSound* const data = kit_sound_data(sound);
    Voice* const v = &kit_voices[voice];
    v->sound = sound;
    v->play += 1;
    v->ended = false;
    if (kit_mode == KIT_AUDIO) {
        kit_js_play(voice, data->js_sound, v->play, host_frame_number() + 1);
    }
    kit_log("play", voice, sound);
}

void oslStopSound(OSL_SOUND* sound) {
    if (sound == nullptr) {
        return;
    }
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        if (kit_voices[voice].sound == sound) {
            kit_voice_forget(voice);
            if (kit_mode == KIT_AUDIO) {
                kit_js_stop(voice);
            }
            kit_log("stop", voice, sound);
        }
    }
}

void oslAudioVSync(void) {
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        Voice* const v = &kit_voices[voice];
        OSL_SOUND* const sound = v->sound;
        if (sound == nullptr ||
            (!v->ended && (kit_mode != KIT_AUDIO || kit_js_ended(voice, v->play) == 0))) {
            continue;
        }
        v->ended = false;
        const uint32_t play = v->play;
        kit_log("end", voice, sound);
        const int keep = sound->endCallback != nullptr ? sound->endCallback(sound, voice) : 0;
        // A callback that kept the voice has started it again (a new play); one that did not
        // leaves it idle, unless it started another sound there itself.
        if (keep == 0 && v->play == play) {
            kit_voices[voice].sound = nullptr;
        }
    }
}

void host_audio_end(int voice) {
    if (kit_voice_valid(voice, "host_audio_end") && kit_voices[voice].sound != nullptr) {
        kit_voices[voice].ended = true;
        if (kit_mode == KIT_AUDIO) {
            kit_js_stop(voice);
        }
    }
}

void host_audio_close(void) {
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        if (kit_voices[voice].sound != nullptr && kit_mode == KIT_AUDIO) {
            kit_js_stop(voice);
        }
        kit_voice_forget(voice);
    }
    if (kit_log_file.file != nullptr && !out_file_close(&kit_log_file)) {
        host_fail(1, "ZELTO_AUDIO_LOG: cannot write '%s': %s", kit_log_path.c_str(),
                  strerror(errno));
    }
    kit_mode = KIT_CLOSED;
    kit_mp3_ready = false;
}
