// A document with its two panes, as the window holds them, over files in a
// scratch folder, with a fake user answering for the window.
#pragma once

#include "document/zemdoc.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

class DocumentFixture : public ::testing::Test {
protected:
    DocumentFixture()
    {
        doc.AddView(&left);
        doc.AddView(&right);
        // The panes are found when they first ask for their width.
        doc.GetLeftPane();
    }

    // Writes bytes to name and opens it as the window does.
    void Open(const std::string& bytes, const std::string& name = "f.mot")
    {
        path = dir.Write(name, bytes);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        doc.SetPathName(path, FALSE);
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
    CZemDoc doc;
    CView left;
    CView right;
    std::string path;
};
