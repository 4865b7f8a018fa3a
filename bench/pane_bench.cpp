// Measures the panes on a large download file, on Qt's offscreen platform:
// how many lines one scroll asks of the document, how long a full repaint of
// a pane takes, and how long Ctrl+End takes from the top.
//
//   pane_bench [FILE]
//
// Without FILE a 256 MiB S-record file is generated with zem_gen in the
// temporary directory.
#include "document/zemdoc.h"
#include "framework/document.h"
#include "base/strings.h"
#include "view/zemview.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// Every line the panes ask of the document to draw, counted by side, which
// is by pane: the left pane asks for the source lines, the right one for the
// decoded lines. The document's count, not the pane's idea of it.
class CLineCounter : public ILineRequestListener {
public:
    void OnLineRequested(PaneSide side, int) override { ++m_calls[side]; }
    void Clear() { m_calls.clear(); }
    long operator[](PaneSide side) { return m_calls[side]; }

private:
    std::map<PaneSide, long> m_calls;
};

CLineCounter g_calls;

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double Millis(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

void ProcessEvents()
{
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

void Key(CZemView* pane, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(pane, &event);
}

double RenderMillis(CZemView* pane, int rounds)
{
    QImage image(pane->viewport()->size(), QImage::Format_RGB32);
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pane->viewport()->render(&image);
        times.push_back(Millis(start));
    }
    return Median(times);
}

std::string Generate(const std::string& dir)
{
    const std::string out = dir + "/pane_bench_256m.mot";
    if (!std::ifstream(out).good()) {
        const std::string command = std::string(ZEM_GEN_PATH) + " --format srec --size 256M " + out;
        std::printf("generating %s\n", out.c_str());
        if (std::system(command.c_str()) != 0)
            return std::string();
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string path = argc > 1 ? argv[1] : Generate(QDir::tempPath().toStdString());
    if (path.empty())
        return 1;

    CZemDoc doc;
    doc.SetLineRequestListener(&g_calls);
    CSingleDocTemplate templ(&doc, SjisFromUtf8("無題"));
    CZemView left;
    CZemView right;
    doc.AddView(&left);
    doc.AddView(&right);
    left.resize(640, 1000);
    right.resize(900, 1000);
    left.show();
    right.show();
    ProcessEvents();

    const CString pathName = path;
    auto start = std::chrono::steady_clock::now();
    if (!templ.OpenDocumentFile(&pathName))
        return 1;
    ProcessEvents();
    std::printf("file %s: %d lines, opened in %.0f ms\n", path.c_str(), doc.GetLineCount(), Millis(start));
    std::printf("panes: left %d x %d cells, right %d x %d cells (%d px lines)\n", left.GetVisibleColumns(),
                left.GetVisibleLines(), right.GetVisibleColumns(), right.GetVisibleLines(), left.GetLineHeight());

    // One line down and up with the keys: both panes scroll, each paints
    // what the move uncovered.
    left.ScrollVertical(SB_THUMBPOSITION, doc.GetLineCount() / 2);
    right.ScrollVertical(SB_THUMBPOSITION, doc.GetLineCount() / 2);
    ProcessEvents();
    for (int key : {Qt::Key_Down, Qt::Key_Up}) {
        std::vector<double> times;
        long minCalls = 1L << 30;
        long maxCalls = 0;
        for (int i = 0; i < 200; ++i) {
            g_calls.Clear();
            start = std::chrono::steady_clock::now();
            Key(&left, key);
            ProcessEvents();
            times.push_back(Millis(start));
            for (const PaneSide side : {PaneSide::source, PaneSide::decoded}) {
                minCalls = std::min(minCalls, g_calls[side]);
                maxCalls = std::max(maxCalls, g_calls[side]);
            }
        }
        std::printf("scroll one line %s: lines asked per pane %ld..%ld, median %.3f ms per key for both panes\n",
                    key == Qt::Key_Down ? "down" : "up", minCalls, maxCalls, Median(times));
    }

    g_calls.Clear();
    std::printf("full repaint into an image: left %.3f ms, right %.3f ms (median of 50)\n", RenderMillis(&left, 50),
                RenderMillis(&right, 50));
    std::printf("  lines asked per full repaint: left %ld, right %ld\n", g_calls[PaneSide::source] / 50,
                g_calls[PaneSide::decoded] / 50);

    std::vector<double> ends;
    for (int i = 0; i < 5; ++i) {
        Key(&left, Qt::Key_Home, Qt::ControlModifier);
        ProcessEvents();
        start = std::chrono::steady_clock::now();
        Key(&left, Qt::Key_End, Qt::ControlModifier);
        ProcessEvents();
        ends.push_back(Millis(start));
    }
    std::printf("Ctrl+End from the top, both panes moved and painted: median %.1f ms (top line %d)\n", Median(ends),
                left.GetTopLine());

    // Lines a megabyte long, shown from the middle.
    const std::string longPath = QDir::tempPath().toStdString() + "/pane_bench_long.mot";
    {
        std::ofstream out(longPath, std::ios::binary);
        const std::string line = "S" + std::string(1 << 20, 'A') + "\n";
        for (int i = 0; i < 60; ++i)
            out << line;
    }
    const CString longName = longPath;
    templ.OpenDocumentFile(&longName);
    ProcessEvents();
    left.ScrollHorizontal(SB_THUMBPOSITION, 1 << 19);
    std::printf("full repaint of 1 MiB lines from column %d: left %.3f ms (median of 20)\n", left.GetLeftColumn(),
                RenderMillis(&left, 20));
    std::remove(longPath.c_str());

    // One data record of 100 MiB: opening, and a key press that moves both
    // panes one column and repaints them, near the line's start and far out.
    const std::string hugePath = QDir::tempPath().toStdString() + "/pane_bench_huge.mot";
    {
        std::ofstream out(hugePath, std::ios::binary);
        out << "S1131000" << "48656C6C6F2C20576F726C6420313233";
        const std::string chunk(1 << 20, 'A');
        for (int i = 0; i < 100; ++i)
            out << chunk;
        out << "\nS9031000EC\n";
    }
    const CString hugeName = hugePath;
    start = std::chrono::steady_clock::now();
    templ.OpenDocumentFile(&hugeName);
    ProcessEvents();
    std::printf("one 100 MiB line: opened and painted in %.0f ms\n", Millis(start));
    for (int column : {0, 50 << 20}) {
        left.ScrollHorizontal(SB_THUMBPOSITION, column);
        ProcessEvents();
        std::vector<double> keys;
        for (int i = 0; i < 50; ++i) {
            start = std::chrono::steady_clock::now();
            Key(&left, i % 2 ? Qt::Key_Left : Qt::Key_Right);
            ProcessEvents();
            keys.push_back(Millis(start));
        }
        std::printf("  Right/Left key from column %d, both panes repainted: median %.3f ms, slowest %.3f ms\n",
                    column, Median(keys), *std::max_element(keys.begin(), keys.end()));
    }
    std::remove(hugePath.c_str());
    return 0;
}
