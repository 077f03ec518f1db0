#!/usr/bin/env python3
"""Puts a library's (or a benchmark program's) source files into unity batches that cannot
change what any file means.

In a batch the files are compiled as one translation unit, so a name a file keeps to itself (a
helper in an anonymous namespace, a `static` function, a namespace-scope constant, a macro) is
visible to the files after it. Two files share a batch only when neither file's own names occur
anywhere in the other: then no helper can be redefined, shadow a name the other file means, or be
chosen by overload resolution in its place. Files that change lookup for everything after them
(a namespace-scope `using namespace`, a file-local operator) are compiled alone.

Usage: unity_batches.py <cache file> <batch size> <prefix> <source>...
The cache file keeps each file's names between runs, so only changed files are read again.
Prints one line per source: "<prefix>_<n>|<source>" for a batch, "alone|<source>" otherwise.
"""

import json
import os
import re
import sys

IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z_0-9]*")
TOKEN = re.compile(r"[A-Za-z_][A-Za-z_0-9]*|::|->|\.\.\.|[0-9][0-9A-Za-z_.']*|\S")
# Batches a file may join: the latest few, so a batch keeps neighbouring files (which share the most
# headers) together.
WINDOW = 10
# Changed whenever what the cache keeps changes, so an older cache is read again from the files.
CACHE_FORMAT = 3
CLASS_KEYS = {"struct", "class", "union", "enum"}
QUALIFIERS_OUTSIDE_OUR_NAMES = {"std", "juce", "testing", "benchmark"}
# Google Benchmark's registrations: each declares a variable whose name the macro makes unique in
# the translation unit (from __COUNTER__), so it declares no name another file could meet.
REGISTRATION_MACROS = {"BENCHMARK", "BENCHMARK_CAPTURE", "BENCHMARK_TEMPLATE", "BENCHMARK_TEMPLATE1",
                       "BENCHMARK_TEMPLATE2"}


LITERALS_AND_COMMENTS = re.compile(
    r"""(?P<number>\b[0-9][0-9A-Za-z_.']*)"""
    r"""|(?P<comment>//[^\n]*|/\*.*?\*/)"""
    r"""|(?P<raw>\bR"(?P<delimiter>[^(\s]*)\(.*?\)(?P=delimiter)")"""
    r"""|(?P<string>"(?:\\.|[^"\\\n])*")"""
    r"""|(?P<character>'(?:\\.|[^'\\\n])*')""",
    re.DOTALL)


def strip_comments_and_literals(text):
    """Blanks comments and string and character literals (numbers first, so a digit separator
    such as 1'000 is not read as a character); keeps preprocessor lines."""

    def replace(match):
        kind = match.lastgroup if match.lastgroup != "delimiter" else "raw"
        if kind == "number":
            return match.group(0)
        if kind == "comment":
            return " " + "\n" * match.group(0).count("\n")
        if kind == "character":
            return "0"
        return '""' + "\n" * match.group(0).count("\n")

    return LITERALS_AND_COMMENTS.sub(replace, text)


INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.MULTILINE)
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INCLUDE_ROOTS = [os.path.join(ROOT, "src"), os.path.join(ROOT, "tests"), os.path.join(ROOT, "bench")]


class FileNames:
    def __init__(self):
        self.declared = set()  # names this file keeps to itself
        self.used = set()  # identifiers that name something this file could mean
        self.includes = []  # the project headers it includes, as written
        self.alone = None  # why the file cannot share a batch


def skip_balanced(tokens, i, opening, closing):
    """From tokens[i] == opening, returns the index after its matching closing token."""
    depth = 0
    while i < len(tokens):
        if tokens[i] == opening:
            depth += 1
        elif tokens[i] == closing:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def declared_name(head):
    """The name a namespace-scope declaration introduces, from its tokens before a body,
    initialiser or semicolon; None when it declares nothing named (or an operator: "operator")."""
    i = 0
    while i < len(head):
        if head[i] == "template" and i + 1 < len(head) and head[i + 1] == "<":
            depth = 0
            i += 1
            while i < len(head):
                if head[i] == "<":
                    depth += 1
                elif head[i] == ">":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            i += 1
        elif head[i] == "[" and i + 1 < len(head) and head[i + 1] == "[":
            i = skip_balanced(head, i, "[", "]")
        else:
            break
    head = head[i:]
    if not head:
        return None
    if "operator" in head:
        return "operator"
    if head[0] in CLASS_KEYS:
        rest = [t for t in head[1:] if t not in ("class", "struct") and IDENTIFIER.fullmatch(t)]
        rest = [t for t in rest if t not in ("alignas", "final")]
        return rest[0] if rest else None
    if head[0] == "using":
        return head[1] if len(head) > 2 and head[2] == "=" else None
    # A function, variable or constant: the last identifier before the parameter list,
    # initialiser or array bound, outside template arguments.
    angle = 0
    name = None
    for t in head:
        if t == "<":
            angle += 1
        elif t == ">" and angle > 0:
            angle -= 1
        elif angle == 0 and t in ("(", "=", "[", "{", ";", ":"):
            break
        elif angle == 0 and IDENTIFIER.fullmatch(t):
            name = t
    return name


def internal_at_named_scope(head):
    """True when a declaration directly in a named namespace still has internal linkage."""
    words = [t for t in head if IDENTIFIER.fullmatch(t)]
    if not words or words[0] in ("extern", "inline", "using", "namespace", "template", "friend"):
        return False
    if words[0] == "static":
        return True
    if words[0] in ("const", "constexpr") or (len(words) > 1 and words[1] in ("const", "constexpr")):
        return "(" not in head[: head.index("=")] if "=" in head else "(" not in head
    return False


def identifiers_named(tokens):
    """The identifiers that could name something declared in one of our namespaces (not a member
    after . or ->, nor a name qualified by a namespace of another library)."""
    used = set()
    for k, t in enumerate(tokens):
        if not IDENTIFIER.fullmatch(t):
            continue
        before = tokens[k - 1] if k > 0 else ""
        if before in (".", "->"):
            continue
        if before == "::" and k > 1 and tokens[k - 2] in QUALIFIERS_OUTSIDE_OUR_NAMES:
            continue
        used.add(t)
    return used


def code_tokens(raw):
    text = strip_comments_and_literals(raw)
    return TOKEN.findall("\n".join("" if line.lstrip().startswith("#") else line
                                   for line in text.split("\n")))


def scan(path):
    names = FileNames()
    with open(path, encoding="utf-8") as file:
        raw = file.read()
    text = strip_comments_and_literals(raw)
    code_lines = []
    for line in text.split("\n"):
        stripped = line.strip()
        if stripped.startswith("#"):
            match = re.match(r"#\s*define\s+([A-Za-z_][A-Za-z_0-9]*)", stripped)
            if match:
                names.declared.add(match.group(1))
            code_lines.append("")
        else:
            code_lines.append(line)
    tokens = TOKEN.findall("\n".join(code_lines))

    names.used = identifiers_named(tokens)
    names.includes = [m.group(1) for m in INCLUDE.finditer(raw)]

    # Walk the namespace structure; collect declarations directly inside namespaces.
    scopes = []  # "anonymous", "named" or "block" for each open brace
    i = 0
    statement = []
    while i < len(tokens):
        t = tokens[i]
        at_namespace_scope = all(s != "block" for s in scopes)
        if not at_namespace_scope:
            if t == "{":
                scopes.append("block")
            elif t == "}":
                scopes.pop()
            i += 1
            continue
        if t == "namespace" and not statement:
            j = i + 1
            while j < len(tokens) and (IDENTIFIER.fullmatch(tokens[j]) or tokens[j] == "::"):
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                scopes.append("anonymous" if j == i + 1 else "named")
                i = j + 1
                continue
            # a namespace alias: redeclaring one differently does not compile, so it is safe
            while i < len(tokens) and tokens[i] != ";":
                i += 1
            i += 1
            continue
        if t == "extern" and i + 2 < len(tokens) and tokens[i + 1] == '""' and tokens[i + 2] == "{":
            scopes.append("named")
            i += 3
            continue
        if t == "}" and not statement:
            scopes.pop()
            i += 1
            continue
        if t == ";" and not statement:
            i += 1
            continue
        # One declaration: up to its semicolon, or to the end of a function body.
        start = i
        depth = 0
        head_end = None
        body_is_function = False
        while i < len(tokens):
            t = tokens[i]
            if t in ("(", "["):
                depth += 1
            elif t in (")", "]"):
                depth -= 1
            elif t == "{" and depth == 0:
                head = tokens[start:i]
                if head_end is None:
                    head_end = i
                words = [w for w in head if IDENTIFIER.fullmatch(w)]
                is_class = any(w in CLASS_KEYS for w in words[:3]) and "(" not in head
                body_is_function = "(" in head and "=" not in head and not is_class
                i = skip_balanced(tokens, i, "{", "}")
                if body_is_function:
                    break
                continue
            elif t == "=" and depth == 0 and head_end is None:
                head_end = i
            elif t == ";" and depth == 0:
                i += 1
                break
            i += 1
        head = tokens[start:head_end if head_end is not None else i]
        if head and head[-1] == ";":
            head = head[:-1]
        file_local = "anonymous" in scopes
        if head[:1] and head[0] in REGISTRATION_MACROS:
            pass
        elif head[:2] == ["using", "namespace"]:
            names.alone = "it has a namespace-scope using-directive"
        elif file_local or internal_at_named_scope(head):
            name = declared_name(head)
            if name == "operator":
                names.alone = "it has a file-local operator"
            elif name:
                names.declared.add(name)
    return names


def stamp_of(path):
    status = os.stat(path)
    return [status.st_mtime_ns, status.st_size]


def scan_with_cache(source, cache):
    stamp = stamp_of(source)
    entry = cache.get(source)
    if entry and entry["stamp"] == stamp:
        names = FileNames()
        names.declared = set(entry["declared"])
        names.used = set(entry["used"])
        names.includes = entry["includes"]
        names.alone = entry["alone"]
        return names
    names = scan(source)
    cache[source] = {"stamp": stamp, "declared": sorted(names.declared), "used": sorted(names.used),
                     "includes": names.includes, "alone": names.alone}
    return names


def header_entry(path, cache):
    """A project header's identifiers and the project headers it includes, read once."""
    stamp = stamp_of(path)
    entry = cache.get(path)
    if not entry or entry["stamp"] != stamp:
        with open(path, encoding="utf-8") as file:
            raw = file.read()
        entry = {"stamp": stamp, "used": sorted(identifiers_named(code_tokens(raw))),
                 "includes": [m.group(1) for m in INCLUDE.finditer(raw)]}
        cache[path] = entry
    return entry


def resolve(include, folder):
    for base in [folder] + INCLUDE_ROOTS:
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.isfile(candidate):
            return candidate
    return None


def names_through_headers(source, names, cache, closures):
    """Adds to a file's used names every identifier of the project headers it includes, directly
    or not: a file-local name of a batch neighbour must not meet a name those headers declare."""
    seen = set()
    pending = [(include, os.path.dirname(source)) for include in names.includes]
    while pending:
        include, folder = pending.pop()
        path = resolve(include, folder)
        if path is None or path in seen:
            continue
        seen.add(path)
        if path not in closures:
            closures[path] = header_entry(path, cache)
        entry = closures[path]
        names.used.update(entry["used"])
        pending.extend((nested, os.path.dirname(path)) for nested in entry["includes"])


def main():
    cache_path = sys.argv[1]
    size = int(sys.argv[2])
    prefix = sys.argv[3]
    sources = sys.argv[4:]
    try:
        with open(cache_path, encoding="utf-8") as cache_file:
            cache = json.load(cache_file)
    except (OSError, ValueError):
        cache = {}
    if cache.get("format") != CACHE_FORMAT:
        cache = {"format": CACHE_FORMAT}
    batches = []  # [set of declared, set of used, count]
    lines = []
    closures = {}
    for source in sources:
        if not source.endswith(".cpp"):
            continue
        names = scan_with_cache(source, cache)
        names_through_headers(source, names, cache, closures)
        if names.alone:
            lines.append(f"alone|{source}")
            continue
        chosen = None
        for index in range(max(0, len(batches) - WINDOW), len(batches)):
            declared, used, count = batches[index]
            if count < size and not (names.declared & used) and not (declared & names.used):
                chosen = index
                break
        if chosen is None:
            batches.append([set(), set(), 0])
            chosen = len(batches) - 1
        batch = batches[chosen]
        batch[0] |= names.declared
        batch[1] |= names.used
        batch[2] += 1
        lines.append(f"{prefix}_{chosen}|{source}")
    temporary = f"{cache_path}.{os.getpid()}"
    with open(temporary, "w", encoding="utf-8") as cache_file:
        cache_file.write(json.dumps(cache, separators=(",", ":")))
    os.replace(temporary, cache_path)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
