#!/usr/bin/env python3
"""Compares two builds of gattcompile, hwcompile, gattdump and hwdump.

    compare.py OLD_BINDIR NEW_BINDIR [--source DIR] [--mutations N]
               [--hw-mutations N] [--seed S] [--strip-diagnostics]
               [--show K] [--jobs J] [--clitest PATH] [--keep DIR]
               [--no-image-checks] [--self-check]

Every command line of the test cases (tests/cases/**/*.case, read through
`clitest --expand`) and every command line on seeded mutations of the
documents among the case fixtures and examples/ runs once with each build,
in a folder of the same path and with the same argv[0], so that whatever
the two runs print or write can be compared byte for byte: exit status,
standard output, standard error and every file of the folder.

Exit status: 0 when nothing differs, 1 when something does, 2 when the
comparison cannot be made (a missing folder, no clitest to read the cases).
"""

import argparse
import concurrent.futures
import difflib
import glob
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile

PROGRAMS = ("gattcompile", "hwcompile", "gattdump", "hwdump")
TIMEOUT = 20
BIG_FILE = 1 << 20  # larger files are compared by length and hash
ASCII_BLANKS = " \t\n\r\v\f"

# --------------------------------------------------------------------------
# Running one command line in a folder, with one build


class Outcome:
    """What a run did: its status, its two streams and the folder after it."""

    def __init__(self, status, out=b"", err=b"", files=None):
        self.status = status
        self.out = out
        self.err = err
        self.files = files or {}


class Workspace:
    """A folder JOB with JOB/bin (the four programs of one build, as
    symbolic links) and JOB/run (where the command lines run). Both builds
    use the same JOB in turn, so paths in their output are the same."""

    def __init__(self, job):
        self.job = job
        self.bin = os.path.join(job, "bin")
        self.run = os.path.join(job, "run")
        self.env = None

    def reset(self, bindir):
        for sub in (self.bin, self.run):
            if os.path.lexists(sub):
                shutil.rmtree(sub)
        os.makedirs(self.bin)
        os.makedirs(self.run)
        for program in PROGRAMS:
            os.symlink(os.path.join(bindir, program), os.path.join(self.bin, program))
        env = dict(os.environ)
        env["PATH"] = self.bin + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        self.env = env

    def path(self, name):
        return os.path.join(self.run, name)

    def execute(self, words):
        """Runs words[0] (a bare program name, found in JOB/bin) in JOB/run."""
        try:
            p = subprocess.Popen(words, cwd=self.run, env=self.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        except OSError as e:
            return Outcome("cannot start (%s)" % (e.strerror or e))
        try:
            out, err = p.communicate(timeout=TIMEOUT)
            status = "exit %d" % p.returncode if p.returncode >= 0 else "signal %d" % -p.returncode
        except subprocess.TimeoutExpired:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            out, err = p.communicate()
            status = "no end within %d s" % TIMEOUT
        return Outcome(status, out, err, snapshot(self.run))


def snapshot(root):
    """Every entry under root: relative name -> ("dir",) | ("link", target) |
    ("file", bytes) | ("big file", size, sha256) | ("other", kind)."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            full = os.path.join(folder, name)
            rel = os.path.relpath(full, root)
            try:
                if os.path.islink(full):
                    entries[rel] = ("link", os.readlink(full))
                elif os.path.isdir(full):
                    entries[rel] = ("dir",)
                elif os.path.isfile(full):
                    size = os.path.getsize(full)
                    with open(full, "rb") as f:
                        if size > BIG_FILE:
                            h = hashlib.sha256()
                            for chunk in iter(lambda: f.read(1 << 16), b""):
                                h.update(chunk)
                            entries[rel] = ("big file", size, h.hexdigest())
                        else:
                            entries[rel] = ("file", f.read())
                else:
                    entries[rel] = ("other", "not a file, folder or link")
            except OSError as e:
                entries[rel] = ("other", "unreadable: %s" % e.strerror)
    return entries


# --------------------------------------------------------------------------
# The cases, as `clitest --expand` prints them


class Step:
    def __init__(self, verb, words=None, header="", block=None, error=None):
        self.verb = verb
        self.words = words or []
        self.header = header
        self.block = block or []
        self.error = error


class Case:
    def __init__(self, file, name):
        self.file = file  # path of the case file, relative to the source
        self.name = name
        self.steps = []

    @property
    def label(self):
        return "%s: case %s" % (self.file, self.name)


def expanded_words(text):
    """The words of a step line as clitest prints them: plain, or in double
    quotes with \\" and \\\\ escaped."""
    words, i, n = [], 0, len(text)
    while i < n:
        while i < n and text[i] in ASCII_BLANKS:
            i += 1
        if i >= n:
            break
        word = []
        if text[i] == '"':
            i += 1
            while i < n and text[i] != '"':
                if text[i] == "\\" and i + 1 < n:
                    i += 1
                word.append(text[i])
                i += 1
            if i >= n:
                raise ValueError("a quoted word without its closing quote")
            i += 1
        else:
            while i < n and text[i] not in ASCII_BLANKS:
                word.append(text[i])
                i += 1
        words.append("".join(word))
    return words


def parse_expanded(text, case_file):
    cases, case, step = [], None, None
    for line in text.split("\n"):
        if case is None:
            if line.startswith("case "):
                case, step = Case(case_file, line[5:]), None
            elif line:
                raise ValueError("unexpected line outside a case: %r" % line)
            continue
        if line == "":
            cases.append(case)
            case = None
        elif line.startswith("  "):
            if step is None:
                raise ValueError("a block line before any step: %r" % line)
            step.block.append(line[2:])
        elif line.startswith("("):
            step = Step(None, header=line, error=line[1:-1] if line.endswith(")") else line)
            case.steps.append(step)
        else:
            verb, _, rest = line.partition(" ")
            words = []
            if verb in ("file", "hexfile", "copy", "run"):
                try:
                    words = expanded_words(rest)
                except ValueError as e:
                    step = Step(None, header=line, error=str(e))
                    case.steps.append(step)
                    continue
            step = Step(verb, words, header=line)
            case.steps.append(step)
    if case is not None:
        raise ValueError("the last case does not end with a blank line")
    return cases


def text_block(block):
    """The bytes of a text block: "| line" lines, "(empty)", "(no line end)"."""
    if block == ["(empty)"]:
        return b""
    pieces, line_end = [], True
    for line in block:
        if line == "(no line end)":
            line_end = False
        elif line.startswith("| "):
            pieces.append(line[2:])
        else:
            raise ValueError("unexpected text line %r" % line)
    text = "\n".join(pieces) + ("\n" if line_end else "")
    return text.encode("utf-8", "surrogateescape")


def hex_block(block):
    """The bytes of a hex block: "N bytes", then 16 bytes a line; None and
    the reason for a block that the runner could not read."""
    if not block or not re.fullmatch(r"\d+ bytes", block[0]):
        return None, " ".join(block)
    data = bytes.fromhex(" ".join(block[1:]))
    if len(data) != int(block[0].split()[0]):
        raise ValueError("hex block of %s holds %d bytes" % (block[0], len(data)))
    return data, None


def find_clitest(args):
    candidates = [args.clitest] if args.clitest else [
        os.path.join(args.new, "clitest"),
        os.path.join(args.source, "build", "bin", "clitest"),
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "bin", "clitest"),
        os.path.join(args.old, "clitest")]
    for c in candidates:
        if c and os.path.isfile(c) and os.access(c, os.X_OK):
            return c
    return None


def read_cases(args, clitest, skipped):
    """The cases of every case file, each step ready to run: (case, plan),
    the plan a list of ("write", name, bytes) | ("copy", from, to) |
    ("run", words, step number) | ("expect", step) | ("skip", why). Every
    step skipped is also named in skipped."""
    planned = []
    pattern = os.path.join(args.source, "tests", "cases", "**", "*.case")
    for path in sorted(glob.glob(pattern, recursive=True)):
        rel = os.path.relpath(path, args.source)
        p = subprocess.run([clitest, "--expand", path], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if p.returncode != 0:
            first = (p.stdout + p.stderr).decode("utf-8", "replace").strip().splitlines()
            skipped.append("%s: the whole file: clitest --expand fails (%s)" % (rel, first[0] if first else p.returncode))
            continue
        try:
            cases = parse_expanded(p.stdout.decode("utf-8", "surrogateescape"), rel)
        except ValueError as e:
            skipped.append("%s: the whole file: the expanded cases cannot be read (%s)" % (rel, e))
            continue
        for case in cases:
            plan = []
            for number, step in enumerate(case.steps, 1):
                where = "%s: step %d" % (case.label, number)

                def skip(why):
                    skipped.append("%s: %s: %s" % (where, step.header, why))
                    plan.append(("skip", why))

                try:
                    if step.error is not None:
                        skip("the runner cannot read the step")
                    elif step.verb in ("file", "hexfile"):
                        if len(step.words) != 1:
                            skip("not one file name")
                        elif step.verb == "file":
                            plan.append(("write", step.words[0], text_block(step.block)))
                        else:
                            data, why = hex_block(step.block)
                            if data is None:
                                skip("the runner cannot read the hex block %s" % why)
                            else:
                                plan.append(("write", step.words[0], data))
                    elif step.verb == "copy":
                        source = os.path.join(os.path.dirname(path), step.words[0]) if step.words else ""
                        if len(step.words) != 2:
                            skip("not FROM and TO")
                        elif not os.path.isfile(source):
                            skip("no file %s to copy" % source)
                        else:
                            plan.append(("copy", source, step.words[1]))
                    elif step.verb == "run":
                        if not step.words:
                            skip("no program")
                        elif step.words[0] not in PROGRAMS:
                            skip("%s is none of %s" % (step.words[0], ", ".join(PROGRAMS)))
                        else:
                            plan.append(("run", step.words, number))
                    elif step.verb in EXPECTATIONS:
                        # Not compared with the case's own expectation: the
                        # two builds are compared with each other; kept for
                        # --self-check.
                        plan.append(("expect", step))
                    else:
                        skip("unknown step")
                except ValueError as e:
                    skip("cannot be read: %s" % e)
            planned.append((case, plan))
    return planned


EXPECTATIONS = ("exit", "stdout", "stderr", "stdout-contains", "stderr-contains", "output", "tail", "text", "size",
                "absent")


def image_check_words(words, run_dir):
    """The gattdump command line by which the case runner checks the image
    of a successful `run gattcompile`: CaseRunner::checkImage() of
    tests/runner/clitest.cpp, which this follows (gattcompile's base address
    word goes to gattdump as it is)."""
    valued = ("--header", "--header-prefix", "-o", "--output", "--base", "--listing", "--config", "--blob")
    options = words[:words.index("--")] if "--" in words else list(words)
    output = base_word = config_word = ""
    blobs = 0
    if "-o" in options or "--output" in options:
        i = 1
        while i + 1 < len(options):
            option = options[i]
            if option in valued:
                i += 1
                value = options[i]
                if option in ("-o", "--output"):
                    output = value
                elif option == "--base":
                    base_word = value
                elif option == "--config":
                    config_word = value
                elif option == "--blob":
                    blobs += 1
            i += 1
    else:
        w = list(words[1:])
        while w:
            option = w[0]
            takes_value = option in ("--header", "--header-prefix")
            if option not in ("--", "--strict") and not takes_value:
                break
            w.pop(0)
            if option == "--":
                break
            if takes_value and w:
                w.pop(0)
        at = lambda i: w[i] if i < len(w) else ""
        output, base_word, config_word = at(1), at(2), at(4)
        blobs = max(0, len(w) - 5)
    config_path = os.path.join(run_dir, config_word)
    config_length = (os.path.getsize(config_path) if os.path.exists(config_path) else 0) if config_word else 32
    return ["gattdump", "--check", "--base", base_word, "--config-length", str(config_length), "--blobs", str(blobs),
            os.path.join(run_dir, output)]


# --------------------------------------------------------------------------
# Mutated documents

NUMBERS = ["0", "1", "-1", "255", "256", "65535", "65536", "4294967295", "4294967296",
           "99999999999999999999999", "0x0", "0x1f", "0xFF", "0xFFFF", "0x10000", "0xffffffff", "0x", "x1",
           "", " 7 ", "+1", "1.5", "1e3", "007", "-0", "0b1", "12abc"]
WORDS = ["true", "false", "yes", "no", "TRUE", "False", "on", "off", "secondary", "primary", "hex", "utf-8",
         "user", "read", "write", "notify", "indicate", "authenticated", "encrypted", "power", "speed", "api",
         "none", "up", "down", "packet", "script", "host", "0", "1", "", "unknown", "x"]
ODD = ["&", "<", ">", "]]>", "\x00", "\xff", "\xc3\xa9", "\xf0\x9f\x92\xa1", "&amp;", "&#0;", "&#x10FFFF;",
       "&#xD800;", "&nope;", "\t", "\r", "\r\n", "\xef\xbb\xbf", '"', "'", "<!-- c -->", "<![CDATA[x]]>",
       "<?pi x?>", "<x/>", "\x1b", "\x7f", "\xc0\x80", "A" * 3000, "\n\n\n"]
TEXTS = ["", "0", "zz", "0x12", "12 34", "AB" * 300, "a" * 300, "&amp;", "\xc3\xa9", "-1", " ", "00 11"]

TAG = re.compile(r"<(/?)([A-Za-z_][\w.:-]*)([^<>]*?)(/?)>")
ATTRIBUTE = re.compile(r"(\s)([A-Za-z_][\w.:-]*)(\s*=\s*)(\"[^\"<]*\"|'[^'<]*')")
NUMBER = re.compile(r"(?<![\w.#&])-?(?:0[xX][0-9A-Fa-f]+|\d+)(?![\w.])")
WORD = re.compile(r"(?<![\w&#-])[A-Za-z][A-Za-z_-]*(?![\w-])")
TEXT = re.compile(r">([^<>]+)<")
PROLOG = re.compile(r"\s*(?:<\?.*?\?>|<!--.*?-->|<!DOCTYPE[^>]*>)", re.S)


def root_name(data):
    """The name of a document's first element, or None."""
    text = data.decode("latin-1")
    if text.startswith("\xef\xbb\xbf"):
        text = text[3:]
    at = 0
    while True:
        m = PROLOG.match(text, at)
        if not m or m.end() == at:
            break
        at = m.end()
    m = re.compile(r"\s*<([A-Za-z_][\w.:-]*)").match(text, at)
    return m.group(1) if m else None


def elements(text):
    """(start, end, name, name span of start tag, name span of end tag) of
    every element whose tags pair up."""
    spans, stack = [], []
    for m in TAG.finditer(text):
        closing, name, _, empty = m.group(1), m.group(2), m.group(3), m.group(4)
        if closing:
            for depth in range(len(stack) - 1, -1, -1):
                if stack[depth][0] == name:
                    start, name_span = stack[depth][1], stack[depth][2]
                    del stack[depth:]
                    spans.append((start, m.end(), name, name_span, m.span(2)))
                    break
        elif empty:
            spans.append((m.start(), m.end(), name, m.span(2), None))
        else:
            stack.append((name, m.start(), m.span(2)))
    return spans


def line_of(text, at):
    return text.count("\n", 0, at) + 1


def show(s, limit=24):
    r = repr(s)
    return r if len(r) <= limit else r[:limit - 4] + "...'"


class Mutator:
    def __init__(self, vocabulary):
        self.element_names = sorted(vocabulary["elements"])
        self.attribute_names = sorted(vocabulary["attributes"])
        self.values = sorted(vocabulary["values"])

    def value(self, r):
        pool = r.choice((NUMBERS, WORDS, ODD, self.values or WORDS))
        return r.choice(pool)

    def mutate(self, r, text):
        """text mutated one to three times, and what was done."""
        done = []
        count = r.choice((1, 1, 1, 1, 1, 1, 2, 2, 2, 3))
        # Mostly changes that keep the markup whole, so that the
        # documents get past the XML reader to what the programs make of them.
        operators = ([self.change_attribute, self.change_number, self.change_word] * 3
                     + [self.delete_attribute, self.delete_element, self.duplicate_element] * 2
                     + [self.duplicate_attribute, self.rename_attribute, self.swap_elements, self.rename_element,
                        self.change_text, self.delete_line, self.duplicate_line, self.swap_lines, self.insert_odd,
                        self.cut])
        tries = 0
        while len(done) < count and tries < 50:
            tries += 1
            result = r.choice(operators)(r, text)
            if result is not None:
                text, what = result
                done.append(what)
        return text, done

    # Lines
    def delete_line(self, r, t):
        lines = t.splitlines(True)
        if not lines:
            return None
        i = r.randrange(len(lines))
        return "".join(lines[:i] + lines[i + 1:]), "delete line %d" % (i + 1)

    def duplicate_line(self, r, t):
        lines = t.splitlines(True)
        if not lines:
            return None
        i = r.randrange(len(lines))
        line = lines[i] if lines[i].endswith("\n") else lines[i] + "\n"
        return "".join(lines[:i] + [line] + lines[i:]), "duplicate line %d" % (i + 1)

    def swap_lines(self, r, t):
        lines = t.splitlines(True)
        if len(lines) < 2:
            return None
        i, j = sorted(r.sample(range(len(lines)), 2))
        if not lines[-1].endswith("\n"):
            lines[-1] += "\n"
        lines[i], lines[j] = lines[j], lines[i]
        return "".join(lines), "swap lines %d and %d" % (i + 1, j + 1)

    # Elements
    def delete_element(self, r, t):
        spans = elements(t)
        if not spans:
            return None
        s = r.choice(spans)
        return t[:s[0]] + t[s[1]:], "delete element <%s> of line %d" % (s[2], line_of(t, s[0]))

    def duplicate_element(self, r, t):
        spans = elements(t)
        if not spans:
            return None
        s = r.choice(spans)
        return t[:s[1]] + t[s[0]:s[1]] + t[s[1]:], "duplicate element <%s> of line %d" % (s[2], line_of(t, s[0]))

    def swap_elements(self, r, t):
        spans = elements(t)
        for _ in range(10):
            if len(spans) < 2:
                return None
            a, b = sorted(r.sample(spans, 2))
            if a[1] <= b[0]:
                return (t[:a[0]] + t[b[0]:b[1]] + t[a[1]:b[0]] + t[a[0]:a[1]] + t[b[1]:],
                        "swap elements <%s> of line %d and <%s> of line %d"
                        % (a[2], line_of(t, a[0]), b[2], line_of(t, b[0])))
        return None

    def rename_element(self, r, t):
        spans = elements(t)
        if not spans or not self.element_names:
            return None
        s = r.choice(spans)
        new = r.choice(self.element_names + [s[2].upper(), s[2] + "x"])
        out = t
        if s[4]:
            out = out[:s[4][0]] + new + out[s[4][1]:]
        out = out[:s[3][0]] + new + out[s[3][1]:]
        return out, "rename element <%s> of line %d to <%s>" % (s[2], line_of(t, s[0]), new)

    # Attributes
    def attribute(self, r, t):
        found = list(ATTRIBUTE.finditer(t))
        return r.choice(found) if found else None

    def change_attribute(self, r, t):
        m = self.attribute(r, t)
        if not m:
            return None
        quote = m.group(4)[0]
        new = self.value(r).replace(quote, "")
        return (t[:m.start(4)] + quote + new + quote + t[m.end(4):],
                "attribute %s of line %d = %s" % (m.group(2), line_of(t, m.start()), show(new)))

    def delete_attribute(self, r, t):
        m = self.attribute(r, t)
        if not m:
            return None
        return t[:m.start()] + t[m.end():], "delete attribute %s of line %d" % (m.group(2), line_of(t, m.start()))

    def duplicate_attribute(self, r, t):
        m = self.attribute(r, t)
        if not m:
            return None
        if r.random() < 0.5 or not self.attribute_names:
            extra, what = m.group(0), "duplicate attribute %s" % m.group(2)
        else:
            name = r.choice(self.attribute_names)
            value = self.value(r).replace('"', "")
            extra, what = ' %s="%s"' % (name, value), "add attribute %s=%s" % (name, show(value))
        return t[:m.end()] + extra + t[m.end():], "%s on line %d" % (what, line_of(t, m.start()))

    def rename_attribute(self, r, t):
        m = self.attribute(r, t)
        if not m or not self.attribute_names:
            return None
        new = r.choice(self.attribute_names + [m.group(2).upper(), m.group(2) + "_"])
        return (t[:m.start(2)] + new + t[m.end(2):],
                "rename attribute %s of line %d to %s" % (m.group(2), line_of(t, m.start()), new))

    # Numbers, words, texts
    def change_number(self, r, t):
        found = list(NUMBER.finditer(t))
        if not found:
            return None
        m = r.choice(found)
        new = r.choice(NUMBERS)
        return t[:m.start()] + new + t[m.end():], "number %s of line %d -> %s" % (
            m.group(0), line_of(t, m.start()), show(new))

    def change_word(self, r, t):
        """A word of an attribute value or of an element's text."""
        regions = [m.span(4) for m in ATTRIBUTE.finditer(t)] + [m.span(1) for m in TEXT.finditer(t)]
        found = [w for start, end in regions for w in WORD.finditer(t, start, end)]
        if not found:
            return None
        m = r.choice(found)
        new = r.choice(WORDS + self.values) if self.values else r.choice(WORDS)
        return t[:m.start()] + new + t[m.end():], "word %s of line %d -> %s" % (
            m.group(0), line_of(t, m.start()), show(new))

    def change_text(self, r, t):
        found = [m for m in TEXT.finditer(t) if m.group(1).strip()]
        if not found:
            return None
        m = r.choice(found)
        new = r.choice(TEXTS)
        return t[:m.start(1)] + new + t[m.end(1):], "text %s of line %d -> %s" % (
            show(m.group(1)), line_of(t, m.start()), show(new))

    def insert_odd(self, r, t):
        at = r.randrange(len(t) + 1)
        odd = r.choice(ODD)
        return t[:at] + odd + t[at:], "insert %s on line %d" % (show(odd), line_of(t, at))

    def cut(self, r, t):
        if not t:
            return None
        at = r.randrange(len(t))
        return t[:at], "cut after %d bytes" % at


def vocabulary_of(documents):
    vocabulary = {"elements": set(), "attributes": set(), "values": set()}
    for data in documents:
        text = data.decode("latin-1")
        for m in TAG.finditer(text):
            vocabulary["elements"].add(m.group(2))
            for a in ATTRIBUTE.finditer(" " + m.group(3)):
                vocabulary["attributes"].add(a.group(2))
                vocabulary["values"].add(a.group(4)[1:-1])
    vocabulary["values"] = {v for v in vocabulary["values"] if len(v) <= 40}
    return vocabulary


def seed_documents(args, planned):
    """(gatt, hw): lists of (origin, bytes), one for each distinct document."""
    gatt, hw, seen = [], [], set()

    def add(origin, data):
        root = root_name(data)
        pool = gatt if root == "gatt" else hw if root in ("config", "hardware") else None
        if pool is None or data in seen:
            return
        seen.add(data)
        pool.append((origin, data))

    for path in sorted(glob.glob(os.path.join(args.source, "examples", "**", "*.xml"), recursive=True)):
        with open(path, "rb") as f:
            add(os.path.relpath(path, args.source), f.read())
    for case, plan in planned:
        for item in plan:
            if item[0] == "write":
                add("%s: file %s" % (case.label, item[1]), item[2])
    return gatt, hw


# --------------------------------------------------------------------------
# Comparing


def strip_diagnostics(err):
    keep = []
    for line in err.splitlines(True):
        if re.match(rb"^.+?:\d+:\d+: (?:error|warning|note): ", line) or \
                re.match(rb"^[^:\n]+: (?:error|warning|note): ", line):
            continue
        keep.append(line)
    return b"".join(keep)


def text_lines(data):
    if b"\0" in data:
        return None
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return None
    lines = text.splitlines(True)
    return [l if l.endswith("\n") else l + "\n\\ no line end\n" for l in lines]


def hex_lines(data):
    return ["%06x: %s\n" % (i, data[i:i + 16].hex(" ").upper()) for i in range(0, len(data), 16)]


def short_diff(old, new, lines=24):
    """A unified diff of two byte strings: by text lines when both are text,
    else by hex lines of 16 bytes."""
    a, b = text_lines(old), text_lines(new)
    if a is None or b is None:
        a, b = hex_lines(old), hex_lines(new)
        head = "(bytes: old %d, new %d)\n" % (len(old), len(new))
    else:
        head = ""
    diff = list(difflib.unified_diff(a, b, "old", "new", n=1))
    out = [head] + diff[:lines]
    if len(diff) > lines:
        out.append("... %d more lines of diff\n" % (len(diff) - lines))
    return "".join(out)


def describe_entry(entry):
    if entry is None:
        return "absent"
    if entry[0] == "file":
        return "%d bytes" % len(entry[1])
    return " ".join(str(x) for x in entry)


KINDS = ("exit status", "stdout", "stderr", "files", "image check")


class Difference:
    def __init__(self, where, command, kinds, details, cascade):
        self.where = where
        self.command = command
        self.kinds = kinds
        self.details = details
        self.cascade = cascade


def compare_outcomes(old, new, strip, before_old, before_new):
    """kinds and their details in which two outcomes differ. Files count
    when they differ after the run and this run changed them in either
    folder (a difference left by an earlier run is not counted twice)."""
    kinds, details = [], []
    if old.status != new.status:
        kinds.append("exit status")
        details.append("exit status: old %s, new %s\n" % (old.status, new.status))
    if old.out != new.out:
        kinds.append("stdout")
        details.append("stdout:\n" + short_diff(old.out, new.out))
    old_err, new_err = (strip_diagnostics(old.err), strip_diagnostics(new.err)) if strip else (old.err, new.err)
    if old_err != new_err:
        kinds.append("stderr")
        details.append("stderr%s:\n" % (" (diagnostics stripped)" if strip else "") + short_diff(old_err, new_err))
    file_notes = []
    for name in sorted(set(old.files) | set(new.files)):
        a, b = old.files.get(name), new.files.get(name)
        if a == b or (a == before_old.get(name) and b == before_new.get(name)):
            continue
        if a is not None and b is not None and a[0] == "file" and b[0] == "file":
            file_notes.append("file %s:\n" % name + short_diff(a[1], b[1]))
        else:
            file_notes.append("file %s: old %s, new %s\n" % (name, describe_entry(a), describe_entry(b)))
    if file_notes:
        kinds.append("files")
        details.extend(file_notes)
    return kinds, details


def indent(text, by="    "):
    return "".join(by + line for line in text.splitlines(True))


def command_text(words):
    return " ".join(w if w and not re.search(r"[\s\"'\\$`]", w) else "'" + w.replace("'", "'\\''") + "'"
                    for w in words)


# --------------------------------------------------------------------------
# Tasks: one case, one mutated document; both builds in one folder each


class Task:
    def __init__(self, kind, label):
        self.kind = kind  # "case", "gatt", "hw", "setup"
        self.label = label
        self.runs = 0
        self.checks = 0
        self.differences = []


def run_plan(ws, plan, image_checks=True):
    """Runs a case's plan in ws; for each run, its outcome, and the outcome
    and words of the runner's image check after it (None when none)."""
    results = []
    for item in plan:
        if item[0] == "write":
            target = ws.path(item[1])
            try:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(item[2])
            except OSError:
                pass  # the runner fails the case here; both builds see the same folder
        elif item[0] == "copy":
            target = ws.path(item[2])
            try:
                if os.path.lexists(target) and not os.path.isdir(target):
                    os.remove(target)
                shutil.copy(item[1], target)
            except OSError:
                pass
        elif item[0] == "run":
            words = item[1]
            outcome = ws.execute(words)
            check, check_words = None, None
            if image_checks and words[0] == "gattcompile" and len(words) > 2 and outcome.status == "exit 0":
                check_words = image_check_words(words, ws.run)
                check = ws.execute(check_words)
            results.append((outcome, check, check_words))
    return results


def expectation_holds(ws, step, last, program):
    """Whether a case's expectation holds for the replay (the runner's
    reading of it, with $PROG the bare program name)."""
    verb = step.verb
    words = expanded_words(step.header.partition(" ")[2]) if not verb.endswith("-contains") else []
    expand = lambda b: b.replace(b"$PROG", program.encode()).replace(b"$DIR", ws.run.encode())
    def content(name):
        try:
            with open(ws.path(name), "rb") as f:
                return f.read()
        except OSError:
            return None
    if verb == "exit":
        return last.status == "exit " + words[0]
    if verb in ("stdout", "stderr"):
        return words == ["any"] or (last.out if verb == "stdout" else last.err) == expand(text_block(step.block))
    if verb.endswith("-contains"):
        wanted = expand(step.header.partition(" ")[2][1:-1].encode("utf-8", "surrogateescape"))
        return wanted in (last.out if verb.startswith("stdout") else last.err)
    if verb in ("output", "tail"):
        data, actual = hex_block(step.block)[0], content(words[0])
        return actual is not None and data is not None and (actual == data if verb == "output" else actual.endswith(data))
    if verb == "text":
        return content(words[0]) == expand(text_block(step.block))
    if verb == "size":
        return os.path.isfile(ws.path(words[0])) and os.path.getsize(ws.path(words[0])) == int(words[1])
    return not os.path.lexists(ws.path(words[0]))  # absent


def self_check_case(args, job, case, plan):
    """Replays a case with the new build alone and checks its expectations
    and the runner's image checks: the mismatches, as texts. None are
    expected where clitest passes."""
    ws = Workspace(job)
    ws.reset(args.new)
    mismatches, last, program = [], None, None
    for item in plan:
        if item[0] == "run":
            [(last, check, check_words)] = run_plan(ws, [item])
            program = item[1][0]
            if check is not None and check.status != "exit 0":
                mismatches.append("%s: step %d: the image check %s: %s" % (
                    case.label, item[2], command_text(check_words), check.status))
        elif item[0] == "expect":
            try:
                ok = last is not None and expectation_holds(ws, item[1], last, program)
            except (ValueError, IndexError):
                ok = False
            if not ok:
                mismatches.append("%s: %s" % (case.label, item[1].header))
        else:
            run_plan(ws, [item])
    shutil.rmtree(job, ignore_errors=True)
    return mismatches


def compare_case(args, job, case, plan):
    task = Task("case", case.label)
    runs = [item for item in plan if item[0] == "run"]
    task.runs = len(runs)
    if not runs:
        return task
    ws = Workspace(job)
    ws.reset(args.old)
    old = run_plan(ws, plan, not args.no_image_checks)
    ws.reset(args.new)
    new = run_plan(ws, plan, not args.no_image_checks)
    before_old, before_new = {}, {}
    differed = False
    for item, (o, oc, check_words), (n, nc, _) in zip(runs, old, new):
        kinds, details = compare_outcomes(o, n, args.strip_diagnostics, before_old, before_new)
        command = command_text(item[1])
        if oc is not None and nc is not None:
            task.checks += 1
            check_kinds, check_details = compare_outcomes(oc, nc, args.strip_diagnostics, o.files, n.files)
            if check_kinds:
                kinds.append("image check")
                details.append("the runner's image check, %s:\n" % command_text(check_words)
                               + indent("".join(check_details), "  "))
        if kinds:
            task.differences.append(Difference("%s, step %d" % (case.label, item[2]), command, kinds, details,
                                               differed))
            differed = True
        before_old = (oc or o).files
        before_new = (nc or n).files
    shutil.rmtree(job, ignore_errors=True)
    return task


def compare_mutant(args, job, kind, index, origin, data, what, base, config_block, ble_mem, earlier):
    task = Task(kind, "mutated %s #%d" % (kind, index))
    if kind == "gatt":
        name = "gatt.xml"
        files = {name: data}
        variant = index % 4
        words = ["gattcompile"]
        if variant == 1:
            words += ["--header", "h.h"]
        words += [name, "out.bin", "1f800", "list.txt"]
        if variant in (1, 3):
            files["config.bin"] = config_block
            words.append("config.bin")
        if variant == 2:
            files["out.bin"] = earlier
    else:
        name = "hw.xml"
        files = {name: data, "ble.mem": ble_mem}
        words = ["hwcompile", name, "out.bin", "ble.mem"]
        if index % 3 == 2:
            files["out.bin"] = earlier
    task.runs = 1
    ws = Workspace(job)
    outcomes = []
    for bindir in (args.old, args.new):
        ws.reset(bindir)
        for file_name, content in files.items():
            with open(ws.path(file_name), "wb") as f:
                f.write(content)
        outcomes.append(ws.execute(words))
    kinds, details = compare_outcomes(outcomes[0], outcomes[1], args.strip_diagnostics, {}, {})
    if kinds:
        mutation = short_diff(base, data, 10) if text_lines(base) and text_lines(data) else ""
        details.insert(0, "seed document: %s\nmutation: %s\n%s" % (origin, "; ".join(what), mutation))
        task.differences.append(Difference(task.label, command_text(words), kinds, details, False))
        if args.keep:
            folder = os.path.join(args.keep, "%s-%05d" % (kind, index))
            os.makedirs(folder, exist_ok=True)
            for file_name, content in files.items():
                with open(os.path.join(folder, file_name), "wb") as f:
                    f.write(content)
            with open(os.path.join(folder, "command.txt"), "w") as f:
                f.write(command_text(words) + "\n# " + "; ".join(what) + "\n# from " + origin + "\n")
    shutil.rmtree(job, ignore_errors=True)
    return task


def make_setup_output(args, job, label, words, inputs, output, size_ok):
    """What each build makes of an example (the configuration block, an
    image) for the mutated runs to use; the task reports a difference between
    the builds, and the old build's output is used when size_ok takes it."""
    task = Task("setup", label)
    task.runs = 1
    ws = Workspace(job)
    outcomes = []
    for bindir in (args.old, args.new):
        ws.reset(bindir)
        for name, content in inputs.items():
            with open(ws.path(name), "wb") as f:
                f.write(content)
        outcomes.append(ws.execute(words))
    kinds, details = compare_outcomes(outcomes[0], outcomes[1], args.strip_diagnostics, {}, {})
    if kinds:
        task.differences.append(Difference(task.label, command_text(words), kinds, details, False))
    shutil.rmtree(job, ignore_errors=True)
    made = outcomes[0].files.get(output)
    ok = outcomes[0].status == "exit 0" and made is not None and made[0] == "file" and size_ok(len(made[1]))
    return task, made[1] if ok else None


def copy_build(bindir, dest):
    """Copies the four programs of a build into dest, so that a rebuild
    while the comparison runs cannot mix two builds (the programs look up
    nothing beside themselves). A program that changes while it is copied
    is copied again."""
    os.makedirs(dest)
    digests = []
    for program in PROGRAMS:
        source, target = os.path.join(bindir, program), os.path.join(dest, program)
        for _ in range(5):
            before = os.stat(source)
            shutil.copy2(source, target)
            after = os.stat(source)
            if (before.st_ino, before.st_size, before.st_mtime_ns) == (after.st_ino, after.st_size, after.st_mtime_ns) \
                    and os.path.getsize(target) == after.st_size:
                break
        else:
            raise OSError("%s keeps changing while it is copied" % source)
        with open(target, "rb") as f:
            digests.append(hashlib.sha256(f.read()).hexdigest())
    return digests


# --------------------------------------------------------------------------


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description="Compares the programs of two builds on every case command "
                                                 "line and on mutated documents.")
    parser.add_argument("old", metavar="OLD_BINDIR")
    parser.add_argument("new", metavar="NEW_BINDIR")
    parser.add_argument("--source", default=os.path.normpath(os.path.join(here, "..", "..")),
                        help="the source tree whose cases and examples are used (default: this one)")
    parser.add_argument("--mutations", type=int, default=2500, help="mutated GATT descriptions (2500)")
    parser.add_argument("--hw-mutations", type=int, default=700, help="mutated config/hardware documents (700)")
    parser.add_argument("--seed", default="1", help="seed of the mutations (1)")
    parser.add_argument("--strip-diagnostics", action="store_true",
                        help="compare standard error without its diagnostic lines")
    parser.add_argument("--show", type=int, default=20, help="differences shown in full (20)")
    parser.add_argument("--jobs", type=int, default=2, help="comparisons side by side (2)")
    parser.add_argument("--clitest", help="the case runner that expands the cases (default: NEW_BINDIR/clitest, "
                                          "then SOURCE/build/bin/clitest, then this tree's build/bin/clitest, "
                                          "then OLD_BINDIR/clitest)")
    parser.add_argument("--keep", metavar="DIR", help="copy the inputs of every differing mutated run into DIR")
    parser.add_argument("--no-image-checks", action="store_true",
                        help="leave out the case runner's gattdump --check of each image (for an old gattdump that "
                             "does not take the words the current runner gives it)")
    parser.add_argument("--self-check", action="store_true",
                        help="only replay every case with NEW_BINDIR and check the case's own expectations, to "
                             "show that the cases are run as the case runner runs them")
    args = parser.parse_args()
    args.old, args.new, args.source = (os.path.abspath(p) for p in (args.old, args.new, args.source))
    if args.keep:
        args.keep = os.path.abspath(args.keep)

    for folder in (args.old, args.new):
        missing = [p for p in PROGRAMS if not os.path.isfile(os.path.join(folder, p))]
        if missing:
            print("compare: %s lacks %s" % (folder, ", ".join(missing)), file=sys.stderr)
            return 2
    clitest = find_clitest(args)
    if not clitest:
        print("compare: no clitest to read the cases with (give --clitest PATH)", file=sys.stderr)
        return 2
    try:
        with open(os.path.join(args.source, "examples", "config.xml"), "rb") as f:
            source_config = f.read()
        with open(os.path.join(args.source, "examples", "ble.mem"), "rb") as f:
            ble_mem = f.read()
        with open(os.path.join(args.source, "examples", "gatt.xml"), "rb") as f:
            source_gatt = f.read()
    except OSError as e:
        print("compare: %s" % e, file=sys.stderr)
        return 2

    skipped = []
    planned = read_cases(args, clitest, skipped)
    gatt_seeds, hw_seeds = seed_documents(args, planned)
    if (args.mutations and not gatt_seeds) or (args.hw_mutations and not hw_seeds):
        print("compare: no documents to mutate", file=sys.stderr)
        return 2
    mutator = Mutator(vocabulary_of([d for _, d in gatt_seeds + hw_seeds]))

    tasks = []
    with tempfile.TemporaryDirectory(prefix="compat-") as work:
        try:
            old_digests = copy_build(args.old, os.path.join(work, "old"))
            new_digests = copy_build(args.new, os.path.join(work, "new"))
        except OSError as e:
            print("compare: cannot copy the programs: %s" % e, file=sys.stderr)
            return 2
        same = [p for p, a, b in zip(PROGRAMS, old_digests, new_digests) if a == b]
        print("builds: old %s, new %s (copied at the start); the same in both: %s"
              % (args.old, args.new, ", ".join(same) or "none"))
        args.old, args.new = os.path.join(work, "old"), os.path.join(work, "new")
        counter = iter(range(1 << 30))

        def job():
            return os.path.join(work, "%06d" % next(counter))

        if args.self_check:
            with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
                futures = [pool.submit(self_check_case, args, job(), case, plan) for case, plan in planned]
                mismatches = [m for f in futures for m in f.result()]
            expectations = sum(1 for _, plan in planned for item in plan if item[0] == "expect")
            for m in mismatches:
                print("mismatch: " + m)
            for s in skipped:
                print("skipped: " + s)
            print("self-check: %d cases, %d expectations: %d do not hold, %d skipped"
                  % (len(planned), expectations, len(mismatches), len(skipped)))
            return 1 if mismatches or skipped else 0

        setup, config_block = make_setup_output(args, job(), "configuration block of examples/config.xml",
                                                ["hwcompile", "config.xml", "config.bin", "ble.mem"],
                                                {"config.xml": source_config, "ble.mem": ble_mem}, "config.bin",
                                                lambda size: size == 32)
        tasks.append(setup)
        if config_block is None:
            print("compare: the old build makes no 32-byte block of examples/config.xml", file=sys.stderr)
            return 2
        setup, earlier_image = make_setup_output(args, job(), "image of examples/gatt.xml",
                                                 ["gattcompile", "gatt.xml", "out.bin"],
                                                 {"gatt.xml": source_gatt}, "out.bin", lambda size: size > 32)
        tasks.append(setup)
        if earlier_image is None:
            print("compare: the old build makes no image of examples/gatt.xml", file=sys.stderr)
            return 2
        # An output that already holds an earlier output of its kind, as a
        # rebuild finds it.
        earlier = {"gatt": earlier_image, "hw": config_block}

        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = [pool.submit(compare_case, args, job(), case, plan) for case, plan in planned]
            for kind, count, seeds in (("gatt", args.mutations, gatt_seeds), ("hw", args.hw_mutations, hw_seeds)):
                for index in range(count):
                    origin, base = seeds[index % len(seeds)]
                    r = random.Random("%s/%s/%d" % (args.seed, kind, index))
                    text, what = mutator.mutate(r, base.decode("latin-1"))
                    futures.append(pool.submit(compare_mutant, args, job(), kind, index, origin,
                                               text.encode("latin-1"), what, base, config_block, ble_mem,
                                               earlier[kind]))
            tasks += [f.result() for f in futures]

    differences = [d for t in tasks for d in t.differences]
    for kind in KINDS:
        runs = sum(1 for d in differences if kind in d.kinds)
        print("differ in %-12s %d run%s" % (kind + ":", runs, "" if runs == 1 else "s"))
    by_source = {}
    for t in tasks:
        if t.differences:
            by_source[t.kind] = by_source.get(t.kind, 0) + 1
    print("differing: %d cases, %d mutated gatt, %d mutated hw, %d setup runs"
          % (by_source.get("case", 0), by_source.get("gatt", 0), by_source.get("hw", 0), by_source.get("setup", 0)))
    for s in skipped:
        print("skipped: " + s)
    case_runs = sum(t.runs for t in tasks if t.kind == "case")
    checks = sum(t.checks for t in tasks if t.kind == "case")
    print("compare: %d mutated gatt, %d mutated hw, %d case runs (and %d image checks): %d differ, %d skipped"
          % (args.mutations, args.hw_mutations, case_runs, checks, len(differences), len(skipped)))
    print("(seed %s%s)" % (args.seed, ", diagnostics stripped from stderr" if args.strip_diagnostics else ""))
    for number, d in enumerate(differences[:max(0, args.show)], 1):
        print()
        print("=== %d. %s%s" % (number, d.where, " (after an earlier difference in the case)" if d.cascade else ""))
        print("    command: %s" % d.command)
        print("    differs in: %s" % ", ".join(d.kinds))
        for detail in d.details:
            print(indent(detail), end="" if detail.endswith("\n") else "\n")
    if len(differences) > args.show:
        print("\n... and %d more differences (--show N)" % (len(differences) - args.show))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
