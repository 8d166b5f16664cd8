// Where an Objective-C exception that would otherwise end or stall the run
// goes: the one nothing catches (main.mm's handler) and the one AppKit's
// event loop catches (the application object's reportException:).
#pragma once

namespace orvane::macos {

// Writes "error: uncaught exception NAME: REASON" and ends the run with the
// line its watchdog would have written, and that line's status, rather than
// a crash with no line or a wait for nothing. Either text may be null.
[[noreturn]] void endTheRunOnException(const char* name, const char* reason);

}  // namespace orvane::macos
