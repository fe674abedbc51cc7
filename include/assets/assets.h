// Every sprite, sound and level of the game, named by enumerator, with the global tables the
// loading state fills.
#pragma once

#include "graphics/sprite.h"
#include "utils/sound.h"

// The resource root is fixed at build time: the disc or the memory stick.
#ifndef ZELTO_RESOURCE_ROOT
#define ZELTO_RESOURCE_ROOT "umd0:/resources/"
#endif

// Ids count up from 0 without gaps, so each closing _COUNT_ enumerator equals the number of real
// ids and sizes the tables below. The const tables say which file to load, and all_sprites and
// all_sounds have one slot per id. An id added before _COUNT_ lengthens its tables, and a load
// entry left out at the end has a null path.
typedef enum SpriteID_en : uint32_t {
    SPRITE_ID_PLAYER_IDLE_1 = 0,
    SPRITE_ID_PLAYER_IDLE_2,
    SPRITE_ID_PLAYER_RUN_1,
    SPRITE_ID_PLAYER_RUN_2,
    SPRITE_ID_PLAYER_JUMP,
    SPRITE_ID_PLAYER_FALL,
    SPRITE_ID_PLAYER_SWING,
    SPRITE_ID_OBJECTIVE_DEFAULT,
    SPRITE_ID_OBJECTIVE_IN_RANGE,
    SPRITE_ID_OBJECTIVE_ACTIVE_1,
    SPRITE_ID_OBJECTIVE_ACTIVE_2,
    SPRITE_ID_GOAL_INACTIVE,
    SPRITE_ID_GOAL_ACTIVE,
    // Digits are consecutive: 7 is 13 + 7 = 20.
    SPRITE_ID_NUMBER_0,
    SPRITE_ID_NUMBER_1,
    SPRITE_ID_NUMBER_2,
    SPRITE_ID_NUMBER_3,
    SPRITE_ID_NUMBER_4,
    SPRITE_ID_NUMBER_5,
    SPRITE_ID_NUMBER_6,
    SPRITE_ID_NUMBER_7,
    SPRITE_ID_NUMBER_8,
    SPRITE_ID_NUMBER_9,
    SPRITE_ID_MENU_OFF,
    SPRITE_ID_MENU_ON,
    _SPRITE_ID_COUNT_
} SpriteID;

typedef enum SoundID_en : uint32_t {
    SOUND_ID_CHIME_HIT = 0,
    SOUND_ID_CHIME_ALL,
    _SOUND_ID_COUNT_
} SoundID;

// _LEVEL_ID_COUNT_, here 14, also means no level chosen yet in GameState, so it must not index
// all_leveles, which ends at 13.
typedef enum LevelID_en : uint32_t {
    LEVEL_ID_ONE = 0,
    LEVEL_ID_TWO,
    LEVEL_ID_THREE,
    LEVEL_ID_FOUR,
    LEVEL_ID_FIVE,
    LEVEL_ID_SIX,
    LEVEL_ID_SEVEN,
    LEVEL_ID_EIGHT,
    LEVEL_ID_NINE,
    LEVEL_ID_TEN,
    LEVEL_ID_ELEVEN,
    LEVEL_ID_TWELVE,
    LEVEL_ID_THIRTEEN,
    LEVEL_ID_FOURTEEN,
    _LEVEL_ID_COUNT_
} LevelID;

typedef struct SpriteLoadData_st {
    SpriteID sprite_id;
    const char* path;
} SpriteLoadData;

typedef struct SoundLoadData_st {
    int channel;
    SoundID sound_id;
    const char* path;
} SoundLoadData;

// Holds no id, unlike the sprite and sound entries, so only its position can tie it to a LevelID.
typedef struct LoadLevelData_st {
    const char* path;
} LoadLevelData;

extern const SpriteLoadData sprite_load_data[_SPRITE_ID_COUNT_];
extern const SoundLoadData sound_load_data[_SOUND_ID_COUNT_];
extern const LoadLevelData all_leveles[_LEVEL_ID_COUNT_];

extern Sprite all_sprites[_SPRITE_ID_COUNT_];
extern Sound all_sounds[_SOUND_ID_COUNT_];
