// The generated Info.plist, byte for byte, in a read-only allocated section
// named after the Mach-O one (__TEXT,__info_plist). Nothing in the program
// refers to it; on macOS the system reads the list, here the tests do.
asm(".pushsection __info_plist,\"a\"\n"
    ".incbin \"" ORVANE_INFO_PLIST
    "\"\n"
    ".popsection");
