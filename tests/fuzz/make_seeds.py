#!/usr/bin/env python3
"""Writes the hand-made seeds under corpus/: small files of every kind the game and its tools
read, each a valid case or one way of being broken. The game's real files (sprites, levels,
maps, pictures, runs) join them as seeds at build time. Run from anywhere; rewrites the files
it makes and leaves every other corpus file (crashing inputs kept with their fixes) alone."""

import json
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def i32(v):
    return struct.pack("<i", v)


def f32(v):
    return struct.pack("<f", v)


def f32_bits(bits):
    return struct.pack("<I", bits)


# ------------------------------------------------------------------ sprite files

put("sprite_load", "empty", b"")
put("sprite_load", "header_only_0x0", i32(0) + i32(0))
put("sprite_load", "two_by_one", i32(2) + i32(1) + bytes([255, 0, 0, 255, 0, 0, 255, 128]))
put("sprite_load", "three_by_two_trailing", i32(3) + i32(2) + bytes(range(24)) + b"tail")
put("sprite_load", "short_header", b"\x02\x00\x00")
put("sprite_load", "one_pixel_short", i32(1) + i32(1) + b"\x01\x02")
put("sprite_load", "negative_width", i32(-1) + i32(4) + bytes(16))
put("sprite_load", "wider_than_4096", i32(4097) + i32(1) + bytes(64))
put("sprite_load", "max_side_truncated", i32(4096) + i32(4096) + bytes(100))
put("sprite_load", "int_min_height", i32(3) + i32(-2147483648) + bytes(12))
put("sprite_load", "zero_width_tall", i32(0) + i32(4096))

# ------------------------------------------------------------------ level files


def level(spawn=(10.0, 20.0), goal=(300.0, 100.0, 260.0), objectives=((50.0, 200.0),),
          walls=((0, ((0, 0), (100, 0), (100, 100), (0, 100))),), max_vertices=None, tail=b""):
    if max_vertices is None:
        max_vertices = max([len(p) for _, p in walls] or [0])
    out = f32(spawn[0]) + f32(spawn[1]) + f32(goal[0]) + f32(goal[1]) + f32(goal[2])
    out += u32(len(objectives))
    for x, y in objectives:
        out += f32(x) + f32(y)
    out += u32(len(walls)) + u32(max_vertices)
    for ephemeral, points in walls:
        out += u32(ephemeral) + u32(len(points))
        for x, y in points:
            out += f32(x) + f32(y)
    return out + tail


square = ((0, 0), (100, 0), (100, 100), (0, 100))
room = ((0, 0), (960, 0), (960, 544), (0, 544))  # counter-clockwise: holds the player in
floor = ((0, 300), (600, 300), (600, 340), (0, 340))
RIGHT, CROSS, L, SQUARE = 0x02, 0x10, 0x40, 0x20

put("level_load", "eighty_bytes", level())
put("level_load", "no_objectives_no_walls", level(objectives=(), walls=()))
put("level_load", "ephemeral_low_byte", level(walls=((0x101, square), (0x100, square))))
put("level_load", "more_vertices_than_max", level(max_vertices=3))
put("level_load", "objective_count_too_big", level()[:20] + u32(0x20000000) + level()[24:])
put("level_load", "collider_count_too_big", level(objectives=())[:24] + u32(0xFFFFFFFF) + u32(4))
put("level_load", "truncated_in_a_wall", level()[:-5])
put("level_load", "nan_coordinate", level()[:8] + f32_bits(0x7FC00000) + level()[12:])
put("level_load", "infinite_vertex", level(walls=((0, ((0, 0), (float("inf"), 0), (0, 5))),)))
put("level_load", "beyond_two_to_24", level(spawn=(16777218.0, 0.0)))
put("level_load", "at_two_to_24", level(walls=((0, ((-16777216, -16777216), (16777216, -16777216),
                                                 (16777216, 16777216))),)))
put("level_load", "huge_max_vertices", level(max_vertices=0xFFFFFFFF))
put("level_load", "empty_wall_and_dot", level(walls=((0, ()), (1, ((5, 5),)), (0, ((5, 5), (5, 5))))))
put("level_load", "repeated_corners", level(walls=((0, ((0, 300), (0, 300), (600, 300), (600, 340),
                                                     (0, 340))),)))
put("level_load", "play_run_right",
    level(spawn=(100.0, 200.0), objectives=((140.0, 290.0),), walls=((0, floor), (1, square)),
          tail=bytes([RIGHT] * 6 + [RIGHT | CROSS] * 6)))
put("level_load", "play_hook_in_slow_motion",
    level(spawn=(300.0, 300.0), objectives=(), walls=((0, room),),
          tail=bytes([L, L | RIGHT, L | RIGHT | 0x04, L | SQUARE, SQUARE, 0, 0x04, 0x08])))
put("level_load", "play_pause", level(tail=bytes([0x80, 0x02, 0x02, 0x80, 0x01])))

# ------------------------------------------------------------------ paint_diff inputs
# The bytes as fuzz_paint_diff reads them (tests/fuzz/paint_diff_play.cpp): a header with the
# SIMD path, the level's place and an optional room around the spawn; spawn, goal,
# objectives, walls; then two bytes a run of frames (length and tap, the buttons pressed or let
# go).

PD_SHAPES = {"box": 0, "star": 1, "scattered": 2, "degenerate": 3}
PD_SCALES = {"near": 0, "edge": 1, "far": 2, "huge": 3}
PD_BUTTONS = {"LEFT": 0, "RIGHT": 1, "UP": 2, "DOWN": 3, "CROSS": 4, "L": 5, "SQUARE": 6}
PD_TAPS = {None: 0, "SQUARE": 2, "CROSS": 4, "START": 5, "SELECT": 6}


def i8(v):
    return struct.pack("<b", v)


def i16(v):
    return struct.pack("<h", v)


def pd_wall(shape, scale="near", a=0, b=0, w=20, h=20, ephemeral=False, reverse=False,
            fraction=0, byte=0, radii=(), points=()):
    """box: byte is the fraction byte; star: 3-12 radii bytes; scattered: 1-12 (x, y) bytes;
    degenerate: byte gives the corner count (low 2 bits) and their spacing."""
    kind = PD_SHAPES[shape] | ephemeral << 2 | reverse << 3 | PD_SCALES[scale] << 4 | fraction << 6
    out = bytes([kind]) + i16(a) + i16(b) + bytes([w, h])
    if shape == "star":
        assert 3 <= len(radii) <= 12
        return out + bytes([len(radii) - 3]) + bytes(radii)
    if shape == "scattered":
        assert 1 <= len(points) <= 12
        return out + bytes([len(points) - 1]) + b"".join(bytes(p) for p in points)
    return out + bytes([byte])


def pd_run(frames, change=(), tap=None, leave=False, let_go=False):
    """frames 1-32; change: up to two buttons pressed or let go; a START tap pauses for the run,
    then resumes, or with leave=True goes back to the menu."""
    assert 1 <= frames <= 32 and len(change) <= 2
    if let_go:
        held = 0xFF
    else:
        first, second = (list(PD_BUTTONS[c] for c in change) + [7, 7])[:2]
        held = first | second << 3 | (0x80 if leave else 0)
    return bytes([(frames - 1) | PD_TAPS[tap] << 5, held])


def pd_input(simd=0, origin=0, room=None, spawn=(0, 0, 0, 0), goal=(2000, -10, 96),
             objectives=(), walls=(), runs=()):
    out = bytes([simd | origin << 2 | (room is not None) << 5])
    out += i8(spawn[0]) + bytes([spawn[1]]) + i8(spawn[2]) + bytes([spawn[3]])
    out += i16(goal[0]) + i8(goal[1]) + bytes([goal[2]])
    out += bytes([len(objectives)]) + b"".join(i8(x) + i8(y) for x, y in objectives)
    if room is not None:
        out += bytes(room)
    out += bytes([len(walls)]) + b"".join(walls)
    return out + b"".join(runs)


def pd_hold(frames, change=(), tap=None):
    """A long hold: the first run changes the buttons, the rest keep them."""
    runs = []
    while frames > 0:
        n = min(frames, 32)
        runs.append(pd_run(n, change if not runs else (), tap if not runs else None))
        frames -= n
    return b"".join(runs)


pd_room = (4, 4)  # 36 x 36 px half-sizes: every side within the first rope's reach
pd_busy = [pd_wall("box", a=-3000, b=2500, w=60, h=8),
           pd_wall("star", a=4000, b=-2000, w=40, h=30, ephemeral=True,
                   radii=range(20, 200, 20)),
           pd_wall("scattered", a=-8000, b=-6000, w=90, h=70, fraction=2,
                   points=((10, 250), (200, 30), (128, 128), (255, 0), (1, 2), (77, 180))),
           pd_wall("box", scale="edge", a=0b0101, b=3, w=64, h=200, fraction=3, byte=0x7f)]

put("paint_diff", "nothing", b"")
put("paint_diff", "run_and_jump", pd_input(
    room=(60, 20), objectives=((30, 10), (60, 12)), walls=pd_busy,
    runs=[pd_hold(40, ("RIGHT",)), pd_run(20, ("CROSS",)), pd_run(10, ("CROSS",)),
          pd_hold(40, ("RIGHT", "LEFT")), pd_run(8, ("CROSS",)), pd_run(30, ("DOWN", "CROSS"))]))
for simd in range(3):
    put("paint_diff", "hook_shot_and_reel_simd%d" % simd, pd_input(
        simd=simd, room=pd_room, walls=pd_busy[:2],
        runs=[pd_run(20), pd_run(12, ("L",)), pd_run(1, tap="SQUARE"), pd_run(4, ("L",)),
              pd_run(10, ("UP",)), pd_run(20, ("UP", "DOWN")), pd_run(16, ("DOWN",)),
              pd_run(4, ("L",)), pd_run(10, ("RIGHT",)), pd_run(2, tap="SQUARE"),
              pd_run(30, ("L", "RIGHT"))]))
put("paint_diff", "pause_and_move_the_camera", pd_input(
    room=(100, 40), walls=pd_busy,
    runs=[pd_run(20), pd_run(32, ("RIGHT", "DOWN"), tap="START"), pd_run(10),
          pd_run(32, ("LEFT", "UP"), tap="START"), pd_run(32, tap="START"), pd_run(20)]))
put("paint_diff", "far_from_the_origin", pd_input(
    origin=7, room=(40, 30), spawn=(-50, 0, 30, 0), walls=pd_busy + [
        pd_wall("box", scale="far", a=200, b=-100, w=255, h=255),
        pd_wall("star", scale="huge", a=100, b=-50, w=3, h=2, radii=(15, 200, 31, 130, 7))],
    runs=[pd_hold(60, ("RIGHT",)), pd_run(12, ("L",)), pd_run(1, tap="SQUARE"),
          pd_hold(60, ("L", "LEFT"))]))
put("paint_diff", "huge_walls_across_the_screen", pd_input(
    origin=4, room=(20, 20), walls=[
        pd_wall("box", scale="huge", a=-20000, b=300, w=255, h=0),
        pd_wall("box", scale="huge", a=100, b=-9000, w=0, h=255, ephemeral=True),
        pd_wall("scattered", scale="huge", a=5, b=5, w=40, h=40,
                points=((0, 255), (255, 0), (3, 250), (128, 128))),
        pd_wall("star", scale="huge", w=255, h=255, reverse=True, radii=range(0, 240, 20))],
    runs=[pd_hold(90, ("RIGHT",)), pd_run(32, ("RIGHT", "UP"), tap="START"), pd_hold(30)]))
put("paint_diff", "walls_on_the_screen_edges", pd_input(
    origin=1, room=(63, 63), spawn=(0, 77, 0, 200), walls=[
        pd_wall("box", scale="edge", a=a, b=b, w=w, h=h, fraction=f, ephemeral=e, byte=d)
        for a, b, w, h, f, e, d in [(0b0000, 0, 8, 8, 3, 0, 1), (0b0101, -5, 40, 4, 3, 1, 2),
                                    (0b0110, 7, 3, 90, 2, 0, 200), (0b1111, 31, 255, 1, 1, 1, 0),
                                    (0b0100 | 31 << 3, -31, 1, 255, 3, 0, 255),
                                    (0b1001, 100, 50, 50, 0, 1, 0)]],
    runs=[pd_run(30), pd_hold(50, ("LEFT",)), pd_hold(50, ("LEFT", "RIGHT"))]))
put("paint_diff", "ephemeral_walls_pulsing", pd_input(
    room=(30, 30), walls=[pd_wall("box", a=a, b=b, w=30, h=20, ephemeral=True, fraction=2,
                                  byte=a & 255) for a, b in
                          [(-6000, 0), (6000, 0), (0, -6000), (0, 6000), (2000, 2000)]],
    runs=[pd_hold(200, ("RIGHT",)), pd_run(32, ("L",)), pd_hold(100, ("L",))]))
put("paint_diff", "restart_often", pd_input(
    room=(60, 20), walls=pd_busy,
    runs=[pd_run(10, ("RIGHT",)), pd_run(3, tap="SELECT"), pd_run(1, tap="SELECT"),
          pd_run(20, ("CROSS",), tap="SELECT"), pd_run(32, tap="START"), pd_run(2, tap="SELECT")]))
put("paint_diff", "degenerate_walls", pd_input(
    room=(20, 20), walls=[pd_wall("degenerate", a=a, w=99, h=7, byte=c)
                          for a, c in [(-900, 0), (-300, 1), (300, 2), (900, 3 | 8 << 2),
                                       (1500, 3 | 63 << 2)]] +
    [pd_wall("scattered", w=10, h=10, points=((128, 128),))],
    runs=[pd_hold(60, ("RIGHT",))]))
# No objectives: the goal is open at once, 40 px to the right. The wind-down fades the
# character, the menu keeps the time, and the level is played again with it dimmed.
put("paint_diff", "goal_then_again", pd_input(
    room=(20, 0), goal=(320, -10, 96), walls=pd_busy[:1],
    runs=[pd_hold(120, ("RIGHT",)), pd_run(1, ("RIGHT",)), pd_run(4), pd_run(1, tap="CROSS"),
          pd_hold(60, ("LEFT",))]))
put("paint_diff", "back_to_the_menu", pd_input(
    room=pd_room, objectives=((5, 5),),
    runs=[pd_run(20), pd_run(5, tap="START", leave=True), pd_run(10, ("RIGHT",)),
          pd_run(5, ("RIGHT",)), pd_run(5, ("LEFT",)), pd_run(5, ("LEFT",)),
          pd_run(2, tap="CROSS"), pd_run(30, ("RIGHT",))]))

# ------------------------------------------------------------------ input scripts

put("input_script", "readme_example", """# Wait in the menu, choose the second level, start it.
10 -               # nothing held for 10 frames
1 RIGHT            # right held for one frame: pressed
5 -
1 CROSS!           # cross pressed and released again within the frame
30 RIGHT           # run right for half a second
1 RIGHT+CROSS      # keep running and jump
20 RIGHT+CROSS     # glide
""")
put("input_script", "every_button", "1 left+RIGHT+Up+down+CROSS+circle+SQUARE+triangle+l+r+START+select\n"
    "2 L!+R!+START!\n")
put("input_script", "blank_and_comment_lines", "\n\n   # only a comment\n\t\n3 -\r\n\n")
put("input_script", "largest_count", "4294967295 -\n")
put("input_script", "runs_past_the_end", "4294967295 -\n1 CROSS\n")
put("input_script", "count_zero", "0 CROSS\n")
put("input_script", "count_too_long", "00000000001 CROSS\n")
put("input_script", "unknown_button", "1 CROSS\n2 FOO\n")
put("input_script", "button_twice", "1 CROSS+CROSS!\n")
put("input_script", "nothing_with_a_button", "1 -+CROSS\n")
put("input_script", "missing_name", "1 CROSS++L\n1 !\n")
put("input_script", "three_words", "1 CROSS L\n")
put("input_script", "no_newline_at_end", "5 RIGHT")
put("input_script", "control_bytes", "1\tCROSS\v\n\f2 \x00L\n")

# ------------------------------------------------------------------ replays

HEADER = "zelto-replay 1\nbuild Zelto 1.1\nlevel Level1.level 0123456789abcdef\n"
put("replay", "smallest", "zelto-replay 1\nbuild Zelto 1.1\n1 0123456789abcdef 0 0 L0/0/0\nexit 1\n")
put("replay", "runs_events_comments", HEADER + "# a comment\n\n1 4c1f0e6b2a3d5e7f 0 0 L0/0/0\n"
    "29 9a8b7c6d5e4f3a2b 16667 0 L20/20/0  # right went down\n"
    "3 9A8B7C6D5E4F3A2B 16667 L0/0/20 4294967295\nexit 33 16667 L4000/4000/0\n")
put("replay", "no_exit", HEADER + "1 0123456789abcdef 0 0 L0/0/0\n")
put("replay", "cut_short", HEADER + "1 0123456789abcdef 0 0 L0/0/0\nexit 1")
put("replay", "exit_before_frames", HEADER + "exit 0\n")
put("replay", "exit_at_the_wrong_frame", HEADER + "2 0123456789abcdef 0\nexit 3\n")
put("replay", "after_the_exit", HEADER + "1 0123456789abcdef 0\nexit 1\n1 0123456789abcdef 0\n")
put("replay", "frames_past_2_to_32", HEADER + "4294967295 0123456789abcdef 16667\n1 0123456789abcdef\nexit 0\n")
put("replay", "most_frames", HEADER + "4294967295 0123456789abcdef 16667 L0/0/0\nexit 4294967295\n")
put("replay", "short_hash", HEADER + "1 0123456789abcde 0\nexit 1\n")
put("replay", "bad_latch", HEADER + "1 0123456789abcdef L123456789/0/0 L0/0 Lx/0/0\nexit 1\n")
put("replay", "level_names", "zelto-replay 1\nbuild b\nlevel .. 0123456789abcdef\nlevel a/b 0123456789abcdef\n")
put("replay", "level_twice", HEADER + "level Level1.level 0123456789abcdef\n")
put("replay", "header_after_frames", HEADER + "1 0123456789abcdef\nbuild again\nexit 1\n")
put("replay", "other_version", "zelto-replay 2\nbuild Zelto 9\n")
put("replay", "not_a_replay", "1 RIGHT\n")
put("replay", "empty", "")
put("replay", "control_bytes", "zelto-replay 1\r\nbuild \x00Zelto\tx\v\n1\f0123456789abcdef 0\nexit 1\n")
# Version 2: XXH3 hashes and the starting state as "start <key> <value>" lines. (level2_run_v2 is
# a real recording of the Level 2 run, as level2_run is of version 1.)
HEADER_2 = "zelto-replay 2\nbuild Zelto 1.1\nstart clock headless\nlevel Level1.level 0123456789abcdef\n"
put("replay", "v2_smallest", "zelto-replay 2\nbuild Zelto 1.1\nstart clock steady\n1 0123456789abcdef 0 0 L0/0/0\nexit 1\n")
put("replay", "v2_wall_clock_among_levels", "zelto-replay 2\nbuild Zelto 1.1\nlevel a 0123456789abcdef\n"
    "start clock wall # the desktop's\nlevel b 0123456789abcdef\n2 4c1f0e6b2a3d5e7f 16667 L0/0/0\nexit 2 1\n")
put("replay", "v2_no_start", "zelto-replay 2\nbuild Zelto 1.1\n1 0123456789abcdef 0\nexit 1\n")
put("replay", "v2_unknown_start", HEADER_2 + "start ghost on\nstart extras off\n1 0123456789abcdef 0\nexit 1\n")
put("replay", "v2_start_twice", HEADER_2 + "start clock wall\n1 0123456789abcdef 0\nexit 1\n")
put("replay", "v2_bad_clock", "zelto-replay 2\nbuild b\nstart clock Steady wall\nstart\n")
put("replay", "v2_start_after_frames", HEADER_2 + "1 0123456789abcdef 0\nstart clock steady\nexit 1\n")
put("replay", "v1_with_start", "zelto-replay 1\nbuild Zelto 1.1\nstart clock steady\n1 0123456789abcdef\nexit 1\n")
put("replay", "version_3", "zelto-replay 3\nbuild Zelto 9\nstart clock steady\n")

# ------------------------------------------------------------------ Tiled maps


def tiled(objects, properties=None):
    import json
    layer = {"type": "objectgroup", "name": "level", "objects": objects}
    m = {"type": "map", "orientation": "orthogonal", "layers": [layer]}
    if properties is not None:
        m["properties"] = properties
    return json.dumps(m, indent=1)


def poly(i, points, x=0, y=0, props=None):
    o = {"id": i, "x": x, "y": y, "polygon": [{"x": a, "y": b} for a, b in points]}
    if props:
        o["properties"] = props
    return o


spawn = {"id": 1, "type": "spawn", "point": True, "x": 48, "y": 200}
goal = {"id": 2, "type": "goal", "x": 400, "y": 100, "width": 32, "height": 64}
objective = {"id": 3, "type": "objective", "point": True, "x": 200, "y": 280}

put("level_compile", "smallest_level", tiled([spawn, goal]))
put("level_compile", "walls_both_ways", tiled([spawn, goal, objective, poly(4, room, props=[
    {"name": "solid_inside", "type": "bool", "value": True}]), poly(5, square[::-1], 100, 300),
    poly(6, square, 300, 300, props=[{"name": "ephemeral", "type": "bool", "value": True}])]))
put("level_compile", "map_max_vertices", tiled([spawn, goal, poly(4, square)],
                                               [{"name": "max_vertices", "type": "int", "value": 9}]))
put("level_compile", "max_vertices_too_small", tiled([spawn, goal, poly(4, square)],
                                                     [{"name": "max_vertices", "type": "int", "value": 3}]))
put("level_compile", "no_spawn_no_goal", tiled([objective]))
put("level_compile", "two_spawns", tiled([spawn, dict(spawn, id=9), goal]))
put("level_compile", "out_of_range", tiled([dict(spawn, x=1e30), goal, poly(4, square, 16777200, 0)]))
put("level_compile", "wrong_kinds", tiled([{"id": 1, "type": "spawn", "point": True, "x": "48"},
                                           {"id": 2, "polygon": "nope"}, 7, {"id": 3, "rotation": 45},
                                           {"id": 4, "gid": 1}, {"id": 5, "ellipse": True},
                                           {"id": 6, "polyline": []}, {"id": 7, "template": "t.tx"},
                                           {"id": 8, "type": "goal", "width": -1}]))
put("level_compile", "group_layers",
    '{"type":"map","layers":[{"type":"group","name":"g","layers":[{"type":"objectgroup",'
    '"name":"inner","objects":[{"id":1,"type":"spawn","point":true,"x":1,"y":2},'
    '{"id":2,"type":"goal","x":3,"y":4,"width":32,"height":48}]}]},{"type":"tilelayer","data":[1]}]}')
put("level_compile", "fields_of_the_wrong_kind",
    '{"type":"map","layers":[{"type":["objectgroup"],"name":"a"},{"type":"objectgroup","name":7,'
    '"objects":[]},{"type":"objectgroup","name":"b","objects":[{"id":1,"ellipse":1},'
    '{"id":2,"point":"true","x":0,"y":0},{"id":3,"polygon":[],"properties":[{"name":"ephemeral",'
    '"type":1,"value":true}]}]}]}')
put("level_compile", "not_json", '{"type":"map", "layers": [')
put("level_compile", "not_a_map", '[1, 2, 3]')
put("level_compile", "other_orientation", '{"type":"map","orientation":"isometric","layers":[]}')
put("level_compile", "utf8_names", tiled([dict(spawn, name="d\u00e9part"), goal,
                                          poly(4, square, props=[{"name": "\u00e9ph\u00e9m\u00e8re",
                                                                  "type": "bool", "value": True}])]))


# Nesting: lists and objects may open 64 deep, no more. The crashing maps were thousands deep
# (the unit tests build those); one level over the limit is refused the same way.


def nested_groups(n, inner):
    return '{"type":"map","layers":[' + '{"type":"group","name":"g","layers":[' * n + inner + \
        ']}' * n + ']}'


level_objects = ('{"type":"objectgroup","name":"level","objects":[{"id":1,"type":"spawn","point":true,'
                 '"x":1,"y":2,"editor":%s},{"id":2,"type":"goal","x":3,"y":4,"width":32,"height":48}]}')
# 28 groups put the spawn 61 deep; its unknown field nests three more.
put("level_compile", "deepest_map", nested_groups(28, level_objects % "[[[]]]"))
put("level_compile", "crash_deep_type", '{"type":' + '[' * 65 + ']' * 65 + '}')
put("level_compile", "crash_deep_property_value", tiled([spawn, goal, dict(
    objective, properties=[{"name": "p", "type": "string", "value": "VALUE"}])]).replace(
    '"VALUE"', '[' * 58 + ']' * 58))
put("level_compile", "crash_deep_groups", nested_groups(32, level_objects % "0"))

# ------------------------------------------------------------------ PNG pictures


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, color_type, bit_depth, rows, extra=b"", interlace=0):
    ihdr = struct.pack(">IIBBBBB", width, height, bit_depth, color_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


put("sprite_pack", "rgba_2x2", png(2, 2, 6, 8, [bytes([255, 0, 0, 255, 0, 255, 0, 128]),
                                               bytes([0, 0, 255, 0, 9, 9, 9, 9])]))
put("sprite_pack", "gray_1bit_9x1", png(9, 1, 0, 1, [bytes([0b10110011, 0b10000000])]))
put("sprite_pack", "gray_alpha_16bit", png(1, 1, 4, 16, [bytes([0x12, 0x34, 0xFF, 0x00])]))
put("sprite_pack", "rgb_with_trns", png(2, 1, 2, 8, [bytes([1, 2, 3, 4, 5, 6])],
                                        extra=chunk(b"tRNS", struct.pack(">HHH", 1, 2, 3))))
put("sprite_pack", "palette_with_trns", png(3, 1, 3, 2, [bytes([0b00011011])],
                                            extra=chunk(b"PLTE", bytes([255, 0, 0, 0, 255, 0, 0, 0, 255,
                                                                        7, 7, 7])) +
                                            chunk(b"tRNS", bytes([0, 128]))))
put("sprite_pack", "interlaced_3x3", png(3, 3, 2, 8, [bytes(range(9)), bytes(range(9, 18)),
                                                      bytes(range(18, 27))], interlace=1))
put("sprite_pack", "truncated", png(4, 4, 6, 8, [bytes(16)] * 4)[:60])
put("sprite_pack", "too_wide", png(4097, 1, 0, 8, [bytes(4097)]))
put("sprite_pack", "bad_crc", png(1, 1, 6, 8, [bytes(4)])[:29] + b"\x00\x00\x00\x00" +
    png(1, 1, 6, 8, [bytes(4)])[33:])
put("sprite_pack", "not_a_png", b"GIF89a\x01\x00\x01\x00")
put("sprite_pack", "signature_only", b"\x89PNG\r\n\x1a\n")

# ------------------------------------------------------------------ the boards' requests
# First byte: r (POST /v1/runs), n (POST /v1/names), l (POST /v1/levels), q (a board's query).
KEY = "1f" * 32
NONCE = "ab" * 16
SIGNATURE = "0c" * 64
LEVEL_HASH = "5e" * 32
put("board_requests", "run", "r" + json.dumps({
    "key": KEY, "board": LEVEL_HASH + "/1", "time": "41200000", "nonce": NONCE,
    "signature": SIGNATURE, "replay": "zelto-run 1\nrules 1\nend 0\n"}))
put("board_requests", "run_bad_rules", "r" + json.dumps({
    "key": KEY, "board": LEVEL_HASH + "/01", "time": "41200000", "nonce": NONCE,
    "signature": SIGNATURE, "replay": "x"}))
put("board_requests", "run_nan_time", "r" + json.dumps({
    "key": KEY, "board": LEVEL_HASH + "/1", "time": "7fc00000", "nonce": NONCE,
    "signature": SIGNATURE, "replay": "x"}))
put("board_requests", "run_nested", "r" + "[" * 64 + "]" * 64)
put("board_requests", "name", "n" + json.dumps({
    "key": KEY, "name": "Zo\u00eb \u65e5\u672c", "nonce": NONCE, "signature": SIGNATURE}))
put("board_requests", "name_control", "n" + json.dumps({
    "key": KEY, "name": "A\u202eB", "nonce": NONCE, "signature": SIGNATURE}))
put("board_requests", "name_injection", "n" + json.dumps({
    "key": KEY, "name": "'; DROP TABLE names; --", "nonce": NONCE, "signature": SIGNATURE}))
put("board_requests", "level", "l" + json.dumps({
    "level": "AAECAwQFBgc=", "meta": "zelto-level-meta 1\nname Made up\n"}))
put("board_requests", "level_bad_padding", "l" + json.dumps({"level": "QR=="}))
put("board_requests", "query", "q" + LEVEL_HASH + "\n1\n0\n10\n" + KEY)
put("board_requests", "query_defaults", "q" + LEVEL_HASH + "\n4294967295\n-\n-\n-")
put("board_requests", "query_injection", "q" + LEVEL_HASH + "\n1\n1 OR 1=1\n100\n-")
put("board_requests", "any_base64", "*QUJDRA==")
