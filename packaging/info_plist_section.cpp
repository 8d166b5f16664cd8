// The generated Info.plist, byte for byte, in a read-only allocated section
// named after the Mach-O one (__TEXT,__info_plist), and the version in one of
// its own (__orvane_version). On macOS the system reads the list; here the
// Linux helper reads its identifier from it (embedded_identity.h), as the
// list stands in the file, stamped or not, and the tests read both.
asm(".pushsection __info_plist,\"a\"\n"
    ".globl orvane_info_plist_begin\n"
    ".hidden orvane_info_plist_begin\n"
    "orvane_info_plist_begin:\n"
    ".incbin \"" ORVANE_INFO_PLIST
    "\"\n"
    ".globl orvane_info_plist_end\n"
    ".hidden orvane_info_plist_end\n"
    "orvane_info_plist_end:\n"
    ".popsection\n"
    ".pushsection __orvane_version,\"a\"\n"
    ".incbin \"" ORVANE_VERSION_TEXT
    "\"\n"
    ".popsection");
