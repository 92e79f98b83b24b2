// The empty program with libcurl (and its dependency tree) loaded at start,
// as a process linked against it pays: what is left of a start-up above this
// floor is the framework's own share.
#include <curl/curl.h>

int main(int argc, char**) {
    // Never true; keeps the library a real dependency.
    if (argc > 1000) return curl_version()[0];
    return 0;
}
