// A document with its two panes, as the window holds them, over files in a
// scratch folder, with a fake user answering for the window.
#pragma once

#include "document/headless_doc.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A pane that keeps the hints and the notices the document sent it.
class CHintedPane : public CView, public IDocumentObserver {
public:
    void OnUpdate(CView*, LPARAM lHint, CObject*) override { hints.push_back(lHint); }
    void OnDocumentEvent(CZemDoc::FileEvent event) override { events.push_back(event); }
    std::vector<LPARAM> hints;
    std::vector<CZemDoc::FileEvent> events;
};

// A document with the two panes the window would add, as views that keep
// their hints: for what only panes show (which pane hears of a new width or
// a reload, the pane lookup, the lines asked for by pane).
class CPanedZemDoc : public CHeadlessZemDoc {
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

    CHintedPane& Left() { return m_left; }
    CHintedPane& Right() { return m_right; }

private:
    CHintedPane m_left;
    CHintedPane m_right;
};

class DocumentFixture : public ::testing::Test {
protected:
    // Writes bytes to name and opens it as the window does.
    void Open(const std::string& bytes, const std::string& name = "f.mot") { ASSERT_TRUE(TryOpen(bytes, name)); }
    BOOL TryOpen(const std::string& bytes, const std::string& name = "f.mot")
    {
        path = dir.Write(name, bytes);
        return doc.Open(path);
    }

    // Searches from (line, column); answers the position found or (-1, -1).
    std::pair<int, int> Find(const CView* pane, const std::string& text, bool down, int line, int column)
    {
        if (!doc.SearchText(pane, text, down, &column, &line))
            return {-1, -1};
        return {line, column};
    }

    CFakeUserInterface ui;
    CTempDir dir;
    CPanedZemDoc doc;
    CHintedPane& left = doc.Left();
    CHintedPane& right = doc.Right();
    std::string path;
};
