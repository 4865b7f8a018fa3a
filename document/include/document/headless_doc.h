// A document without a window: the two panes the window would add, as plain
// views, for the command-line tool, the benchmarks, the fuzzers and the
// tests. The panes matter because the document serves the source lines to
// the left one and the decoded lines to the right one.
#pragma once

#include "document/zemdoc.h"

// TPane is a CView that the document's hints may reach (a test's pane that
// records them, say).
template <class TPane>
class CPanedZemDoc : public CZemDoc {
public:
    CPanedZemDoc()
    {
        AddView(&m_left);
        AddView(&m_right);
    }
    ~CPanedZemDoc() override
    {
        RemoveView(&m_right);
        RemoveView(&m_left);
    }
    CPanedZemDoc(const CPanedZemDoc&) = delete;
    CPanedZemDoc& operator=(const CPanedZemDoc&) = delete;

    // Opens path as the window does: checked and indexed, then named. FALSE,
    // with GetLastRefusal() saying why, when it is refused.
    BOOL Open(const CString& path)
    {
        if (!OnOpenDocument(path))
            return FALSE;
        SetPathName(path, FALSE);
        return TRUE;
    }

    TPane& Left() { return m_left; }
    TPane& Right() { return m_right; }

private:
    TPane m_left;
    TPane m_right;
};

using CHeadlessZemDoc = CPanedZemDoc<CView>;
