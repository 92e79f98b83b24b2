#pragma once
// The client's output files (--asset-report, --dump-scene, --screenshot).
// A regular file, or a new one, is replaced whole: the bytes go to
// "<file>.tmp<pid>" beside it, which is renamed over it. A path that names
// something else is written through instead, so it stays what it is: the
// target of a symbolic link is written (the link stays), and a FIFO or a
// device is opened and written like `> path` would.
//
//   std::string error;
//   if (!VelmoClient::OutputFile::Write(path, text, error)) fprintf(stderr, "...: %s\n", error.c_str());

#include <string>
#include <string_view>

namespace VelmoClient {

class OutputFile {
public:
    // False with the reason, the system's own error text included, in `error`;
    // no temporary is left behind either way.
    static bool Write(const std::string& path, std::string_view bytes, std::string& error);
    // Removes "<file>.tmp<pid>" files beside `file` whose writer is gone (killed
    // mid-write), or that are over an hour old; Write does this first.
    static void RemoveStaleTemporaries(const std::string& file);
};

}  // namespace VelmoClient
