#include "utils/sound.h"

bool_t sound_load(Sound* sound, int channel, bool_t looping, const char* mp3_path) {
    sound->channel = channel;
    sound->looping = looping;
    sound->osl_data = oslLoadSoundFileMP3(mp3_path, OSL_FMT_STREAM);
    return sound->osl_data != nullptr;
}

void sound_play(Sound* sound) {
    if (sound->osl_data == nullptr) {
        return;
    }
    // A sound loaded without looping keeps the kit's own end callback, which is none.
    if (sound->looping) {
        sound->osl_data->endCallback = sound_loop;
    }
    oslPlaySound(sound->osl_data, sound->channel);
}

void sound_stop(Sound* sound) {
    if (sound->osl_data != nullptr) {
        oslStopSound(sound->osl_data);
    }
}

// Restarts the sound the moment it ends; 1 tells the kit to keep the voice.
int sound_loop(OSL_SOUND* osl_sound, int channel) {
    oslPlaySound(osl_sound, channel);
    return 1;
}
