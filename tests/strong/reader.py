#!/usr/bin/python3
"""An independent reader and writer of the strong protected format ("002").

Written from docs/strong-format.md with Python's hashlib (BLAKE2b) and Debian's
python3-nacl (Argon2id, XChaCha20-Poly1305 secretstream), without the program's code,
so that the tests can check both against each other.

    reader.py encrypt IN OUT KEY [--ops N] [--mem BYTES] [--chunk BYTES]
    reader.py decrypt IN OUT KEY

Exit status: 0 done; 3 key refused; 4 damaged (also: limits out of bounds); 2 usage.
"""

import argparse
import hashlib
import os
import struct
import sys
import unicodedata

import nacl.bindings as sodium
import nacl.pwhash.argon2id as argon2id

HEADER_SIZE = 255
START = b"RORUDUVEDA 002"
ABYTES = sodium.crypto_secretstream_xchacha20poly1305_ABYTES
TAG_MESSAGE = sodium.crypto_secretstream_xchacha20poly1305_TAG_MESSAGE
TAG_FINAL = sodium.crypto_secretstream_xchacha20poly1305_TAG_FINAL
STREAM_KEY_LABEL = b"murkglass strong stream key"
KEY_CHECK_LABEL = b"murkglass strong key check"

# name: (offset, size) in the 255-byte header
FIELDS = {
    "chunk": (14, 4),
    "ops": (18, 8),
    "mem": (26, 8),
    "salt": (34, 16),
    "stream_header": (50, 24),
    "key_check": (74, 32),
}
FILL_OFFSET = 106


class KeyRefused(Exception):
    pass


class Damaged(Exception):
    pass


def key_texts(key_text):
    """The texts a reader derives keys from, in order: the NFC form, then the text as
    typed when it differs (files of writers from before keys were put in NFC)."""
    nfc = unicodedata.normalize("NFC", key_text)
    return [nfc] if nfc == key_text else [nfc, key_text]


def master_key(key_text, salt, ops, mem):
    """Argon2id (version 0x13, one lane) of the text's UTF-8 bytes, exactly as given."""
    return argon2id.kdf(32, key_text.encode("utf-8"), salt, opslimit=ops, memlimit=mem)


def derive(key_text, salt, ops, mem):
    """(stream key, key check) for a key text, exactly as given, under a salt and
    Argon2id limits."""
    master = master_key(key_text, salt, ops, mem)
    stream_key = hashlib.blake2b(STREAM_KEY_LABEL, digest_size=32, key=master).digest()
    key_check = hashlib.blake2b(KEY_CHECK_LABEL, digest_size=32, key=master).digest()
    return stream_key, key_check


def limits_acceptable(ops, mem, chunk):
    return (1 <= ops <= 16 and 8192 <= mem <= 1 << 30 and mem % 1024 == 0
            and ops * mem <= 4 << 30 and 1024 <= chunk <= 1 << 20)


def field(header, name):
    offset, size = FIELDS[name]
    return header[offset:offset + size]


def start_stream(key_text, ops, mem, chunk, salt=None, as_typed=False):
    """The 255-byte header and the secretstream state that pushes the chunks after it.
    The key comes from the text's NFC form; as_typed writes as writers did before that,
    from the text exactly as typed."""
    salt = os.urandom(16) if salt is None else salt
    text = key_text if as_typed else unicodedata.normalize("NFC", key_text)
    stream_key, key_check = derive(text, salt, ops, mem)
    state = sodium.crypto_secretstream_xchacha20poly1305_state()
    stream_header = sodium.crypto_secretstream_xchacha20poly1305_init_push(state, stream_key)
    header = (START + struct.pack("<IQQ", chunk, ops, mem) + salt + stream_header + key_check)
    assert len(header) == FILL_OFFSET
    return header + b" " * (HEADER_SIZE - len(header)), state


def encrypt(plain, key_text, ops=3, mem=128 << 20, chunk=65536, salt=None, as_typed=False):
    header, state = start_stream(key_text, ops, mem, chunk, salt, as_typed)
    out = [header]
    # Full chunks of exactly `chunk` bytes; the last is shorter (maybe empty) and final.
    full = len(plain) // chunk
    for i in range(full + 1):
        piece = plain[i * chunk:(i + 1) * chunk] if i < full else plain[full * chunk:]
        out.append(sodium.crypto_secretstream_xchacha20poly1305_push(
            state, piece, header if i == 0 else None, TAG_FINAL if i == full else TAG_MESSAGE))
    return b"".join(out)


def decrypt(data, key_text):
    header = data[:HEADER_SIZE]
    if len(header) < HEADER_SIZE or not header.startswith(START):
        raise Damaged("not a 002 header")
    chunk, ops, mem = struct.unpack("<IQQ", header[14:34])
    if not limits_acceptable(ops, mem, chunk):
        raise Damaged("limits out of bounds")
    for text in key_texts(key_text):
        stream_key, key_check = derive(text, field(header, "salt"), ops, mem)
        if sodium.sodium_memcmp(key_check, field(header, "key_check")):
            break
    else:
        raise KeyRefused()
    state = sodium.crypto_secretstream_xchacha20poly1305_state()
    sodium.crypto_secretstream_xchacha20poly1305_init_pull(state, field(header, "stream_header"), stream_key)
    record = chunk + ABYTES
    pos = HEADER_SIZE
    plain = []
    first = True
    while True:
        sealed = data[pos:pos + record]
        pos += len(sealed)
        if len(sealed) < ABYTES:
            raise Damaged("cut short")
        try:
            piece, tag = sodium.crypto_secretstream_xchacha20poly1305_pull(
                state, sealed, header if first else None)
        except Exception as error:  # nacl.exceptions.RuntimeError on a failed pull
            raise Damaged("chunk does not authenticate") from error
        first = False
        last = len(sealed) < record
        if last != (tag == TAG_FINAL) or (not last and tag != TAG_MESSAGE):
            raise Damaged("wrong tag")
        plain.append(piece)
        if last:
            if pos != len(data):
                raise Damaged("bytes after the final chunk")
            return b"".join(plain)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("command", choices=["encrypt", "decrypt"])
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("key")
    parser.add_argument("--ops", type=int, default=3)
    parser.add_argument("--mem", type=int, default=128 << 20)
    parser.add_argument("--chunk", type=int, default=65536)
    args = parser.parse_args(argv)
    with open(args.input, "rb") as f:
        data = f.read()
    try:
        if args.command == "encrypt":
            result = encrypt(data, args.key, args.ops, args.mem, args.chunk)
        else:
            result = decrypt(data, args.key)
    except KeyRefused:
        print("key refused", file=sys.stderr)
        return 3
    except Damaged as error:
        print(f"damaged: {error}", file=sys.stderr)
        return 4
    with open(args.output, "wb") as f:
        f.write(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
