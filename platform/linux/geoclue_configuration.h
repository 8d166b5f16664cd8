// GeoClue's configuration, read as GeoClue reads it, for the one thing the
// helper needs from it: whether GeoClue refuses the application before any
// client of its starts. Its files are world-readable, and reading them asks
// nobody anything.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::linuxplatform {

// The files GeoClue reads, in its order: `folder`/geoclue.conf, then, where
// `folder`/conf.d exists, its files whose names end in ".conf", sorted by
// their bytes. GeoClue 2.6 reads the first file alone; 2.7 and later also
// read the folder, which they install empty, while 2.6 has none.
std::vector<std::string> geoClueConfigurationFiles(const std::string& folder);

// A file's text, or none where it could not be read.
using ConfigurationText = std::optional<std::string>;

// The whole text of the file at `path`, however long, as GLib reads it: none
// where it cannot be opened or read, or is no regular file.
ConfigurationText readConfigurationFile(const std::string& path);

// True where the configuration, its files in GeoClue's order, refuses the
// desktop id `desktopId` to the user `uid`: the id's section says
// `allowed=false`, or it lists `users=` and leaves `uid` out. A file that
// GLib's key-file reader would reject whole, or could not be read, counts
// for nothing, as it does for GeoClue. The first file defines a section only
// where it has all of `allowed`, `system` and `users`, readable; a later one
// defines a new section in the same way, and changes the keys it has, of a
// section defined before it. GeoClue's own sections (agent, wifi, ...) name
// no application.
bool configurationRefuses(const std::vector<ConfigurationText>& files, std::string_view desktopId,
                          std::uint64_t uid);

}  // namespace orvane::linuxplatform
