// Lines that are easy to tell apart and to count: "S1 line 1", "S1 line 2",
// ... They start like S-records, so a document opens them, and each says
// which line it is, so a test sees which file and which line it got.
#pragma once

#include <string>

// n lines "S1 <word> 1", "S1 <word> 2", ..., each ended by eol.
inline std::string Lines(int n, const std::string& word = "line", const std::string& eol = "\n")
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 " + word + " " + std::to_string(i) + eol;
    return text;
}
