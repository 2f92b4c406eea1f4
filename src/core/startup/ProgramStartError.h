#pragma once

#include <QString>
#include <stdexcept>

// A program that the app runs could not be started at all (not found, not executable).
class ProgramStartError : public std::runtime_error {
public:
    explicit ProgramStartError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};
