#!/usr/bin/env python3
"""Fails on an include against the layers of cmake/layers.cmake, on a
library object left to static destruction, and on a held component watched
by hand instead of through TComponentRef.

Every unit of a library may include the headers of its own library and of
the libraries it stands on (the ON lists, followed down); Qt headers, and the
libraries' headers that include Qt, only where its row names Qt modules. A test folder tests/<folder> may include what
the libraries it links in tests/CMakeLists.txt may include, and a fuzz target
what its "// fuzz-deps:" line links. The table is read as text, so the build
and this check cannot drift apart.

A library's static object (function-local, a class's static member, at
namespace scope in a unit or a header, or thread_local; its type written out,
through an alias, or left to auto and its initializer) may not be a
component, a Qt object or a smart pointer, nor a container or a struct of
them: such an
object belongs to its unit's ordered shut-down (toolkit/core/units.h), since
static destruction would free it after the GUI library or the units it
reaches. A pointer itself is not destroyed, and immutable tables of plain
values are leaves.

Usage: check_layers.py [ROOT]   (ROOT defaults to the project root)
"""
import os
import re
import sys

HEADER_EXT = (".h", ".hpp")
SOURCE_EXT = (".cpp", ".h", ".hpp", ".cc")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s*([<"])([^>"]+)[>"]', re.M)
# Qt's own headers: classes (<QWidget>), umbrella modules (<QtWidgets>),
# module paths (<QtCore/qglobal.h>), the lower-case file names (<qwidget.h>)
# and the platform plugins' (<qpa/...>). <quadmath.h> is GCC's, not Qt's.
QT_HEADER = re.compile(r"^(Q[A-Z]\w*|Qt[A-Z]\w*(/.*)?|(?!quadmath\.h$)q\w+\.h|qpa/.*)$")


def strip_comments(text):
    return "\n".join(line.split("#", 1)[0] for line in text.splitlines())


def read_table(root):
    """The rows of cmake/layers.cmake: name -> {folder, units, on, qt}."""
    with open(os.path.join(root, "cmake", "layers.cmake"), encoding="utf-8") as f:
        text = strip_comments(f.read())
    layers = {}
    for call in re.finditer(r"\bkiv7_layer\s*\(([^)]*)\)", text):
        words = call.group(1).split()
        row = {"folder": None, "units": [], "on": [], "qt": []}
        key = None
        for word in words[1:]:
            if word in ("FOLDER", "UNITS", "ON", "QT"):
                key = word.lower()
            elif key == "folder":
                row["folder"] = word
            elif key:
                row[key].append(word)
            else:
                sys.exit(f"cmake/layers.cmake: {words[0]}: '{word}' outside FOLDER/UNITS/ON/QT")
        if not row["folder"]:
            sys.exit(f"cmake/layers.cmake: {words[0]} has no FOLDER")
        layers[words[0]] = row
    for name, row in layers.items():
        for dep in row["on"]:
            if dep not in layers:
                sys.exit(f"cmake/layers.cmake: {name} stands on {dep}, which has no row")
    return layers


def closure(layers, names):
    """The libraries named and everything they stand on."""
    seen, todo = set(), [n for n in names if n in layers]
    while todo:
        name = todo.pop()
        if name not in seen:
            seen.add(name)
            todo.extend(layers[name]["on"])
    return seen


def owner(layers, path):
    """The library a project file belongs to, or None outside the libraries."""
    folder, base = os.path.split(path)
    unit = os.path.splitext(base)[0]
    rows = [n for n, r in layers.items() if r["folder"] == folder]
    for name in rows:
        if unit in layers[name]["units"]:
            return name
    rest = [n for n in rows if not layers[n]["units"]]
    return rest[0] if rest else None


def test_links(root, layers):
    """tests/<folder> -> the libraries its test program links."""
    path = os.path.join(root, "tests", "CMakeLists.txt")
    with open(path, encoding="utf-8") as f:
        text = strip_comments(f.read())
    links = {}
    for call in re.finditer(r"\bkiv7_folder_tests\s*\(([^)]*)\)", text):
        words = call.group(1).split()
        if len(words) >= 2 and not words[0].startswith("$"):
            links["tests/" + words[0]] = words[2:]
    return links


def harness_links(root, tree):
    """tools/<folder> or bench/<folder> -> what the programs of its
    CMakeLists.txt link: the libraries of the table and Qt modules."""
    links = {}
    base = os.path.join(root, tree)
    if not os.path.isdir(base):
        return links
    for folder in sorted(os.listdir(base)):
        path = os.path.join(base, folder, "CMakeLists.txt")
        if not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = strip_comments(f.read())
        deps = []
        for call in re.finditer(r"\btarget_link_libraries\s*\(([^)]*)\)", text):
            deps += [w for w in call.group(1).split()[1:] if w.startswith(("kiv7_", "Qt6::")) and w not in deps]
        links[f"{tree}/{folder}"] = deps
    return links


def links_qt(deps):
    """Whether a program links Qt itself: the libraries link theirs privately,
    so standing on a library that uses Qt grants no Qt header."""
    return any(d.startswith("Qt6::") for d in deps)


class Unit:
    """One file and what it may include."""

    def __init__(self, path, libraries, qt, what):
        self.path = path
        self.libraries = libraries  # the libraries whose headers it may include
        self.qt = qt  # Qt headers allowed
        self.what = what  # how the file came by its allowance, for the message


def units(root, layers):
    folders = {r["folder"] for r in layers.values()}
    for folder in sorted(folders):
        for base in sorted(os.listdir(os.path.join(root, folder))):
            if not base.endswith(SOURCE_EXT):
                continue
            path = f"{folder}/{base}"
            name = owner(layers, path)
            allowed = closure(layers, [name])
            yield Unit(path, allowed, bool(layers[name]["qt"]), name)
    links = test_links(root, layers)
    for folder, deps in sorted(links.items()):
        if not os.path.isdir(os.path.join(root, folder)):
            continue
        allowed = closure(layers, deps)
        for base in sorted(os.listdir(os.path.join(root, folder))):
            if base.endswith(SOURCE_EXT):
                yield Unit(f"{folder}/{base}", allowed, links_qt(deps), f"{folder} linking {' '.join(deps)}")
    # The harnesses and benchmarks, folder by folder; their common/ folders
    # hold helpers that are checked where a program includes them.
    for tree in ("tools", "bench"):
        for folder, deps in harness_links(root, tree).items():
            allowed = closure(layers, deps)
            for base in sorted(os.listdir(os.path.join(root, folder))):
                if base.endswith(SOURCE_EXT):
                    yield Unit(f"{folder}/{base}", allowed, links_qt(deps), f"{folder} linking {' '.join(deps)}")
    fuzz = os.path.join(root, "tests", "fuzz")
    if os.path.isdir(fuzz):
        for base in sorted(os.listdir(fuzz)):
            if not base.endswith(".cpp"):
                continue
            with open(os.path.join(fuzz, base), encoding="utf-8") as f:
                m = re.search(r"^// fuzz-deps:(.*)$", f.read(), re.M)
            deps = ["kiv7_core"] + (m.group(1).split() if m else [])
            allowed = closure(layers, deps)
            yield Unit(f"tests/fuzz/{base}", allowed, links_qt(deps), f"fuzz target linking {' '.join(deps)}")


def library_files(root, layers, extensions):
    """(path, text) of each file of the libraries' folders with one of the
    extensions."""
    for folder in sorted({r["folder"] for r in layers.values()}):
        for base in sorted(os.listdir(os.path.join(root, folder))):
            if base.endswith(extensions):
                with open(os.path.join(root, folder, base), encoding="utf-8", errors="replace") as f:
                    yield f"{folder}/{base}", f.read()


def spread(found, links):
    """found and every name of links that links, directly or through others,
    to one of them (the classes on a base, the headers that include one)."""
    found, grew = set(found), True
    while grew:
        grew = False
        for name, names in links.items():
            if name not in found and names & found:
                found.add(name)
                grew = True
    return found


# A class that stands on TComponent, as the libraries' sources declare it.
CLASS_BASES = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:(?!:)([^{;]*)\{")
# A class or struct with a body, whose members say what it holds.
CLASS_BODY = re.compile(r"\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?(?::(?!:)[^{;]*)?\{")
# A type alias: using Name = type; or typedef type Name;
ALIAS = re.compile(r"\busing\s+(\w+)\s*=\s*([^;]+);|\btypedef\s+([^;]+?)\s*\b(\w+)\s*;")
# A static object's definition: a function-local one (or a class's static
# member) is indented and says static or thread_local; one at namespace scope
# starts its line, in a unit or a header (inline). A lower-case name may be
# followed by a constructor's parentheses; a capitalised one only by ;, = or
# {, since Name( begins a function.
STORAGE = r"(?:(?:static|inline|thread_local|const|constexpr|extern)\s+)"
STATIC_OBJECT = re.compile(
    r"^(?:[ \t]+" + STORAGE + r"*(?:static|thread_local)\s+" + STORAGE + r"*|" + STORAGE + r"*(?=[\w:]))"
    r"((?:const\s+)?[\w:]+(?:<[^;={()]*>)?)\s*([*&]?)\s*"
    r"\b(?:([a-z]\w*|k[A-Z]\w*|g_\w+)\s*[;={(]|([A-Z]\w*)\s*[;={])",
    re.M,
)
# Words that begin statements and declarations, not objects' types.
NOT_A_TYPE = {"return", "using", "delete", "goto", "case", "class", "struct", "enum", "union", "namespace",
              "typedef", "friend", "else", "new", "throw", "template", "typename", "operator", "public",
              "private", "protected", "explicit", "virtual", "override"}
# Owning pointers, and the calls that make what they own.
OWNING = {"unique_ptr", "shared_ptr", "make_unique", "make_shared"}
# Qt's plain values, which free nothing.
QT_PLAIN = {"QPoint", "QPointF", "QSize", "QSizeF", "QRect", "QRectF", "QMargins"}


def matching_brace(text, at):
    """The index just past the brace that closes the one at text[at]."""
    depth = 0
    for i in range(at, len(text)):
        if text[i] == "{":
            depth += 1
        elif text[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def qt_objects(words):
    return {w for w in words if re.fullmatch(r"Q[A-Z]\w*", w) and w not in QT_PLAIN}


def component_classes(root, layers):
    bases = {}
    for _, text in library_files(root, layers, SOURCE_EXT):
        for m in CLASS_BASES.finditer(text):
            bases.setdefault(m.group(1), set()).update(re.findall(r"\w+", m.group(2)))
    return spread({"TComponent"}, bases)


def holding_types(root, layers, components):
    """The names that free something when destroyed: components, owning
    pointers, Qt objects, the structs whose data members are components or
    Qt objects (held by value or through an owning pointer), and aliases of
    any of them."""
    links = {}
    for _, text in library_files(root, layers, SOURCE_EXT):
        text = strip_comments(text)
        for m in CLASS_BODY.finditer(text):
            body = text[m.end() - 1:matching_brace(text, m.end() - 1)]
            # Members only: what stands inside nested braces is code.
            members, before = body[1:-1], None
            while members != before:
                before, members = members, re.sub(r"\{[^{}]*\}", ";", members)
            words = set()
            for statement in members.split(";"):
                # A method is no member, and a pointer or a reference owns nothing.
                if "(" in statement:
                    continue
                words |= set(re.findall(r"\w+", re.sub(r"\w+\s*[*&]", "", statement)))
            links.setdefault(m.group(1), set()).update((words - {m.group(1)}) & components | qt_objects(words))
        for m in ALIAS.finditer(text):
            name, aliased = (m.group(1), m.group(2)) if m.group(1) else (m.group(4), m.group(3))
            # A function's type (a factory's signature) holds nothing.
            if "(" not in aliased:
                links.setdefault(name, set()).update(re.findall(r"\w+", aliased))
    base = set(components) | OWNING | {w for words in links.values() for w in qt_objects(words)}
    return spread(base, links)


def check_statics(root, layers, faults):
    components = component_classes(root, layers)
    holding = holding_types(root, layers, components)
    for path, text in library_files(root, layers, SOURCE_EXT):
        text = strip_comments(text)
        for m in STATIC_OBJECT.finditer(text):
            kind, declarator = m.group(1), m.group(2)
            name = m.group(3) or m.group(4)
            if declarator or kind.split()[0] in NOT_A_TYPE:
                continue
            # A Qt enumerator (QPrinter::Lower) names no Qt object.
            words = set(re.findall(r"\w+", re.sub(r"\bQ\w*::\w+", "", kind)))
            if kind == "auto":
                # The type is the initializer's: what it makes is what is held.
                end = text.find(";", m.end())
                words = set(re.findall(r"\w+", re.sub(r"\bQ\w*::\w+", "", text[m.end():end])))
            # A one-letter word is a template's parameter, not a type.
            held = {w for w in words & holding if len(w) > 1} or qt_objects(words)
            if held:
                line = text.count("\n", 0, m.start()) + 1
                faults.append(
                    f"{path}:{line}: static {name} holds {', '.join(sorted(held))}: "
                    "free it in its unit's shut-down (toolkit/core/units.h), not in static destruction"
                )


# A component holding another it does not own holds it in a TComponentRef,
# which clears itself when the other goes; calling FreeNotification by hand is
# for the mechanism itself and for registries that watch many components.
FREE_NOTIFICATION = re.compile(r"\b(?:Remove)?FreeNotification\s*\(", re.M)
WATCHES_BY_HAND = {
    "toolkit/core/component.h": "the mechanism and TComponentRef",
    "toolkit/core/component.cpp": "the mechanism and TComponentRef",
    "grid/rs_designer.cpp": "a designer's registry of the grids it lays out",
    "grid/rs_prop.cpp": "the registry of component handles",
}


def check_held_components(root, layers, faults):
    for path, text in library_files(root, layers, SOURCE_EXT):
        if path not in WATCHES_BY_HAND:
            for m in FREE_NOTIFICATION.finditer(text):
                if "//" in text[text.rfind("\n", 0, m.start()) + 1:m.start()]:
                    continue  # a comment speaking of it
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{path}:{line}: a held component is watched by hand: hold it in a TComponentRef")


def shared_helper(name):
    """A header of tools/common or bench/common: programs of several folders
    include it, so it is held to the allowance of each program that does."""
    parts = name.split("/")
    return len(parts) == 3 and parts[0] in ("tools", "bench") and parts[1] == "common"


def qt_bearing_headers(root, layers):
    """The libraries' headers that include Qt, themselves or through another
    such header: including one calls Qt as much as including Qt does."""
    includes, bearing = {}, set()
    for path, text in library_files(root, layers, HEADER_EXT):
        found = INCLUDE.findall(text)
        if any(kind == "<" and QT_HEADER.match(name) for kind, name in found):
            bearing.add(path)
        includes[path] = {name for kind, name in found if kind == '"'}
    return spread(bearing, includes)


def check(root):
    layers = read_table(root)
    links = test_links(root, layers)
    qt_bearing = qt_bearing_headers(root, layers)
    faults = []
    for unit in units(root, layers):
        check_unit(root, layers, links, unit, unit.path, set(), faults, qt_bearing)
    check_statics(root, layers, faults)
    check_held_components(root, layers, faults)
    return faults


def check_unit(root, layers, links, unit, path, seen, faults, qt_bearing):
    """The includes of path held to unit's allowance (path is the unit itself
    or a shared helper it includes)."""
    seen.add(path)
    via = "" if path == unit.path else f" (included by {unit.path})"
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        text = f.read()
    for m in INCLUDE.finditer(text):
        kind, name = m.group(1), m.group(2)
        line = text.count("\n", 0, m.start()) + 1
        where = f"{path}:{line}{via}: "
        if kind == "<":
            if QT_HEADER.match(name) and not unit.qt:
                faults.append(f"{where}<{name}> is Qt, and {unit.what} calls no Qt directly")
            continue
        beside = os.path.join(os.path.dirname(path), name)
        if os.path.exists(os.path.join(root, beside)):
            name = os.path.normpath(beside)  # found beside the including file first
        elif "/" not in name:
            faults.append(f'{where}"{name}": include project headers as "folder/unit.h"')
            continue
        if name.startswith("tests/"):
            if not unit.path.startswith("tests/"):
                faults.append(f'{where}"{name}": a library does not include tests')
                continue
            folder = os.path.dirname(name)
            if folder in links and not closure(layers, links[folder]) <= unit.libraries:
                faults.append(f'{where}"{name}" is a helper of {folder}, which links more than {unit.what}')
            continue
        if name.startswith(("tools/", "bench/")):
            if not unit.path.startswith(name.split("/")[0] + "/"):
                faults.append(f'{where}"{name}": only its own tree includes a harness or benchmark unit')
            elif shared_helper(name) and name not in seen and os.path.exists(os.path.join(root, name)):
                check_unit(root, layers, links, unit, name, seen, faults, qt_bearing)
            continue
        if name in qt_bearing and not unit.qt:
            faults.append(f'{where}"{name}" includes Qt, and {unit.what} calls no Qt directly')
            continue
        target = owner(layers, name)
        if target is None:
            faults.append(f'{where}"{name}" belongs to no library of cmake/layers.cmake')
        elif target not in unit.libraries:
            stands_on = ", ".join(sorted(unit.libraries)) or "nothing"
            faults.append(f'{where}"{name}" is {target}, but {unit.what} sees only {stands_on}')


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    faults = check(root)
    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"{len(faults)} fault(s) against the layers of cmake/layers.cmake or the units' shut-down",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
