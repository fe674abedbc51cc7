// The audio kit on SDL2_mixer. Each voice is a mixer channel; an MP3 is read through the
// console's file services and decoded whole into a chunk when it is loaded; the end of a sound
// is handed from the mixer to oslAudioVSync, which calls the sound's endCallback.
//
// The hand-off. The mixer reports a finished channel from its own thread, and also at once,
// inside Mix_PlayChannel and Mix_HaltChannel, when those cut a busy channel short; its report
// must not call back into the mixer. So the report only stamps the channel with the number of
// the play it belongs to (an atomic store), and oslAudioVSync, on the main thread, takes a stamp
// of the current play on a channel that is no longer playing as that sound's end. A restart
// bumps the play number before it starts the channel again, and a stop forgets the voice, so
// neither passes for an end.
#include <SDL.h>
#include <SDL_mixer.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/audio_kit.h"
#include "platform/common/kit_checks.h"
#include "platform/host_audio.h"
#include "platform/io.h"

#define KIT_FREQUENCY 44100
#define KIT_OUTPUT_CHANNELS 2
// Frames mixed at a time: about 12 ms at 44.1 kHz, the delay from a play to its sound.
#define KIT_BUFFER_FRAMES 512
// Larger files are refused rather than read into memory.

namespace {

typedef enum KitMode_en {
    KIT_CLOSED, // before oslInit, after host_audio_close
    KIT_MIXER,  // the mixer is open (on a real device, the disk writer or the silent dummy)
    KIT_SILENT  // no mixer: sounds are handles that play nothing
} KitMode;

typedef struct SdlSound_st {
    Mix_Chunk* chunk;     // null while the kit is silent, and once it was closed
    unsigned int session; // the opening of the kit it was loaded in; plays only in that one
} SdlSound;

typedef struct Voice_st {
    OSL_SOUND* sound;               // main thread only; null while idle
    std::atomic<uint32_t> play;     // counts the plays started on the voice
    std::atomic<uint32_t> finished; // the play the mixer last reported finished
} Voice;

static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the mixer's thread hands ends over without a lock");

KitMode kit_mode = KIT_CLOSED;
bool kit_mp3_ready = false;
unsigned int kit_session = 0;
Voice kit_voices[OSL_VOICE_COUNT] = {};

SdlSound* kit_sound_data(const OSL_SOUND* sound) {
    return (SdlSound*)sound->backend;
}

// The mixer's report of a finished channel, on its thread or inside a mixer call: no mixer
// call here, no lock, nothing but the stamp.
void kit_channel_finished(int channel) {
    if (channel >= 0 && channel < OSL_VOICE_COUNT) {
        Voice* const voice = &kit_voices[channel];
        voice->finished.store(voice->play.load());
    }
}

bool kit_open_mixer_on_current_driver(void) {
    if (Mix_OpenAudio(KIT_FREQUENCY, AUDIO_S16SYS, KIT_OUTPUT_CHANNELS, KIT_BUFFER_FRAMES) != 0) {
        return false;
    }
    if (Mix_AllocateChannels(OSL_VOICE_COUNT) < OSL_VOICE_COUNT) {
        Mix_CloseAudio();
        return false;
    }
    Mix_ChannelFinished(kit_channel_finished);
    return true;
}

// Opens the mixer on the host's audio device. Without one, the mixer runs on SDL's dummy driver,
// which plays nothing but keeps time, so sounds still end and loop as they would be heard.
KitMode kit_open(void) {
    // MP3 support must be there before the mixer opens, which lists the decoders it can use.
    Mix_Init(MIX_INIT_MP3);
    std::string reason;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        if (kit_open_mixer_on_current_driver()) {
            const char* const driver = SDL_GetCurrentAudioDriver();
            if (driver != nullptr && SDL_strcmp(driver, "dummy") == 0) {
                fprintf(stderr, "audio: the dummy audio driver plays nothing; the game runs "
                                "silently\n");
            }
            return KIT_MIXER;
        }
        reason = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    } else {
        reason = SDL_GetError();
    }

    fprintf(stderr, "audio: no audio device (%s); the game runs silently\n", reason.c_str());
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    const bool dummy_ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (dummy_ready) {
        if (kit_open_mixer_on_current_driver()) {
            return KIT_MIXER;
        }
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return KIT_SILENT;
}

void kit_voice_forget(int voice) {
    kit_voices[voice].sound = nullptr;
    kit_voices[voice].play.fetch_add(1); // any report still to come is stale
}

} // namespace

int oslInit(int) {
    if (kit_mode == KIT_CLOSED) {
        kit_mode = kit_open();
        kit_session += 1;
    }
    return 0;
}

void oslInitAudioME(int formats) {
    if (kit_mode == KIT_CLOSED) {
        fprintf(stderr, "audio: oslInitAudioME before oslInit; ignored\n");
        return;
    }
    if ((formats & OSL_FMT_MP3) == 0 || kit_mp3_ready) {
        return;
    }
    kit_mp3_ready = true;
    if (kit_mode == KIT_MIXER && !Mix_HasChunkDecoder("MP3")) {
        fprintf(stderr, "audio: SDL_mixer cannot decode MP3 (is libmpg123 installed?); the "
                        "game runs silently\n");
        Mix_ChannelFinished(nullptr);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        kit_mode = KIT_SILENT;
    }
}

OSL_SOUND* oslLoadSoundFileMP3(const char* filename, int stream) {
    if (!kit_load_allowed(filename, kit_mode != KIT_CLOSED && kit_mp3_ready, stream)) {
        return nullptr;
    }
    std::vector<Uint8> bytes;
    if (!kit_read_file(filename, &bytes)) {
        return nullptr;
    }

    Mix_Chunk* chunk = nullptr;
    if (kit_mode == KIT_MIXER) {
        SDL_RWops* const file = SDL_RWFromConstMem(bytes.data(), (int)bytes.size());
        chunk = file != nullptr ? Mix_LoadWAV_RW(file, 1) : nullptr;
        if (chunk == nullptr) {
            fprintf(stderr, "audio: %s: cannot decode: %s\n", filename, Mix_GetError());
            return nullptr;
        }
    }
    return kit_sound_add(new SdlSound{chunk, kit_session});
}

void oslPlaySound(OSL_SOUND* sound, int voice) {
    if (!kit_play_allowed<SdlSound>(sound, voice, kit_mode != KIT_CLOSED, kit_session)) {
        return;
    }
    const SdlSound* const data = kit_sound_data(sound);
    Voice* const slot = &kit_voices[voice];
    slot->sound = sound;
    // Numbered before the channel restarts: the report of the sound cut short carries the new
    // number, but the channel is busy again, so oslAudioVSync does not take it for an end.
    slot->play.fetch_add(1);
    if (data->chunk != nullptr && Mix_PlayChannel(voice, data->chunk, 0) < 0) {
        fprintf(stderr, "audio: voice %d: %s\n", voice, Mix_GetError());
        kit_voice_forget(voice);
    }
}

void oslStopSound(OSL_SOUND* sound) {
    if (sound == nullptr) {
        return;
    }
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        if (kit_voices[voice].sound == sound) {
            kit_voice_forget(voice);
            if (kit_mode == KIT_MIXER) {
                Mix_HaltChannel(voice);
            }
        }
    }
}

void oslAudioVSync(void) {
    if (kit_mode == KIT_CLOSED) {
        return;
    }
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        Voice* const slot = &kit_voices[voice];
        OSL_SOUND* const sound = slot->sound;
        const uint32_t play = slot->play.load();
        if (sound == nullptr || slot->finished.load() != play) {
            continue;
        }
        if (kit_mode == KIT_MIXER && Mix_Playing(voice)) {
            continue;
        }
        const int keep = sound->endCallback != nullptr ? sound->endCallback(sound, voice) : 0;
        if (keep == 0) {
            const bool restarted = slot->play.load() != play;
            kit_voice_forget(voice);
            if (restarted && kit_mode == KIT_MIXER) {
                Mix_HaltChannel(voice);
            }
        }
    }
}

void host_audio_end(int voice) {
    if (!kit_voice_valid(voice, "host_audio_end") || kit_voices[voice].sound == nullptr) {
        return;
    }
    Voice* const slot = &kit_voices[voice];
    if (kit_mode == KIT_MIXER) {
        Mix_HaltChannel(voice);
    }
    slot->finished.store(slot->play.load());
}

void host_audio_close(void) {
    if (kit_mode == KIT_CLOSED) {
        return;
    }
    for (int voice = 0; voice < OSL_VOICE_COUNT; voice++) {
        kit_voice_forget(voice);
    }
    if (kit_mode == KIT_MIXER) {
        Mix_HaltChannel(-1);
    }
    // The chunks of every sound ever loaded; the handles stay valid.
    for (OSL_SOUND* const sound : kit_sounds()) {
        SdlSound* const data = kit_sound_data(sound);
        if (data->chunk != nullptr) {
            Mix_FreeChunk(data->chunk);
            data->chunk = nullptr;
        }
    }
    if (kit_mode == KIT_MIXER) {
        Mix_ChannelFinished(nullptr);
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    Mix_Quit();
    kit_mode = KIT_CLOSED;
    kit_mp3_ready = false;
}
