// velmo-client: boots an install folder with a writable folder, headless.
#include <CLI/CLI.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    CLI::App app{"velmo-client: boot a Velmo game client headless"};
    CLI11_PARSE(app, argc, argv);
    std::puts("velmo-client: host loop not built yet");
    return 0;
}
