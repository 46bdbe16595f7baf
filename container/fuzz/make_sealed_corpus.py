#!/usr/bin/env python3
"""Writes the seed corpus of sealed_reader_fuzz: files sealed with the password "fuzz" at
a work factor of 2^10 by the independent Python writer, and damaged copies of them.

    make_sealed_corpus.py OUT_DIR
"""
import hashlib
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
import sealed_reference as ref  # noqa: E402


def redigest(data):
    data = bytearray(data)
    data[128:144] = hashlib.sha256(bytes(data[:128])).digest()[:16]
    return bytes(data)


def main(out):
    os.makedirs(out, exist_ok=True)
    rng = random.Random(5)
    seeds = {}
    for size in (0, 1, 65536, 70000):
        media = bytes(rng.getrandbits(8) for _ in range(size))
        seeds["sealed-%d" % size] = ref.seal(media, b"fuzz", 10)
    good = bytearray(seeds["sealed-70000"])
    flipped = bytearray(good)
    flipped[ref.HEADER_SIZE + 65536 + 16 + 10] ^= 1
    seeds["chunk-1-flipped"] = bytes(flipped)
    seeds["last-chunk-missing"] = bytes(good[:ref.HEADER_SIZE + 65536 + 16])
    seeds["cut-in-chunk"] = bytes(good[:-5])
    swapped = bytearray(seeds["sealed-65536"] + seeds["sealed-1"][ref.HEADER_SIZE:])
    seeds["trailing-bytes"] = bytes(swapped)
    small = seeds["sealed-1"]
    high = bytearray(small)
    high[41] = 23
    seeds["work-factor-23"] = redigest(high)
    seeds["header-damaged"] = small[:33] + bytes([small[33] ^ 4]) + small[34:]
    seeds["wrong-password"] = ref.seal(b"x" * 100, b"not fuzz", 10)
    for name, data in seeds.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
