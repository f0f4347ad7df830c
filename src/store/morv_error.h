#pragma once
// Errors of the record store. MorvError is the store's own error; the other
// classes stand for the platform errors that pass through the store unchanged
// (a read past the data, a bad argument, a wrong type, malformed text).

#include <stdexcept>
#include <string>

namespace morv {

class MorvError : public std::runtime_error
{
public:
    explicit MorvError(std::string message)
        : std::runtime_error("MorvError: " + message)
        , message_(std::move(message))
    { }
    // The message alone; what() is the text form "MorvError: <message>".
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

// A read past the current limit ("Not enough bytes available.") or a value
// outside its range.
class RangeError : public std::out_of_range
{
public:
    using std::out_of_range::out_of_range;
};

// Malformed input that is not the store's own format error: bad UTF-8, an
// unparsable number text.
class FormatError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A value of the wrong type: a strict record field, a typed box read, a key
// that is neither integer nor text.
class TypeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class ArgumentError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

inline constexpr const char* kNotEnoughBytes = "Not enough bytes available.";

} // namespace morv
