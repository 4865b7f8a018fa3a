// The left pane's search for every match of a text, done on the bytes of the
// file as a pass over it hands them out (the opening scan's, say), instead of
// reading the file again once it is open.
#pragma once

#include "base/types.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Finds what CZemDoc::SearchAll finds in the source lines, at the same lines
// and columns and in the same order: every occurrence that starts on a
// character boundary (Shift-JIS, counted from the line's start) and ends
// inside its line (a CR of a CR LF line end is no part of the line). An
// occurrence split between two pieces, or in a line longer than any piece,
// is found once. A text that is empty or holds an LF is never found.
class CSourceSearchFeed {
public:
    // visit(line, column) gets each match (both from 0) and answers whether
    // to go on.
    CSourceSearchFeed(CString text, std::function<bool(int, int)> visit);

    // The next bytes of the file, and the number of LFs among all the bytes
    // handed over so far, these included. A match goes to visit once the
    // bytes of its line have come to its line end, so that nothing is
    // reported of a line that a pass which stops there never accepted; the
    // last line's matches come with Finish.
    void Add(const char* data, std::size_t length, int lineEnds);
    // The file ends after the bytes handed over: the matches still held go
    // to visit. Answers whether anything was found.
    bool Finish();

private:
    // The bytes the feed can see now: the kept tail of earlier pieces, then
    // the current piece.
    struct Window;

    // Judges the occurrence of the text at file offset at, all of whose
    // bytes and the byte after it (if the file has one) are in w.
    void Judge(FileOffset at, const Window& w);
    // Moves the place the feed knows the line and column of forward to to.
    // lineAtTo, when not negative, is the number of LFs before to.
    void Advance(FileOffset to, const Window& w, int lineAtTo = -1);
    void Accept(int line, int column);
    void Flush();

    std::string m_text;
    std::function<bool(int, int)> m_visit;
    bool m_bInert = false;     // nothing can be found
    bool m_bStopped = false;   // visit asked to stop
    bool m_bFound = false;
    FileOffset m_end = 0;          // bytes handed over so far
    std::string m_tail;            // the last bytes of them, up to the text's length
    FileOffset m_searchedTo = 0;   // every occurrence starting before this is judged
    // The place known: its offset, the LFs before it, where its line starts
    // and whether it is the second byte of a double-byte character.
    FileOffset m_at = 0;
    int m_line = 0;
    FileOffset m_lineStart = 0;
    bool m_bTrail = false;
    int m_nFirstByte = -1;      // the file's first byte
    int m_nLineFirstByte = -1;  // the first byte of m_at's line (-1: not known yet)
    // Matches of one line, held until its line end has come.
    int m_pendingLine = -1;
    bool m_bLineSure = false;  // m_pendingLine's matches need not wait
    std::vector<int> m_pending;
};
