"""Checks the entitlement lists: the application's holds exactly its four
entitlements, the helper is signed with only the part of it that the helper
uses; inside the App Sandbox the application holds the same four and the
sandbox, and the helper exactly the two keys that let it inherit that sandbox.

check_entitlements.py APPLICATION_LIST HELPER_LIST SANDBOXED_APPLICATION_LIST
                      SANDBOXED_HELPER_LIST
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
# A helper that inherits is killed unless the application has a sandbox to
# give it.
SANDBOXED_APPLICATION = APPLICATION | {"com.apple.security.app-sandbox"}
# The system aborts a helper that inherits the sandbox with any other key.
SANDBOXED_HELPER = {"com.apple.security.app-sandbox", "com.apple.security.inherit"}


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


if len(sys.argv) != 5:
    sys.exit(__doc__)
for path, expected in zip(sys.argv[1:],
                          [APPLICATION, HELPER, SANDBOXED_APPLICATION, SANDBOXED_HELPER]):
    keys = set(load(path))
    if keys != expected:
        sys.exit(f"{path}: keys {sorted(keys)}, expected {sorted(expected)}")
print("entitlement lists hold the expected keys")
