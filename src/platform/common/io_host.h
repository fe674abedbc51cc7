// Console paths on the host, for the host's own use (replays hash the disc's level files).
#pragma once

#include <memory>
#include <string>
#include <vector>

// The host path of a console path such as "umd0:/resources/levels"; false for a null path, an
// unknown or unmapped device, or a path that climbs above its device's folder.
bool io_host_path(const char* path, std::string* host_path);

// The bytes the host serves at exactly this console path (host_file_serve) now; null when it
// serves none there.
std::shared_ptr<const std::vector<unsigned char>> io_served_file(const char* path);
