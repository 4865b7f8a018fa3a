// A document without a window, for the command-line tool, the benchmarks,
// the fuzzers and the tests: it opens a file as the window does, and its
// lines, widths and searches are asked for by side (PaneSide), so it needs
// no panes.
#pragma once

#include "document/zemdoc.h"

class CHeadlessZemDoc : public CZemDoc {
public:
    // Nothing here compares with a previous content: no copy is kept.
    CHeadlessZemDoc() { SetKeepsPreviousCopy(false); }

    // Opens path as the window does: checked and indexed, then named. FALSE,
    // with GetLastRefusal() saying why, when it is refused.
    BOOL Open(const CString& path)
    {
        if (!OnOpenDocument(path))
            return FALSE;
        SetPathName(path, FALSE);
        return TRUE;
    }
};
