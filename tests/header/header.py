#!/usr/bin/env python3
"""The C header of handles, checked against the listing and the image.

    header.py BINDIR SOURCEDIR

Compiles the example project's description with --header, then compiles a
small C program that includes the header and asserts, at compile time,
every macro against the listing and against gattdump's JSON of the image
(the value handles, the description and client and server configuration
descriptors, the services' handle ranges, the attribute count). The program
is compiled as C99 and as C++, with every warning an error.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

BIN, SOURCE = sys.argv[1], sys.argv[2]
failures = []


def run(words, **kwargs):
    r = subprocess.run(words, capture_output=True, **kwargs)
    if r.returncode != 0:
        failures.append('%s: exit %d\n%s%s' % (' '.join(words), r.returncode, r.stdout.decode(), r.stderr.decode()))
    return r


d = tempfile.mkdtemp(prefix='header-')
examples = os.path.join(SOURCE, 'examples')
run([os.path.join(BIN, 'hwcompile'), os.path.join(examples, 'config.xml'), 'config.bin',
     os.path.join(examples, 'ble.mem')], cwd=d)
run([os.path.join(BIN, 'gattcompile'), '--header', 'handles.h', os.path.join(examples, 'gatt.xml'), 'gatt.bin',
     '1f800', 'attributes.txt', 'config.bin'], cwd=d)
image = json.loads(run([os.path.join(BIN, 'gattdump'), '--json', 'gatt.bin'], cwd=d).stdout or b'{}')
header = open(os.path.join(d, 'handles.h')).read() if os.path.exists(os.path.join(d, 'handles.h')) else ''
listing = [line.split() for line in open(os.path.join(d, 'attributes.txt'))] if not failures else []

macros = dict(re.findall(r'^#define (GATT_\w+) (\d+)$', header, re.M))
attributes = {a['handle']: a for a in image.get('attributes', [])}
dynamic = image.get('header', {}).get('dynamicHandles', [])
count = image.get('header', {}).get('attributeCount', -1)


def name(identifier):
    return re.sub(r'[^A-Z0-9_]', '_', identifier.upper())


# What each macro must be, from the listing and the image.
expected = {'GATT_ATTRIBUTE_COUNT': count}
ids = {}
for identifier, handle in listing:
    ids[int(handle)] = identifier
    expected['GATT_HANDLE_' + name(identifier)] = int(handle)
for handle, attribute in attributes.items():
    uuid = attribute['type']['uuid']
    if uuid in ('2902', '2903'):
        value = dynamic[attribute['configuration']['dynamicIndex']]
        if value in ids:
            suffix = '_CCCD' if uuid == '2902' else '_SCCD'
            expected['GATT_HANDLE_' + name(ids[value]) + suffix] = handle
    if uuid == '2901' and handle - 1 in ids:
        expected['GATT_HANDLE_' + name(ids[handle - 1]) + '_DESCRIPTION'] = handle
# A service's range: from its declaration to the attribute before the next
# declaration, or the last attribute.
declarations = sorted(h for h, a in attributes.items() if a['type']['uuid'] in ('2800', '2801'))
ranges = {first: (declarations[i + 1] - 1 if i + 1 < len(declarations) else count)
          for i, first in enumerate(declarations)}
for macro, value in macros.items():
    if macro.endswith('_FIRST'):
        last = macro[:-len('_FIRST')] + '_LAST'
        if int(value) not in ranges:
            failures.append('%s is %s, which is no service declaration' % (macro, value))
        else:
            expected[macro] = int(value)
            expected[last] = ranges[int(value)]

missing = sorted(set(expected) - set(macros))
unchecked = sorted(set(macros) - set(expected))
if missing:
    failures.append('the header lacks %s' % missing)
if unchecked:
    failures.append('nothing tells what %s should be' % unchecked)
for needed in ('GATT_HANDLE_BATTERY_LEVEL_CCCD', 'GATT_HANDLE_TEMPERATURE_CCCD', 'GATT_HANDLE_TEMPERATURE_DESCRIPTION'):
    if needed not in expected:
        failures.append('the example should give %s' % needed)

# The assertions, checked by the compilers themselves: an array of negative
# size where a macro is not what it should be.
program = '#include "handles.h"\n#include "handles.h" /* the include guard holds */\n\n'
for i, (macro, value) in enumerate(sorted(expected.items())):
    program += 'typedef char check_%d[(%s == %d) ? 1 : -1];\n' % (i, macro, value)
program += '\nint main(void)\n{\n    return 0;\n}\n'
with open(os.path.join(d, 'check.c'), 'w') as f:
    f.write(program)
flags = ['-Wall', '-Wextra', '-pedantic', '-Werror', '-fsyntax-only']
run(['cc', '-std=c99'] + flags + ['check.c'], cwd=d)
run(['c++', '-std=c++17', '-x', 'c++'] + flags + ['check.c'], cwd=d)
# The same description gives the same header, byte for byte.
first = header
run([os.path.join(BIN, 'gattcompile'), '--header', 'handles.h', os.path.join(examples, 'gatt.xml'), 'gatt.bin',
     '1f800', 'attributes.txt', 'config.bin'], cwd=d)
if open(os.path.join(d, 'handles.h')).read() != first:
    failures.append('a second run gave another header')

shutil.rmtree(d)
for failure in failures:
    print('FAIL:', failure)
checked = len(expected)
print('%d passed, %d failed' % (0 if failures else 1, 1 if failures else 0))
print('%d macros checked' % checked)
sys.exit(1 if failures else 0)
