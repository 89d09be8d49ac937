#!/usr/bin/env python3
"""The exports are the PELLIX_API declarations of convlib/pellix.h, and nothing else lists them:
this checks that each appears in every place CONTRIBUTING.md ("Adding or changing an export")
names, and that the constants the bindings copy equal the header's.

Usage: check_exports.py <repository>
"""
import glob
import os
import re
import sys

root = sys.argv[1]


def read(path):
    with open(os.path.join(root, path), encoding='utf-8') as f:
        return f.read()


def code(text, path):
    """The text less its comments, for C, C++ and C#: a name in a comment is no use of it."""
    if not path.endswith(('.c', '.cpp', '.cs', '.h')):
        return text
    return re.sub(r'//[^\n]*|/\*.*?\*/', ' ', text, flags=re.S)


def texts(*patterns):
    return [code(read(path), path) for pattern in patterns
            for path in sorted(glob.glob(pattern, root_dir=root, recursive=True))]


def camel(words):
    return ''.join(word.capitalize() for word in words.split('_'))


header = read('convlib/pellix.h')
exports = re.findall(r'^PELLIX_API [^(]*?\b(pellix_\w+)\(([^)]*)\)', header, re.M)
if not exports:
    sys.exit('FAIL: no PELLIX_API declaration in convlib/pellix.h')

# Each place: what it is, its files, and the pattern a name must match in one of them. `{name}`
# is the export, `{short}` the name without "pellix_", `{Camel}` that in MixedCase.
places = [
    ('its definition in convlib/', texts('convlib/**/*.cpp'), r'^\S.*\b{name}\('),
    ('a hash in tests/export_hashes.cpp', texts('tests/export_hashes.cpp'), r'\b{name}\('),
    ('a line of tests/export_hashes.txt', texts('tests/export_hashes.txt'), r'^{name} [0-9a-f]+$'),
    ('tests/caller_fp_states.cpp', texts('tests/caller_fp_states.cpp'), r'\b{name}\('),
    ('tests/header_contract.c', texts('tests/header_contract.c'), r'\b{name}\('),
    ('the prototypes of bindings/pellix.py', texts('bindings/pellix.py'), r"\('{name}',"),
    ('a wrapper in bindings/pellix.py', texts('bindings/pellix.py'), r'self\._{name}\b'),
    ('the tests of pellix.py', texts('tests/bindings/test_pellix_py.py'), r'\.{short}\('),
    ('the declarations of bindings/Pellix.cs', texts('bindings/Pellix.cs'),
     r'static extern [^(]*\b{name}\('),
    ('a wrapper in bindings/Pellix.cs', texts('bindings/Pellix.cs'), r'Native\.{name}\('),
    ('the tests of Pellix.cs', texts('tests/bindings/PellixTest.cs'), r'Pellix\.{Camel}\('),
    ('tests/bindings/binding_reference.c', texts('tests/bindings/binding_reference.c'),
     r'\b{name}\('),
    ('the export table of README.md', texts('README.md'), r'^\|.*`{name}`'),
]
# An export that takes arguments also has a fuzz target and benchmarks; one without (the
# interface number) has no input to vary and nothing to time.
places_with_input = [
    ('a fuzz target (fuzz/fuzz_*.cpp)', texts('fuzz/fuzz_*.cpp'), r'\b{name}\('),
    ('a Google Benchmark case (bench/*_bench.cpp)', texts('bench/*_bench.cpp'), r'\b{name}\b'),
    ('an instruction count (bench/instr_*.cpp)', texts('bench/instr_*.cpp'), r'\b{name}\b'),
]

failures = []
for name, arguments in exports:
    short = name[len('pellix_'):]
    names = {'name': name, 'short': short, 'Camel': camel(short)}
    for what, files, pattern in places + (places_with_input if arguments.strip() != 'void' else []):
        if not any(re.search(pattern.format(**names), text, re.M) for text in files):
            failures.append('%s is missing from %s' % (name, what))

# The constants: every numeric PELLIX_ macro but the version's is in pellix.py as NAME and in
# Pellix.cs as Name, with the header's value; the interface number is pellix.py's
# INTERFACE_VERSION; PELLIX_LZ_BOUND(n) gives what both bindings' functions give.
python = read('bindings/pellix.py')
csharp = read('bindings/Pellix.cs')
constants = dict(re.findall(r'^#define PELLIX_(\w+) (\d+)u?\b', header, re.M))
for macro, value in constants.items():
    if macro.startswith('VERSION_'):
        continue
    found = re.search(r'^%s = (\d+)\b' % macro, python, re.M)
    if not found or found.group(1) != value:
        failures.append('pellix.py: %s is %s, PELLIX_%s is %s'
                        % (macro, found and found.group(1), macro, value))
    found = re.search(r'\bconst \w+ %s = (\d+);' % camel(macro.lower()), csharp)
    if not found or found.group(1) != value:
        failures.append('Pellix.cs: %s is %s, PELLIX_%s is %s'
                        % (camel(macro.lower()), found and found.group(1), macro, value))
found = re.search(r'^INTERFACE_VERSION = (\d+)\b', python, re.M)
if not found or found.group(1) != constants['VERSION_MAJOR']:
    failures.append('pellix.py: INTERFACE_VERSION is not PELLIX_VERSION_MAJOR')

bound = re.search(r'^#define PELLIX_LZ_BOUND\(n\) (.*)$', header, re.M).group(1)
sys.path.insert(0, os.path.join(root, 'bindings'))
import pellix as binding  # noqa: E402  (the binding as written, not an installed one)
csharp_bound = re.search(r'LzBound\(long n\) \{\s*return ([^;]*);', csharp).group(1)
for n in list(range(0, 80)) + [4095, 4096, 4097, 2**32 + 3]:
    want = eval(bound.replace('/', '//'), {'n': n})  # the C macro over unsigned values
    if binding.lz_bound(n) != want:
        failures.append('pellix.py: lz_bound(%d) is %d, PELLIX_LZ_BOUND %d' % (n, binding.lz_bound(n), want))
    if eval(csharp_bound.replace('/', '//'), {'n': n}) != want:
        failures.append('Pellix.cs: LzBound(%d) differs from PELLIX_LZ_BOUND' % n)

for failure in failures:
    print('FAIL:', failure)
if not failures:
    print('ok: %d exports, each in every place; the bindings\' constants are the header\'s'
          % len(exports))
sys.exit(1 if failures else 0)
