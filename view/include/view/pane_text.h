// The pane text line: the 1-based line number, zero-padded to five digits,
// a blank, then the line's text; nothing at all for an empty text. The panes
// draw it and printing prints it.
#pragma once

#include "base/strings.h"
#include "base/types.h"

inline CString PaneTextLine(int line, const CString& text)
{
    if (text.empty())
        return CString();
    return StrFormat("%05d ", line + 1) + text;
}

// Columns the number prefix of a line takes: 6 up to line number 99999, one
// more for each further digit. The highlight and the search place a match
// after the real prefix, so it stays on the match on every line.
inline int PaneTextPrefixWidth(int line)
{
    int digits = 1;
    for (long long n = static_cast<long long>(line) + 1; n >= 10; n /= 10)
        ++digits;
    return (digits < 5 ? 5 : digits) + 1;
}
