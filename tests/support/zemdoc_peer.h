// What the document's tests see inside it: the cache window, the line index
// and the flags that no caller reads. Only tests use it.
#pragma once

#include "document/zemdoc.h"

class CZemDocTestPeer {
public:
    explicit CZemDocTestPeer(const CZemDoc& doc) : m_doc(doc) {}

    int CacheFirst() const { return m_doc.m_nCacheFirst; }
    int CacheLast() const { return m_doc.m_nCacheLast; }
    int CachedLineCount() const { return static_cast<int>(m_doc.m_lineCache.size()); }
    // The longest line's length as the panes' arithmetic takes it.
    int MaxLineLength() const { return m_doc.m_nMaxLineLength; }
    BOOL IsExporting() const { return m_doc.m_bExporting; }
    const CLineIndex& LineIndex() const { return *m_doc.m_pLineIndex; }
    const CRecordDecoder& Decoder() const { return m_doc.m_decoder; }

private:
    const CZemDoc& m_doc;
};
