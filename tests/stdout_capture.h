// Captures what the code under test writes to standard output through stdio,
// for the stages whose progress text is part of their behaviour.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

class stdout_capture {
   public:
    stdout_capture() {
        std::fflush(stdout);
        file_ = std::tmpfile();
        saved_ = dup(fileno(stdout));
        if (!file_ || saved_ < 0 || dup2(fileno(file_), fileno(stdout)) < 0)
            throw std::runtime_error("cannot redirect standard output");
    }
    ~stdout_capture() {
        restore();
        if (file_) std::fclose(file_);
    }
    stdout_capture(const stdout_capture&) = delete;
    stdout_capture& operator=(const stdout_capture&) = delete;

    // Everything written since the capture began; ends the capture.
    std::string text() {
        restore();
        std::string out;
        std::rewind(file_);
        char buf[4096];
        std::size_t got = 0;
        while ((got = std::fread(buf, 1, sizeof buf, file_)) > 0) out.append(buf, got);
        return out;
    }

   private:
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        dup2(saved_, fileno(stdout));
        close(saved_);
        saved_ = -1;
    }
    std::FILE* file_ = nullptr;
    int saved_ = -1;
};
