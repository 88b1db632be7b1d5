#!/usr/bin/python3
"""The program and the independent Python reader (reader.py) read each other's
strong files, over sizes around the chunk size and keys typed in either Unicode form;
files that break the format's rules are refused by the program and leave every file
as it was; the known-answer example of docs/strong-format.md holds for the reader
and the program.

    interop.py MURKGLASS_BENCH

MURKGLASS_BENCH is the murkglass-bench program, the program's side of the exchange.
"""

import os
import struct
import subprocess
import sys
import tempfile
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reader  # noqa: E402

CHUNK = 65536
QUICK = (1, 64 << 10)  # Argon2id passes and memory that keep the test quick
DEFAULT = (3, 128 << 20)  # what the program writes unless told otherwise
# The larger sizes are decrypted in runs side by side, several chunks each.
SIZES = [0, 1, CHUNK - 1, CHUNK, CHUNK + 1, 3 * CHUNK + 5, 9 * CHUNK + 7]
KEY = "Strong ключ €✓ café"
COMPOSED = "Crème brûlée"
DECOMPOSED = unicodedata.normalize("NFD", COMPOSED)
DOC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "strong-format.md")

failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def image(size, seed):
    # Every byte value, then bytes that differ from row to row.
    return (bytes(range(256)) + bytes((i * 131 + seed) % 256 for i in range(size)))[:size]


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def python_decrypt(data, key=KEY):
    """The image, or the name of the refusal."""
    try:
        return reader.decrypt(data, key)
    except (reader.KeyRefused, reader.Damaged) as refusal:
        return type(refusal).__name__


def bench(*args):
    return subprocess.run([BENCH, *args], capture_output=True, text=True)


def ours_to_python(work, size, limits):
    path = os.path.join(work, "photo.jpg")
    plain = image(size, size % 251)
    write(path, plain)
    run = bench("lock", "--strong", "--limits", str(limits[0]), str(limits[1]), path, KEY)
    locked = read(path)
    check(run.returncode == 0 and locked.startswith(b"RORUDUVEDA 002")
          and struct.unpack("<QQ", locked[18:34]) == limits,
          f"ours locks {size} bytes with limits {limits}")
    check(python_decrypt(locked) == plain, f"Python decrypts our {size} bytes")
    check(python_decrypt(locked, KEY + " ") == "KeyRefused", f"Python refuses another key for our {size} bytes")


def python_to_ours(work, size, limits):
    source = os.path.join(work, "photo.png")
    target = os.path.join(work, "view.tmp")
    plain = image(size, 7 + size % 249)
    locked = reader.encrypt(plain, KEY, *limits)
    write(source, locked)
    run = bench("decrypt-to", source, target, KEY)
    check(run.returncode == 0 and read(target) == plain and read(source) == locked,
          f"ours decrypts Python's {size} bytes to another file")
    run = bench("unlock", source, KEY)
    check(run.returncode == 0 and read(source) == plain, f"ours unlocks Python's {size} bytes in place")


def doc_example():
    """The known-answer example of the format's page: name -> bytes (or a number)."""
    with open(DOC, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index("## Known-answer example")
    begin = next(i for i in range(start, len(lines)) if lines[i].startswith("```"))
    end = next(i for i in range(begin + 1, len(lines)) if lines[i].startswith("```"))
    text = {}
    for line in lines[begin + 1:end]:
        name, _, value = line.partition(":")
        text[name] = (text.get(name, "") + " " + value).strip()
    numbers = {"opslimit", "memlimit", "chunk size"}
    return {name: int(value) if name in numbers else bytes.fromhex(value) for name, value in text.items()}


def known_answer(work):
    ex = doc_example()
    typed = ex["key as typed"].decode("utf-8")
    nfc = unicodedata.normalize("NFC", typed)
    ops, mem, chunk = ex["opslimit"], ex["memlimit"], ex["chunk size"]
    check(typed != nfc and nfc.encode("utf-8") == ex["key in NFC"], "the example's key is typed out of NFC")
    check(reader.master_key(nfc, ex["salt"], ops, mem) == ex["master"], "Python derives the example's master key")
    check(reader.derive(nfc, ex["salt"], ops, mem) == (ex["stream key"], ex["key check"]),
          "Python derives the example's stream key and key check")
    file = ex["file"]
    check(file.startswith(b"RORUDUVEDA 002") and struct.unpack("<IQQ", file[14:34]) == (chunk, ops, mem)
          and file[34:50] == ex["salt"] and file[74:106] == ex["key check"]
          and file[106:255] == b" " * 149, "the example file's header holds the example's values")
    check(python_decrypt(file, typed) == ex["image"] and python_decrypt(file, nfc) == ex["image"],
          "Python decrypts the example file with either form of the key")
    source = os.path.join(work, "example.png")
    target = os.path.join(work, "example.out")
    write(source, file)
    for key in (typed, nfc):
        run = bench("decrypt-to", source, target, key)
        check(run.returncode == 0 and read(target) == ex["image"],
              f"ours decrypts the example file with the key in {'NFC' if key == nfc else 'the form typed'}")


def unicode_forms(work):
    """A key typed composed opens what was locked under it typed decomposed, both ways."""
    path = os.path.join(work, "forms.jpg")
    plain = image(3000, 5)
    write(path, reader.encrypt(plain, DECOMPOSED, *QUICK))
    run = bench("decrypt-to", path, os.path.join(work, "forms.out"), COMPOSED)
    check(run.returncode == 0 and read(os.path.join(work, "forms.out")) == plain,
          "ours opens with the key composed what Python locked with it decomposed")
    write(path, plain)
    run = bench("lock", "--strong", "--limits", *map(str, QUICK), path, DECOMPOSED)
    check(run.returncode == 0 and python_decrypt(read(path), COMPOSED) == plain,
          "Python opens with the key composed what ours locked with it decomposed")
    # Locked by a writer from before keys were put in NFC, under the text as typed.
    write(path, reader.encrypt(plain, DECOMPOSED, *QUICK, as_typed=True))
    run = bench("decrypt-to", path, os.path.join(work, "forms.out"), DECOMPOSED)
    check(run.returncode == 0 and read(os.path.join(work, "forms.out")) == plain,
          "ours opens an old writer's file under the decomposed key typed so again")


def crafted(plain, chunk_tags):
    """A file whose chunks carry the given tags, for files that break the rules."""
    header, state = reader.start_stream(KEY, *QUICK, CHUNK)
    out = [header]
    for i, (start, end, tag) in enumerate(chunk_tags):
        out.append(reader.sodium.crypto_secretstream_xchacha20poly1305_push(
            state, plain[start:end], header if i == 0 else None, tag))
    return b"".join(out)


def refused_untouched(work, name, locked, expected_text):
    source = os.path.join(work, "photo.tif")
    target = os.path.join(work, "view.tmp")
    write(source, locked)
    write(target, b"the view before")
    before = sorted(os.listdir(work))
    to = bench("decrypt-to", source, target, KEY)
    unlock = bench("unlock", source, KEY)
    check(to.returncode == 1 and unlock.returncode == 1 and expected_text in to.stdout
          and expected_text in unlock.stdout and read(target) == b"the view before"
          and read(source) == locked and sorted(os.listdir(work)) == before,
          f"ours refuses {name} ({expected_text}) and changes nothing")


def main():
    with tempfile.TemporaryDirectory() as work:
        known_answer(work)
        unicode_forms(work)
        for size in SIZES:
            ours_to_python(work, size, QUICK)
            python_to_ours(work, size, QUICK)
        ours_to_python(work, CHUNK + 1, DEFAULT)
        python_to_ours(work, CHUNK + 1, DEFAULT)

        message, final = reader.TAG_MESSAGE, reader.TAG_FINAL
        plain = image(2 * CHUNK, 3)
        refused_untouched(work, "a full-length chunk tagged final",
                          crafted(plain, [(0, CHUNK, message), (CHUNK, 2 * CHUNK, final)]), "damaged")
        refused_untouched(work, "a short last chunk not tagged final",
                          crafted(plain, [(0, CHUNK, message), (CHUNK, CHUNK + 10, message)]), "damaged")
        refused_untouched(work, "a stream that stops after a full chunk",
                          crafted(plain, [(0, CHUNK, message)]), "damaged")
        good = reader.encrypt(plain[:CHUNK + 100], KEY, *QUICK)
        refused_untouched(work, "a flipped byte in the last chunk",
                          good[:-5] + bytes([good[-5] ^ 0x80]) + good[-4:], "damaged")
        refused_untouched(work, "another key", reader.encrypt(plain[:100], KEY + "!", *QUICK), "key refused")
        refused_untouched(work, "version 003", b"RORUDUVEDA 003" + good[14:], "newer version")
        huge = good[:26] + struct.pack("<Q", 64 << 30) + good[34:]
        refused_untouched(work, "a header asking for 64 GiB", huge, "damaged")

        # Upgrade: a "001" file becomes "002" under the key that opens it, and only then.
        path = os.path.join(work, "old.bmp")
        plain = image(CHUNK + 3, 9)
        write(path, plain)
        check(bench("lock", path, KEY).returncode == 0 and read(path).startswith(b"RORUDUVEDA 001"),
              "ours locks a file in the compatible format")
        compatible = read(path)
        other = bench("lock", "--strong", "--limits", *map(str, QUICK), path, "another key")
        check(other.returncode == 1 and "already protected" in other.stdout and read(path) == compatible,
              "a 001 file under another key stays as it is")
        run = bench("lock", "--strong", "--limits", *map(str, QUICK), path, KEY)
        check(run.returncode == 0 and python_decrypt(read(path)) == plain,
              "a 001 file under its key becomes 002 and Python decrypts it")

    if failures:
        print(f"{len(failures)} failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    BENCH = sys.argv[1]
    sys.exit(main())
