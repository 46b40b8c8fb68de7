#!/usr/bin/env python3
"""Lists the places where the folders of the tree break its layering.

Usage: layer_check.py [ROOT]   (ROOT defaults to the tree this script is in)

Each folder belongs to one layer (LAYERS below, the bottom first); a file
belongs to the layer of the longest folder that holds it. Two kinds of
line are printed, and the script exits 1 when it printed any:

  up:   FILE:LINE includes HEADER (layer A -> layer B)
        an #include that reaches into a higher layer;
  leak: TARGET (layer A) exposes HEADER (layer B) through FOLDER
        a public or interface include folder of a CMake target under which
        a header of another layer than the target's own can be named (a
        target belongs to the layer of the CMake file that defines it);

and "unmapped:" for a source or header no layer claims, "ambiguous:" for an
include that names headers of different layers through different folders.

An #include is resolved as the compiler would find it: beside the file
first, then under every include folder that a CMakeLists.txt or *.cmake
file of the tree names with target_include_directories. Headers outside
the tree (the standard library, Boost, SQLite, RapidJSON, GoogleTest) do
not resolve and are not checked.
"""
import os
import re
import sys

# From the bottom up. The host's headers and our stand-in of its library
# (with the in-process test host, which plays the server's part and needs
# nothing but those headers) are the bottom, with the SDK utilities that
# library carries. The scenario host, vexo-host, loads the plug-in and stands
# on top with the benchmarks and the build's own helpers.
LAYERS = [
    ("host SDK", ["VexoSrvExt", "Libraries/SdkHelper"]),
    ("helpers", ["Libraries/Helper"]),
    ("JSON library", ["Libraries/JsonHelper"]),
    ("mapped symbol", ["Libraries/MappedSymbol"]),
    ("store and trend", ["Libraries/Historize"]),
    ("plug-in", ["Chronovault"]),
    ("scenario host, benchmarks, examples, build tools",
     ["VexoSrvExt/host/cli", "bench", "examples", "cmake"]),
]

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
HEADER_SUFFIXES = (".h", ".hpp", ".inc")
SKIPPED_DIRS = {".git", ".ci"}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


def layer_of(path):
    """The index of the layer of a path relative to the root, or None."""
    best, best_length = None, -1
    for index, (_, folders) in enumerate(LAYERS):
        for folder in folders:
            if (path == folder or path.startswith(folder + "/")) and len(folder) > best_length:
                best, best_length = index, len(folder)
    return best


def tree_files(root):
    for directory, dirs, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build")
                         and not (relative == "." and d == "run"))
        for name in sorted(files):
            yield os.path.normpath(os.path.join(relative, name))


def cmake_include_dirs(root, cmake_file):
    """(target, visibility, folder) for each target_include_directories of one file."""
    directory = os.path.dirname(cmake_file)
    with open(os.path.join(root, cmake_file), encoding="utf-8") as source:
        text = re.sub(r"#[^\n]*", "", source.read())
    variables = {
        "CMAKE_SOURCE_DIR": ".", "PROJECT_SOURCE_DIR": ".",
        "CMAKE_CURRENT_SOURCE_DIR": directory, "CMAKE_CURRENT_LIST_DIR": directory,
    }
    for name, value in re.findall(r"\bset\(\s*(\w+)\s+([^\s)]+)\s*\)", text):
        variables[name] = value

    def expand(word):
        for _ in range(4):
            word = re.sub(r"\$\{(\w+)\}", lambda m: variables.get(m.group(1), m.group(0)), word)
        return word

    found = []
    for arguments in re.findall(r"\btarget_include_directories\(([^)]*)\)", text):
        words = arguments.split()
        target, visibility = words[0], None
        for word in words[1:]:
            if word in ("PUBLIC", "PRIVATE", "INTERFACE"):
                visibility = word
            elif word in ("SYSTEM", "BEFORE", "AFTER"):
                continue
            else:
                folder = expand(word)
                if "$" not in folder:
                    found.append((expand(target), visibility, os.path.normpath(folder)))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                           else os.path.join(os.path.dirname(__file__), ".."))
    files = list(tree_files(root))
    file_set = set(files)
    cmake_files = [f for f in files if f.endswith(("CMakeLists.txt", ".cmake"))]
    include_dirs = [(f, *entry) for f in cmake_files for entry in cmake_include_dirs(root, f)]
    search_folders = sorted({folder for _, _, _, folder in include_dirs})
    problems = []

    for path in files:
        if not path.endswith(SOURCE_SUFFIXES):
            continue
        layer = layer_of(path)
        if layer is None:
            problems.append(f"unmapped: {path}")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            lines = source.read().split("\n")
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if beside in file_set:
                candidates = {beside}
            else:
                candidates = {os.path.normpath(os.path.join(folder, name)) for folder in search_folders}
                candidates &= file_set
            layers = {layer_of(c) for c in candidates}
            if len(layers) > 1:
                problems.append(f"ambiguous: {path}:{number} includes {name}: {' '.join(sorted(candidates))}")
            for candidate in candidates:
                target_layer = layer_of(candidate)
                if target_layer is not None and target_layer > layer:
                    problems.append(f"up: {path}:{number} includes {candidate} "
                                    f"({LAYERS[layer][0]} -> {LAYERS[target_layer][0]})")

    for cmake_file, target, visibility, folder in include_dirs:
        if visibility == "PRIVATE":
            continue
        target_layer = layer_of(cmake_file)
        for path in files:
            if path.startswith(folder + "/") and path.endswith(HEADER_SUFFIXES):
                header_layer = layer_of(path)
                if header_layer != target_layer:
                    name = LAYERS[header_layer][0] if header_layer is not None else "none"
                    problems.append(f"leak: {target} ({LAYERS[target_layer][0]}) exposes "
                                    f"{path} ({name}) through {folder}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
