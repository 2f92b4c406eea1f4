#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <utility>
#include <variant>

// Why an operation failed, in words fit for the status bar or the debug log. Returned where a
// Result is expected: `return Failure{u"Cannot create %1"_s.arg(path)};`.
struct Failure {
    QString Reason;
};

// The value of an operation whose failure its caller must handle, or the Failure that stopped it.
// Expected failures (a file that cannot be written, a folder that cannot be made) travel this way;
// exceptions are left to cancellation and to faults of the program.
//
//     const Result<StoredData> loaded = co_await store->LoadDataAsync();
//     if (!loaded) {
//         qWarning("%ls", qUtf16Printable(loaded.Error()));
//     }
template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value)
        : _state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure)
        : _state(std::in_place_index<1>, std::move(failure)) {}

    bool HasValue() const { return _state.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    // Only when HasValue().
    T& Value() & { return Checked(); }
    const T& Value() const& { return Checked(); }
    T&& Value() && { return std::move(Checked()); }
    T* operator->() { return &Checked(); }
    const T* operator->() const { return &Checked(); }

    // The reason of the failure; a null text after success, so that a message may always name it.
    QString Error() const {
        const Failure* failure = std::get_if<1>(&_state);
        return failure ? failure->Reason : QString();
    }

private:
    T& Checked() {
        Q_ASSERT(HasValue());
        return std::get<0>(_state);
    }
    const T& Checked() const {
        Q_ASSERT(HasValue());
        return std::get<0>(_state);
    }

    std::variant<T, Failure> _state;
};

// Success carries nothing: `co_return {};` succeeds, `co_return Failure{...};` fails.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)
        : _failure(std::move(failure)) {}

    bool HasValue() const { return !_failure.has_value(); }
    explicit operator bool() const { return HasValue(); }

    // The reason of the failure; a null text after success, so that a message may always name it.
    QString Error() const { return _failure ? _failure->Reason : QString(); }

private:
    std::optional<Failure> _failure;
};
