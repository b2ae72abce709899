#!/usr/bin/env python3
"""What the programs do to the files they are given: no input is ever written,
no stale, partial or mixed output is left, and every read is bounded.

    files.py BINDIR SOURCEDIR [--sanitized]

Each table row is one run in a fresh folder; a failing row prints what it saw.
Under --sanitized the memory bound is not checked (the sanitizers' shadow
memory counts too) and the time bounds are five times as long.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BIN, SOURCE = sys.argv[1], sys.argv[2]
SANITIZED = '--sanitized' in sys.argv[3:]
SLOWER = 5 if SANITIZED else 1

GATT = open(os.path.join(SOURCE, 'examples', 'gatt.xml'), 'rb').read()
CONFIG_XML = open(os.path.join(SOURCE, 'examples', 'config.xml'), 'rb').read()
HARDWARE_XML = open(os.path.join(SOURCE, 'examples', 'hardware.xml'), 'rb').read()
MEMORY_MAP = open(os.path.join(SOURCE, 'examples', 'ble.mem'), 'rb').read()
# A project configuration block: core RAM end 3500, one connection.
CONFIG = bytes.fromhex('00' * 21 + 'e803' + '000000' + 'ac0d' + '00' + '3700bf')
SMALL_GATT = b'<gatt><service uuid="180F"><characteristic uuid="2A19"><properties read="true"/>' \
             b'<value type="hex">64</value></characteristic></service></gatt>\n'
STALE = b'stale output of an earlier run\n'

passed = failed = 0


def earlier_outputs():
    """What earlier runs left, which a later run replaces: an image with its
    block, a listing, a header, and hwcompile's two blocks."""
    d = tempfile.mkdtemp(prefix='files-')
    with open(os.path.join(d, 'ids.xml'), 'wb') as f:
        f.write(SMALL_GATT.replace(b'uuid="2A19"', b'uuid="2A19" id="level"'))
    for name, content in (('config.xml', CONFIG_XML), ('hardware.xml', HARDWARE_XML), ('ble.mem', MEMORY_MAP)):
        with open(os.path.join(d, name), 'wb') as f:
            f.write(content)
    for program, words in (('gattcompile', ['--header', 'h.h', 'ids.xml', 'out.bin', '1f800', 'list.txt']),
                           ('hwcompile', ['config.xml', 'cfg.bin', 'ble.mem']),
                           ('hwcompile', ['hardware.xml', 'hw.bin'])):
        subprocess.run([os.path.join(BIN, program)] + words, cwd=d, capture_output=True, check=True)
    made = {name: open(os.path.join(d, name), 'rb').read() for name in ('out.bin', 'list.txt', 'h.h', 'cfg.bin', 'hw.bin')}
    shutil.rmtree(d)
    return made


EARLIER = earlier_outputs()
# What an earlier run of the program left in each output of the tests.
EARLIER_IMAGE, EARLIER_LISTING, EARLIER_HEADER = EARLIER['out.bin'], EARLIER['list.txt'], EARLIER['h.h']
EARLIER_BLOCK = EARLIER['hw.bin']


def earlier(program, name):
    if name.endswith('.txt'):
        return EARLIER_LISTING
    if name.endswith('.h'):
        return EARLIER_HEADER
    return EARLIER_IMAGE if program == 'gattcompile' else EARLIER_BLOCK


def check(name, ok, detail=''):
    global passed, failed
    if ok:
        passed += 1
        print('PASS', name)
    else:
        failed += 1
        print('FAIL', name)
        if detail:
            print('   ', str(detail)[:2000])


def folder():
    d = tempfile.mkdtemp(prefix='files-')
    contents = {'gatt.xml': GATT, 'small.xml': SMALL_GATT, 'config.xml': CONFIG_XML, 'hardware.xml': HARDWARE_XML,
                'ble.mem': MEMORY_MAP, 'cfg.bin': CONFIG, 'blob.bin': bytes(range(16))}
    for name, content in contents.items():
        with open(os.path.join(d, name), 'wb') as f:
            f.write(content)
    os.symlink('gatt.xml', os.path.join(d, 'link.xml'))
    os.link(os.path.join(d, 'gatt.xml'), os.path.join(d, 'hard.xml'))
    os.symlink('hardware.xml', os.path.join(d, 'hwlink.xml'))
    return d


def run(d, program, words, timeout=60):
    return subprocess.run([os.path.join(BIN, program)] + words, cwd=d, capture_output=True, timeout=timeout)


def snapshot(d):
    """Every file of the folder: its content, and for a link where it points."""
    files = {}
    for name in sorted(os.listdir(d)):
        path = os.path.join(d, name)
        if os.path.islink(path):
            files[name] = ('link', os.readlink(path))
        elif os.path.isdir(path):
            files[name] = ('folder', sorted(os.listdir(path)))
        else:
            files[name] = ('file', open(path, 'rb').read(), os.stat(path).st_ino)
    return files


def check_refused(name, d, program, words, diagnostic):
    """A run refused for its files: status 1, one diagnostic that begins as
    given, nothing on standard output, and every file of the folder as it was."""
    before = snapshot(d)
    r = run(d, program, words)
    after = snapshot(d)
    check(name,
          r.returncode == 1 and before == after and r.stdout == b'' and r.stderr.startswith(diagnostic)
          and r.stderr.count(b'\n') == 1,
          (r.returncode, r.stdout, r.stderr, [k for k in set(before) | set(after) if before.get(k) != after.get(k)]))


# 1. Naming an input as an output, by any name: every file stays as it was.
SAME_FILE = [
    ('description as output', 'gattcompile', ['gatt.xml', 'gatt.xml']),
    ('description as output through ./', 'gattcompile', ['gatt.xml', './gatt.xml']),
    ('description as output through a symbolic link', 'gattcompile', ['gatt.xml', 'link.xml']),
    ('description as output through a hard link', 'gattcompile', ['gatt.xml', 'hard.xml']),
    ('description as listing', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'gatt.xml']),
    ('output as listing', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'out.bin']),
    ('configuration block as listing', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'cfg.bin', 'cfg.bin']),
    ('blob as output', 'gattcompile', ['gatt.xml', 'blob.bin', '1f800', '', '', 'blob.bin']),
    ('hardware document as output', 'hwcompile', ['hardware.xml', 'hardware.xml']),
    ('hardware document as output through a symbolic link', 'hwcompile', ['hardware.xml', 'hwlink.xml']),
    ('memory map as output', 'hwcompile', ['config.xml', 'ble.mem', 'ble.mem']),
]
for name, program, words in SAME_FILE:
    d = folder()
    with open(os.path.join(d, 'out.bin'), 'wb') as f:
        f.write(STALE)
    before = snapshot(d)
    r = run(d, program, words)
    after = snapshot(d)
    check('same file: ' + name,
          r.returncode == 1 and before == after and b'error: ' in r.stderr and b'one file' in r.stderr,
          (r.returncode, r.stdout, r.stderr, [k for k in before if before.get(k) != after.get(k)]))
    shutil.rmtree(d)

# 1b. No source in an output's place: a command line with swapped or missing
# words, or an option naming a source, writes nothing at all, whatever the
# outputs' names. Each row: the words, the diagnostic's beginning.
SOURCES = [
    ('input and output swapped', 'gattcompile', ['out.bin', 'gatt.xml'],
     b"gatt.xml: error: the output 'gatt.xml' holds an XML document; an output never replaces one"
     b" (are the input and the output swapped?)"),
    ('a new output named as the input', 'gattcompile', ['new.bin', 'gatt.xml'],
     b"gatt.xml: error: the output 'gatt.xml' holds an XML document"),
    ('the listing word forgotten, the configuration block in its place', 'gattcompile',
     ['gatt.xml', 'out.bin', '1f800', 'cfg.bin'],
     b"cfg.bin: error: the listing 'cfg.bin' holds a NUL byte at offset 0, which no listing or header has;"
     b" an output never replaces such a file (is a word left out before it?)"),
    ('the same with an empty base word', 'gattcompile', ['gatt.xml', 'out.bin', '', 'cfg.bin'],
     b"cfg.bin: error: the listing 'cfg.bin' holds a NUL byte"),
    ('a blob in the listing\'s place', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'blob.bin'],
     b"blob.bin: error: the listing 'blob.bin' holds a NUL byte"),
    ('a description in the listing\'s place', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'small.xml'],
     b"small.xml: error: the listing 'small.xml' holds an XML document"),
    ('a document as the header', 'gattcompile', ['--header', 'config.xml', 'gatt.xml', 'out.bin'],
     b"config.xml: error: the header 'config.xml' holds an XML document"),
    ('a memory map as the listing', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'ble.mem'],
     b"ble.mem: error: the listing 'ble.mem' holds an XML document"),
    ('swapped in the named form', 'gattcompile', ['-o', 'gatt.xml', 'out.bin'],
     b"gatt.xml: error: the output 'gatt.xml' holds an XML document"),
    ('a document as the header in the named form', 'gattcompile',
     ['gatt.xml', '-o', 'out.bin', '--header', 'hardware.xml'],
     b"hardware.xml: error: the header 'hardware.xml' holds an XML document"),
    ('hwcompile: input and output swapped', 'hwcompile', ['cfg.bin', 'config.xml', 'ble.mem'],
     b"config.xml: error: the output 'config.xml' holds an XML document; an output never replaces one"
     b" (are the input and the output swapped?)"),
    ('hwcompile: a new output named as the input', 'hwcompile', ['new.xml', 'hardware.xml'],
     b"hardware.xml: error: the output 'hardware.xml' holds an XML document"),
    ('hwcompile: the memory map as the output', 'hwcompile', ['config.xml', 'ble.mem'],
     b"ble.mem: error: the output 'ble.mem' holds an XML document"),
    ('hwcompile: swapped in the named form', 'hwcompile', ['-o', 'hardware.xml', 'out.bin'],
     b"hardware.xml: error: the output 'hardware.xml' holds an XML document"),
    # Two outputs that will be one file, existing or not.
    ('a new output named twice', 'gattcompile', ['gatt.xml', 'new.bin', '1f800', 'new.bin'],
     b"new.bin: error: 'new.bin' and 'new.bin' are one file: nothing is written"),
    ('a new header named as the output', 'gattcompile', ['--header', 'new.h', 'gatt.xml', 'new.h'],
     b"new.h: error: 'new.h' and 'new.h' are one file"),
    ('a new output named twice through ./', 'gattcompile', ['gatt.xml', 'n1.bin', '1f800', './n1.bin'],
     b"n1.bin: error: 'n1.bin' and './n1.bin' are one file"),
    ('a new output and a dangling link to it', 'gattcompile', ['gatt.xml', 'n2.bin', '1f800', 'dangling'],
     b"n2.bin: error: 'n2.bin' and 'dangling' are one file"),
    ('a new output and a name through ..', 'gattcompile', ['gatt.xml', 'n3.bin', '1f800', 'sub/../n3.bin'],
     b"n3.bin: error: 'n3.bin' and 'sub/../n3.bin' are one file"),
]
for name, program, words, diagnostic in SOURCES:
    d = folder()
    os.mkdir(os.path.join(d, 'sub'))
    os.symlink('n2.bin', os.path.join(d, 'dangling'))
    with open(os.path.join(d, 'out.bin'), 'wb') as f:
        f.write(EARLIER_IMAGE)
    check_refused('source kept: ' + name, d, program, words, diagnostic)
    shutil.rmtree(d)

# What the tool chain writes is never taken for a source: a listing whose ids
# look like markup, a header, an image and the blocks are replaced by the
# next run as ever.
d = folder()
with open(os.path.join(d, 'ids.xml'), 'wb') as f:
    f.write(SMALL_GATT.replace(b'uuid="2A19"', b'uuid="2A19" id="&lt;a&gt;"').replace(
        b'</service>', b'<characteristic uuid="2A1A" id="&lt;/a&gt;&lt;!--"><properties read="true"/>'
                       b'<value>1</value></characteristic></service>'))
words = ['ids.xml', 'ids.bin', '1f800', 'ids.txt', 'cfg.bin']
first = run(d, 'gattcompile', words)
listing = open(os.path.join(d, 'ids.txt'), 'rb').read()
second = run(d, 'gattcompile', words)
headed = [run(d, 'gattcompile', ['--header', 's.h', 'small.xml', 's.bin']).returncode for _ in range(2)]
hw = headed + [run(d, 'hwcompile', ['config.xml', 'c.bin', 'ble.mem']).returncode for _ in range(2)]
hw += [run(d, 'hwcompile', ['hardware.xml', 'h.bin']).returncode for _ in range(2)]
check('outputs of earlier runs are replaced', first.returncode == 0 and second.returncode == 0
      and listing.startswith(b'<a> 3\n</a><!-- ') and hw == [0] * 6,
      (first, second, listing, hw))
shutil.rmtree(d)

# 2. After any other failure no output stands: the output, and a named
# listing, are empty, whatever they held before.
FAILURES = [
    ('a missing description', 'gattcompile', ['nosuch.xml', 'out.bin', '1f800', 'list.txt']),
    ('a description that is a folder', 'gattcompile', ['sub', 'out.bin', '1f800', 'list.txt']),
    ('a missing configuration block', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'list.txt', 'nosuch.bin']),
    ('a configuration block of 31 bytes', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'list.txt', 'short.bin']),
    ('an empty configuration block', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'list.txt', 'empty.bin']),
    ('a missing blob', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'list.txt', 'cfg.bin', 'nosuch.bin']),
    ('an error in the description', 'gattcompile', ['bad.xml', 'out.bin', '1f800', 'list.txt']),
    ('a warning under strict', 'gattcompile', ['--strict', 'warned.xml', 'out.bin', '1f800', 'list.txt']),
    ('a base address that is not one', 'gattcompile', ['gatt.xml', 'out.bin', 'zz']),
    ('a missing hardware document', 'hwcompile', ['nosuch.xml', 'out.bin']),
    ('a missing memory map', 'hwcompile', ['config.xml', 'out.bin', 'nosuch.mem']),
    ('an error in a hardware document', 'hwcompile', ['badhw.xml', 'out.bin']),
]
for name, program, words in FAILURES:
    d = folder()
    os.mkdir(os.path.join(d, 'sub'))
    for stale in ('out.bin', 'list.txt'):
        with open(os.path.join(d, stale), 'wb') as f:
            f.write(earlier(program, stale))
    with open(os.path.join(d, 'short.bin'), 'wb') as f:
        f.write(CONFIG[:31])
    open(os.path.join(d, 'empty.bin'), 'wb').close()
    with open(os.path.join(d, 'bad.xml'), 'wb') as f:
        f.write(b'<gatt><service uuid="12345"/></gatt>\n')
    with open(os.path.join(d, 'warned.xml'), 'wb') as f:
        f.write(SMALL_GATT.replace(b'read="true"', b'read="true" notfy="true"'))
    with open(os.path.join(d, 'badhw.xml'), 'wb') as f:
        f.write(b'<hardware><usart channel="2"/></hardware>\n')
    r = run(d, program, words)
    sizes = {n: os.path.getsize(os.path.join(d, n)) for n in ('out.bin', 'list.txt')}
    named = ['out.bin'] + (['list.txt'] if 'list.txt' in words else [])
    left = [n for n in os.listdir(d) if n.startswith('.')]
    check('failure: ' + name,
          r.returncode == 1 and all(sizes[n] == 0 for n in named) and not left,
          (r.returncode, r.stdout, r.stderr, sizes, left))
    shutil.rmtree(d)

# Every output named is emptied after a failure, whatever failed; the
# positional words after a base word that is not one may be shifted, and
# are left alone. Each row: the words, the files left empty, the files kept.
EMPTIED = [
    ('a bad base word', 'gattcompile', ['--header', 'h.h', 'gatt.xml', 'out.bin', 'zz', 'list.txt'],
     ['out.bin', 'h.h'], ['list.txt']),
    ('a bad base word in the named form', 'gattcompile',
     ['gatt.xml', '-o', 'out.bin', '--base', 'zz', '--listing', 'list.txt', '--header', 'h.h'],
     ['out.bin', 'list.txt', 'h.h'], []),
    ('a bad header prefix', 'gattcompile',
     ['--header', 'h.h', '--header-prefix', '9x', 'gatt.xml', 'out.bin', '1f800', 'list.txt'],
     ['out.bin', 'list.txt', 'h.h'], []),
    ('an empty header word', 'gattcompile', ['--header', '', 'gatt.xml', 'out.bin', '1f800', 'list.txt'],
     ['out.bin', 'list.txt'], []),
    ('a missing description in the named form', 'gattcompile',
     ['nosuch.xml', '-o', 'out.bin', '--listing', 'list.txt', '--header', 'h.h'], ['out.bin', 'list.txt', 'h.h'], []),
    ('a missing blob', 'gattcompile', ['--header', 'h.h', 'gatt.xml', 'out.bin', '1f800', 'list.txt', '', 'nosuch'],
     ['out.bin', 'list.txt', 'h.h'], []),
    ('a missing document in the named form', 'hwcompile', ['nosuch.xml', '-o', 'out.bin'], ['out.bin'], []),
]
for name, program, words, emptied, kept in EMPTIED:
    d = folder()
    for stale in ('out.bin', 'list.txt', 'h.h'):
        with open(os.path.join(d, stale), 'wb') as f:
            f.write(earlier(program, stale))
    r = run(d, program, words)
    sizes = {n: os.path.getsize(os.path.join(d, n)) for n in ('out.bin', 'list.txt', 'h.h')}
    check('emptied: ' + name,
          r.returncode == 1 and all(sizes[n] == 0 for n in emptied)
          and all(sizes[n] == len(earlier(program, n)) for n in kept),
          (r.returncode, r.stdout, r.stderr, sizes))
    shutil.rmtree(d)

# An output that cannot be written fails before the input is read, with the
# program's message and nothing else on standard output; a blob larger than
# the flash window is an image that does not fit, with its numbers. Each
# row: the words, standard output and standard error exactly.
EXACT = [
    ('gattcompile: a folder as the output', 'gattcompile', ['nosuch.xml', 'sub', '1f800', '', 'cfg.bin'],
     b'Open fail:sub\n', b'sub: error: cannot open: Is a directory\n'),
    ('gattcompile: a folder as the listing', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'sub', 'cfg.bin'],
     b'Open fail:sub\n', b'sub: error: cannot open: Is a directory\n'),
    ('hwcompile: a folder as the output', 'hwcompile', ['hardware.xml', 'sub'],
     b'', b'sub: error: cannot open the output: Is a directory\nUnable to open:sub\n'),
    ('a blob larger than the flash window', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', '', '', 'large.bin'],
     b'Too large database image 40500>30688\n\n', b'gatt.xml: error: Too large database image 40500>30688\n'),
    ('a blob larger than any image', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', '', '', 'huge.bin'],
     b'Too large file:huge.bin\n', b'huge.bin: error: larger than 65536 bytes, the most it may be: it has 70000\n'),
]
for name, program, words, stdout, stderr in EXACT:
    d = folder()
    os.mkdir(os.path.join(d, 'sub'))
    with open(os.path.join(d, 'large.bin'), 'wb') as f:
        f.write(bytes(40000))
    with open(os.path.join(d, 'huge.bin'), 'wb') as f:
        f.write(bytes(70000))
    r = run(d, program, words)
    check('exact: ' + name, r.returncode == 1 and r.stdout == stdout and r.stderr == stderr,
          (r.returncode, r.stdout, r.stderr))
    shutil.rmtree(d)

# The named form gives what the positional form it stands for gives: the
# same console, exit status and files. Each row: the positional words, the
# named ones.
NAMED = [
    ('output only', 'gattcompile', ['gatt.xml', 'p.bin'], ['gatt.xml', '-o', 'p.bin']),
    ('every word, options after the input', 'gattcompile',
     ['gatt.xml', 'p.bin', '1f000', 'p.txt', 'cfg.bin', 'blob.bin', '0', 'blob.bin'],
     ['gatt.xml', '--output', 'p.bin', '--base', '1f000', '--listing', 'p.txt', '--config', 'cfg.bin',
      '--blob', 'blob.bin', '--blob', '0', '--blob', 'blob.bin']),
    ('every word, options before the input', 'gattcompile',
     ['--header', 'p.h', '--header-prefix', 'BLE', 'gatt.xml', 'p.bin', '', 'p.txt', 'cfg.bin'],
     ['-o', 'p.bin', '--listing', 'p.txt', '--config', 'cfg.bin', '--header', 'p.h', '--header-prefix', 'BLE',
      'gatt.xml']),
    ('a warning under strict', 'gattcompile', ['--strict', 'warned.xml', 'p.bin', '1f800', 'p.txt'],
     ['warned.xml', '-o', 'p.bin', '--listing', 'p.txt', '--strict']),
    ('an error in the description', 'gattcompile', ['bad.xml', 'p.bin'], ['-o', 'p.bin', 'bad.xml']),
    ('a bad base word', 'gattcompile', ['gatt.xml', 'p.bin', 'zz'], ['gatt.xml', '-o', 'p.bin', '--base', 'zz']),
    ('an input after --', 'gattcompile', ['--', 'gatt.xml', 'p.bin'], ['-o', 'p.bin', '--', 'gatt.xml']),
    ('a config document', 'hwcompile', ['config.xml', 'p.bin', 'ble.mem'],
     ['config.xml', '-o', 'p.bin', '--memory-map', 'ble.mem']),
    ('a hardware document', 'hwcompile', ['hardware.xml', 'p.bin'], ['--output', 'p.bin', 'hardware.xml']),
    ('hwcompile under strict', 'hwcompile', ['--strict', 'warnedhw.xml', 'p.bin'],
     ['warnedhw.xml', '--strict', '-o', 'p.bin']),
]
for name, program, positional, named in NAMED:
    seen = []
    for words in (positional, named):
        d = folder()
        with open(os.path.join(d, 'bad.xml'), 'wb') as f:
            f.write(b'<gatt><service uuid="12345"/></gatt>\n')
        with open(os.path.join(d, 'warned.xml'), 'wb') as f:
            f.write(SMALL_GATT.replace(b'read="true"', b'read="true" notfy="true"'))
        with open(os.path.join(d, 'warnedhw.xml'), 'wb') as f:
            f.write(b'<hardware><sleeposc enable="true" ppm="30" extra="1"/></hardware>\n')
        r = run(d, program, words)
        seen.append((r.returncode, r.stdout, r.stderr, snapshot(d)))
        shutil.rmtree(d)
    check('named form: ' + name, seen[0][:3] == seen[1][:3] and
          {k: v[:2] for k, v in seen[0][3].items()} == {k: v[:2] for k, v in seen[1][3].items()},
          (seen[0][:3], seen[1][:3]))

# The named form's mistakes: the diagnostic, the usage line, nothing written.
def needs_o(option):
    """The mistake of an option of the named form without -o."""
    return b'error: option ' + option + b' needs -o: the named form names its output with -o\n'


NAMED_MISTAKES = [
    ('a positional output word beside -o', 'gattcompile', ['gatt.xml', '-o', 'p.bin', 'q.bin'],
     b'error: a positional output word and -o cannot be mixed\n'),
    ('an option given twice', 'gattcompile', ['gatt.xml', '-o', 'p.bin', '--listing', 'a', '--listing', 'b'],
     b'error: option --listing is given twice\n'),
    ('-o given twice', 'gattcompile', ['gatt.xml', '-o', 'p.bin', '--output', 'q.bin'],
     b'error: option --output is given twice\n'),
    ('-o without its word', 'gattcompile', ['gatt.xml', '-o'], b'error: option -o needs a value\n'),
    ('no input', 'gattcompile', ['-o', 'p.bin'], b'error: an input file is needed\n'),
    ('an unknown option', 'gattcompile', ['gatt.xml', '-o', 'p.bin', '--lisitng', 'a'],
     b'error: unknown option --lisitng\n'),
    ('hwcompile: a positional output word beside -o', 'hwcompile', ['hardware.xml', 'q.bin', '-o', 'p.bin'],
     b'error: a positional output word and -o cannot be mixed\n'),
    ('hwcompile: the memory map given twice', 'hwcompile',
     ['config.xml', '-o', 'p.bin', '--memory-map', 'ble.mem', '--memory-map', 'ble.mem'],
     b'error: option --memory-map is given twice\n'),
    # An option of the named form without -o, whose value by position would
    # be the output: the configuration block would be emptied.
    ('--config without -o', 'gattcompile', ['--config', 'cfg.bin', 'gatt.xml', 'p.bin'],
     needs_o(b'--config')),
    ('--config=FILE without -o', 'gattcompile', ['--config=cfg.bin', 'gatt.xml', 'p.bin'],
     needs_o(b'--config')),
    ('--blob without -o', 'gattcompile', ['--blob', 'cfg.bin', 'gatt.xml', 'p.bin'],
     needs_o(b'--blob')),
    ('--listing without -o', 'gattcompile', ['--strict', '--listing', 'cfg.bin', 'gatt.xml', 'p.bin'],
     needs_o(b'--listing')),
    ('--base without -o', 'gattcompile', ['--base', '1f000', 'gatt.xml', 'cfg.bin'],
     needs_o(b'--base')),
    # Among the positional words too: by position the option's word, or its
    # value, was taken for an output (the image written to a file named
    # '--listing=l.txt', the block to one named '--memory-map').
    ('--listing=FILE after the input', 'gattcompile', ['gatt.xml', '--listing=l.txt'],
     needs_o(b'--listing')),
    ('--config after the output', 'gattcompile', ['gatt.xml', 'p.bin', '--config', 'cfg.bin'],
     needs_o(b'--config')),
    ('hwcompile: --memory-map after the input', 'hwcompile', ['config.xml', '--memory-map', 'ble.mem', 'p.bin'],
     needs_o(b'--memory-map')),
    ('-o=FILE', 'gattcompile', ['gatt.xml', '-o=p.bin'],
     b"error: option -o takes its value in the next word, not after '='\n"),
    ('hwcompile: --memory-map without -o', 'hwcompile', ['--memory-map', 'cfg.bin', 'config.xml', 'p.bin'],
     needs_o(b'--memory-map')),
    ('hwcompile: -o=FILE', 'hwcompile', ['hardware.xml', '-o=p.bin'],
     b"error: option -o takes its value in the next word, not after '='\n"),
]
for name, program, words, diagnostic in NAMED_MISTAKES:
    d = folder()
    before = snapshot(d)
    r = run(d, program, words)
    check('named form mistake: ' + name,
          r.returncode == 1 and before == snapshot(d) and r.stderr.endswith(diagnostic)
          and r.stderr.count(b'\n') == 1 and r.stdout.lower().startswith(b'usage: '),
          (r.returncode, r.stdout, r.stderr))
    shutil.rmtree(d)

# Outputs through links are written where the link leads at the start of the
# run: a link to a descriptor is written directly (the link stays), a
# dangling link makes its target; a replaced file keeps its mode and owner,
# and a name too long for a temporary file beside it is written in place.
d = folder()
run(d, 'gattcompile', ['gatt.xml', 'image.bin'])
image = open(os.path.join(d, 'image.bin'), 'rb').read()
os.symlink('/proc/self/fd/1', os.path.join(d, 'mystdout'))
os.symlink('target.bin', os.path.join(d, 'dangling'))
for word in ('mystdout', '/dev/stdout'):
    with open(os.path.join(d, 'redirected.bin'), 'wb') as out_file:
        code = subprocess.run([os.path.join(BIN, 'gattcompile'), 'gatt.xml', word], cwd=d, stdout=out_file).returncode
    check('a link to standard output: ' + word, code == 0 and os.path.islink(os.path.join(d, 'mystdout'))
          and open(os.path.join(d, 'redirected.bin'), 'rb').read() == image, code)
r = run(d, 'gattcompile', ['gatt.xml', 'dangling'])
check('a dangling link makes its target', r.returncode == 0 and os.path.islink(os.path.join(d, 'dangling'))
      and open(os.path.join(d, 'target.bin'), 'rb').read() == image, r)
kept = os.path.join(d, 'kept.bin')
with open(kept, 'wb') as f:
    f.write(EARLIER_IMAGE)
os.chmod(kept, 0o640)
owner = (65534, 65534) if os.geteuid() == 0 else (os.getuid(), os.getgid())
os.chown(kept, *owner)
r = run(d, 'gattcompile', ['gatt.xml', 'kept.bin'])
status = os.stat(kept)
check('a replaced output keeps its mode and owner', r.returncode == 0 and open(kept, 'rb').read() == image
      and (status.st_mode & 0o7777, status.st_uid, status.st_gid) == (0o640,) + owner,
      (r, oct(status.st_mode), status.st_uid, status.st_gid))
longest = 'l' * 250 + '.bin'
for program, words in (('gattcompile', ['gatt.xml', longest]), ('hwcompile', ['hardware.xml', longest])):
    with open(os.path.join(d, longest), 'wb') as f:
        f.write(earlier(program, longest))
    r = run(d, program, words)
    check(program + ': a name too long for a temporary file is written in place',
          r.returncode == 0 and len(open(os.path.join(d, longest), 'rb').read()) in (len(image), 256)
          and not [n for n in os.listdir(d) if n.startswith('.')], (r.returncode, r.stderr))
shutil.rmtree(d)

# A run ended by a signal leaves no temporary file; a closed standard output
# is a failure, not a silent success.
d = folder()
left = 0
for attempt in range(60):
    child = subprocess.Popen([os.path.join(BIN, 'gattcompile'), 'gatt.xml', 'k.bin', '1f800', 'k.txt', 'cfg.bin'],
                             cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep((attempt % 30) * 0.001 * SLOWER)
    child.send_signal((signal.SIGTERM, signal.SIGINT, signal.SIGHUP)[attempt % 3])
    child.wait()
    temporary = [n for n in os.listdir(d) if n.startswith('.k.')]
    left += bool(temporary)
    for n in temporary:
        os.unlink(os.path.join(d, n))
check('a run ended by a signal leaves no temporary file', left == 0, left)


def small_files():
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, 64))


# A file size limit that the image passes ends the run with SIGXFSZ while the
# temporary file is written: it is removed all the same.
r = subprocess.run([os.path.join(BIN, 'gattcompile'), 'gatt.xml', 'x.bin', '1f800', 'x.txt', 'cfg.bin'], cwd=d,
                   capture_output=True, preexec_fn=small_files)
check('a run ended by the file size limit leaves no temporary file',
      r.returncode == -signal.SIGXFSZ and not [n for n in os.listdir(d) if n.startswith('.x.')],
      (r.returncode, os.listdir(d)))
reading, writing = os.pipe()
os.close(reading)
codes = [subprocess.run([os.path.join(BIN, program)] + words, cwd=d, stdout=writing,
                        stderr=subprocess.DEVNULL).returncode
         for program, words in (('gattcompile', ['gatt.xml', 'o.bin', '1f800', '', 'cfg.bin']),
                                ('hwcompile', ['hardware.xml', 'h.bin']))]
os.close(writing)
check('a closed standard output is a failure', codes == [1, 1], codes)
shutil.rmtree(d)

# 3. A successful run replaces its outputs whole: two runs writing one output
# at the same moment leave one complete output, never a mix, and no
# temporary file.
d = folder()
expected = {}
for source in ('gatt.xml', 'small.xml'):
    run(d, 'gattcompile', [source, source + '.bin'])
    expected[source] = open(os.path.join(d, source + '.bin'), 'rb').read()
mixed = []
for attempt in range(20):
    runs = [subprocess.Popen([os.path.join(BIN, 'gattcompile'), source, 'same.bin'], cwd=d,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for source in expected]
    codes = [p.wait() for p in runs]
    got = open(os.path.join(d, 'same.bin'), 'rb').read()
    if codes != [0, 0] or got not in expected.values():
        mixed.append((attempt, codes, len(got)))
left = [n for n in os.listdir(d) if n.startswith('.')]
check('two runs on one output leave one complete output', not mixed and not left, (mixed, left))
mixed = []
blocks = {}
for document, words in (('config', ['config.xml', 'hw.bin', 'ble.mem']), ('hardware', ['hardware.xml', 'hw.bin'])):
    run(d, 'hwcompile', words)
    blocks[document] = open(os.path.join(d, 'hw.bin'), 'rb').read()
for attempt in range(20):
    runs = [subprocess.Popen([os.path.join(BIN, 'hwcompile')] + words, cwd=d, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
            for words in (['config.xml', 'same-hw.bin', 'ble.mem'], ['hardware.xml', 'same-hw.bin'])]
    codes = [p.wait() for p in runs]
    got = open(os.path.join(d, 'same-hw.bin'), 'rb').read()
    if codes != [0, 0] or got not in blocks.values():
        mixed.append((attempt, codes, len(got)))
left = [n for n in os.listdir(d) if n.startswith('.')]
check('two hwcompile runs on one output leave one complete block', not mixed and not left, (mixed, left))
shutil.rmtree(d)

# A reader of the output while runs replace it sees the old, an empty or a
# complete output, never a part.
d = folder()
run(d, 'gattcompile', ['gatt.xml', 'out.bin'])
complete = open(os.path.join(d, 'out.bin'), 'rb').read()
seen = set()
stop = threading.Event()


def read_output():
    while not stop.is_set():
        try:
            seen.add(open(os.path.join(d, 'out.bin'), 'rb').read())
        except FileNotFoundError:
            seen.add(None)


reader = threading.Thread(target=read_output)
reader.start()
for _ in range(20):
    run(d, 'gattcompile', ['gatt.xml', 'out.bin'])
stop.set()
reader.join()
check('a reader sees an empty or a complete output', seen <= {b'', complete}, [len(s or b'') for s in seen])
shutil.rmtree(d)

# 4. Every read is bounded: an endless input in any position ends the run
# within 10 s and under 400 MiB, with a message and status 1.
ENDLESS = [
    ('gattcompile description', 'gattcompile', ['/dev/zero', 'out.bin']),
    ('gattcompile configuration block', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', '', '/dev/zero']),
    ('gattcompile blob', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', '', '', '/dev/zero']),
    ('hwcompile document', 'hwcompile', ['/dev/zero', 'out.bin']),
    ('hwcompile memory map', 'hwcompile', ['config.xml', 'out.bin', '/dev/zero']),
    ('gattdump', 'gattdump', ['/dev/zero']),
    ('hwdump', 'hwdump', ['/dev/zero']),
]
for name, program, words in ENDLESS:
    d = folder()
    start = time.monotonic()
    with open(os.path.join(d, '.stdout'), 'wb') as out_file, open(os.path.join(d, '.stderr'), 'wb') as err_file:
        child = subprocess.Popen([os.path.join(BIN, program)] + words, cwd=d, stdout=out_file, stderr=err_file)
    timer = threading.Timer(10 * SLOWER, child.kill)
    timer.start()
    _, wait_status, usage = os.wait4(child.pid, 0)
    timer.cancel()
    child.returncode = 0  # reaped here, with its own resource use
    status = os.waitstatus_to_exitcode(wait_status)
    seconds = time.monotonic() - start
    peak = usage.ru_maxrss / 1024
    out = open(os.path.join(d, '.stdout'), 'rb').read()
    err = open(os.path.join(d, '.stderr'), 'rb').read()
    check('endless input: ' + name,
          status == 1 and (out or err) and (SANITIZED or peak < 400),
          (status, out[-200:] if out else out, err[-300:], '%.1f s' % seconds, '%.0f MiB' % peak))
    shutil.rmtree(d)

# 5. A document type declaration cannot make a document of under 1 MiB take
# more than a second.
d = folder()
with open(os.path.join(d, 'dtd.xml'), 'wb') as f:
    f.write(b'<!DOCTYPE gatt [' + b'<!ATTLIST gatt a CDATA #IMPLIED>' * 30000 + b']><gatt/>\n')
for program in ('gattcompile', 'hwcompile'):
    start = time.monotonic()
    r = run(d, program, ['dtd.xml', 'out.bin'])
    seconds = time.monotonic() - start
    check('document type under 1 MiB: ' + program, r.returncode == 1 and seconds < 1 * SLOWER,
          (r.returncode, r.stdout[-200:], r.stderr[-200:], '%.2f s' % seconds))
shutil.rmtree(d)

# 6. File names are used byte for byte, valid UTF-8 or not; an empty output
# word is the program's own message, not the library's.
d = folder()
odd = b'n\xff.bin'
r = subprocess.run([os.path.join(BIN, 'gattcompile').encode(), b'gatt.xml', odd], cwd=d, capture_output=True)
check('a name that is not UTF-8 names its own file',
      r.returncode == 0 and os.path.exists(os.path.join(d.encode(), odd)) and
      [n for n in os.listdir(d.encode()) if n.endswith(b'.bin') and n != b'cfg.bin' and n != b'blob.bin'] == [odd],
      (r.returncode, r.stdout, r.stderr, os.listdir(d.encode())))
r = run(d, 'gattcompile', ['gatt.xml', ''])
check('an empty output word', r.returncode == 1 and r.stdout == b'Open fail:\n' and b'QFSFileEngine' not in r.stderr,
      (r.returncode, r.stdout, r.stderr))
shutil.rmtree(d)

# 7. An existing output is replaced only when it holds that output's own kind:
# anything else is refused before anything is written, with one diagnostic
# that says what the file holds and what the word is for. Each row: the
# words, the file named as an output and what it holds, the diagnostic.
NOT_A_SCRIPT = b'dim counter\nevent system_boot(major, minor)\n    counter = 3\nend\n'
C_SOURCE = b'#include <stdio.h>\n\nint main(void)\n{\n    return 0;\n}\n'
NOISE = bytes((i * 151 + 17) % 256 for i in range(4096))  # no image, no block: fixed bytes that look random
KINDS = [
    ('a script in the listing\'s place', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'script.bas'],
     'script.bas', NOT_A_SCRIPT,
     b"script.bas: error: the listing 'script.bas' holds text that is not an attribute listing;"
     b" an output never replaces such a file (is a word left out before it?)\n"),
    ('a C source as the header', 'gattcompile', ['--header', 'main.c', 'gatt.xml', 'out.bin'], 'main.c', C_SOURCE,
     b"main.c: error: the header 'main.c' holds text that is not a header of handles that gattcompile wrote;"
     b" an output never replaces such a file\n"),
    ('a listing as the header', 'gattcompile', ['--header', 'list.txt', 'gatt.xml', 'out.bin'], 'list.txt',
     EARLIER_LISTING, b"list.txt: error: the header 'list.txt' holds text that is not a header of handles"),
    ('a header as the listing', 'gattcompile', ['gatt.xml', '-o', 'out.bin', '--listing', 'h.h'], 'h.h',
     EARLIER_HEADER, b"h.h: error: the listing 'h.h' holds text that is not an attribute listing;"
     b" an output never replaces such a file\n"),
    ('a C source as the image', 'gattcompile', ['gatt.xml', 'main.c'], 'main.c', C_SOURCE,
     b"main.c: error: the output 'main.c' holds text that is not an attribute database image;"
     b" an output never replaces such a file (are the input and the output swapped?)\n"),
    ('image-sized bytes that are no image', 'gattcompile', ['gatt.xml', 'noise.bin'], 'noise.bin', NOISE[:600],
     b"noise.bin: error: the output 'noise.bin' holds bytes that are not an attribute database image;"
     b" an output never replaces such a file (are the input and the output swapped?)\n"),
    ('an image with its first byte cut off', 'gattcompile', ['gatt.xml', 'cut.bin'], 'cut.bin', EARLIER_IMAGE[1:],
     b"cut.bin: error: the output 'cut.bin' holds bytes that are not an attribute database image"),
    ('a hardware block as the image', 'gattcompile', ['gatt.xml', 'hw.bin'], 'hw.bin', EARLIER_BLOCK,
     b"hw.bin: error: the output 'hw.bin' holds bytes that are not an attribute database image"),
    ('an image in the listing\'s place', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'old.bin'], 'old.bin',
     EARLIER_IMAGE, b"old.bin: error: the listing 'old.bin' holds "),
    ('hwcompile: 32 bytes that are no block', 'hwcompile', ['config.xml', 'c.bin', 'ble.mem'], 'c.bin', NOISE[:32],
     b"c.bin: error: the output 'c.bin' holds bytes that are not a configuration or hardware block;"
     b" an output never replaces such a file (are the input and the output swapped?)\n"),
    ('hwcompile: a configuration block without its marker', 'hwcompile', ['config.xml', 'c.bin', 'ble.mem'], 'c.bin',
     EARLIER['cfg.bin'][:29] + b'\x37\x00\xbe', b"c.bin: error: the output 'c.bin' holds bytes that are not a"),
    ('hwcompile: 256 bytes that are no hardware block', 'hwcompile', ['hardware.xml', 'h.bin'], 'h.bin', NOISE[:256],
     b"h.bin: error: the output 'h.bin' holds bytes that are not a configuration or hardware block"),
    ('hwcompile: a hardware block with a byte of its fill changed', 'hwcompile', ['hardware.xml', 'h.bin'], 'h.bin',
     EARLIER_BLOCK[:100] + b'\x00' + EARLIER_BLOCK[101:], b"h.bin: error: the output 'h.bin' holds bytes"),
    ('hwcompile: an image as the block', 'hwcompile', ['hardware.xml', 'img.bin'], 'img.bin', EARLIER_IMAGE,
     b"img.bin: error: the output 'img.bin' holds bytes that are not a configuration or hardware block"),
    ('hwcompile: a C source as the block', 'hwcompile', ['hardware.xml', 'main.c'], 'main.c', C_SOURCE,
     b"main.c: error: the output 'main.c' holds text that is not a configuration or hardware block"),
]
for name, program, words, target, content, diagnostic in KINDS:
    d = folder()
    with open(os.path.join(d, target), 'wb') as f:
        f.write(content)
    check_refused('kind refused: ' + name, d, program, words, diagnostic)
    shutil.rmtree(d)


# What gattcompile wrote at other base addresses, with blobs, or after a
# longer configuration block as earlier builds took one, and hwcompile's
# blocks, are replaced by the next run as ever. Each row: the words, the file
# an earlier run left (made by the words given, or the bytes given), and
# the output to compare with a run in an empty folder.
def image_made(words, grow=0):
    d = folder()
    subprocess.run([os.path.join(BIN, 'gattcompile')] + words, cwd=d, capture_output=True, check=True)
    made = open(os.path.join(d, words[1]), 'rb').read() + bytes(grow)
    shutil.rmtree(d)
    return made


REPLACED = [
    ('an image at the default base', 'gattcompile', ['gatt.xml', 'out.bin'], 'out.bin', EARLIER_IMAGE),
    ('an image at another base, with a block', 'gattcompile', ['gatt.xml', 'out.bin'], 'out.bin',
     image_made(['gatt.xml', 'out.bin', '1a000', '', 'cfg.bin'])),
    ('an image at a base above 64 KiB, with blobs', 'gattcompile', ['small.xml', 'out.bin', '1f800', '', 'cfg.bin'],
     'out.bin', image_made(['gatt.xml', 'out.bin', '3e802', '', '', 'blob.bin', '0', 'blob.bin'])),
    ('an image after a 40-byte block', 'gattcompile', ['gatt.xml', 'out.bin'], 'out.bin',
     image_made(['gatt.xml', 'out.bin', '1f7f8', '', 'cfg.bin'], grow=8)),
    ('a listing', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'list.txt'], 'list.txt', EARLIER_LISTING),
    ('a header', 'gattcompile', ['--header', 'h.h', 'gatt.xml', 'out.bin'], 'h.h', EARLIER_HEADER),
    ('an empty file', 'gattcompile', ['gatt.xml', 'out.bin'], 'out.bin', b''),
    ('hwcompile: a configuration block by a hardware block', 'hwcompile', ['hardware.xml', 'c.bin'], 'c.bin',
     EARLIER['cfg.bin']),
    ('hwcompile: a hardware block by a configuration block', 'hwcompile', ['config.xml', 'h.bin', 'ble.mem'], 'h.bin',
     EARLIER_BLOCK),
    ('hwcompile: a hardware block with the debug interface locked', 'hwcompile', ['hardware.xml', 'h.bin'], 'h.bin',
     EARLIER_BLOCK[:255] + b'\x7f'),
]
for name, program, words, target, content in REPLACED:
    d = folder()
    run(d, program, words)
    expected = open(os.path.join(d, target), 'rb').read()
    shutil.rmtree(d)
    d = folder()
    with open(os.path.join(d, target), 'wb') as f:
        f.write(content)
    r = run(d, program, words)
    got = open(os.path.join(d, target), 'rb').read()
    check('kind replaced: ' + name, r.returncode == 0 and got == expected and got != content,
          (r.returncode, r.stderr, len(got), len(expected)))
    shutil.rmtree(d)

# The check reads a bounded start of the file: a sparse file of 600 MiB in an
# output's place is refused at once, in little memory.
d = folder()
for name, program, words in (('image', 'gattcompile', ['gatt.xml', 'big']),
                             ('listing', 'gattcompile', ['gatt.xml', 'out.bin', '1f800', 'big']),
                             ('block', 'hwcompile', ['hardware.xml', 'big'])):
    with open(os.path.join(d, 'big'), 'wb') as f:
        f.truncate(600 << 20)
    start = time.monotonic()
    with open(os.path.join(d, '.stderr'), 'wb') as err_file:
        child = subprocess.Popen([os.path.join(BIN, program)] + words, cwd=d, stdout=subprocess.DEVNULL,
                                 stderr=err_file)
    _, wait_status, usage = os.wait4(child.pid, 0)
    child.returncode = 0
    seconds = time.monotonic() - start
    peak = usage.ru_maxrss / 1024
    err = open(os.path.join(d, '.stderr'), 'rb').read()
    check('a 600 MiB file as the %s is refused at once' % name,
          os.waitstatus_to_exitcode(wait_status) == 1 and b"'big' holds" in err and seconds < 1 * SLOWER
          and (SANITIZED or peak < 100) and os.path.getsize(os.path.join(d, 'big')) == 600 << 20,
          (err, '%.2f s' % seconds, '%.0f MiB' % peak))
shutil.rmtree(d)

# A loop of links leads to no file: the run fails and both links stay links
# (renaming over the word put a file in the place of one of them).
d = folder()
os.symlink('loop.b', os.path.join(d, 'loop.a'))
os.symlink('loop.a', os.path.join(d, 'loop.b'))
before = snapshot(d)
r = run(d, 'gattcompile', ['gatt.xml', 'loop.a', '1f800', 'loop.b'])
check('a loop of links as outputs stays as it was', r.returncode == 1 and snapshot(d) == before
      and b'Too many levels of symbolic links' in r.stderr, (r.returncode, r.stderr))
shutil.rmtree(d)

# A listing whose first id is longer than what is read of it to tell its kind
# is still a listing: the same build runs again.
d = folder()
with open(os.path.join(d, 'long-id.xml'), 'wb') as f:
    f.write(b'<gatt><service uuid="180F"><characteristic uuid="2A19" id="' + b'x' * (1 << 20)
            + b'"><properties read="true"/><value>1</value></characteristic></service></gatt>\n')
runs = [run(d, 'gattcompile', ['long-id.xml', 'long.bin', '1f800', 'long.txt']) for _ in range(2)]
check('a listing of an id over a megabyte is replaced by the same build',
      [r.returncode for r in runs] == [0, 0] and os.path.getsize(os.path.join(d, 'long.txt')) > 1 << 20,
      [(r.returncode, r.stderr[:200]) for r in runs])
shutil.rmtree(d)

# 8. A link is decided by what it leads to, not by where it lies: a link to a
# regular file under /dev/shm is that file, replaced whole, emptied after a
# failure and guarded like any other.
if os.path.isdir('/dev/shm') and os.access('/dev/shm', os.W_OK):
    d = folder()
    handle, target = tempfile.mkstemp(prefix='files-', dir='/dev/shm')
    os.close(handle)
    os.symlink(target, os.path.join(d, 'shm.bin'))
    run(d, 'gattcompile', ['gatt.xml', 'image.bin'])
    image = open(os.path.join(d, 'image.bin'), 'rb').read()
    with open(target, 'wb') as f:
        f.write(EARLIER_IMAGE)
    inode = os.stat(target).st_ino
    r = run(d, 'gattcompile', ['gatt.xml', 'shm.bin'])
    check('a link to /dev/shm: the file it leads to is replaced whole',
          r.returncode == 0 and open(target, 'rb').read() == image and os.stat(target).st_ino != inode
          and os.path.islink(os.path.join(d, 'shm.bin')), (r.returncode, r.stderr))
    r = run(d, 'gattcompile', ['nosuch.xml', 'shm.bin'])
    check('a link to /dev/shm: emptied after a failure', r.returncode == 1 and os.path.getsize(target) == 0,
          (r.returncode, r.stderr, os.path.getsize(target)))
    with open(target, 'wb') as f:
        f.write(GATT)
    r = run(d, 'gattcompile', ['small.xml', 'shm.bin'])
    check('a link to /dev/shm: a document there is kept',
          r.returncode == 1 and open(target, 'rb').read() == GATT
          and r.stderr == b"shm.bin: error: the output 'shm.bin' holds an XML document; an output never replaces one"
                          b" (are the input and the output swapped?)\n", (r.returncode, r.stderr))
    os.unlink(target)
    shutil.rmtree(d)
else:
    print('SKIP a link to /dev/shm: no /dev/shm to write')

# Standard output redirected to a file, named as /dev/stdout: that file is
# the output, and one that holds something else is not replaced.
d = folder()
with open(os.path.join(d, 'appended.bin'), 'wb') as f:
    f.write(C_SOURCE)
with open(os.path.join(d, 'appended.bin'), 'ab') as out_file:
    r = subprocess.run([os.path.join(BIN, 'gattcompile'), 'gatt.xml', '/dev/stdout'], cwd=d, stdout=out_file,
                       stderr=subprocess.PIPE)
check('standard output appended to a C source is refused', r.returncode == 1
      and open(os.path.join(d, 'appended.bin'), 'rb').read() == C_SOURCE and b'holds text that is not' in r.stderr,
      (r.returncode, r.stderr))
shutil.rmtree(d)

# 9. An output in a folder the user cannot write is written in place, and
# emptied after a failure. Root writes any folder: the programs then run as
# nobody, who may write the files but not their folder.
def unprivileged(words):
    if os.geteuid() == 0:
        return ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', '--'] + words
    return words


d = folder()
os.chmod(d, 0o755)
locked = os.path.join(d, 'locked')
os.mkdir(locked)
for name, content in (('out.bin', EARLIER_IMAGE), ('list.txt', EARLIER_LISTING), ('hw.bin', EARLIER_BLOCK)):
    with open(os.path.join(locked, name), 'wb') as f:
        f.write(content)
    if os.geteuid() == 0:
        os.chown(os.path.join(locked, name), 65534, 65534)
os.chmod(locked, 0o555)
run(d, 'gattcompile', ['gatt.xml', 'image.bin', '1f800', 'list.txt'])
image, listing = open(os.path.join(d, 'image.bin'), 'rb').read(), open(os.path.join(d, 'list.txt'), 'rb').read()
run(d, 'hwcompile', ['hardware.xml', 'block.bin'])
block = open(os.path.join(d, 'block.bin'), 'rb').read()
inode = os.stat(os.path.join(locked, 'out.bin')).st_ino
UNWRITABLE_FOLDER = [
    ('gattcompile writes in place', ['gattcompile', 'gatt.xml', 'locked/out.bin', '1f800', 'locked/list.txt'], 0,
     {'out.bin': image, 'list.txt': listing}),
    ('gattcompile empties in place after a failure', ['gattcompile', 'nosuch.xml', 'locked/out.bin', '1f800',
                                                      'locked/list.txt'], 1, {'out.bin': b'', 'list.txt': b''}),
    ('hwcompile writes in place', ['hwcompile', 'hardware.xml', 'locked/hw.bin'], 0, {'hw.bin': block}),
    ('hwcompile empties in place after a failure', ['hwcompile', 'nosuch.xml', 'locked/hw.bin'], 1, {'hw.bin': b''}),
]
for name, words, code, expected in UNWRITABLE_FOLDER:
    r = subprocess.run(unprivileged([os.path.join(BIN, words[0])] + words[1:]), cwd=d, capture_output=True)
    got = {n: open(os.path.join(locked, n), 'rb').read() for n in expected}
    check('a folder the user cannot write: ' + name,
          r.returncode == code and got == expected and os.stat(os.path.join(locked, 'out.bin')).st_ino == inode
          and sorted(os.listdir(locked)) == ['hw.bin', 'list.txt', 'out.bin'],
          (r.returncode, r.stderr, {n: len(v) for n, v in got.items()}))
os.chmod(locked, 0o755)
shutil.rmtree(d)

# An output the user may write but not read cannot be told to be of its kind:
# refused, and left as it is.
d = folder()
os.chmod(d, 0o777)
secret = os.path.join(d, 'secret.bin')
with open(secret, 'wb') as f:
    f.write(GATT)
if os.geteuid() == 0:
    os.chown(secret, 0, 0)
os.chmod(secret, 0o622)
if os.geteuid() != 0 or subprocess.run(unprivileged(['true'])).returncode == 0:
    r = subprocess.run(unprivileged([os.path.join(BIN, 'gattcompile'), 'small.xml', 'secret.bin']), cwd=d,
                       capture_output=True)
    check('an output the user may not read is refused and kept',
          r.returncode == 1 and open(secret, 'rb').read() == GATT and r.stderr.endswith(
              b"error: the output 'secret.bin' holds bytes this user may not read; an output never replaces such a"
              b" file (are the input and the output swapped?)\n"), (r.returncode, r.stderr))
shutil.rmtree(d)

# 10. A standard output that cannot be written fails the run: one diagnostic
# names it and the system's reason, and every output is left empty. The
# decoders say it too. Each row: the words, the outputs left empty.
FULL_OUTPUT = [
    ('gattcompile with its report', 'gattcompile',
     ['--header', 'h.h', 'gatt.xml', 'out.bin', '1f800', 'list.txt', 'cfg.bin'], ['out.bin', 'list.txt', 'h.h']),
    ('hwcompile with its report', 'hwcompile', ['hardware.xml', 'hw.bin'], ['hw.bin']),
    ('gattdump', 'gattdump', ['image.bin'], []),
    ('hwdump', 'hwdump', ['block.bin'], []),
]
for name, program, words, emptied in FULL_OUTPUT:
    d = folder()
    run(d, 'gattcompile', ['gatt.xml', 'image.bin'])
    run(d, 'hwcompile', ['hardware.xml', 'block.bin'])
    for stale in ('out.bin', 'list.txt', 'h.h', 'hw.bin'):
        with open(os.path.join(d, stale), 'wb') as f:
            f.write(earlier(program, stale))
    with open('/dev/full', 'wb') as full:
        r = subprocess.run([os.path.join(BIN, program)] + words, cwd=d, stdout=full, stderr=subprocess.PIPE)
    sizes = {n: os.path.getsize(os.path.join(d, n)) for n in emptied}
    check('a full standard output: ' + name,
          r.returncode == 1 and all(size == 0 for size in sizes.values())
          and r.stderr.endswith(program.encode() + b': error: cannot write the standard output: No space left on device\n')
          and r.stderr.count(b'cannot write the standard output') == 1,
          (r.returncode, r.stderr[-300:], sizes))
    shutil.rmtree(d)

# 11. Two runs that write the same image, listing and header at the same
# moment leave one run's set, never a mix of the two.
d = folder()
with open(os.path.join(d, 'a.xml'), 'wb') as f:
    f.write(SMALL_GATT.replace(b'uuid="2A19"', b'uuid="2A19" id="level"'))
with open(os.path.join(d, 'b.xml'), 'wb') as f:
    f.write(GATT)
sets = []
for source in ('a.xml', 'b.xml'):
    run(d, 'gattcompile', ['--header', 'same.h', source, 'same.bin', '1f800', 'same.txt'])
    sets.append(tuple(open(os.path.join(d, n), 'rb').read() for n in ('same.bin', 'same.txt', 'same.h')))
mixed = []
for attempt in range(60):
    runs = [subprocess.Popen([os.path.join(BIN, 'gattcompile'), '--header', 'same.h', source, 'same.bin', '1f800',
                              'same.txt'], cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            for source in (('a.xml', 'b.xml') if attempt % 2 else ('b.xml', 'a.xml'))]
    codes = [p.wait() for p in runs]
    got = tuple(open(os.path.join(d, n), 'rb').read() for n in ('same.bin', 'same.txt', 'same.h'))
    if codes != [0, 0] or got not in sets:
        mixed.append((attempt, codes, [len(g) for g in got]))
left = [n for n in os.listdir(d) if n.startswith('.')]
check('two runs on one set of outputs leave one run\'s set', sets[0] != sets[1] and not mixed and not left,
      (mixed[:5], len(mixed), left))
shutil.rmtree(d)

# 12. The loader decodes a document once, the way the reader does, and reads
# every node in time linear in its length. Hostile documents of under 1 MiB,
# whatever their encoding, are refused within a second of processor time and
# under 64 MiB (a look-ahead that decoded otherwise let them through: 35 s
# and 4.7 GB, 15 s, an undefined entity dropped with status 0); a comment,
# CDATA section, processing instruction or text of 64 MiB takes no more than
# about eight times the time and memory of one of 8 MiB (one of 16 MiB took
# 14 s, of 100 MiB more than five minutes).
def measured(d, program, words):
    """Status, standard error, seconds of processor time and peak MiB of one run."""
    with open(os.path.join(d, '.stderr'), 'wb') as err_file:
        child = subprocess.Popen([os.path.join(BIN, program)] + words, cwd=d, stdout=subprocess.DEVNULL,
                                 stderr=err_file)
    timer = threading.Timer(120 * SLOWER, child.kill)
    timer.start()
    _, wait_status, usage = os.wait4(child.pid, 0)
    timer.cancel()
    child.returncode = 0  # reaped here, with its own resource use
    err = open(os.path.join(d, '.stderr'), 'rb').read()
    return os.waitstatus_to_exitcode(wait_status), err, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def utf32_marked(text):
    return b'\xff\xfe\x00\x00' + text.decode('utf-8').encode('utf-32-le')


STYLESHEET = b'<?xml-stylesheet encoding="UTF-16"?>'
ENTITY = b'<!DOCTYPE gatt [<!ENTITY e "' + b'x' * 4000 + b'">]>'
EXTERNAL = b'<!DOCTYPE gatt [<!ENTITY x SYSTEM "x.txt">]><gatt><v>A&x;B</v></gatt>'
EXPANDED = b'entity references that expand to more than 1048576 characters'
UNDEFINED = b"reference to the entity 'x', which the document does not define"
HOSTILE_DOCUMENTS = [
    ('entity references after an xml-stylesheet instruction',
     STYLESHEET + ENTITY + b'<gatt>' + b'&e;' * 300000 + b'</gatt>', EXPANDED),
    ('entity references in UTF-32LE with its mark',
     utf32_marked(ENTITY + b'<gatt>' + b'&e;' * 70000 + b'</gatt>'), EXPANDED),
    ('attributes after an xml-stylesheet instruction',
     STYLESHEET + b'<gatt' + b''.join(b' a%d=""' % i for i in range(100000)) + b'/>',
     b'more than 256 attributes on an element'),
    ('an undefined external entity after an xml-stylesheet instruction', STYLESHEET + EXTERNAL, UNDEFINED),
    ('an undefined external entity in UTF-32LE with its mark', utf32_marked(EXTERNAL), UNDEFINED),
    ('a mark of UTF-16LE and a declaration of ISO-8859-1',
     b'\xff\xfe' + ('<?xml version="1.0" encoding="ISO-8859-1"?>' + EXTERNAL.decode()).encode('utf-16-le'), UNDEFINED),
    ('invalid UTF-8 on line 5,000', b'<gatt>\n' + b'<!-- a line -->\n' * 4998 + b'<a v="ab\xffc"/></gatt>\n',
     b'doc.xml:5000:9: error: '),
]
d = folder()
for name, document, message in HOSTILE_DOCUMENTS:
    assert len(document) < 1 << 20, name
    with open(os.path.join(d, 'doc.xml'), 'wb') as f:
        f.write(document)
    for program in ('gattcompile', 'hwcompile'):
        status, err, seconds, peak = measured(d, program, ['doc.xml', 'out.bin'])
        check('hostile document under 1 MiB: %s: %s' % (program, name),
              status == 1 and message in err and seconds < 1 * SLOWER and (SANITIZED or peak < 64),
              (status, err[-300:], '%.2f s' % seconds, '%.0f MiB' % peak))
shutil.rmtree(d)

LONG_NODES = [
    ('a comment', b'<!--', b'x', b'-->'),
    ('a CDATA section', b'<![CDATA[', b'x', b']]>'),
    ('a processing instruction', b'<?pi ', b'x', b'?>'),
    ('a text', b'', b'x', b''),
]
SHORT, LONG = (2 << 20, 16 << 20) if SANITIZED else (8 << 20, 64 << 20)
d = folder()
for program, root in (('gattcompile', b'gatt'), ('hwcompile', b'hardware')):
    for name, head, unit, tail in LONG_NODES:
        runs = []
        for size in (SHORT, LONG):
            with open(os.path.join(d, 'long.xml'), 'wb') as f:
                f.write(b'<' + root + b'>' + head + unit * size + tail + b'</' + root + b'>')
            runs.append(measured(d, program, ['long.xml', 'out.bin']))
        (short_status, _, short_seconds, short_peak), (status, err, seconds, peak) = runs
        check('a long node in linear time and memory: %s: %s' % (program, name),
              short_status in (0, 1) and status in (0, 1) and seconds <= 8 * short_seconds * 1.5 + 1
              and (SANITIZED or peak <= 8 * short_peak * 1.25),
              (status, err[-200:], '%.2f s against %.2f s' % (seconds, short_seconds),
               '%.0f MiB against %.0f MiB' % (peak, short_peak)))
shutil.rmtree(d)

print('%d passed, %d failed' % (passed, failed))
sys.exit(1 if failed else 0)
