#!/usr/bin/env python3
"""Writes to standard output a city file that puts every window into a leaf
of the window table of its own: the most leaves a city file can make.

A leaf holds the windows that share their first two bytes and the top three
bits of the third. Each town's name is one window: every first and second
byte that a name keeps as it is and reads as part of one field (all but
tab, newline, space and A to Z), with each of the eight top three bits of
the third byte (its low five bits all set). 227 * 227 * 8 = 412,232 towns.

Usage: bench/make-leaf-windows.py > cities15000.txt
"""
import sys

CHANGED = {9, 10, 32} | set(range(ord("A"), ord("Z") + 1))
KEPT = [b for b in range(256) if b not in CHANGED]

out = sys.stdout.buffer
for first in KEPT:
    for second in KEPT:
        for top in range(8):
            out.write(b"1\t" + bytes([first, second, top << 5 | 0x1F]) + b"\n")
