#pragma once

#include <QtGlobal>
#include <stdexcept>

// A stored file that cannot be read as a whole: malformed JSON, or a value of the wrong type.
class JsonReadError : public std::runtime_error {
public:
    JsonReadError(const char* reason, qsizetype offset)
        : std::runtime_error(reason)
        , _offset(offset) {}

    // Byte offset in the UTF-8 text where reading stopped.
    qsizetype Offset() const { return _offset; }

private:
    qsizetype _offset;
};
