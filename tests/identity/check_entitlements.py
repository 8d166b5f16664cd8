"""Checks the entitlement lists: the application's holds exactly its four
entitlements, and the helper is signed with only the part of it that the
helper uses.

check_entitlements.py APPLICATION_LIST HELPER_LIST
"""

import plistlib
import sys

import embedded_identity

APPLICATION = {
    "com.apple.security.personal-information.location",
    "com.apple.security.device.camera",
    "com.apple.security.device.audio-input",
    "com.apple.security.cs.allow-jit",
}
# Location access under the hardened runtime.
HELPER = {"com.apple.security.personal-information.location"}


def load(path):
    with open(path, "rb") as file:
        data = file.read()
    if not data.startswith(embedded_identity.HEADER):
        sys.exit(f"{path}: no XML declaration and property-list document type")
    try:
        entitlements = plistlib.loads(data, fmt=plistlib.FMT_XML)
    except Exception as error:
        sys.exit(f"{path}: not a property list: {error}")
    if not isinstance(entitlements, dict):
        sys.exit(f"{path}: not a dictionary")
    for key, value in entitlements.items():
        if value is not True:
            sys.exit(f"{path}: {key} is {value!r}, not true")
    return entitlements


application_path, helper_path = sys.argv[1:]
application = load(application_path)
helper = load(helper_path)
if set(application) != APPLICATION:
    sys.exit(f"{application_path}: keys {sorted(application)}, expected {sorted(APPLICATION)}")
if set(helper) != HELPER:
    sys.exit(f"{helper_path}: keys {sorted(helper)}, expected {sorted(HELPER)}")
print("entitlement lists hold the expected keys")
