#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quill {

/// The one error type of the system: an owned, printable message.
class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    const std::string& message() const { return message_; }

private:
    std::string message_;
};

/// Either a value or the one error that stopped the operation.
template <class T = void>
using Result = std::expected<T, Error>;

/// Shorthand for returning an error value from any Result function.
inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}

}  // namespace quill

/// Evaluates a Result expression; on error returns it from the enclosing
/// function, otherwise yields the value (or nothing for Result<void>).
#define TRY(...)                                                          \
    ({                                                                    \
        auto quill_try_result_ = (__VA_ARGS__);                           \
        if (!quill_try_result_)                                           \
            return std::unexpected<::quill::Error>(                       \
                std::move(quill_try_result_).error());                    \
        *std::move(quill_try_result_);                                    \
    })
