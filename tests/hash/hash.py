#!/usr/bin/env python3
"""The Database Hash against a second, independent computation.

    hash.py BINDIR SOURCEDIR

Compiles small GATT descriptions whose attributes are written out below by
hand (handle, type and the value a client reads), computes their Database
Hash here with the AES-CMAC of Python's cryptography package (Debian:
python3-cryptography), and checks it against the three places the project
gives it: the value gattcompile writes into the Database Hash
characteristic, the databaseHash that gattdump computes from the image, and
PREFIX_DATABASE_HASH in the header. The example keyboard
(examples/hid-keyboard.xml) is checked the same way with its attributes as
gattdump's JSON lists them. Then variants of one description: a changed
declaration or a moved handle changes the hash, a changed characteristic
value or a changed value of a descriptor the hash takes without its value
does not. Every image also passes gattdump --check.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

try:
    from cryptography.hazmat.primitives.ciphers import algorithms
    from cryptography.hazmat.primitives.cmac import CMAC
except ImportError:
    sys.exit('hash.py needs the cryptography package (Debian: python3-cryptography) for %s' % sys.executable)

BIN, SOURCE = sys.argv[1], sys.argv[2]
failures = []
checked = 0

# The types whose handle, type and value are hashed, and those whose handle
# and type alone are.
WITH_VALUE = {0x2800, 0x2801, 0x2802, 0x2803, 0x2900}
WITHOUT_VALUE = {0x2901, 0x2902, 0x2903, 0x2904, 0x2905}


def le16(number):
    return number.to_bytes(2, 'little')


def uuid_bytes(text):
    """A UUID as printed, least significant byte first."""
    return bytes.fromhex(text.replace('-', ''))[::-1]


def expected_hash(attributes):
    """attributes: (handle, 16-bit type, value hex) in handle order, those
    the hash does not cover included or not. The served value: the CMAC's
    16 bytes, least significant first."""
    message = b''
    for handle, kind, value in attributes:
        if kind in WITH_VALUE:
            message += le16(handle) + le16(kind) + bytes.fromhex(value)
        elif kind in WITHOUT_VALUE:
            message += le16(handle) + le16(kind)
    mac = CMAC(algorithms.AES(bytes(16)))
    mac.update(message)
    return mac.finalize()[::-1]


def json_attributes(image):
    """The attributes of gattdump's JSON as (handle, type, value hex)."""
    result = []
    for a in image['attributes']:
        uuid = a['type']['uuid'] if a['type'] else ''
        kind = int(uuid, 16) if len(uuid) == 4 else None
        result.append((a['handle'], kind, a.get('value', '')))
    return result


def compiled(description, where):
    """Compiles the description; (image JSON, header text) or None."""
    folder = tempfile.mkdtemp(prefix='hash-')
    path = os.path.join(folder, 'gatt.xml')
    with open(path, 'w') as f:
        f.write(description)
    run = subprocess.run([os.path.join(BIN, 'gattcompile'), '--strict', '--header', 'h.h', 'gatt.xml', 'out.bin'],
                         cwd=folder, capture_output=True, text=True)
    if run.returncode != 0:
        failures.append('%s: gattcompile exit %d\n%s%s' % (where, run.returncode, run.stdout, run.stderr))
        return None
    check = subprocess.run([os.path.join(BIN, 'gattdump'), '--check', 'out.bin'], cwd=folder,
                           capture_output=True, text=True)
    if check.returncode != 0:
        failures.append('%s: gattdump --check: %s' % (where, check.stderr))
    dump = subprocess.run([os.path.join(BIN, 'gattdump'), '--json', 'out.bin'], cwd=folder,
                          capture_output=True, text=True)
    with open(os.path.join(folder, 'h.h')) as f:
        header = f.read()
    subprocess.run(['rm', '-rf', folder])
    return json.loads(dump.stdout), header


def hash_places(image, header):
    """The hash where gattcompile and gattdump put it: the Database Hash
    characteristic's value, gattdump's databaseHash, the header's bytes."""
    values = [bytes.fromhex(a['value']) for a in image['attributes']
              if a['type'] and a['type']['uuid'] == '2B2A']
    found = re.search(r'^#define GATT_DATABASE_HASH \{ ((?:0x[0-9a-f]{2}(?:, )?){16}) \}$', header, re.M)
    return {
        'the Database Hash value gattcompile wrote': values[0] if values else None,
        "gattdump's databaseHash": bytes.fromhex(image['databaseHash']) if image.get('databaseHash') else None,
        "the header's GATT_DATABASE_HASH":
            bytes(int(b, 16) for b in found.group(1).split(', ')) if found else None,
    }


def check(where, description, attributes=None):
    """Checks the three places against the hash of the attributes (by
    default those gattdump lists); returns the hash, or None."""
    global checked
    made = compiled(description, where)
    if not made:
        return None
    image, header = made
    if attributes is None:
        attributes = json_attributes(image)
    else:
        # The hand-written list names what the hash covers: when the two
        # disagree, the numbering is wrong, and the diagnosis says where.
        listed = [(h, k, v if k in WITH_VALUE else '') for h, k, v in attributes
                  if k in WITH_VALUE | WITHOUT_VALUE]
        dumped = [(h, k, v.upper() if k in WITH_VALUE else '') for h, k, v in json_attributes(image)
                  if k in WITH_VALUE | WITHOUT_VALUE]
        listed = [(h, k, v.replace(' ', '').upper()) for h, k, v in listed]
        if listed != dumped:
            failures.append('%s: the image holds other hashed attributes than the list:\n  list  %s\n  image %s'
                            % (where, listed, dumped))
    expected = expected_hash(attributes)
    for place, value in hash_places(image, header).items():
        checked += 1
        if value != expected:
            failures.append('%s: %s is %s, the independent computation gives %s'
                            % (where, place, value.hex(' ') if value else None, expected.hex(' ')))
    return expected


GENERIC_ATTRIBUTE = '''
  <service uuid="1801">
    <characteristic uuid="2A05">
      <properties indicate="true"/>
      <value type="hex">0100FFFF</value>
    </characteristic>
    <characteristic uuid="2B2A">
      <properties read="true" const="true"/>
      <value type="database_hash"/>
    </characteristic>
  </service>'''

ENVIRONMENTAL_SENSOR = '''
  <service uuid="181A">
    <characteristic uuid="2A6E" id="temperature">
      <properties read="true" notify="true"/>
      <value type="hex">{temperature}</value>
      <descriptor uuid="2904" read="true" value="{format}"/>
    </characteristic>
    <characteristic uuid="2A6F">
      <properties read="true"/>
      <description>{description}</description>
      <value type="user"/>
      <descriptor uuid="2904" read="true" value="06 FE AD 27 01 00 00"/>
    </characteristic>
  </service>'''

# Each: a name, the description, and its attributes as a client reads them.
DATABASES = [
    ('the Generic Attribute service with Service Changed and the Database Hash',
     '<gatt>%s\n</gatt>' % GENERIC_ATTRIBUTE,
     [(1, 0x2800, '0118'), (2, 0x2803, '20 0300 052A'), (3, 0x2A05, ''), (4, 0x2902, ''),
      (5, 0x2803, '02 0600 2A2B'), (6, 0x2B2A, '')]),
    ('an environmental sensor with presentation formats, after the Generic Attribute service',
     '<gatt>%s%s\n</gatt>' % (GENERIC_ATTRIBUTE, ENVIRONMENTAL_SENSOR.format(
         temperature='0000', format='0E FE 2F 27 01 00 00', description='Humidity')),
     [(1, 0x2800, '0118'), (2, 0x2803, '20 0300 052A'), (3, 0x2A05, ''), (4, 0x2902, ''),
      (5, 0x2803, '02 0600 2A2B'), (6, 0x2B2A, ''),
      (7, 0x2800, '1A18'), (8, 0x2803, '12 0900 6E2A'), (9, 0x2A6E, ''), (10, 0x2902, ''), (11, 0x2904, ''),
      (12, 0x2803, '02 0D00 6F2A'), (13, 0x2A6F, ''), (14, 0x2901, ''), (15, 0x2904, '')]),
    ('a secondary service included by one of 128-bit UUIDs, a server configuration',
     '''<gatt>
  <service uuid="180F" id="battery" type="secondary">
    <characteristic uuid="2A19"><properties read="true" const="true"/><value type="hex">64</value></characteristic>
  </service>
  <service uuid="6e400001-b5a3-f393-e0a9-e50e24dcca9e">
    <include id="battery"/>
    <characteristic uuid="6e400002-b5a3-f393-e0a9-e50e24dcca9e">
      <properties read="true" broadcast="true"/><value type="hex">01</value>
    </characteristic>
  </service>
  <service uuid="1801">
    <characteristic uuid="2B2A"><properties read="true" const="true"/><value type="database_hash"/></characteristic>
  </service>
</gatt>''',
     [(1, 0x2801, '0F18'), (2, 0x2803, '02 0300 192A'), (3, 0x2A19, ''),
      (4, 0x2800, uuid_bytes('6e400001-b5a3-f393-e0a9-e50e24dcca9e').hex()),
      (5, 0x2802, '0100 0300 0F18'),
      (6, 0x2803, '03 0700' + uuid_bytes('6e400002-b5a3-f393-e0a9-e50e24dcca9e').hex()),
      (7, None, ''), (8, 0x2903, ''),
      (9, 0x2800, '0118'), (10, 0x2803, '02 0B00 2A2B'), (11, 0x2B2A, '')]),
    ('extended properties and an aggregate format, a GAP service and raw attributes',
     '''<gatt>
  <gap><device_name const="true"><value>K</value></device_name></gap>
  <service uuid="1801">
    <characteristic uuid="2B2A"><properties read="true" const="true"/><value type="database_hash"/></characteristic>
    <characteristic uuid="2B29">
      <properties read="true" write="true"/>
      <value type="hex">00</value>
      <descriptor uuid="2900" read="true" value="01 00"/>
      <descriptor uuid="2905" read="true" value="0B 00"/>
    </characteristic>
  </service>
  <raw>
    <attribute uuid="2800" read="true" value="0F 18"/>
    <attribute uuid="2803" read="true" value="02 0D 00 19 2A"/>
    <attribute uuid="2A19" read="true" value="64"/>
    <attribute uuid="2900" read="true" value="00 00"/>
    <spacer/>
    <attribute uuid="2902" read="true" value="00 00"/>
  </raw>
</gatt>''',
     [(1, 0x2800, '0018'), (2, 0x2803, '02 0300 002A'), (3, 0x2A00, ''),
      (4, 0x2800, '0118'), (5, 0x2803, '02 0600 2A2B'), (6, 0x2B2A, ''),
      (7, 0x2803, '0A 0800 292B'), (8, 0x2B29, ''), (9, 0x2900, '0100'), (10, 0x2905, ''),
      (11, 0x2800, '0F18'), (12, 0x2803, '02 0D00 192A'), (13, 0x2A19, ''), (14, 0x2900, '0000'),
      (15, None, ''), (16, 0x2902, '')]),
]

for name, description, attributes in DATABASES:
    check(name, description, attributes)

with open(os.path.join(SOURCE, 'examples', 'hid-keyboard.xml')) as f:
    check('examples/hid-keyboard.xml', f.read())


# What changes the hash and what does not: the environmental sensor with
# one thing changed at a time, each hash also computed here.
def sensor(temperature='0000', format='0E FE 2F 27 01 00 00', description='Humidity', extra=''):
    return '<gatt>%s%s%s\n</gatt>' % (GENERIC_ATTRIBUTE, ENVIRONMENTAL_SENSOR.format(
        temperature=temperature, format=format, description=description), extra)


base = check('the sensor', sensor())
VARIANTS = [
    ('another characteristic value', sensor(temperature='1234'), False),
    ('another user description', sensor(description='Relative humidity'), False),
    ('another presentation format', sensor(format='0E FF 2F 27 01 00 00'), False),
    ('another characteristic declaration', sensor().replace('read="true" notify="true"', 'read="true" indicate="true"'), True),
    ('another service UUID', sensor().replace('uuid="181A"', 'uuid="1809"'), True),
    ('handles moved by descriptors the hash does not cover',
     sensor().replace('<value type="user"/>', '<value type="user"/><descriptor uuid="290C" read="true" value="00"/>')
     .replace('<service uuid="1801">', '<service uuid="1801"><characteristic uuid="2B29"><properties read="true"'
              ' write="true"/><value type="hex">00</value><descriptor uuid="2908" read="true" value="0001"/>'
              '</characteristic>'), True),
]
for what, description, changes in VARIANTS:
    changed = check('the sensor with %s' % what, description)
    if base is not None and changed is not None and (changed != base) != changes:
        failures.append('%s %s the hash' % (what, 'leaves' if changes else 'changes'))

for failure in failures:
    print('FAIL:', failure)
print('%d places checked' % checked)
print('%d passed, %d failed' % (0 if failures else 1, 1 if failures else 0))
sys.exit(1 if failures else 0)
