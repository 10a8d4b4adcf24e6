// The output formats as one table: code, -type word, default file name and
// whether the file is text. The command line and the writers both read it.
#pragma once

#include <span>

struct format_info {
    int code;
    const char* word;          // the -type word, matched case-insensitively
    const char* default_name;  // used when -name is absent
    bool text;                 // written in text mode
};

// In the order in which -type words are tried.
inline constexpr format_info formats[] = {
    {1, "TGA", "output.tga", false},
    {0, "PGM", "output.pgm", true},
    {3, "PG8", "output.pgm", false},
    {4, "OCT", "output.oct", true},
    {5, "MAT", "output.mat", false},
    {2, "PNG", "output.png", false},
};

// The table entry of a format code; the code must be one of the table's.
const format_info& format_of(int code);
