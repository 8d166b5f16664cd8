"""Reads the Info.plist embedded in an executable and checks it is the
application's identity: the standard XML declaration and document type,
plist version 1.0, one dictionary with a comment ahead of exactly
CFBundleIdentifier then CFBundleName = "Orvane", and after them, where the
build opted in (ORVANE_LOCATION_USAGE_DESCRIPTION), NSLocationUsageDescription
with a text that is not empty."""

import os
import plistlib
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree

HEADER = (
    b'<?xml version="1.0" encoding="UTF-8"?>\n'
    b'<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN"'
    b' "http://www.apple.com/DTDs/PropertyList-1.0.dtd">\n'
)


class IdentityError(Exception):
    pass


def read_section(objcopy, executable, section):
    """The bytes of `section` (an ELF name, or SEGMENT,SECTION for Mach-O)."""
    with tempfile.TemporaryDirectory() as folder:
        dumped = os.path.join(folder, "section")
        # objcopy writes a copy of its input; the copy is thrown away.
        result = subprocess.run(
            [objcopy, "--dump-section", f"{section}={dumped}", executable,
             os.path.join(folder, "copy")],
            capture_output=True, text=True)
        if result.returncode != 0 or not os.path.exists(dumped):
            raise IdentityError(
                f"no section {section} in {executable}: {result.stderr.strip()}")
        with open(dumped, "rb") as file:
            return file.read()


def check_plist(data, bundle_id):
    if not data.startswith(HEADER):
        raise IdentityError(
            f"the list does not start with the XML declaration and the"
            f" property-list document type: {data[:160]!r}")

    builder = ElementTree.TreeBuilder(insert_comments=True)
    parser = ElementTree.XMLParser(target=builder)
    try:
        parser.feed(data)
        root = parser.close()
    except ElementTree.ParseError as error:
        raise IdentityError(f"the list is not well-formed XML: {error}")
    if root.tag != "plist" or root.attrib != {"version": "1.0"}:
        raise IdentityError(f"root element {root.tag} {root.attrib}, not plist version 1.0")
    if [child.tag for child in root] != ["dict"]:
        raise IdentityError("the plist element does not hold exactly one dictionary")

    entries = [(child.tag, (child.text or "").strip()) for child in root[0]]
    if not entries or entries[0][0] is not ElementTree.Comment or not entries[0][1]:
        raise IdentityError("no comment ahead of the first key")
    expected = [("key", "CFBundleIdentifier"), ("string", bundle_id),
                ("key", "CFBundleName"), ("string", "Orvane")]
    usage = entries[len(expected) + 1:]
    if entries[1:len(expected) + 1] != expected or (
            usage and (len(usage) != 2 or usage[0] != ("key", "NSLocationUsageDescription")
                       or usage[1][0] != "string" or not usage[1][1])):
        raise IdentityError(f"dictionary entries {entries[1:]}, expected {expected}"
                            " and perhaps NSLocationUsageDescription with its text")

    # The same list as the system's own reader sees it.
    try:
        parsed = plistlib.loads(data, fmt=plistlib.FMT_XML)
    except Exception as error:
        raise IdentityError(f"not a property list: {error}")
    keys = [("CFBundleIdentifier", bundle_id), ("CFBundleName", "Orvane")]
    if list(parsed.items())[:2] != keys or list(parsed)[2:] not in ([], ["NSLocationUsageDescription"]):
        raise IdentityError(f"property list {parsed}")


def check_executable(objcopy, executable, section, bundle_id, generated=None):
    """Raises IdentityError unless `executable` carries the identity for
    `bundle_id` (and, when given, exactly the bytes of the file `generated`)."""
    data = read_section(objcopy, executable, section)
    if generated is not None:
        with open(generated, "rb") as file:
            if data != file.read():
                raise IdentityError(f"section {section} differs from {generated}")
    check_plist(data, bundle_id)
