#!/usr/bin/env bash
# Makes the known-answer files of the strong format with tests/strong/reader.py, the
# independent Python writer (python3-nacl and hashlib), so they do not depend on our
# code. Each has a fresh random salt and stream header, so reruns give other bytes
# that must decrypt the same.
#
# Files written here:
#   fixtures.txt    file <TAB> key as typed (UTF-8) <TAB> image size <TAB> opslimit
#                   <TAB> memlimit <TAB> chunk size
#   NAME.strong     the first SIZE bytes of ../crypto/sample.bin repeated, locked
#
# Rerun with: tests/data/strong/make-fixtures.sh
set -euo pipefail
cd "$(dirname "$0")"
reader=../../strong/reader.py
# make FILE KEY SIZE OPS MEM CHUNK
make() {
    local plain
    plain=$(mktemp)
    /usr/bin/python3 -c 'import sys; d = open("../crypto/sample.bin", "rb").read(); n = int(sys.argv[1])
sys.stdout.buffer.write((d * (n // len(d) + 1))[:n])' "$3" > "$plain"
    /usr/bin/python3 "$reader" encrypt "$plain" "$1" "$2" --ops "$4" --mem "$5" --chunk "$6"
    rm -f "$plain"
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$@" >> fixtures.txt
}
: > fixtures.txt
# Several chunks; a whole number of chunks (ends with an empty final chunk); an empty
# image under the empty key.
make sample.strong 'Strong ключ €✓' 3050 1 8192 1024
make whole.strong 'café' 2048 1 8192 1024
make empty.strong '' 0 2 16384 65536
