#!/usr/bin/env python3
"""The XML Schemas under schemas/ against the compilers.

Every XML document of examples/, every document that a command-line case
(tests/cases/**/*.case) gives to gattcompile or hwcompile, and every
document of tests/schemas/documents (one of every element and attribute of
each kind, which must compile without a warning) with the variants derived
from it (see variants()) is compiled by the built compiler, to learn its
warnings, and validated with xmllint against the schema of its kind. The
two must agree:

  * a document that compiles without any warning validates;
  * a document that draws a warning about an element or attribute that is
    not read ("... is not read") or about a word that is not one of its
    attribute's words ("... not one of ...") fails to validate.

Other documents are not checked either way: those with other warnings only
(a number out of its range, hex text with a stray character: the schemas
check forms, not every value), those that the compiler refuses with an
error, and those that its XML reader does not read at all: not well-formed,
or past the limits that protect a build from a hostile file (these are
broken on purpose).

Nor are the documents whose only warnings of those two kinds concern an
attribute that is read or not by what another attribute of the element
says (see CO_OCCURRENCE), which XML Schema 1.0 cannot express.

The kind of a document: for gattcompile, its input word is a GATT
description; for hwcompile, the input's root element tells a config
document from a hardware document, and the third word of a run on a config
document is a memory map. In examples/, the documents whose root is none
of gatt, config and hardware are memory maps, compiled with each config
document there. hwcompile does not look at the name of a memory map's root
element, which a schema has to name: a memory map is validated with its
root element named memory, as the schema names it.

    check-schemas.py BINDIR SOURCEDIR SCHEMADIR [XMLLINT]

Prints one line for each document checked (identical documents once) and
"N passed, N failed" at the end; exits with 1 on any disagreement.
"""

import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile
import xml.dom.minidom
import xml.parsers.expat

BINDIR, SOURCEDIR, SCHEMADIR = sys.argv[1:4]
XMLLINT = sys.argv[4] if len(sys.argv) > 4 else "xmllint"

SCHEMAS = {
    "gatt": "gatt.xsd",
    "config": "config.xsd",
    "hardware": "hardware.xsd",
    "memory map": "memory-map.xsd",
}

# The two kinds of warning that a schema states as well: an element or
# attribute the compiler does not read, a word that is not one of its words.
SCHEMA_WARNING = re.compile(r"is not read|not one of")
# Warnings of those kinds that depend on another attribute of the same
# element, which XML Schema 1.0 cannot state: the schema accepts the
# attribute (or text) because it is read in other documents.
#   advertise is read for primary services only;
#   a value of type "user" reads neither its length nor its text;
#   a raw attribute or a descriptor of type "user" does not read its value;
#   a value of type "database_hash" reads neither its length nor its text;
#   a switched-off <usb> reads no endpoint, a switched-off <wakeup_pin>
#   no port, pin or state.
CO_OCCURRENCE = re.compile(r"warning: (attribute 'advertise' of <service>"
                           r"|attribute 'length' of <value>|text '.*' in <value>"
                           r"|attribute 'value' of <(attribute|descriptor)>"
                           r"|attribute 'endpoint' of <usb>"
                           r"|attribute '(port|pin|state)' of <wakeup_pin>) is not read$")
UNREADABLE = re.compile(r"^Parsing failed$|xml failed:|^Parsing ble\.mem failed$", re.M)


def root_element(content):
    """The root element's name, or None for a document that is no XML."""
    parser = xml.parsers.expat.ParserCreate()
    names = []

    def start(name, attributes):
        names.append(name)
        raise StopIteration

    parser.StartElementHandler = start
    try:
        parser.Parse(content, True)
    except StopIteration:
        pass
    except xml.parsers.expat.ExpatError:
        return None
    return names[0] if names else None


# ---- Documents and where they come from -------------------------------------


class Document:
    def __init__(self, kind, content, source, partner=None):
        self.kind = kind
        self.content = content
        self.sources = [source]
        # A config document's memory map, or a memory map's config document.
        self.partner = partner
        # Meant to compile without a warning: a document of
        # tests/schemas/documents, from which the variants are derived.
        self.clean = False

    def key(self):
        return (self.kind, self.content, self.partner)


def folder_documents(folder):
    """The XML documents of a folder, taken as the examples are."""
    by_root = {}
    for path in sorted(glob.glob(os.path.join(folder, "*"))):
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            content = f.read()
        root = root_element(content)
        if root is None:
            continue
        kind = root if root in ("gatt", "config", "hardware") else "memory map"
        by_root.setdefault(kind, []).append((os.path.relpath(path, SOURCEDIR), content))
    documents = []
    for kind in ("gatt", "hardware"):
        for name, content in by_root.get(kind, []):
            documents.append(Document(kind, content, name))
    for config_name, config in by_root.get("config", []):
        for map_name, memory_map in by_root.get("memory map", []):
            documents.append(Document("config", config, config_name, memory_map))
            documents.append(Document("memory map", memory_map, map_name, config))
    return documents


def variants(base):
    """Documents derived from one that compiles without a warning, one
    change each: every element with an attribute or a child element that
    no reader knows, every attribute whose value has lower-case letters
    with the value in capitals. What each should draw, the compiler says."""
    dom = xml.dom.minidom.parseString(base.content)
    elements = dom.getElementsByTagName("*")
    counts = {}
    for index, element in enumerate(elements):
        counts[element.tagName] = counts.get(element.tagName, 0) + 1
        label = "<%s> %d" % (element.tagName, counts[element.tagName])

        def derived(change, what):
            copy = xml.dom.minidom.parseString(base.content)
            change(copy.getElementsByTagName("*")[index])
            return Document(base.kind, copy.toxml("UTF-8"), "%s, %s %s" % (base.sources[0], label, what),
                            base.partner)

        yield derived(lambda e: e.setAttribute("unknown", "1"), "with an attribute 'unknown'")
        yield derived(lambda e: e.appendChild(e.ownerDocument.createElement("unknown")),
                      "with an element <unknown>")
        for name, value in element.attributes.items():
            if name.startswith("xmlns") or name.startswith("xsi:") or value == value.upper():
                continue
            yield derived(lambda e, name=name, value=value: e.setAttribute(name, value.upper()),
                          "with %s=\"%s\"" % (name, value.upper()))


def probe_documents():
    documents = []
    for base in folder_documents(os.path.join(SOURCEDIR, "tests", "schemas", "documents")):
        base.clean = True
        documents.append(base)
        documents += variants(base)
    return documents


def expanded_cases(case_file):
    """The cases of a case file as the runner runs them: a list of
    (name, steps), each step (verb, words, text)."""
    result = subprocess.run([os.path.join(BINDIR, "clitest"), "--expand", case_file],
                            capture_output=True)
    if result.returncode != 0:
        raise SystemExit("clitest --expand %s failed:\n%s" % (case_file, result.stderr.decode()))
    cases = []
    steps = None
    for line in result.stdout.decode("utf-8", "replace").split("\n"):
        if line.startswith("case "):
            steps = []
            cases.append((line[5:], steps))
        elif line.startswith("  ") and steps:
            verb, words, text = steps[-1]
            if line.startswith("  | "):
                text.append(line[4:])
            elif line == "  (empty)":
                text.clear()
            elif line == "  (no line end)":
                text.append(None)
        elif line and steps is not None:
            verb, _, rest = line.partition(" ")
            words = shlex.split(rest) if verb in ("file", "copy", "hexfile", "run") else []
            steps.append((verb, words, []))
    return cases


def file_text(lines):
    if lines and lines[-1] is None:
        return "\n".join(lines[:-1]).encode()
    return "".join(line + "\n" for line in lines).encode()


def positional(words):
    """The positional words of a compiler's command line."""
    rest = list(words)
    while rest and rest[0] == "--strict":
        rest.pop(0)
    if rest and rest[0] == "--":
        rest.pop(0)
    return rest


def case_documents():
    documents = []
    case_files = sorted(glob.glob(os.path.join(SOURCEDIR, "tests", "cases", "**", "*.case"), recursive=True))
    for case_file in case_files:
        relative = os.path.relpath(case_file, SOURCEDIR)
        for name, steps in expanded_cases(case_file):
            files = {}
            for verb, words, text in steps:
                if verb == "file":
                    files[words[0]] = file_text(text)
                elif verb == "copy":
                    with open(os.path.join(os.path.dirname(case_file), words[0]), "rb") as f:
                        files[words[1]] = f.read()
                elif verb == "hexfile":
                    files.pop(words[0], None)  # bytes, not a document
                elif verb == "run" and words[0] in ("gattcompile", "hwcompile"):
                    documents += run_documents(words[0], positional(words[1:]), files,
                                               "%s: %s" % (relative, name))
    return documents


def run_documents(program, words, files, source):
    if not words or words[0] not in files:
        return []
    input_name = words[0]
    content = files[input_name]
    where = "%s (%s)" % (source, input_name)
    if program == "gattcompile":
        return [Document("gatt", content, where)]
    root = root_element(content)
    if root == "hardware":
        return [Document("hardware", content, where)]
    if root != "config":
        return []
    memory_map = files.get(words[2]) if len(words) > 2 else None
    documents = [Document("config", content, where, memory_map)]
    if memory_map is not None:
        documents.append(Document("memory map", memory_map, "%s (%s)" % (source, words[2]), content))
    return documents


# ---- What the compiler says, what the schema says ---------------------------


def compile_document(document, folder):
    """Runs the compiler on the document: (refused, unreadable, warnings)
    with the warnings about the document itself."""
    def write(name, content):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)

    if document.kind == "gatt":
        write("gatt.xml", document.content)
        command, name = ["gattcompile", "gatt.xml", "out.bin"], "gatt.xml"
    elif document.kind == "hardware":
        write("hardware.xml", document.content)
        command, name = ["hwcompile", "hardware.xml", "out.bin"], "hardware.xml"
    elif document.kind == "config":
        write("config.xml", document.content)
        command, name = ["hwcompile", "config.xml", "out.bin"], "config.xml"
        if document.partner is not None:
            write("map.xml", document.partner)
            command.append("map.xml")
    else:
        write("config.xml", document.partner)
        write("map.xml", document.content)
        command, name = ["hwcompile", "config.xml", "out.bin", "map.xml"], "map.xml"
    command[0] = os.path.join(BINDIR, command[0])
    # Each run makes its own output: an image is not a block the next
    # hwcompile run may replace.
    if os.path.exists(os.path.join(folder, "out.bin")):
        os.unlink(os.path.join(folder, "out.bin"))
    result = subprocess.run(command, cwd=folder, capture_output=True)
    stdout = result.stdout.decode("utf-8", "replace")
    stderr = result.stderr.decode("utf-8", "replace")
    warnings = [line for line in stderr.splitlines()
                if line.startswith(name + ":") and ": warning: " in line]
    unreadable = result.returncode != 0 and bool(UNREADABLE.search(stdout + stderr))
    if document.kind == "memory map":
        # The config document's own refusal says nothing about the map,
        # whose reading comes first.
        unreadable = result.returncode != 0 and "Parsing ble.mem failed" in stderr
    return result.returncode != 0, unreadable, warnings


def renamed_root(content, name):
    """The document with its root element renamed."""
    text = content.decode("utf-8")
    start = re.search(r"<([A-Za-z_][\w.\-]*)", re.sub(r"<!--.*?-->|<\?.*?\?>", lambda m: " " * len(m.group()),
                                                     text, flags=re.S))
    old = start.group(1)
    text = text[:start.start(1)] + name + text[start.end(1):]
    end = text.rfind("</" + old)
    if end >= 0:
        text = text[:end + 2] + name + text[end + 2 + len(old):]
    return text.encode("utf-8")


def validate(document, folder):
    path = os.path.join(folder, "document.xml")
    content = document.content
    if document.kind == "memory map":
        content = renamed_root(content, "memory")
    with open(path, "wb") as f:
        f.write(content)
    try:
        result = subprocess.run([XMLLINT, "--noout", "--nonet", "--schema",
                                 os.path.join(SCHEMADIR, SCHEMAS[document.kind]), path],
                                capture_output=True)
    except FileNotFoundError:
        raise SystemExit("%s is missing: Debian's libxml2-utils has it" % XMLLINT)
    if result.returncode not in (0, 3):
        raise SystemExit("%s could not validate (status %d):\n%s"
                         % (XMLLINT, result.returncode, result.stderr.decode()))
    errors = [line.replace(path, "document") for line in result.stderr.decode("utf-8", "replace").splitlines()
              if "validity error" in line]
    return result.returncode == 0, errors


def main():
    unique = {}
    documents = folder_documents(os.path.join(SOURCEDIR, "examples")) + case_documents() + probe_documents()
    for document in documents:
        known = unique.get(document.key())
        if known:
            known.sources += document.sources
            known.clean = known.clean or document.clean
        else:
            unique[document.key()] = document

    passed = failed = 0
    not_checked = {"other warnings": 0, "co-occurrence": 0, "refused": 0, "unreadable": 0}
    with tempfile.TemporaryDirectory() as folder:
        for document in unique.values():
            refused, unreadable, warnings = compile_document(document, folder)
            if document.clean and (refused or warnings):
                failed += 1
                print("FAIL  %s does not compile cleanly, as the variants need:" % document.sources[0])
                for line in warnings or ["(refused with an error)"]:
                    print("        " + line)
                continue
            schema_warnings = [w for w in warnings if SCHEMA_WARNING.search(w)]
            if unreadable:
                not_checked["unreadable"] += 1
                continue
            if schema_warnings and all(CO_OCCURRENCE.search(w) for w in schema_warnings):
                not_checked["co-occurrence"] += 1
                continue
            if schema_warnings:
                expected = "invalid"
            elif not warnings and not refused:
                expected = "valid"
            else:
                not_checked["refused" if refused else "other warnings"] += 1
                continue
            valid, errors = validate(document, folder)
            ok = valid == (expected == "valid")
            more = " and %d more" % (len(document.sources) - 1) if len(document.sources) > 1 else ""
            print("%s  %-7s  %-10s  %s%s" % ("pass" if ok else "FAIL", expected, document.kind,
                                           document.sources[0], more))
            if ok:
                passed += 1
                continue
            failed += 1
            if expected == "valid":
                print("      compiles without a warning, but the schema says:")
                for line in errors:
                    print("        " + line)
            else:
                print("      the schema accepts it, but the compiler says:")
                for line in schema_warnings:
                    print("        " + line)

    print("not checked: %d with other warnings only, %d with warnings beyond XML Schema 1.0, "
          "%d refused with an error, %d unreadable on purpose"
          % (not_checked["other warnings"], not_checked["co-occurrence"], not_checked["refused"],
             not_checked["unreadable"]))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
