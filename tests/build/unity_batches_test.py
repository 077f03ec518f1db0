#!/usr/bin/env python3
"""The library batches never put together two files where one could change what the other means."""

import importlib.util
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "unity_batches.py")
spec = importlib.util.spec_from_file_location("unity_batches", SCRIPT)
unity_batches = importlib.util.module_from_spec(spec)
spec.loader.exec_module(unity_batches)


class Tree:
    """A scratch folder of sources and the batches the script gives them."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.cache = os.path.join(self.folder.name, "cache.json")

    def write(self, name, text):
        path = os.path.join(self.folder.name, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as file:
            file.write(textwrap.dedent(text))
        return path

    def batches(self, *names, size=8):
        paths = [os.path.join(self.folder.name, name) for name in names]
        out = subprocess.run([sys.executable, SCRIPT, self.cache, str(size), "lib"] + paths,
                             check=True, capture_output=True, text=True).stdout
        result = {}
        for line in out.splitlines():
            group, path = line.split("|", 1)
            result[os.path.relpath(path, self.folder.name)] = group
        return result


def helper_file(name, body="int value() { return 1; }"):
    return f"namespace quillvane\n{{\nnamespace\n{{\n{name}\n}}\n{body}\n}}\n"


class Batching(unittest.TestCase):
    def setUp(self):
        self.tree = Tree()

    def tearDown(self):
        self.tree.folder.cleanup()

    def test_files_apart_when_one_could_see_the_others_names(self):
        cases = [
            ("the same helper in both",
             helper_file("[[noreturn]] void refuse(const char* m) { throw m; }"),
             helper_file("[[noreturn]] void refuse(const char* m) { throw m; }")),
            ("a helper the other calls from elsewhere",
             helper_file("int clampLevel(int v) { return v; }"),
             "namespace quillvane { double use(double d) { return clampLevel(d); } }\n"),
            ("an overload the other would be offered",
             helper_file("int scaled(int v) { return v * 2; }"),
             helper_file("double scaled(double v) { return v * 2; }")),
            ("a type of the same name",
             helper_file("struct Row { int a; };"),
             helper_file("struct Row { double b; };")),
            ("a constant at named namespace scope",
             "namespace quillvane { constexpr int maxBar = 9; }\n",
             "namespace quillvane { int bar() { return maxBar; } }\n"),
            ("a static function at named namespace scope",
             "namespace quillvane { static int twice(int v) { return 2 * v; } }\n",
             "namespace quillvane { int four() { return twice(2); } }\n"),
            ("a macro",
             "#define LIMIT 4\nint a() { return LIMIT; }\n",
             "namespace quillvane { int LIMIT() { return 3; } }\n"),
            ("a template helper",
             helper_file("template <typename T>\nT halve(T v) { return v / 2; }"),
             "namespace quillvane { int h() { return halve(4); } }\n"),
        ]
        for label, first, second in cases:
            with self.subTest(label):
                self.tree.write("a.cpp", first)
                self.tree.write("b.cpp", second)
                batches = self.tree.batches("a.cpp", "b.cpp")
                self.assertNotEqual(batches["a.cpp"], batches["b.cpp"])

    def test_a_name_from_a_header_the_neighbour_includes_keeps_them_apart(self):
        self.tree.write("text/Tracks.h", "#pragma once\nnamespace quillvane { inline constexpr int maxEntries = 64; }\n")
        self.tree.write("text/Umbrella.h", '#pragma once\n#include "Tracks.h"\n')
        self.tree.write("text/a.cpp", helper_file("constexpr int maxEntries = 64;"))
        self.tree.write("text/b.cpp", '#include "Umbrella.h"\nnamespace quillvane { int b() { return 1; } }\n')
        batches = self.tree.batches("text/a.cpp", "text/b.cpp")
        self.assertNotEqual(batches["text/a.cpp"], batches["text/b.cpp"])

    def test_unrelated_files_share_batches_up_to_the_size(self):
        for index in range(5):
            self.tree.write(f"f{index}.cpp", helper_file(f"int helper{index}() {{ return {index}; }}",
                                                         f"int use{index}() {{ return helper{index}(); }}"))
        batches = self.tree.batches(*[f"f{index}.cpp" for index in range(5)], size=2)
        self.assertEqual([batches[f"f{index}.cpp"] for index in range(5)],
                         ["lib_0", "lib_0", "lib_1", "lib_1", "lib_2"])

    def test_what_changes_lookup_for_every_later_file_is_compiled_alone(self):
        cases = [
            ("a namespace-scope using-directive", "namespace quillvane { using namespace steps; }\n", True),
            ("a file-local operator",
             helper_file("struct P { int a; };\nbool operator==(const P& x, const P& y) { return x.a == y.a; }"),
             True),
            ("a using-directive inside a function",
             "namespace quillvane { void f() { using namespace steps; g(); } }\n", False),
        ]
        for label, text, alone in cases:
            with self.subTest(label):
                self.tree.write("a.cpp", text)
                self.assertEqual(self.tree.batches("a.cpp")["a.cpp"] == "alone", alone)

    def test_only_declarations_count_not_comments_literals_members_or_registrations(self):
        text = textwrap.dedent('''\
            namespace quillvane
            {
            namespace
            {
            // int commented() { return 0; }
            const char* const banner = R"x(namespace { int inRaw() { return 0; } })x";
            constexpr long big = 1'000'000;
            struct Counter { int tally = 0; };
            int bump(Counter& c) { return ++c.tally; }
            } // namespace
            int total(Counter& c) { return bump(c) + static_cast<int>(big); }
            static void BM_Total(benchmark::State& state) { Counter c; total(c); }
            BENCHMARK(BM_Total)->Arg(1);
            }
            ''')
        path = self.tree.write("a.cpp", text)
        names = unity_batches.scan(path)
        self.assertEqual(names.declared, {"banner", "big", "Counter", "bump", "BM_Total"})
        self.assertNotIn("tally", unity_batches.identifiers_named(unity_batches.code_tokens("x.tally; y->tally;")))

    def test_a_changed_file_is_read_again_despite_the_cache(self):
        self.tree.write("a.cpp", helper_file("int first() { return 1; }"))
        self.tree.write("b.cpp", "namespace quillvane { int b() { return second(); } }\n")
        self.assertEqual(len(set(self.tree.batches("a.cpp", "b.cpp").values())), 1)
        self.tree.write("a.cpp", helper_file("int second() { return 2; }   "))
        batches = self.tree.batches("a.cpp", "b.cpp")
        self.assertNotEqual(batches["a.cpp"], batches["b.cpp"])


if __name__ == "__main__":
    unittest.main()
