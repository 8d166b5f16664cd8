#pragma once

namespace orvane {

// The process entry, called by each platform's main(). Reads the command line
// and performs the status report or the location run; neither comes back in
// practice, since every run ends inside finish().
int entry(int argc, const char* const* argv);

}  // namespace orvane
