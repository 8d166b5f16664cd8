// The Linux helper: the core on GeoClue, or on the desktop portal inside a
// sandbox.
#include "app/entry.h"
#include "platform/posix/standard_streams.h"

int main(int argc, char** argv) {
  orvane::posix::prepareStandardStreams();
  orvane::entry(argc, argv);
}
