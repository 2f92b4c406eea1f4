#pragma once

#include <QString>
#include <stdexcept>

// A stored file (or its folder) could not be written; the previous file is still in place.
class DataWriteError : public std::runtime_error {
public:
    explicit DataWriteError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};
