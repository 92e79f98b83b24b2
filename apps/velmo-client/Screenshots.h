#pragma once
// --screenshot FILE --at-frame N (repeatable): PNG pictures of the screen at
// the end of the given frames.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace Tech::Velmo::Host {
class Application;
}

namespace VelmoClient {

class Screenshots {
public:
    void AddOptions(CLI::App& cli);
    // After parsing: the two lists must pair up. False with a message on standard error.
    bool Check() const;
    // Takes each picture at the end of its frame.
    void Install(Tech::Velmo::Host::Application& app);
    // After the run: false (with a message) when a picture was not written.
    bool Report() const;

private:
    static bool write(const std::string& file, std::string& error);

    std::vector<std::string> files_;
    std::vector<unsigned long long> frames_;
    std::vector<bool> taken_;
    bool failed_ = false;
};

}  // namespace VelmoClient
