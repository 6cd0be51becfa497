#!/usr/bin/env python3
"""Writes the made-up example game directory examples/games/ (or the
directory given as the one argument).

Every game data file is written in the canonical form Chronofix writes back:
127 lines ended by CR LF, daynums in the 23-character file form. The daynums
are whole eighths of a day, so their file form is exact and needs no rounding.
The C++ tests keep their own builder of game texts; a test reads these files
back through the utility's own layout, and another runs this script and
compares what it writes with examples/games/.
"""
import os
import random
import sys
from fractions import Fraction

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "examples", "games")


def file_form(value):
    """The file form of an exactly representable short decimal."""
    v = Fraction(value)
    if v == 0:
        return " 0.00000000000000E+0000"
    sign = "-" if v < 0 else " "
    v = abs(v)
    exponent = 0
    while v >= 10:
        v /= 10
        exponent += 1
    while v < 1:
        v *= 10
        exponent -= 1
    digits = v * 10**14
    assert digits.denominator == 1, value  # eighths of a day stay exact
    text = str(digits.numerator)
    esign = "+" if exponent >= 0 else "-"
    return f"{sign}{text[0]}.{text[1:]}E{esign}{abs(exponent):04d}"


def game(header, daynum, players, game_byte, closing, trailing, seed):
    rng = random.Random(seed)
    lines = [str(header), file_form(daynum)]
    for slot in range(6):
        if slot < len(players):
            name, flag, stamp = players[slot]
            counters = [rng.randint(0, 40), rng.randint(0, 12), rng.randint(-3, 300)]
        else:
            name, flag, stamp, counters = "", "F", 0, [0, 0, 0]
        lines += [name, flag, file_form(stamp)] + [str(c) for c in counters]
    lines.append(str(game_byte))
    owners = max(1, len(players))
    for _ in range(42):
        lines += [str(rng.randint(1, 9)), str(rng.randint(1, owners))]
    lines += closing + [str(trailing)]
    assert len(lines) == 127
    return "".join(line + "\r\n" for line in lines).encode("ascii")


GAMES = {
    "VNT01.DAT": game(3, "15300.25",
                      [("Red Baron", "T", "15299.5"), ("Marguerite", "F", "15300.25"),
                       ("Old Tom", "F", "15298.75")],
                      17, ["NONE", "NONE", "NONE"], 1, 1),
    "VNT02.DAT": game(10107, "15310.5",
                      [("Kestrel", "T", "15310.5"), ("Ivo the Bold", "F", "15312.75"),
                       ("Zanzibar Jones", "T", "15309"), ("Petra", "F", "15311.25"),
                       ("Mister Nobody", "F", "15308.5"), ("The Sysop", "T", "15310")],
                      200, ["Kestrel", "Petra", "NONE"], 99, 2),
    "VNT05.DAT": game(142, "15280",
                      [("Halvard", "F", "15279.75"), ("Quince", "T", "15280")],
                      3, ["NONE", "NONE", "NONE"], 1, 5),
    "VNT12.DAT": game(25, "15305.125",
                      [("Ada", "F", "15305.125"), ("Bartholomew K.", "F", "15304"),
                       ("Cleo", "T", "15303.5"), ("Dunstan", "F", "15305")],
                      0, ["Ada", "NONE", "NONE"], 1, 12),
    "VNT100.DAT": game(10000, "15250.5",
                       [("Grizelda", "T", "15250.5"), ("Hob", "F", "15249.25"),
                        ("Iona", "F", "15251"), ("Jasper", "F", "15250"),
                        ("Kit Marlowe", "T", "15252.75")],
                       255, ["Grizelda", "Hob", "Iona"], 99, 100),
}
RECORDS = ["VNT01.REC", "VNT05.REC", "VNT07.REC"]

if len(sys.argv) > 1:
    OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
for name, data in GAMES.items():
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
for name in RECORDS:
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(b"record of play, removed by every run\r\n")
