// The right pane's search for every match of a text, done on the bytes of the
// file as a pass over it hands them out (the opening scan's, say), instead of
// reading the file again once it is open.
#pragma once

#include "base/types.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

// Finds what CZemDoc::SearchAll finds in the decoded lines, at the same lines
// and columns and in the same order, for a file whose first byte tells its
// format as the opening takes it ('S': S-records, else Intel HEX). A line is
// searched once its line end has come (the last one at Finish), so nothing
// is reported of a line that a pass which stops there never accepted. A text
// that is empty or holds an LF is never found.
class CDecodedSearchFeed {
public:
    // boundary is the grouping of the data bytes (CRecordDecoder's
    // m_nBoundary); visit(line, column) gets each match (both from 0) and
    // answers whether to go on.
    CDecodedSearchFeed(int boundary, CString text, std::function<bool(int, int)> visit);
    ~CDecodedSearchFeed();
    CDecodedSearchFeed(const CDecodedSearchFeed&) = delete;
    CDecodedSearchFeed& operator=(const CDecodedSearchFeed&) = delete;

    // The next bytes of the file.
    void Add(const char* data, std::size_t length);
    // The file ends after the bytes handed over: its last line is searched.
    // Answers whether anything was found.
    bool Finish();

private:
    struct State;
    // Searches the whole lines from p to end.
    void Search(const char* p, const char* end);

    std::unique_ptr<State> m_pState;
};
