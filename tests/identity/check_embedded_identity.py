"""Checks the identity embedded in one executable.

check_embedded_identity.py OBJCOPY EXECUTABLE SECTION BUNDLE_ID GENERATED_PLIST
"""

import sys

import embedded_identity

objcopy, executable, section, bundle_id, generated = sys.argv[1:]
try:
    embedded_identity.check_executable(objcopy, executable, section, bundle_id, generated)
except embedded_identity.IdentityError as error:
    sys.exit(f"{executable}: {error}")
print(f"{executable}: section {section} holds the identity {bundle_id}")
