// What a stage hands back when it cannot go on: the message, split into the
// parts that belong on standard output and standard error, and the exit
// status a program would end with. Stages never print or exit; only the
// programs' entry points turn an error into console text and a status.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace hevrit {

// The console stream a piece of text belongs on.
enum class stream { out, err };

struct error {
    struct part {
        stream to;
        std::string text;  // carries its own line breaks
    };
    std::vector<part> parts;
    int status = 1;

    error() = default;
    error(stream to, std::string text) { parts.push_back({to, std::move(text)}); }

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

// A value or the error that kept it from being made.
template <class T>
class result {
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

// The outcome of a step that makes no value: nothing, or an error.
using status = std::optional<error>;

}  // namespace hevrit
