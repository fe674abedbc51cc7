#include "states/load_state.h"

#include <stdio.h>

#include "assets/assets.h"

// Every path is the build's resource root (the disc or the memory stick) and a fixed sub-path.
#define RESOURCE(sub_path) ZELTO_RESOURCE_ROOT sub_path

// In SpriteID order, which is also the order of loading.
const SpriteLoadData sprite_load_data[_SPRITE_ID_COUNT_] = {
    {SPRITE_ID_PLAYER_IDLE_1, RESOURCE("sprites/Character_Idle1.sprite")},
    {SPRITE_ID_PLAYER_IDLE_2, RESOURCE("sprites/Character_Idle2.sprite")},
    {SPRITE_ID_PLAYER_RUN_1, RESOURCE("sprites/Character_Run1.sprite")},
    {SPRITE_ID_PLAYER_RUN_2, RESOURCE("sprites/Character_Run2.sprite")},
    {SPRITE_ID_PLAYER_JUMP, RESOURCE("sprites/Character_Jump.sprite")},
    {SPRITE_ID_PLAYER_FALL, RESOURCE("sprites/Character_Fall.sprite")},
    {SPRITE_ID_PLAYER_SWING, RESOURCE("sprites/Character_Swing.sprite")},
    {SPRITE_ID_OBJECTIVE_DEFAULT, RESOURCE("sprites/Objective_Default.sprite")},
    {SPRITE_ID_OBJECTIVE_IN_RANGE, RESOURCE("sprites/Objective_InRange.sprite")},
    {SPRITE_ID_OBJECTIVE_ACTIVE_1, RESOURCE("sprites/Objective_Active1.sprite")},
    // The second active frame's file is Active3: there is no Active2.
    {SPRITE_ID_OBJECTIVE_ACTIVE_2, RESOURCE("sprites/Objective_Active3.sprite")},
    {SPRITE_ID_GOAL_INACTIVE, RESOURCE("sprites/Goal_Inactive.sprite")},
    {SPRITE_ID_GOAL_ACTIVE, RESOURCE("sprites/Goal_Active.sprite")},
    {SPRITE_ID_NUMBER_0, RESOURCE("sprites/Number_0.sprite")},
    {SPRITE_ID_NUMBER_1, RESOURCE("sprites/Number_1.sprite")},
    {SPRITE_ID_NUMBER_2, RESOURCE("sprites/Number_2.sprite")},
    {SPRITE_ID_NUMBER_3, RESOURCE("sprites/Number_3.sprite")},
    {SPRITE_ID_NUMBER_4, RESOURCE("sprites/Number_4.sprite")},
    {SPRITE_ID_NUMBER_5, RESOURCE("sprites/Number_5.sprite")},
    {SPRITE_ID_NUMBER_6, RESOURCE("sprites/Number_6.sprite")},
    {SPRITE_ID_NUMBER_7, RESOURCE("sprites/Number_7.sprite")},
    {SPRITE_ID_NUMBER_8, RESOURCE("sprites/Number_8.sprite")},
    {SPRITE_ID_NUMBER_9, RESOURCE("sprites/Number_9.sprite")},
    {SPRITE_ID_MENU_OFF, RESOURCE("sprites/MenuButton_Off.sprite")},
    {SPRITE_ID_MENU_ON, RESOURCE("sprites/MenuButton_On.sprite")},
};

// Each chime has a voice of its own, so the two never cut each other off.
const SoundLoadData sound_load_data[_SOUND_ID_COUNT_] = {
    {1, SOUND_ID_CHIME_HIT, RESOURCE("sounds/Chime_InRange.mp3")},
    {2, SOUND_ID_CHIME_ALL, RESOURCE("sounds/Chime_All.mp3")},
};

// Indexed by LevelID: level n is LevelID n - 1.
const LoadLevelData all_leveles[_LEVEL_ID_COUNT_] = {
    {RESOURCE("levels/Level1.level")},  {RESOURCE("levels/Level2.level")},
    {RESOURCE("levels/Level3.level")},  {RESOURCE("levels/Level4.level")},
    {RESOURCE("levels/Level5.level")},  {RESOURCE("levels/Level6.level")},
    {RESOURCE("levels/Level7.level")},  {RESOURCE("levels/Level8.level")},
    {RESOURCE("levels/Level9.level")},  {RESOURCE("levels/Level10.level")},
    {RESOURCE("levels/Level11.level")}, {RESOURCE("levels/Level12.level")},
    {RESOURCE("levels/Level13.level")}, {RESOURCE("levels/Level14.level")},
};

Sprite all_sprites[_SPRITE_ID_COUNT_] = {};
Sound all_sounds[_SOUND_ID_COUNT_] = {};

// A missing asset is reported and skipped: its sprite stays 0 x 0, its sound silent.
void load_state_init(GameState*) {
    for (const SpriteLoadData& row : sprite_load_data) {
        if (!sprite_load(&all_sprites[row.sprite_id], row.path)) {
            printf("Sprite %s couldn't be loaded\n", row.path);
        }
    }
    for (const SoundLoadData& row : sound_load_data) {
        if (!sound_load(&all_sounds[row.sound_id], row.channel, 0, row.path)) {
            printf("Sound %s couldn't be loaded\n", row.path);
        }
    }
}

// The loading state lasts one frame: the first, which shows only the clear colour.
void load_state_update(GameState* game_state) {
    game_state->state_id = GAME_STATE_MENU;
}

void load_state_draw(const GameState*) {
}
