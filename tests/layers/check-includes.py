#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

Layers, lowest first: core, model, the image pipeline (components without widgets),
widgets (the image pane and the folder tree), dialogs, main window. A file may include
its own layer and those below it. KNOWN lists the upward includes that are still to be
removed: a new one fails the check, and so does an entry here that no longer occurs,
so the list only ever shrinks.
"""
import pathlib
import re
import sys

LAYERS = ["core", "model", "pipeline", "widgets", "dialogs", "mainwindow"]
WIDGET_FILES = {"ImageView", "ImageCanvas", "ImageDisplay", "ImagePrinting", "PanningScrollArea",
                "FolderTree", "FolderTreeView", "UserInputTreeView"}
# The upward includes still to be removed, as (file, header): none left.
KNOWN: set = set()


def layer_of(path: pathlib.Path, root: pathlib.Path):
    parts = path.relative_to(root).parts
    top = parts[0]
    if top == "components":
        return "widgets" if path.stem in WIDGET_FILES else "pipeline"
    return top if top in LAYERS else None


def main() -> int:
    root = pathlib.Path(sys.argv[1]).resolve()
    sources = [p for top in ("core", "model", "components", "dialogs", "mainwindow")
               for p in (root / top).rglob("*") if p.suffix in (".h", ".cpp", ".in")]
    where = {}
    for p in sources:
        where.setdefault(p.name, p)
    include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
    found = set()
    for p in sources:
        mine = LAYERS.index(layer_of(p, root))
        for name in include.findall(p.read_text(errors="replace")):
            target = where.get(pathlib.PurePath(name).name)
            if target is None:
                continue  # generated or a library's header
            theirs = layer_of(target, root)
            if theirs is not None and LAYERS.index(theirs) > mine:
                found.add((str(p.relative_to(root)), pathlib.PurePath(name).name))
    new = sorted(found - KNOWN)
    gone = sorted(KNOWN - found)
    for src, hdr in new:
        print(f"upward include: {src} includes {hdr}")
    for src, hdr in gone:
        print(f"no longer upward (remove it from KNOWN): {src} includes {hdr}")
    print(f"{len(found)} upward includes, all known" if not new and not gone else "layer check failed")
    return 1 if new or gone else 0


if __name__ == "__main__":
    sys.exit(main())
