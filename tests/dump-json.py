#!/usr/bin/env python3
"""The JSON documents of gattdump and hwdump against their text dumps.

    dump-json.py BINDIR SOURCEDIR VERSION

Compiles the example project and a few more descriptions and blocks, dumps
each output in words and with --json, and compares the two field by field:
every line of the text dump is read back into its fields and each field is
compared with the document's. A line of the text that no rule reads fails
too, so the document cannot fall behind the text. Also checks --version.
Needs nothing beyond the Python standard library.
"""

import json
import os
import re
import subprocess
import sys
import tempfile

BINDIR, SOURCEDIR, VERSION = sys.argv[1:4]
failures = []


def fail(where, message):
    failures.append(f"{where}: {message}")


def same(where, field, text, document):
    if text != document:
        fail(where, f"{field}: the text dump shows {text!r}, the JSON document {document!r}")


def run(*words, cwd, status=0):
    done = subprocess.run([os.path.join(BINDIR, words[0]), *words[1:]], cwd=cwd, capture_output=True, text=True)
    if done.returncode != status:
        sys.exit(f"{' '.join(words)}: exit status {done.returncode}, not {status}\n{done.stdout}{done.stderr}")
    return done


# ---- Shared words ----------------------------------------------------------

def hex_spaced(hex_string):
    return " ".join(hex_string[i:i + 2] for i in range(0, len(hex_string), 2)).upper()


def bytes_text(count):
    return f"{count} byte{'' if count == 1 else 's'}"


ACCESS_BITS = [(0x01, "read"), (0x02, "write"), (0x80, "write-no-response"), (0x08, "auth-read"), (0x10, "auth-write")]
PROPERTY_BITS = [(0x01, "broadcast"), (0x02, "read"), (0x04, "write-no-response"), (0x08, "write"),
                 (0x10, "notify"), (0x20, "indicate")]


def words_text(bits_and_words, table):
    """The words of the bits in the dump's form; the document's words must
    be those of its bits."""
    bits = bits_and_words["bits"]
    words = [word for bit, word in table if bits & bit]
    if words != bits_and_words["words"]:
        return f"words {bits_and_words['words']} for the bits 0x{bits:02X}"
    known = sum(bit for bit, _ in table)
    if bits & ~known:
        words.append(f"0x{bits & ~known:02X}")
    return ", ".join(words) if words else "none"


def properties_text(properties):
    return words_text(properties, PROPERTY_BITS)


def uuid_text(uuid):
    return uuid["uuid"] + (" " + uuid["name"] if uuid["name"] else "")


class Lines:
    """The lines of a dump, read in order; each rule takes the lines it reads."""

    def __init__(self, where, text):
        self.where = where
        self.lines = text.split("\n")
        if self.lines and self.lines[-1] == "":
            self.lines.pop()
        self.at = 0

    def peek(self):
        return self.lines[self.at] if self.at < len(self.lines) else None

    def take(self, pattern=None):
        line = self.peek()
        if line is None:
            raise AssertionError(f"{self.where}: the dump ends early, before {pattern!r}")
        if pattern is not None:
            match = re.fullmatch(pattern, line)
            if not match:
                raise AssertionError(f"{self.where}: line {self.at + 1} {line!r} is not {pattern!r}")
            self.at += 1
            return match
        self.at += 1
        return line

    def blank(self):
        self.take("")

    def done(self):
        if self.at != len(self.lines):
            fail(self.where, f"lines the comparison does not read, from line {self.at + 1}: {self.lines[self.at]!r}")


# ---- The project configuration block ---------------------------------------

FLAG_WORDS = ["script", "watchdog", "manual confirmation", "throughput for performance", "throughput for low power"]


def config_texts(block):
    """What each line of the configuration block says, from the document."""
    absent = "absent (the block is too short)"

    def field(name, text):
        return absent if block[name] is None else text

    flags = block["flags"]
    flag_text = None
    if flags is not None:
        words = list(block["flagWords"])
        if block["unknownFlags"]:
            words.append(f"unknown bits 0x{block['unknownFlags']:02X}")
        flag_text = f"0x{flags:02X}: " + (", ".join(words) if words else "none")
    connections = block["connections"]
    if connections == 0:
        connections_text = "0 (not set: counts as 1)"
    elif connections is not None and connections > 8:
        connections_text = f"{connections} (more than 8)"
    else:
        connections_text = str(connections)
    buffers = block["packetBuffers"]
    pages = block["psStorePages"]
    marker = block["marker"]
    marker_text = absent
    if marker:
        marker_text = hex_spaced(marker) + (
            " (written by hwcompile)" if block["markerWritten"]
            else " (not written by hwcompile)" if set(marker) == {"0"}
            else " (not the expected 37 00 BF)")
    texts = []
    if block["bytes"] != 32:
        texts.append(("length", f"{block['bytes']} bytes (the format has 32)"))
    texts += [
        ("flags", field("flags", flag_text)),
        ("connections", field("connections", connections_text)),
        ("script time-out", field("scriptTimeout", str(block["scriptTimeout"]))),
        ("core RAM end", field("coreRamEnd", f"0x{block['coreRamEnd'] or 0:04X} ({block['coreRamEnd']})")),
        ("packet buffers", field("packetBuffers", "0 (not filled in)" if buffers == 0
                                 else f"{buffers} ({block['packetBufferBytes']} bytes of RAM)")),
        ("PS store", field("psStorePages", "0 pages (not filled in)" if pages == 0
                           else f"{pages} pages ({block['psStoreBytes']} bytes of flash)")),
        ("marker", marker_text),
    ]
    if block["reservedNotZero"]:
        texts.append(("reserved", f"{block['reservedNotZero']} of bytes 0 to 20 are not 0"))
    # The flag words are the known bits of the flags, in order.
    if flags is not None:
        expected = [word for bit, word in enumerate(FLAG_WORDS) if flags >> bit & 1]
        if block["flagWords"] != expected or block["unknownFlags"] != flags & ~0x1F:
            texts.append(("flags in words", f"{block['flagWords']} for 0x{flags:02X}"))
    return texts


def compare_config(lines, block, indent):
    for label, text in config_texts(block):
        match = lines.take(re.escape(indent) + r"(\S.{16})(.*)")
        same(lines.where, f"configuration block, {label}", (match[1].rstrip(), match[2]), (label, text))


# ---- gattdump ----------------------------------------------------------------

def flash_text(address):
    return ("-0x" if address < 0 else "0x") + f"{abs(address):X}"


def type_text(attribute):
    if attribute["typeReference"] == 0xFF:
        return "none"
    if attribute["type"] is None:
        return f"reference 0x{attribute['typeReference']:02x}?"
    return uuid_text(attribute["type"])


def joined(hex_text, meaning):
    if not hex_text:
        return meaning
    return hex_text + "  " + meaning if meaning else hex_text


def printable_text(attribute):
    if "text" not in attribute:
        return ""
    value = bytes.fromhex(attribute["value"])
    zeros = len(value) - len(value.rstrip(b"\0"))
    if value.rstrip(b"\0").decode("latin-1") != attribute["text"]:
        return f"text {attribute['text']!r} is not the value"
    text = f'"{attribute["text"]}"'
    if zeros:
        text += " and a zero byte" if zeros == 1 else f" and {zeros} zero bytes"
    return text


def value_text(a):
    storage = a["storage"]
    hex_text = hex_spaced(a.get("value", ""))
    if storage in ("constant", "include"):
        if "characteristic" in a:
            c = a["characteristic"]
            meaning = f"{properties_text(c['properties'])}; value handle {c['valueHandle']}, {uuid_text(c['uuid'])}"
        elif "include" in a:
            i = a["include"]
            meaning = f"handles {i['firstHandle']} to {i['lastHandle']}"
            if i["service"] is not None:
                meaning += ", service " + uuid_text(i["service"])
        elif "service" in a:
            meaning = "service " + uuid_text(a["service"])
        else:
            meaning = printable_text(a)
        return joined(hex_text, meaning)
    if storage == "UUID table":
        return "service " + uuid_text(a["service"])
    if storage in ("RAM fixed", "RAM variable", "RAM reconnection", "user"):
        if "ramDescriptor" in a:
            r = a["ramDescriptor"]
            meaning = f"{properties_text(r['properties'])}; dynamic index {r['dynamicIndex']}"
            if a["servedByApplication"]:
                meaning += "; served by the application"
            else:
                meaning += f"; {bytes_text(r['bytes'])} at RAM 0x{r['ramAddress']:04X}"
        else:
            meaning = "served by the application" if a["servedByApplication"] else ""
        return joined(hex_text, meaning)
    if storage == "configuration":
        c = a["configuration"]
        meaning = f"{properties_text(c['properties'])}; dynamic index {c['dynamicIndex']}"
        if c["handle"] is not None:
            meaning += f" (handle {c['handle']})"
        return joined(hex_text, meaning)
    if storage == "privacy flag":
        return "-"
    return f"word 0x{a['word']:04X}, length {a['length']}"


def compare_attributes(lines, doc):
    where = lines.where
    lines.take("Attributes")
    if not doc["attributes"]:
        lines.take("  none")
        return
    header = lines.take(r"  handle  type +access +storage +value")[0]
    columns = [header.index(word) for word in ("type", "access", "storage", "value")]
    for a in doc["attributes"]:
        line = lines.take()
        cells = [line[:columns[0]], line[columns[0]:columns[1]], line[columns[1]:columns[2]],
                 line[columns[2]:columns[3]], line[columns[3]:]]
        cells = [cell.strip() for cell in cells[:4]] + [cells[4]]
        handle = f"handle {a['handle']}"
        same(where, "handle", cells[0], str(a["handle"]))
        same(where, f"{handle} type", cells[1], type_text(a))
        same(where, f"{handle} access", cells[2], words_text(a["access"], ACCESS_BITS))
        storage = f"kind {a['storedKind']}" if a["storage"] == "unknown" else a["storage"]
        same(where, f"{handle} storage", cells[3], storage)
        same(where, f"{handle} value", cells[4].rstrip(), value_text(a))
        # What the text leaves out agrees with what it shows.
        if a["type"] is not None:
            reference = a["typeReference"]
            table = doc["uuid128"] if reference & 0x80 else doc["uuid16"]
            same(where, f"{handle} type reference", table[reference & 0x7F]["uuid"], a["type"]["uuid"])
        if a["storage"] == "UUID table" and len(a["value"]) == 4:
            same(where, f"{handle} service UUID bytes", a["service"]["uuid"], bytes.fromhex(a["value"])[::-1].hex().upper())


def compare_database_hash(lines, doc):
    """The hash as the text shows it: its bytes in the order they are
    served, or why it is unknown (then the document has null)."""
    shown = lines.take(r"Database hash: (.*)")[1]
    if doc["databaseHash"] is None:
        if not shown.startswith("unknown: "):
            fail(lines.where, f"database hash: the text dump shows {shown!r}, the JSON document null")
    else:
        same(lines.where, "database hash", shown, hex_spaced(doc["databaseHash"]))
        if not re.fullmatch(r"[0-9a-f]{32}", doc["databaseHash"]):
            fail(lines.where, f"database hash {doc['databaseHash']!r} is not 32 hex digits")


def compare_pieces(lines, doc):
    where = lines.where
    lines.take("Pieces")
    details = {
        "attribute database": f"{len(doc['attributes'])} attributes",
        "128-bit UUID table": f"{len(doc['uuid128'])} UUIDs",
        "16-bit UUID table": f"{len(doc['uuid16'])} UUIDs",
        "pointer table": f"{doc['pointerTable']['blobs']} blobs",
    }
    for piece in doc["pieces"]:
        match = lines.take(r"  0x([0-9A-F]{4})  (.+?) +(\d+ bytes?)(?:, (.*))?")
        same(where, f"piece {piece['name']}", (int(match[1], 16), match[2], match[3], match[4]),
             (piece["address"], piece["name"], bytes_text(piece["bytes"]), details.get(piece["name"])))
    others = doc["pointerTable"]["otherBlobCounts"]
    if others:
        match = lines.take(r"  \(read with (\d+) blobs; (.*) would fit the pointer table too: --blobs chooses\)")
        same(where, "blob counts", (int(match[1]), match[2]),
             (doc["pointerTable"]["blobs"], ", ".join(map(str, others))))


def compare_uuid_tables(lines, doc):
    for title, table in (("16-bit UUIDs", doc["uuid16"]), ("128-bit UUIDs", doc["uuid128"])):
        lines.take(re.escape(title))
        if not table:
            lines.take("  none")
        for entry in table:
            match = lines.take(r"  0x([0-9A-F]{2})  (.*)")
            same(lines.where, title, (int(match[1], 16), match[2]), (entry["reference"], uuid_text(entry)))


def compare_image(where, text, doc, stderr, name):
    lines = Lines(where, text)
    problems = doc["problems"]
    expected_err = "".join(f"{name}: {p}\n" for p in problems)
    if "consistentBase" in doc:
        expected_err += f"note: the image is consistent with --base {doc['consistentBase']:x}\n"
    same(where, "standard error", stderr, expected_err)
    if not doc["readable"]:
        same(where, "standard output", text, "")
        return
    image, block = doc["image"], doc["configurationBlock"]
    match = lines.take(r"Image: (\d+ bytes?) at 0x(\w{4}) to 0x(\w{4}) \(flash (\S+) to (\S+)\)")
    same(where, "image", match.groups(), (bytes_text(image["bytes"]), f"{image['start']:04X}", f"{image['end']:04X}",
                                          flash_text(image["flashStart"]), flash_text(image["flashEnd"])))
    match = lines.take(r"Configuration block: (\d+ bytes?) \(flash (\S+) to (\S+)\)")
    same(where, "configuration block", match.groups(),
         (bytes_text(block["bytes"]), flash_text(block["flashStart"]), flash_text(block["flashEnd"])))
    lines.blank()
    header = doc["header"]
    same(where, "attribute count", lines.take(r"Header: (\d+) attributes")[1], str(header["attributeCount"]))
    mask = header["advertisingMask"]
    services = header["advertisedServices"]
    if [bit for bit in range(8) if mask >> bit & 1] != services:
        fail(where, f"advertised services {services} for the mask 0x{mask:02X}")
    advertised = (f"0x{mask:02X}, no service advertised" if not services else
                  f"0x{mask:02X}, advertising primary service{'' if len(services) == 1 else 's'} "
                  f"{', '.join(map(str, services))} of the description")
    same(where, "advertising mask", lines.take(r"Advertising mask: (.*)")[1], advertised)
    ram = doc["attributeRam"]
    same(where, "ram base", ram["start"], header["ramBase"])
    same(where, "attribute RAM", lines.take(r"Attribute RAM: (.*)")[1],
         f"0x{ram['start']:04X} to 0x{ram['end']:04X}, {bytes_text(ram['bytes'])}")
    handles = ", ".join(f"index {i} = handle {h}" for i, h in enumerate(header["dynamicHandles"]))
    same(where, "dynamic handles", lines.take(r"Dynamic handles: (.*)")[1], handles or "none")
    table = doc["pointerTable"]
    if not doc["laidOut"] and table["pointers"]:
        lines.blank()
        match = lines.take(r"Pointer table at 0x(\w{4}), read for (\d+) blobs")
        same(where, "pointer table", (int(match[1], 16), int(match[2])), (table["address"], table["blobs"]))
        for pointer in table["pointers"]:
            match = lines.take(r"  0x(\w{4})  (.*)")
            same(where, "pointer", (int(match[1], 16), match[2]), (pointer["address"], pointer["piece"]))
    if doc["laidOut"]:
        lines.blank()
        compare_pieces(lines, doc)
        lines.blank()
        compare_attributes(lines, doc)
        lines.blank()
        compare_database_hash(lines, doc)
        lines.blank()
        compare_uuid_tables(lines, doc)
    else:
        same(where, "pieces of an image not laid out", doc["pieces"], [])
    lines.blank()
    lines.take("Configuration block")
    compare_config(lines, block, "  ")
    lines.done()


def check_gattdump(where, folder, file, *options, status=0):
    text = run("gattdump", *options, file, cwd=folder, status=status)
    document = run("gattdump", "--json", *options, file, cwd=folder, status=status)
    same(where, "standard error with --json", document.stderr, "")
    doc = json.loads(document.stdout)
    try:
        compare_image(where, text.stdout, doc, text.stderr, file)
    except (AssertionError, KeyError, TypeError, IndexError) as error:
        fail(where, f"{type(error).__name__}: {error}")
    checked = json.loads(run("gattdump", "--json", "--check", *options, file, cwd=folder, status=status).stdout)
    expected = {"problems": doc["problems"]}
    if "consistentBase" in doc:
        expected["consistentBase"] = doc["consistentBase"]
    same(where, "--json --check", checked, expected)
    return doc


# ---- gattdump --diff -----------------------------------------------------------

def instance_text(uuid):
    text = uuid_text(uuid) if uuid["uuid"] else "no type"
    return text + (f" #{uuid['instance']}" if uuid["instance"] > 1 else "")


def service_text(service):
    if service is None:
        return "before the first service"
    return f"service {uuid_text(service) if service['uuid'] else 'without UUID'} #{service['instance']}"


def change_label(change):
    """The label of a change, from its service, characteristic and type."""
    attribute, service = change["attribute"], service_text(change["service"])
    if attribute == "service":
        return service
    subject = {
        "include": lambda: f"include of {instance_text(change['included'])}",
        "characteristic": lambda: f"characteristic {instance_text(change['characteristic'])}",
        "declaration": lambda: f"declaration of {instance_text(change['characteristic'])}",
        "value": lambda: f"value of {instance_text(change['characteristic'])}",
        "descriptor": lambda: f"{instance_text(change['type'])} of {instance_text(change['characteristic'])}",
        "attribute": lambda: instance_text(change["type"]),
    }[attribute]()
    return f"{subject} ({service})"


def handles_text(handles):
    if handles["first"] == handles["last"]:
        return f"handle {handles['first']}"
    return f"handles {handles['first']} to {handles['last']}"


def change_line(change):
    kind = change["change"]
    detail = {
        "added": lambda: handles_text(change["newHandles"]),
        "removed": lambda: handles_text(change["oldHandles"]),
        "moved": lambda: f"handle {change['oldHandles']['first']} -> {change['newHandles']['first']}",
        "changed": lambda: f"{change['field']} {change['from']} -> {change['to']}",
    }[kind]()
    return f"{kind:<8}{change['label']}  {detail}"


def check_gattdiff(where, folder, old, new, *options, status):
    """The text of --diff against its JSON document: each line of the text
    is made from one change of the document, the last from the structure;
    each label from the change's service, characteristic and type."""
    text = run("gattdump", *options, "--diff", old, new, cwd=folder, status=status)
    document = run("gattdump", "--json", *options, "--diff", old, new, cwd=folder, status=status)
    same(where, "standard error with --json", document.stderr, "")
    doc = json.loads(document.stdout)
    try:
        expected_err = ""
        for side, name in (("old", old), ("new", new)):
            same(where, f"{side} file", doc[side]["file"], name)
            expected_err += "".join(f"{name}: {p}\n" for p in doc[side]["problems"])
            if "consistentBase" in doc[side]:
                expected_err += f"note: the image is consistent with --base {doc[side]['consistentBase']:x}\n"
        same(where, "standard error", text.stderr, expected_err)
        for change in doc["changes"]:
            same(where, "label", change_label(change), change["label"])
        lines = [change_line(change) for change in doc["changes"]]
        if doc["structureChanged"]:
            lines.append(f"structure changed from handle {doc['structureChangedFrom']}: "
                         "bonded devices must be told with Service Changed")
        else:
            lines.append("structure unchanged: bonded devices need not be told with Service Changed")
        same(where, "lines", text.stdout, "".join(line + "\n" for line in lines))
    except (KeyError, TypeError) as error:
        fail(where, f"{type(error).__name__}: {error}")
    return doc


# ---- hwdump ------------------------------------------------------------------

IO_CAPABILITIES = ["DisplayOnly", "DisplayYesNo", "KeyboardOnly", "NoInputNoOutput", "KeyboardDisplay"]


def pins_text(pins):
    """Pins grouped by port and runs, as the dump writes a pin list."""
    ports = []
    for port in range(3):
        numbers = sorted(p["pin"] for p in pins if p["port"] == port)
        runs, i = [], 0
        while i < len(numbers):
            j = i
            while j + 1 < len(numbers) and numbers[j + 1] == numbers[j] + 1:
                j += 1
            runs += [f"{numbers[i]} to {numbers[j]}"] if j - i >= 2 else [str(n) for n in numbers[i:j + 1]]
            i = j + 1
        if numbers:
            ports.append(f"port {port} {'pin' if len(numbers) == 1 else 'pins'} {', '.join(runs)}")
    return "; ".join(ports) if ports else "no pins"


def system_texts(s):
    io = s["ioCapabilityCode"]
    if io is None:
        io_text = f"unknown (0x{s['ioCapability']:02X})"
    else:
        io_text = f"{io} {s['ioCapabilityName']} (stored as the {s['ioCapabilityStoredAs']})"
        if s["ioCapabilityName"] != IO_CAPABILITIES[io]:
            io_text += " (name)"
    pin = s["wakeupPin"]
    texts = [
        ("sleep crystal", "in use" if s["sleepCrystal"] else "not used"),
        ("USB", "on" if s["usb"] else "off"),
        ("stack", "on" if s["stack"] else "off"),
        ("sleep", "on" if s["sleep"] else "off"),
        ("slow clock", "on" if s["slowClock"] else "off"),
    ]
    if not s["fixedFlagsAsExpected"]:
        texts.append(("system flags", f"0x{s['flags']:02X} (bits 5, 6 and 7 should be 1, 1 and 0)"))
    texts += [
        ("debug interface", "locked" if s["debugLocked"] else "open"),
        ("transmit power", f"level {s['txPowerLevel']} (0x{s['txPower']:02X})"),
        ("io capability", io_text),
        ("wake-up pin", "none" if pin is None else f"port {pin['port']} pin {pin['pin']}, state {pin['state']}"),
        ("timer ticks", f"speed {s['timerTickSpeed']}"),
        ("packet channel", "none" if s["packetChannel"] is None else f"USART {s['packetChannel']}"),
    ]
    if s["unusedNotFF"]:
        texts.append(("unused area", f"{s['unusedNotFF']} of bytes 34 to 254 are not 0xFF"))
    return texts


def compare_settings(lines, texts, section):
    for label, text in texts:
        match = lines.take(r"  (\S.{16})(.*)")
        same(lines.where, f"{section}, {label}", (match[1].rstrip(), match[2]), (label, text))


def usart_texts(u):
    if u["mode"] == "unknown":
        return [("record", " ".join("0x" + byte for byte in hex_spaced(u["record"]).split()))]
    if u["mode"] == "not configured":
        return []
    record = bytes.fromhex(u["record"])
    if (record[3], record[2] & 0x1F) != (u["mantissa"], u["exponent"]):
        return [("record", f"{u['record']} against mantissa {u['mantissa']} and exponent {u['exponent']}")]
    texts = [
        ("bit rate", f"{u['bitRate']} bit/s (mantissa {u['mantissa']}, exponent {u['exponent']})"),
        ("framing", f"{'flow control' if u['flowControl'] else 'no flow control'}, {u['stopBits']} stop "
                    f"bit{'s' if u['stopBits'] == 2 else ''}, stop bit {'high' if u['stopBitHigh'] else 'low'}, "
                    f"start bit {'high' if u['startBitHigh'] else 'low'}"),
    ]
    if "spiClock" in u:
        c = u["spiClock"]
        texts.append(("SPI clock", f"polarity {'positive' if c['polarityPositive'] else 'negative'}, "
                                   f"phase {c['phase']}, {'msb' if c['msbFirst'] else 'lsb'} first"))
    texts += [("location", f"{u['location']}: {pins_text(u['pins'])}"), ("endpoint", u["endpoint"])]
    return texts


def compare_hardware(lines, doc):
    where = lines.where
    lines.take("System")
    compare_settings(lines, system_texts(doc["system"]), "system")
    lines.blank()
    lines.take("Endpoint links")
    for link in doc["endpointLinks"]:
        same(where, "endpoint link", lines.take(r"  (\S+) -> (.+)").groups(), (link["from"], link["to"]))
    if not doc["endpointLinks"]:
        lines.take("  none")
    for u in doc["usarts"]:
        lines.blank()
        mode = u["mode"]
        if mode == "unknown":
            mode = f"unknown mode (control 0x{u['record'][:2].upper()})"
        same(where, f"USART {u['channel']}", lines.take(r"USART (\d): (.*)").groups(), (str(u["channel"]), mode))
        compare_settings(lines, usart_texts(u), f"USART {u['channel']}")
    lines.blank()
    for t in doc["timers"]:
        if not t["configured"]:
            same(where, f"timer {t['timer']}", lines.take(r"Timer (\d): (.*)").groups(), (str(t["timer"]), "not configured"))
            continue
        match = lines.take(r"Timer (\d): mode (\d+), divisor (\d+) \(control 0x(\w\w)\)")
        same(where, f"timer {t['timer']}", match.groups(),
             (str(t["timer"]), str(t["mode"]), str(t["divisor"]), f"{t['control']:02X}"))
        channels = ", ".join(f"{c['channel']} on {pins_text([c])}" for c in t["channels"])
        compare_settings(lines, [("location", str(t["location"])), ("channels", channels or "none on a pin")],
                         f"timer {t['timer']}")
    for port in doc["ports"]:
        lines.blank()
        match = lines.take(r"Port (\d): (\d) pins, pull-(up|down)")
        same(where, f"port {port['port']}", match.groups(), (str(port["port"]), str(port["pinCount"]), port["pull"]))
        lines.take(r"  pin  owner +tristate  wake-up")
        same(where, f"port {port['port']} pins", len(port["pins"]), port["pinCount"])
        for pin in port["pins"]:
            match = lines.take(r"  +(\d)  (.+?) +(yes|-) +(yes|-)")
            owner = " + ".join(pin["owners"]) or "-"
            if len(pin["owners"]) > 1:
                owner += " (conflict)"
            same(where, f"port {port['port']} pin {pin['pin']}", match.groups(),
                 (str(pin["pin"]), owner, "yes" if pin["tristate"] else "-", "yes" if pin["wakeup"] else "-"))
            same(where, f"port {port['port']} pin {pin['pin']} conflict", pin["conflict"], len(pin["owners"]) > 1)


def check_hwdump(where, folder, file):
    text = run("hwdump", file, cwd=folder).stdout
    document = run("hwdump", "--json", file, cwd=folder)
    same(where, "standard error with --json", document.stderr, "")
    doc = json.loads(document.stdout)
    lines = Lines(where, text)
    try:
        if doc["block"] == "project":
            same(where, "title", lines.take(r"Project configuration block \((\d+) bytes\)")[1], str(doc["bytes"]))
            compare_config(lines, doc["configuration"], "  ")
        else:
            same(where, "title", lines.take(r"Hardware configuration block \((\d+) bytes\)")[1], str(doc["bytes"]))
            lines.blank()
            compare_hardware(lines, doc)
        lines.done()
    except (AssertionError, KeyError, TypeError, IndexError) as error:
        fail(where, f"{type(error).__name__}: {error}")
    return doc


# ---- The outputs compared ------------------------------------------------------

def write(folder, name, content):
    with open(os.path.join(folder, name), "wb" if isinstance(content, bytes) else "w") as f:
        f.write(content)


SMALL_GATT = """<gatt>
  <gap>
    <device_name><value>Thermometer</value></device_name>
    <appearance><value type="hex">0300</value></appearance>
    <privacy reconnection_address="true" write="true"/>
  </gap>
  <service uuid="180F" id="battery" advertise="true">
    <characteristic uuid="2A19" id="battery_level">
      <properties read="true" notify="true"/>
      <value type="hex">64</value>
    </characteristic>
  </service>
  <service uuid="FFF0" advertise="true">
    <characteristic uuid="2A37"><properties notify="true" broadcast="true"/><value type="user"/></characteristic>
    <characteristic uuid="FFF1"><properties read="true" const="true"/><value type="hex">41420000</value></characteristic>
  </service>
  <raw>
    <attribute uuid="2A38" read="true" value="01"/>
  </raw>
</gatt>
"""

# From the hardware cases: every kind of pin owner, SPI, timers at both
# locations; then values that the compiler never writes.
HARDWARE_BLOCKS = {
    "peripherals.bin": "6F 40 40 42 EF 00 C0 06 08 3B 51 FC 38 61 03 FF 05 00 FF 02 11 FF FF FD 34 FF 3F BF 65 09 00 72"
                       " 28 FF" + " FF" * 221 + " 7F",
    "unusual.bin": "FF F5 80 42 00 00 C0 42 00 00 00 3C 00 00 FF FF FF FF FF FF FF FF FF FF 07 FF FF FF 4F 00 0F 00"
                   " 00 FF" + " FF" * 66 + " 00" + " FF" * 154 + " FF",
    "odd-config.bin": "01" + " 00" * 19 + " 02 FF FF 00 00 09 FF FF E0 00 00 00",
}


def main():
    with tempfile.TemporaryDirectory() as folder:
        for program in ("gattdump", "hwdump"):
            same(program, "--version", run(program, "--version", cwd=folder).stdout, f"{program} {VERSION}\n")

        examples = os.path.join(SOURCEDIR, "examples")
        for name in ("gatt.xml", "config.xml", "ble.mem", "hardware.xml"):
            with open(os.path.join(examples, name), "rb") as f:
                write(folder, name, f.read())
        write(folder, "small.xml", SMALL_GATT)
        write(folder, "usb.bin", b"\x12\x01\x00\x02")
        write(folder, "script.bin", b"script bytes")
        for name, hex_text in HARDWARE_BLOCKS.items():
            write(folder, name, bytes.fromhex(hex_text.replace(" ", "")))

        run("hwcompile", "config.xml", "config.bin", "ble.mem", cwd=folder)
        run("hwcompile", "hardware.xml", "hardware.bin", cwd=folder)
        run("gattcompile", "gatt.xml", "gatt.bin", "1f800", "", "config.bin", cwd=folder)
        run("gattcompile", "gatt.xml", "blobs.bin", "1f800", "", "", "usb.bin", "0", "script.bin", cwd=folder)
        run("gattcompile", "small.xml", "small.bin", cwd=folder)
        run("gattcompile", "small.xml", "moved.bin", "1e800", cwd=folder)
        with open(os.path.join(folder, "small.bin"), "rb") as f:
            damaged = bytearray(f.read())
        damaged[len(damaged) - 32 - 20 + 4] = 9  # dynamic index 0 names handle 9
        write(folder, "damaged.bin", bytes(damaged))

        doc = check_gattdump("example image", folder, "gatt.bin")
        block = check_hwdump("example configuration block", folder, "config.bin")["configuration"]
        # gattcompile's memory report fills in two counts; the rest is the block.
        for field in ("flags", "connections", "scriptTimeout", "coreRamEnd", "marker"):
            same("example image", f"configuration block {field}", doc["configurationBlock"][field], block[field])
        names = {a["type"]["uuid"]: a["type"]["name"] for a in doc["attributes"] if a["type"]}
        same("example image", "names", (names["2A19"], names["2902"], names.get("6e400002-b5a3-f393-e0a9-e50e24dcca9e")),
             ("Battery Level", "Client Characteristic Configuration", None))
        doc = check_gattdump("image with blobs", folder, "blobs.bin")
        same("image with blobs", "blob pieces", [p["name"] for p in doc["pieces"][:3]],
             ["blob 2 (script)", "blob 1 (USB descriptor)", "blob 0 (USB descriptor)"])
        doc = check_gattdump("small image", folder, "small.bin")
        storages = {a["storage"] for a in doc["attributes"]}
        same("small image", "storages", storages >= {"UUID table", "constant", "RAM fixed", "RAM reconnection",
                                                     "user", "configuration"}, True)
        doc = check_gattdump("image read at the wrong base", folder, "moved.bin", status=1)
        same("image read at the wrong base", "consistent base", doc.get("consistentBase"), 0x1E800)
        check_gattdump("image read at its base", folder, "moved.bin", "--base", "1e800")
        doc = check_gattdump("damaged image", folder, "damaged.bin", status=1)
        same("damaged image", "no consistent base", "consistentBase" in doc, False)

        # The example against itself, against a smaller description, with a
        # characteristic inserted, and against an image whose check fails.
        check_gattdiff("the example twice", folder, "gatt.bin", "gatt.bin", status=0)
        check_gattdiff("the example with blobs", folder, "gatt.bin", "blobs.bin", status=0)
        doc = check_gattdiff("the example to a smaller one", folder, "gatt.bin", "small.bin", status=1)
        same("the example to a smaller one", "kinds of change", {c["change"] for c in doc["changes"]},
             {"added", "removed", "moved", "changed"})
        check_gattdiff("a smaller one to the example", folder, "small.bin", "gatt.bin", status=1)
        with open(os.path.join(folder, "gatt.xml")) as f:
            example = f.read()
        write(folder, "inserted.xml", example.replace(
            '    <characteristic uuid="2A24" id="model_number">',
            '    <characteristic uuid="2A25" id="serial_number">\n'
            '      <properties read="true" const="true"/>\n      <value>0001</value>\n    </characteristic>\n'
            '    <characteristic uuid="2A24" id="model_number">'))
        run("gattcompile", "inserted.xml", "inserted.bin", "1f800", "", "config.bin", cwd=folder)
        doc = check_gattdiff("a characteristic inserted", folder, "gatt.bin", "inserted.bin", status=1)
        same("a characteristic inserted", "added", [c["label"] for c in doc["changes"] if c["change"] == "added"],
             ["characteristic 2A25 Serial Number String (service 180A Device Information #1)"])
        doc = check_gattdiff("a damaged image", folder, "small.bin", "damaged.bin", status=0)
        same("a damaged image", "problems", bool(doc["new"]["problems"]), True)

        check_hwdump("example hardware block", folder, "hardware.bin")
        doc = check_hwdump("peripherals", folder, "peripherals.bin")
        same("peripherals", "SPI master pins", doc["usarts"][0]["pins"],
             [{"port": 1, "pin": 3}, {"port": 1, "pin": 4}, {"port": 1, "pin": 5}])
        doc = check_hwdump("unusual values", folder, "unusual.bin")
        same("unusual values", "modes", [u["mode"] for u in doc["usarts"]], ["unknown", "UART"])
        same("unusual values", "a conflict", any(p["conflict"] for port in doc["ports"] for p in port["pins"]), True)
        check_hwdump("unusual configuration block", folder, "odd-config.bin")

    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print(f"{len(failures)} failed")
        return 1
    print("JSON and text dumps: every field agrees")
    return 0


if __name__ == "__main__":
    sys.exit(main())
