#pragma once

#include <exception>

// Thrown by an operation that stopped because its cancellation token was cancelled.
class OperationCanceledError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was canceled."; }
};
