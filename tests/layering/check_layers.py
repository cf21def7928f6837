#!/usr/bin/env python3
"""Fails when code under src/ reaches upward: an include of a later layer's header, an
include of a sibling ledger's or order source's header, or a library that links a later
layer's library. Prints each offence with its file and line.

The layers, each using only the ones before it:
  engine/base, engine/amazon, engine/ledger, engine/tagging   the engine, in that order
  platform, browser                                           what the outer parts run on
  sources/<name>, ledgers/<name>                              each its own island
  session                                                     composition: registry, run
  gui, app                                                    the front-ends
"""
import pathlib
import posixpath
import re
import sys

RANKS = [
    ("brellow/engine/base", 0),
    ("brellow/engine/amazon", 1),
    ("brellow/engine/ledger", 2),
    ("brellow/engine/tagging", 3),
    ("brellow/platform", 4),
    ("brellow/browser", 5),
    ("brellow/sources", 6),
    ("brellow/ledgers", 6),
    ("brellow/session", 7),
    ("brellow/gui", 8),
    ("app", 9),
]
ISLAND_RANK = 6
# The build settings header is generated for every layer.
EVERYWHERE = {"brellow/build_settings.h"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
LINK = re.compile(r"target_link_libraries\(\s*(\S+)([^)]*)\)", re.S)
LIBRARY = re.compile(r"add_library\(\s*(\S+)\s+(?:STATIC|SHARED|INTERFACE|OBJECT)?\s*([^)\s]*)")


def layer_of(path):
    """(rank, island) of a path relative to src/, or None for code outside the layers."""
    for prefix, rank in RANKS:
        if path == prefix or path.startswith(prefix + "/"):
            island = None
            if rank == ISLAND_RANK:
                island = "/".join(path.split("/")[:3])
            return rank, island
    return None


def include_offences(src):
    offences = []
    for file in sorted(src.rglob("*")):
        if file.suffix not in {".h", ".cpp"} or "node_modules" in file.parts:
            continue
        here = layer_of(file.relative_to(src).as_posix())
        if here is None:
            continue
        for number, line in enumerate(file.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match or match.group(1) in EVERYWHERE:
                continue
            there = layer_of(match.group(1))
            if there is None:
                continue
            upward = there[0] > here[0]
            sideways = here[0] == ISLAND_RANK and there[0] == ISLAND_RANK and there[1] != here[1]
            if upward or sideways:
                kind = "upward" if upward else "into a sibling"
                offences.append(f"{file.relative_to(src.parent)}:{number}: includes {kind}: "
                                f"{match.group(1)}")
    return offences


def link_offences(src):
    """Each library's layer is the folder of its first source (of its CMakeLists where it has
    none); a link to a later one is an offence."""
    folders = {}
    links = []
    for cmake in sorted(src.rglob("CMakeLists.txt")):
        if "node_modules" in cmake.parts:
            continue
        folder = cmake.parent.relative_to(src).as_posix()
        text = re.sub(r"#.*", "", cmake.read_text())
        for name, first_source in LIBRARY.findall(text):
            source_folder = posixpath.dirname(first_source) if first_source.endswith(".cpp") else ""
            folders[name] = posixpath.normpath(posixpath.join(folder, source_folder))
        for target, rest in LINK.findall(text):
            links += [(cmake, target, name) for name in rest.split()
                      if name not in {"PUBLIC", "PRIVATE", "INTERFACE"}]
    offences = []
    for cmake, target, library in links:
        if target not in folders or library not in folders:
            continue
        here, there = layer_of(folders[target]), layer_of(folders[library])
        if here is None or there is None:
            continue
        upward = there[0] > here[0]
        sideways = here[0] == ISLAND_RANK and there[0] == ISLAND_RANK and there[1] != here[1]
        if upward or sideways:
            offences.append(f"{cmake.relative_to(src.parent)}: {target} links "
                            f"{'upward' if upward else 'a sibling'}: {library}")
    return offences


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src").resolve()
    offences = include_offences(src) + link_offences(src)
    for offence in offences:
        print(offence)
    if offences:
        print(f"{len(offences)} dependencies point against the layers")
        return 1
    print("Every include and library link follows the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
