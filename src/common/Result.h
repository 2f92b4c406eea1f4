#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

class QString;

namespace quillmere {

// Why an operation failed. The reason, of type R, is whatever its caller needs to tell the user
// or the debug log: a text, or a small record (the robocopy stand-in's refusal of an argument, a
// run that did not start).
template <typename R>
struct Failure {
    R Reason;
};
template <typename R>
Failure(R) -> Failure<R>;

// The value of an operation whose failure its caller must handle, or the Failure that stopped
// it. Expected failures (a file that cannot be written, a program that cannot be started) travel
// this way; exceptions are left to cancellation and to faults of the program. Plain C++, shared
// by the app and the stand-in tools.
template <typename T, typename R>
class [[nodiscard]] Result {
public:
    Result(T value)
        : _state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure<R> failure)
        : _state(std::in_place_index<1>, std::move(failure)) {}

    bool HasValue() const { return _state.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    // Only when HasValue().
    T& Value() & { return Checked(); }
    const T& Value() const& { return Checked(); }
    T&& Value() && { return std::move(Checked()); }
    T* operator->() { return &Checked(); }
    const T* operator->() const { return &Checked(); }

    // The reason of the failure; an empty one after success, so that a message may always
    // name it.
    R Error() const {
        const Failure<R>* failure = std::get_if<1>(&_state);
        return failure ? failure->Reason : R();
    }

private:
    T& Checked() {
        assert(HasValue());
        return std::get<0>(_state);
    }
    const T& Checked() const {
        assert(HasValue());
        return std::get<0>(_state);
    }

    std::variant<T, Failure<R>> _state;
};

// Success carries nothing: `co_return {};` succeeds, `co_return Failure{...};` fails.
template <typename R>
class [[nodiscard]] Result<void, R> {
public:
    Result() = default;
    Result(Failure<R> failure)
        : _failure(std::move(failure)) {}

    bool HasValue() const { return !_failure.has_value(); }
    explicit operator bool() const { return HasValue(); }

    // The reason of the failure; an empty one after success.
    R Error() const { return _failure ? _failure->Reason : R(); }

private:
    std::optional<Failure<R>> _failure;
};

} // namespace quillmere

// The app and the schtasks stand-in give their reasons as text fit for the status bar or the
// debug log (QString, which they include):
//
//     if (!file.commit()) {
//         return Failure{file.errorString()};
//     }
//     return {};
using Failure = quillmere::Failure<QString>;
template <typename T = void>
using Result = quillmere::Result<T, QString>;
