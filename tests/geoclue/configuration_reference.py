#!/usr/bin/python3
"""GeoClue's configuration read with GLib's own key-file reader, as GeoClue
reads it (load_config_file(), load_app_configs() and
gclue_config_get_app_perm() in GeoClue 2.7's src/gclue-config.c): the
reference that the helper's own reader is held to.

  configuration_reference.py DESKTOP_ID UID FILE...

FILE... are the configuration's files in GeoClue's order; one that does not
exist stands for one that cannot be read. Prints "refused" where the
configuration refuses DESKTOP_ID to the user UID, else "allowed".
"""
import sys

from gi.repository import GLib

# GeoClue's own groups, 2.8's ip among them.
KNOWN_GROUPS = {"agent", "wifi", "3g", "cdma", "modem-gps", "network-nmea", "compass",
                "static-source", "ip"}


def section_of(paths, desktop_id):
    """The application's section after every file, or None."""
    section = None
    for path in paths:
        key_file = GLib.KeyFile.new()
        try:
            key_file.load_from_file(path, GLib.KeyFileFlags.NONE)
        except (GLib.Error, RuntimeError):
            # GeoClue passes a file it cannot load over whole. (PyGObject
            # raises RuntimeError where GLib's error message quotes bytes
            # that are not UTF-8: the load failed all the same.)
            continue
        if not key_file.has_group(desktop_id):
            continue
        values = {}
        for key, read in (("allowed", key_file.get_boolean), ("system", key_file.get_boolean),
                          ("users", key_file.get_integer_list)):
            try:
                values[key] = read(desktop_id, key)
            except GLib.Error:
                pass
        if section is None:
            # A new section needs all three.
            if len(values) == 3:
                section = values
        else:
            section.update(values)
    return section


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    desktop_id, uid = argv[1], int(argv[2])
    section = None if desktop_id in KNOWN_GROUPS else section_of(argv[3:], desktop_id)
    refused = section is not None and (
        not section["allowed"] or (section["users"] and uid not in section["users"]))
    print("refused" if refused else "allowed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
