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
        else:
            files[name] = ('file', open(path, 'rb').read(), os.stat(path).st_ino)
    return files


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
            f.write(STALE)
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

print('%d passed, %d failed' % (passed, failed))
sys.exit(1 if failed else 0)
