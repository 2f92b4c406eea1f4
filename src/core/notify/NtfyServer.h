#pragma once

#include <QString>

// Where ntfy topics live: the public service, or the server that QUILLMERE_NTFY_URL names
// (self-hosted servers, tests). Everything that addresses a topic starts from here.
class NtfyServer {
public:
    static constexpr const char* AddressVariable = "QUILLMERE_NTFY_URL";

    // An absolute http or https address ending in a slash. A variable that holds no such
    // address is ignored with a warning.
    static QString BaseAddress();
};
