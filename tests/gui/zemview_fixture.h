// Two real panes on one document, as the main window holds them, shown on
// the offscreen platform: the left pane first in the view list, the right
// pane second.
#pragma once

#include "document/zemdoc.h"
#include "framework/document.h"
#include "base/strings.h"
#include "support/fake_ui.h"
#include "support/temp_dir.h"
#include "view/zemview.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

// n S-record-looking source lines "S1 line 1", "S1 line 2", ...
inline std::string SourceLines(int n)
{
    std::string text;
    for (int i = 1; i <= n; ++i)
        text += "S1 line " + std::to_string(i) + "\n";
    return text;
}

// A LOGFONT of the given face and height, Shift-JIS and fixed pitch, as the
// font dialog hands one back.
inline LOGFONT Face(const char* face, int height)
{
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfCharSet = 128;
    lf.lfPitchAndFamily = 1;
    std::strcpy(lf.lfFaceName, face);
    return lf;
}

// Makes the file a document shows unreadable, as a failing disk would, until
// Restore or the end of the object: its descriptor leads to a directory.
class CUnreadableShownFile {
public:
    CUnreadableShownFile(const CZemDoc& doc, const std::string& directory)
        : m_fd(doc.GetShownDescriptor()), m_saved(dup(m_fd))
    {
        const int other = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(other, 0);
        EXPECT_GE(dup2(other, m_fd), 0);
        close(other);
    }
    ~CUnreadableShownFile() { Restore(); }
    CUnreadableShownFile(const CUnreadableShownFile&) = delete;
    CUnreadableShownFile& operator=(const CUnreadableShownFile&) = delete;

    void Restore()
    {
        if (m_saved < 0)
            return;
        dup2(m_saved, m_fd);
        close(m_saved);
        m_saved = -1;
    }

private:
    int m_fd;
    int m_saved;
};

inline void ProcessEvents()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

class PaneTest : public ::testing::Test {
protected:
    PaneTest() : templ(&doc, SjisFromUtf8("無題"))
    {
        left = new CZemView;
        right = new CZemView;
        doc.AddView(left);
        doc.AddView(right);
        left->resize(400, 300);
        right->resize(400, 300);
        left->show();
        right->show();
        ProcessEvents();
    }
    ~PaneTest() override
    {
        delete left;
        delete right;
    }

    bool Open(const std::string& bytes, const std::string& name = "f.mot")
    {
        path = dir.Write(name, bytes);
        const CString pathName = path;
        const bool ok = templ.OpenDocumentFile(&pathName) != nullptr;
        ProcessEvents();
        return ok;
    }

    // Sizes pane so that its client area, bars left out, is width x height.
    static void SetClientSize(CZemView* pane, int width, int height)
    {
        for (int round = 0; round < 6; ++round) {
            const QSize now = pane->viewport()->size();
            if (now == QSize(width, height))
                return;
            pane->resize(pane->width() + width - now.width(), pane->height() + height - now.height());
            ProcessEvents();
        }
    }
    // Client area of whole lines and columns (plus extra pixels).
    static void SetClientCells(CZemView* pane, int columns, int lines, int extraX = 0, int extraY = 0)
    {
        SetClientSize(pane, columns * pane->GetCharWidth() + extraX, lines * pane->GetLineHeight() + extraY);
    }

    static QImage Render(CZemView* pane)
    {
        QImage image(pane->viewport()->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        pane->viewport()->render(&image);
        return image;
    }

    // Pixels of the given cell block that are not the background.
    static int Ink(const QImage& image, CZemView* pane, int column, int slot, int columns = 1)
    {
        const QRgb background = pane->viewport()->palette().color(QPalette::Base).rgb();
        int count = 0;
        const int x0 = column * pane->GetCharWidth();
        const int y0 = slot * pane->GetLineHeight();
        for (int y = y0; y < y0 + pane->GetLineHeight() && y < image.height(); ++y) {
            for (int x = x0; x < x0 + columns * pane->GetCharWidth() && x < image.width(); ++x) {
                if (x >= 0 && image.pixel(x, y) != background)
                    ++count;
            }
        }
        return count;
    }

    CFakeUserInterface ui;
    CTempDir dir;
    CZemDoc doc;
    CSingleDocTemplate templ;
    CZemView* left = nullptr;
    CZemView* right = nullptr;
    std::string path;
};
