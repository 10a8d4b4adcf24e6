// What a stage hands back when it cannot go on: what kind of failure it is,
// the message, split into the parts that belong on standard output and
// standard error, and the exit status a program would end with. Stages never print or exit; only
// the programs' entry points turn an error into console text and a status.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace hevrit {

// The console stream a piece of text belongs on.
enum class stream { out, err };

// What went wrong, for a caller that acts on it rather than on the text.
// Values are only ever added at the end.
enum class error_kind {
    bad_settings,   // a setting breaks a rule, or the settings lead past what the stages can hold
    bad_input,      // a file or field given as input cannot be read or used
    out_of_memory,  // memory (or another resource of the system) could not be had
    write_failed,   // an output file could not be opened, written or put under its name
    internal,       // none of these: a fault of the library
};

struct error {
    struct part {
        stream to;
        std::string text;  // carries its own line breaks
    };
    std::vector<part> parts;
    int status = 1;
    error_kind kind = error_kind::bad_settings;

    error() = default;
    error(stream to, std::string text, error_kind k = error_kind::bad_settings) : kind(k) {
        parts.push_back({to, std::move(text)});
    }

    // Adds a later part of the same message.
    error& then(stream to, std::string text) {
        parts.push_back({to, std::move(text)});
        return *this;
    }

    // Every part, in order, as one text.
    std::string text() const {
        std::string all;
        for (const part& p : parts) all += p.text;
        return all;
    }
};

// A value or the error that kept it from being made; true when it holds the
// value.
template <class T>
class [[nodiscard]] result {
   public:
    result(T value) : v_(std::move(value)) {}
    result(error e) : v_(std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const error& err() const { return std::get<1>(v_); }
    error take_error() { return std::move(std::get<1>(v_)); }

   private:
    std::variant<T, error> v_;
};

// The outcome of a step that makes no value: nothing, or an error. Unlike a
// result it is true when it holds the error, so that
// `if (status st = step()) return *st;` reads as "if the step failed".
using status = std::optional<error>;

}  // namespace hevrit
