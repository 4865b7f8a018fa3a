/*
 * Searches decoded record text for a string while the raw file arrives in chunks of any size. Add
 * picks the format from the first byte, passes only whole lines to Search and keeps the unfinished
 * tail in carry; Finish searches that tail and reports whether any match was seen. Each match goes
 * to the visitor, and the search stops for good once it stops.
 */
#include "records/decoded_search_feed.h"

#include "records/decoded_search.h"

#include <cstring>
#include <utility>

struct CDecodedSearchFeed::State {
    State(int boundary, CString searched, std::function<bool(int, int)> visitor)
        : text(std::move(searched)), visit(std::move(visitor)), search(&decoder, text)
    {
        decoder.m_nBoundary = boundary;
        // An empty text, or one holding a newline, makes Add and Finish do nothing, so Finish
        // returns false.
        bInert = text.empty() || text.find('\n') != CString::npos;
    }

    CRecordDecoder decoder;
    const CString text;
    std::function<bool(int, int)> visit;
    // search is built from the addresses of decoder and text, so those two members must stay
    // declared before it.
    CDecodedLineSearch search;
    bool bLayout = false;   // the decoder's format is chosen (by the first byte)
    bool bInert = false;    // nothing can be found
    bool bStopped = false;  // visit asked to stop
    bool bFound = false;
    int nLine = 0;          // the next line to search
    CString carry;          // the start of a line whose end has not come
};

CDecodedSearchFeed::CDecodedSearchFeed(int boundary, CString text, std::function<bool(int, int)> visit)
    : m_pState(std::make_unique<State>(boundary, std::move(text), std::move(visit)))
{
}

CDecodedSearchFeed::~CDecodedSearchFeed() = default;

void CDecodedSearchFeed::Add(const char* data, std::size_t length)
{
    State& s = *m_pState;
    if (s.bInert || s.bStopped || length == 0)
        return;
    if (!s.bLayout) {
        // The format is the first line's, as the opening takes it.
        s.decoder.m_bIntelHex = data[0] != 'S';
        s.decoder.SelectLayout();
        s.bLayout = true;
    }
    const char* p = data;
    const char* end = data + length;
    if (!s.carry.empty()) {
        // The line begun in earlier bytes, once its end comes.
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', length));
        if (!nl) {
            s.carry.append(p, length);
            return;
        }
        // The carried line is completed up to and including its newline and searched on its own.
        s.carry.append(p, static_cast<std::size_t>(nl + 1 - p));
        const CString line = std::move(s.carry);
        s.carry.clear();
        Search(line.data(), line.data() + line.size());
        p = nl + 1;
    }
    // Example: with no carry, "AB\nCD\nEF" searches "AB\nCD\n" in one call and keeps "EF" as the
    // new carry.
    const void* lastNl = p < end ? memrchr(p, '\n', static_cast<std::size_t>(end - p)) : nullptr;
    if (lastNl) {
        const char* whole = static_cast<const char*>(lastNl) + 1;
        Search(p, whole);
        p = whole;
    }
    if (!s.bStopped)
        s.carry.append(p, static_cast<std::size_t>(end - p));
}

bool CDecodedSearchFeed::Finish()
{
    State& s = *m_pState;
    if (!s.bInert && !s.bStopped && !s.carry.empty()) {
        const CString line = std::move(s.carry);
        s.carry.clear();
        Search(line.data(), line.data() + line.size());
    }
    return s.bFound;
}

void CDecodedSearchFeed::Search(const char* p, const char* end)
{
    State& s = *m_pState;
    if (s.bStopped)
        return;
    const CDecodedLineSearch::Outcome outcome =
        s.search.Search(p, end, s.nLine, 0, INT_MAX, [&](int line, int column) {
            // bFound is set for every reported match, even one after which the visitor stops.
            s.bFound = true;
            return s.visit(line, column);
        });
    s.bStopped = outcome == CDecodedLineSearch::stopped;
}
