#!/usr/bin/python3
"""Prints the known-answer example of docs/strong-format.md, made with
tests/strong/reader.py, the independent Python writer (python3-nacl and hashlib), so
that its values do not come from our code. The stream header is random, so a rerun
gives another file (and the same keys); paste the block into the page, whose example
the tests check with both the Python reader and the program.

    tests/data/strong/make-known-answer.py
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "strong"))
import reader  # noqa: E402

TYPED = "cafe\u0301"  # "e" and a combining acute accent, as some input methods give it
SALT = b"known answer 002"  # printable, so the argon2 command can take it too
OPS, MEM, CHUNK = 2, 64 << 10, 1024
IMAGE = b"Murkglass\n"


def hex_lines(name, data, per_line=16):
    if not data:
        return [f"{name}:"]
    return [f"{name}: " + data[i:i + per_line].hex(" ") for i in range(0, len(data), per_line)]


def main():
    nfc = reader.key_texts(TYPED)[0]
    master = reader.master_key(nfc, SALT, OPS, MEM)
    stream_key, key_check = reader.derive(nfc, SALT, OPS, MEM)
    file = reader.encrypt(IMAGE, TYPED, OPS, MEM, CHUNK, SALT)
    assert struct.unpack("<IQQ", file[14:34]) == (CHUNK, OPS, MEM) and file[74:106] == key_check
    assert reader.decrypt(file, TYPED) == IMAGE
    lines = (hex_lines("key as typed", TYPED.encode("utf-8")) + hex_lines("key in NFC", nfc.encode("utf-8"))
             + hex_lines("salt", SALT) + [f"opslimit: {OPS}", f"memlimit: {MEM}", f"chunk size: {CHUNK}"]
             + hex_lines("master", master) + hex_lines("stream key", stream_key)
             + hex_lines("key check", key_check) + hex_lines("image", IMAGE) + hex_lines("file", file))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
