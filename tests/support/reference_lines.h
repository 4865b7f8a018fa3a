// The lines of a text as the reader defines them, written the plain way for
// tests to compare with: LF or CR LF ends a line, a lone CR stays in it, 0x1A
// ends the file, the last line needs no line end.
#pragma once

#include "base/types.h"

#include <string>
#include <vector>

struct ReferenceLine {
    std::string text;
    FileOffset start;  // offset where the line starts
    FileOffset next;   // offset where the following line starts
};

inline std::vector<ReferenceLine> ReferenceLines(std::string bytes)
{
    bytes = bytes.substr(0, bytes.find('\x1A'));
    std::vector<ReferenceLine> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t nl = bytes.find('\n', pos);
        const size_t stop = nl == std::string::npos ? bytes.size() : nl;
        std::string text = bytes.substr(pos, stop - pos);
        if (nl != std::string::npos && !text.empty() && text.back() == '\r')
            text.pop_back();
        const FileOffset start = static_cast<FileOffset>(pos);
        pos = nl == std::string::npos ? bytes.size() : nl + 1;
        lines.push_back({text, start, static_cast<FileOffset>(pos)});
    }
    return lines;
}
