#!/usr/bin/env python3
"""Writes the fuzz seed seeds/fuzzBuild/crafted-windows to standard output.

A city file of 680 towns, each a three-byte name whose key (the bytes as one
24-bit number) times 2654435769, modulo 2^32, has its top five bits 0: the
keys that a multiplicative (Fibonacci) hash puts into one thirty-second of
its slots, whatever its size. They are the first such keys from 0 whose
bytes the build keeps as they are and reads as one name: no NUL, tab,
newline, carriage return, space or capital A to Z.

Usage: fuzz/make-crafted-windows.py > fuzz/seeds/fuzzBuild/crafted-windows
"""
import sys

TOWNS = 680
KEPT_OUT = {0, 9, 10, 13, 32} | set(range(ord("A"), ord("Z") + 1))

out = sys.stdout.buffer
made = 0
key = 0
while made < TOWNS:
    window = key.to_bytes(3, "big")
    if (key * 2654435769) % 2**32 >> 27 == 0 and not KEPT_OUT & set(window):
        out.write(b"1\t" + window + b"\n")
        made += 1
    key += 1
