#!/usr/bin/env python3
"""Draws the game's sprites and writes them as RGBA PNGs into assets/sprites/.

The committed PNGs are the sources the build packs; this script is how they were first made.
Edit a PNG directly in any paint program, or change a picture here and run:

    tools/sprite/make_art.py [--out DIR] [--preview SHEET.png]

--preview also writes one enlarged contact sheet of every sprite on white and on the walls'
dark violet, to check how they read. Only the Python standard library is used.
"""

import argparse
import os
import struct
import sys
import zlib

# One small palette, chosen to read on the white background, beside the walls' dark violet
# (11, 1, 25) and the light blue of ephemeral walls (120, 190, 252). Every pixel is either
# one of these, fully opaque, or fully transparent.
PALETTE = {
    ".": (0, 0, 0, 0),
    "K": (26, 20, 46, 255),     # outline ink
    "R": (224, 64, 76, 255),    # hood and coat
    "r": (150, 36, 66, 255),    # hood and coat, shade
    "S": (252, 208, 170, 255),  # skin
    "s": (222, 160, 128, 255),  # skin, shade
    "Y": (255, 196, 54, 255),   # scarf, gold
    "O": (216, 143, 60, 255),   # amber (the open goal's curtain colour)
    "L": (255, 238, 156, 255),  # pale gold, light
    "W": (255, 255, 255, 255),  # white
    "N": (58, 66, 116, 255),    # trousers
    "n": (36, 40, 80, 255),     # trousers, shade
    "G": (168, 162, 190, 255),  # stone grey
    "g": (110, 102, 138, 255),  # stone grey, shade
    "H": (214, 210, 228, 255),  # stone grey, light
    "P": (82, 50, 122, 255),    # violet
    "p": (48, 24, 78, 255),     # violet, shade
    "T": (36, 184, 158, 255),   # teal
    "t": (150, 242, 218, 255),  # teal, light
    "D": (18, 120, 112, 255),   # teal, shade
    "B": (196, 120, 64, 255),   # bronze
    "b": (128, 72, 38, 255),    # bronze, shade
    "e": (236, 170, 112, 255),  # bronze, light
}


def from_rows(rows, width, height, name):
    """A picture from character rows, checked for size and palette."""
    if len(rows) != height:
        sys.exit(f"{name}: {len(rows)} rows, expected {height}")
    for number, row in enumerate(rows):
        if len(row) != width:
            sys.exit(f"{name}: row {number} has {len(row)} columns, expected {width}")
        for key in row:
            if key not in PALETTE:
                sys.exit(f"{name}: row {number}: colour '{key}' is not in the palette")
    return [list(row) for row in rows]


def blank(width, height):
    return [["."] * width for _ in range(height)]


NEIGHBOURS_4 = ((-1, 0), (1, 0), (0, -1), (0, 1))
NEIGHBOURS_8 = tuple((dx, dy) for dy in (-1, 0, 1) for dx in (-1, 0, 1) if (dx, dy) != (0, 0))


def ring(picture, key, neighbours, touches):
    """Paints key on every transparent pixel with a neighbour (one of the offsets) whose colour
    touches() accepts; the neighbours are read from the picture as it was before."""
    height, width = len(picture), len(picture[0])
    result = [row[:] for row in picture]
    for y in range(height):
        for x in range(width):
            if picture[y][x] != ".":
                continue
            for dx, dy in neighbours:
                nx, ny = x + dx, y + dy
                if 0 <= nx < width and 0 <= ny < height and touches(picture[ny][nx]):
                    result[y][x] = key
                    break
    return result


def outline(picture):
    """Puts the ink outline around every filled area (4-neighbours)."""
    return ring(picture, "K", NEIGHBOURS_4, lambda colour: colour not in ".K")


# ---------------------------------------------------------------- the character, 16 x 24
# A small courier in a red hood with a gold scarf, facing right. The jump pose's size is the
# body's collision box, so all seven poses share one size and stand on the bottom row.

CHARACTER = {
    "Character_Idle1": [
        "................",
        "................",
        "................",
        ".....KKKKK......",
        "....KRRRRRKK....",
        "...KRRRRRRRRK...",
        "..KRRRRRRRRRRK..",
        "..KRRRRRSSSSSK..",
        "..KRRRRSSSSKSK..",
        "..KRRRRSSSSKSK..",
        "..KrRRRSSSSSSK..",
        "...KrRRRsSSSK...",
        "...KKYYYYYYK....",
        "..KYYYYYYYYYK...",
        ".KYYKRRRRRRRK...",
        ".KYKRRRRrRRRK...",
        "..KKRRRRrRRRK...",
        "...KRRRRrSSK....",
        "...KrrrrrrrK....",
        "...KNNNNNNNK....",
        "...KNNNKNNNK....",
        "...KnNNKnNNK....",
        "..KKKKKKKKKKK...",
        "..KKKKK.KKKKKK..",
    ],
    "Character_Idle2": [
        "................",
        "................",
        "................",
        "................",
        ".....KKKKK......",
        "....KRRRRRKK....",
        "...KRRRRRRRRK...",
        "..KRRRRRRRRRRK..",
        "..KRRRRRSSSSSK..",
        "..KRRRRSSSSKSK..",
        "..KRRRRSSSSKSK..",
        "..KrRRRSSSSSSK..",
        "...KKYYYYYYYK...",
        "..KYYYYYYYYYK...",
        "..KYKRRRRRRRK...",
        ".KYYKRRRrRRRK...",
        ".KYKRRRRrRRRK...",
        "..KKRRRRrSSK....",
        "...KrrrrrrrK....",
        "...KNNNNNNNK....",
        "...KNNNKNNNK....",
        "...KnNNKnNNK....",
        "..KKKKKKKKKKK...",
        "..KKKKK.KKKKKK..",
    ],
    "Character_Run1": [
        "................",
        "................",
        "......KKKKK.....",
        ".....KRRRRRKK...",
        "....KRRRRRRRRK..",
        "...KRRRRRRRRRRK.",
        "...KRRRRRRSSSSK.",
        "...KRRRRRSSSKSK.",
        "...KRRRRRSSSKSK.",
        "...KrRRRRSSSSSK.",
        "....KrRRRRsSSK..",
        "KK..KKYYYYYYK...",
        "KYKKYYYYYYYYYK..",
        ".KYYYYKRRRRRRK..",
        "..KKKKRRRRRRrSK.",
        "....KRRRRRRKKSK.",
        "....KrRRRRRK.K..",
        "....KrrrrrrK....",
        "...KNNNNNNNNK...",
        "..KNNNKKKNNNNK..",
        ".KNNNK...KKNNK..",
        "KnnnK......KNNK.",
        "KKKK.......KKKKK",
        "KKK........KKKKK",
    ],
    "Character_Run2": [
        "................",
        "................",
        "................",
        "......KKKKK.....",
        ".....KRRRRRKK...",
        "....KRRRRRRRRK..",
        "...KRRRRRRRRRRK.",
        "...KRRRRRRSSSSK.",
        "...KRRRRRSSSKSK.",
        "...KRRRRRSSSKSK.",
        "...KrRRRRSSSSSK.",
        "....KrRRRRsSSK..",
        "....KKYYYYYYK...",
        "KKKKYYYYYYYYYK..",
        "KYYYYYKRRRRRRK..",
        ".KKKKRRRRrRRRK..",
        "....KRRRRrSSK...",
        "....KrrrrrrrK...",
        "....KNNNNNNNK...",
        "....KNNNKNNNK...",
        "....KnNNKKNNNK..",
        "....KKnNK.KNNK..",
        "...KKKKK..KKKKK.",
        "...KKKK...KKKKK.",
    ],
    "Character_Jump": [
        "................",
        "......KKKKK.....",
        ".....KRRRRRKK...",
        "....KRRRRRRRRK..",
        "...KRRRRRRRRRRK.",
        "...KRRRRRRSSSSK.",
        "...KRRRRRSSSKSK.",
        "...KRRRRRSSSKSK.",
        "...KrRRRRSSSSSK.",
        "....KrRRRRsSSK..",
        "....KKYYYYYYK...",
        "KKKKYYYYYYYYYK..",
        "KYYYYYKRRRRRRK..",
        ".KKKKRRRRRRRRK..",
        ".KKRRRRRRRRRK...",
        "KSRRKRRRRRRRK...",
        "KKKK.KrrrrrrK...",
        ".....KNNNNNNNK..",
        "....KNNNNNNNNNK.",
        "...KNNNKKKNNNNK.",
        "...KnNK..KKnNK..",
        "..KKKKK...KKKK..",
        "..KKKK....KKKK..",
        "................",
    ],
    "Character_Fall": [
        "................",
        "................",
        "......KKKKK.....",
        ".....KRRRRRKK...",
        "....KRRRRRRRRK..",
        "...KRRRRRRRRRRK.",
        "...KRRRRRRSSSSK.",
        "...KRRRRRSSSKSK.",
        "KK.KRRRRRSSSKSK.",
        "KSKKrRRRRSSSSSKK",
        "KRRKKrRRRRsSSKSK",
        ".KRRKKYYYYYYKRRK",
        "..KRRYYYYYYYRRK.",
        "..KYKKRRRRRRKK..",
        ".KYYKRRRRRRRK...",
        ".KYKKRRRRRRRK...",
        "..K.KrrrrrrrK...",
        "....KNNNNNNNK...",
        "....KNNNKNNNK...",
        "....KNNNKNNNK...",
        "....KnNNKKnNNK..",
        "....KnNNK.KnNNK.",
        "...KKKKK..KKKKK.",
        "...KKKK...KKKK..",
    ],
    "Character_Swing": [
        "............KK..",
        "...........KSSK.",
        "...........KSSK.",
        "...KKKKK...KRRK.",
        "..KRRRRRKK.KRRK.",
        ".KRRRRRRRRKKRRK.",
        "KRRRRRRRRRRKRRK.",
        "KRRRRRRSSSSKRRK.",
        "KRRRRRSSSKSKRRK.",
        "KRRRRRSSSKSKRRK.",
        "KrRRRRSSSSSKRRK.",
        ".KrRRRRsSSKKRRK.",
        "..KKYYYYYYKRRK..",
        ".KYYYYYYYYYRK...",
        "KYYKRRRRRRRRK...",
        "KYKKRRRRRRRK....",
        ".K.KRRRRRRRK....",
        "...KrrrrrrrK....",
        "...KNNNNNNNK....",
        "...KNNNNNNNK....",
        "..KNNNKKNNNK....",
        ".KnNNK.KnNNK....",
        "KKKKK..KKKKK....",
        "KKKK...KKKK.....",
    ],
}


# ---------------------------------------------------------------- objectives, 16 x 16
# A crystal on the level: grey while off, teal while on. The two active frames alternate a
# small deep crystal and a full bright one with sparkles, so the crystal visibly pulses.

def crystal(radius, light, mid, dark, shine):
    picture = blank(16, 16)
    for y in range(16):
        for x in range(16):
            dx, dy = x - 7.5, y - 7.5
            if abs(dx) + abs(dy) <= radius:
                if dx < 0 and dy < 0:
                    key = light
                elif dx >= 0 and dy < 0:
                    key = mid
                elif dx < 0:
                    key = mid
                else:
                    key = dark
                picture[y][x] = key
    # A glint in the upper-left facet.
    picture[5][6] = shine
    picture[6][5] = shine
    picture[6][6] = shine
    return outline(picture)


def with_sparkles(picture, key):
    """Four small sparkles in the corners around the crystal."""
    result = [row[:] for row in picture]
    for cx, cy in ((2, 2), (13, 2), (2, 13), (13, 13)):
        for x, y in ((cx, cy), (cx - 1, cy), (cx + 1, cy), (cx, cy - 1), (cx, cy + 1)):
            result[y][x] = key
    return result


def objectives():
    default = crystal(6.5, "H", "G", "g", "W")
    in_range = crystal(6.5, "L", "Y", "O", "W")
    # The active pulse: a smaller deep teal crystal, then a full bright one with sparkles.
    active1 = crystal(5.5, "T", "T", "D", "t")
    active3 = with_sparkles(crystal(7.0, "t", "t", "T", "W"), "T")
    return {
        "Objective_Default": default,
        "Objective_InRange": in_range,
        "Objective_Active1": active1,
        "Objective_Active3": active3,
    }


# ---------------------------------------------------------------- goal caps, 32 x 24
# The goal is a gate drawn as this cap at its foot and, mirrored top to bottom, at its head,
# with a curtain between them inset 4 pixels left and right. The cap's top rows face the
# curtain. Closed: dark violet stone with a locked grey gem. Open: amber with a gold glow.

def goal_cap(lip, lip_light, body, body_dark, gem, gem_light):
    picture = blank(32, 24)
    # The emitter lip that the curtain hangs from, as wide as the curtain plus a rim.
    for y in range(1, 4):
        for x in range(3, 29):
            picture[y][x] = lip_light if y == 1 else lip
    # The neck.
    for y in range(4, 9):
        for x in range(7, 25):
            picture[y][x] = body_dark if x in (7, 24) else body
    # The base, widening to the full width.
    for y in range(9, 23):
        inset = max(0, 4 - (y - 9))
        for x in range(1 + inset, 31 - inset):
            picture[y][x] = body_dark if y >= 20 or x <= 2 + inset else body
    # The gem in the middle of the base.
    for y in range(11, 19):
        for x in range(12, 20):
            if abs(x - 15.5) + abs(y - 14.5) <= 4.0:
                picture[y][x] = gem
    picture[13][14] = gem_light
    picture[14][14] = gem_light
    picture[13][15] = gem_light
    return outline(picture)


def goals():
    return {
        "Goal_Inactive": goal_cap("g", "G", "P", "p", "G", "H"),
        "Goal_Active": goal_cap("Y", "L", "O", "r", "L", "W"),
    }


# ---------------------------------------------------------------- digits, 8 x 12
# Ink digits with two-pixel strokes and a white rim, so the clock reads on the white
# background and over the dark walls alike; the target time shows them at half alpha.

DIGITS = {
    "0": [".KKKK.", "KKKKKK", "KK..KK", "KK..KK", "KK..KK",
          "KK..KK", "KK..KK", "KK..KK", "KKKKKK", ".KKKK."],
    "1": ["..KK..", ".KKK..", "KKKK..", "..KK..", "..KK..",
          "..KK..", "..KK..", "..KK..", "KKKKKK", "KKKKKK"],
    "2": [".KKKK.", "KKKKKK", "KK..KK", "....KK", "...KKK",
          "..KKK.", ".KKK..", "KKK...", "KKKKKK", "KKKKKK"],
    "3": ["KKKKK.", "KKKKKK", "....KK", "....KK", ".KKKK.",
          ".KKKK.", "....KK", "....KK", "KKKKKK", "KKKKK."],
    "4": ["KK..KK", "KK..KK", "KK..KK", "KK..KK", "KKKKKK",
          "KKKKKK", "....KK", "....KK", "....KK", "....KK"],
    "5": ["KKKKKK", "KKKKKK", "KK....", "KK....", "KKKKK.",
          "KKKKKK", "....KK", "....KK", "KKKKKK", "KKKKK."],
    "6": [".KKKK.", "KKKKK.", "KK....", "KK....", "KKKKK.",
          "KKKKKK", "KK..KK", "KK..KK", "KKKKKK", ".KKKK."],
    "7": ["KKKKKK", "KKKKKK", "....KK", "....KK", "...KK.",
          "...KK.", "..KK..", "..KK..", "..KK..", "..KK.."],
    "8": [".KKKK.", "KKKKKK", "KK..KK", "KK..KK", ".KKKK.",
          "KKKKKK", "KK..KK", "KK..KK", "KKKKKK", ".KKKK."],
    "9": [".KKKK.", "KKKKKK", "KK..KK", "KK..KK", "KKKKKK",
          ".KKKKK", "....KK", "....KK", ".KKKKK", ".KKKK."],
}


def digit(rows, name):
    """A 6 x 10 glyph centred in 8 x 12 with a white rim (8-neighbours, so no gaps)."""
    glyph = from_rows(rows, 6, 10, name)
    picture = blank(8, 12)
    for y, row in enumerate(glyph):
        for x, key in enumerate(row):
            picture[y + 1][x + 1] = key
    return ring(picture, "W", NEIGHBOURS_8, lambda colour: colour == "K")


# ---------------------------------------------------------------- menu buttons, 24 x 24
# Exactly 24 wide: fifteen 9.6-pixel gaps and fourteen buttons fill the 480 columns. A rounded
# stone tile with a small flag, grey when off, amber and gold when highlighted.

def button(face, face_light, face_dark, flag, pole):
    picture = blank(24, 24)
    for y in range(1, 23):
        for x in range(1, 23):
            corner = min(x - 1, 22 - x) + min(y - 1, 22 - y)
            if corner < 2:
                continue
            if y <= 3 or x <= 2:
                key = face_light
            elif y >= 19 or x >= 21:
                key = face_dark
            else:
                key = face
            picture[y][x] = key
    # The flag: a pole and a pennant pointing right.
    for y in range(6, 18):
        picture[y][8] = pole
    for y in range(6, 12):
        for x in range(9, 9 + int(7 - abs(y - 8.5) * 2)):
            picture[y][x] = flag
    for x in range(6, 12):
        picture[18][x] = pole
    return outline(picture)


def buttons():
    return {
        "MenuButton_Off": button("G", "H", "g", "g", "K"),
        "MenuButton_On": button("O", "L", "r", "W", "K"),
    }


# ---------------------------------------------------------------- the extras' font, 96 x 54
# A pixel font of our own for the extras' text: ASCII 32 to 126 and, in the place of 127, a
# middle dot. Each glyph is 5 x 8 (x-height rows 2 to 6, row 7 for descenders) in a 6 x 9 cell,
# sixteen cells a row, from the space on. The game draws only the glyphs' shape, in the colour
# it chooses: any opaque pixel is ink.

GLYPHS = {
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    "!": ["..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."],
    '"': [".#.#.", ".#.#.", ".....", ".....", ".....", ".....", "....."],
    "#": [".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#."],
    "$": ["..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#.."],
    "%": ["##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"],
    "&": [".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#"],
    "'": ["..#..", "..#..", ".#...", ".....", ".....", ".....", "....."],
    "(": ["...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#."],
    ")": [".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#..."],
    "*": [".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", "....."],
    "+": [".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."],
    ",": [".....", ".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."],
    "-": [".....", ".....", ".....", "#####", ".....", ".....", "....."],
    ".": [".....", ".....", ".....", ".....", ".....", ".##..", ".##.."],
    "/": [".....", "....#", "...#.", "..#..", ".#...", "#....", "....."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    ":": [".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."],
    ";": [".....", ".##..", ".##..", ".....", ".##..", "..#..", ".#..."],
    "<": ["...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#."],
    "=": [".....", ".....", "#####", ".....", "#####", ".....", "....."],
    ">": [".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#..."],
    "?": [".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."],
    "@": [".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###."],
    "A": [".###.", "#...#", "#...#", "#...#", "#####", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": [".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "J": ["..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "W": ["#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "Y": ["#...#", "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#.."],
    "Z": ["#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"],
    "[": [".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###."],
    "\\": [".....", "#....", ".#...", "..#..", "...#.", "....#", "....."],
    "]": [".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###."],
    "^": ["..#..", ".#.#.", "#...#", ".....", ".....", ".....", "....."],
    "_": [".....", ".....", ".....", ".....", ".....", ".....", "#####"],
    "`": [".#...", "..#..", "...#.", ".....", ".....", ".....", "....."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "b": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####."],
    "c": [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    "d": ["....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "f": ["..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#..."],
    "g": [".....", ".....", ".####", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "j": ["...#.", ".....", "..##.", "...#.", "...#.", "...#.", "#..#.", ".##.."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", ".....", "####.", "#...#", "#...#", "####.", "#....", "#...."],
    "q": [".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "v": [".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "w": [".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
    "y": [".....", ".....", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "z": [".....", ".....", "#####", "...#.", "..#..", ".#...", "#####"],
    "{": ["...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#."],
    "|": ["..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "}": [".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#..."],
    "~": [".....", ".....", ".#...", "#.#.#", "...#.", ".....", "....."],
    "\x7f": [".....", ".....", ".....", "..#..", ".....", ".....", "....."],  # the middle dot
}

FONT_CELL_W = 6
FONT_CELL_H = 9
FONT_COLUMNS = 16


def font():
    """Glyphs 32 to 127 in a sheet of 16 x 6 cells."""
    codes = range(32, 128)
    rows = (len(codes) + FONT_COLUMNS - 1) // FONT_COLUMNS
    picture = blank(FONT_COLUMNS * FONT_CELL_W, rows * FONT_CELL_H)
    for index, code in enumerate(codes):
        glyph = GLYPHS.get(chr(code))
        if glyph is None:
            sys.exit(f"Font: no glyph for {code}")
        if len(glyph) not in (7, 8) or any(len(row) != 5 for row in glyph):
            sys.exit(f"Font: glyph {chr(code)!r} is not 5 wide and 7 or 8 tall")
        ox = (index % FONT_COLUMNS) * FONT_CELL_W
        oy = (index // FONT_COLUMNS) * FONT_CELL_H
        for y, row in enumerate(glyph):
            for x, key in enumerate(row):
                if key == "#":
                    picture[oy + y][ox + x] = "K"
    return {"Font": picture}


# ---------------------------------------------------------------- medals, 13 x 13
# Gold at par or better, silver within 125 % of par, bronze within 150 %: a round medal with a
# light rim at the top left, a dark one at the bottom right and a star pressed into it.

def medal(face, light, dark):
    picture = blank(13, 13)
    for y in range(13):
        for x in range(13):
            d2 = (x - 6) ** 2 + (y - 6) ** 2
            if d2 > 30:
                continue
            if d2 > 20:
                picture[y][x] = light if x + y < 12 else dark
            else:
                picture[y][x] = face
    for x, y in [(6, 3), (6, 4), (5, 5), (6, 5), (7, 5), (3, 6), (4, 6), (5, 6), (6, 6), (7, 6),
                 (8, 6), (9, 6), (5, 7), (6, 7), (7, 7), (4, 8), (5, 8), (7, 8), (8, 8),
                 (4, 9), (8, 9)]:
        picture[y][x] = light
    return outline(picture)


def medals():
    return {
        "Medal_Gold": medal("Y", "L", "O"),
        "Medal_Silver": medal("G", "H", "g"),
        "Medal_Bronze": medal("B", "e", "b"),
    }


# ---------------------------------------------------------------- all sprites

def all_sprites():
    sprites = {}
    for name, rows in CHARACTER.items():
        sprites[name] = from_rows(rows, 16, 24, name)
    sprites.update(objectives())
    sprites.update(goals())
    for number, rows in DIGITS.items():
        sprites[f"Number_{number}"] = digit(rows, f"Number_{number}")
    sprites.update(buttons())
    sprites.update(font())
    sprites.update(medals())
    return sprites


def png_bytes(width, height, rgba_rows):
    """An 8-bit RGBA PNG, unfiltered rows, zlib-compressed."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def rgba_rows(picture):
    return [[channel for key in row for channel in PALETTE[key]] for row in picture]


def write_atomic(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as file:
        file.write(data)
    os.replace(temporary, path)


def preview(sprites, path, scale=8):
    """Every sprite enlarged, once on white and once on the walls' dark violet."""
    backgrounds = [(255, 255, 255), (11, 1, 25), (120, 190, 252)]
    pad = 4
    cell_w = max(len(p[0]) for p in sprites.values()) * scale + 2 * pad
    cell_h = max(len(p) for p in sprites.values()) * scale + 2 * pad
    columns = 9
    names = list(sprites)
    rows_per_bg = (len(names) + columns - 1) // columns
    width = columns * cell_w
    height = rows_per_bg * cell_h * len(backgrounds)
    canvas = [[(200, 200, 200)] * width for _ in range(height)]
    for b, background in enumerate(backgrounds):
        for index, name in enumerate(names):
            picture = sprites[name]
            ox = (index % columns) * cell_w
            oy = (b * rows_per_bg + index // columns) * cell_h
            for y in range(cell_h - 2):
                for x in range(cell_w - 2):
                    canvas[oy + y][ox + x] = background
            for y, row in enumerate(picture):
                for x, key in enumerate(row):
                    r, g, bl, a = PALETTE[key]
                    if a == 0:
                        continue
                    for sy in range(scale):
                        for sx in range(scale):
                            canvas[oy + pad + y * scale + sy][ox + pad + x * scale + sx] = (r, g, bl)
    rows = [[c for pixel in row for c in (*pixel, 255)] for row in canvas]
    write_atomic(path, png_bytes(width, height, rows))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "assets", "sprites"))
    parser.add_argument("--preview", help="also write an enlarged contact sheet here")
    args = parser.parse_args()

    sprites = all_sprites()
    os.makedirs(args.out, exist_ok=True)
    for name, picture in sprites.items():
        path = os.path.join(args.out, name + ".png")
        write_atomic(path, png_bytes(len(picture[0]), len(picture), rgba_rows(picture)))
    if args.preview:
        preview(sprites, args.preview)
    print(f"wrote {len(sprites)} sprites to {os.path.normpath(args.out)}")


if __name__ == "__main__":
    main()
