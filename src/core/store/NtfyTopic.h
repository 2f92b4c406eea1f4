#pragma once

#include <QString>

// The ntfy topic a fresh installation gets, so that its notifications are hard to guess.
class NtfyTopic {
public:
    // "Quillmere_" followed by a GUID drawn from 16 cryptographically random bytes, written as
    // 36 lower-case characters in hyphenated groups.
    static QString Generate();
};
