// The panes when the system fails them: a paint that could not read its
// lines, memory that runs out while a huge line is shown or searched.
#include "zemview_fixture.h"

#include "support/child_process.h"

#include <QPaintEvent>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace {

namespace fs = std::filesystem;

// Records the areas the pane's paints were asked to cover.
class CPaintRecorder : public QObject {
public:
    explicit CPaintRecorder(QWidget* viewport) { viewport->installEventFilter(this); }
    std::vector<QRegion> regions;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

class PaneLimitsTest : public PaneTest {
protected:
    static bool CoversAll(const QRegion& region, QWidget* viewport)
    {
        return QRegion(viewport->rect()).subtracted(region).isEmpty();
    }
};

// After a paint that could not read its lines the screen may be blank
// anywhere; the next paint, however little a scroll uncovered, draws all.
TEST_F(PaneLimitsTest, PaintAfterAFailedOneCoversTheWholePane)
{
    ASSERT_TRUE(Open(SourceLines(300)));
    SetClientCells(left, 40, 10);
    CUnreadableShownFile unreadable(doc, dir.Path(""));
    left->ScrollLines(150);
    ProcessEvents();
    EXPECT_EQ(Ink(Render(left), left, 0, 0, 10), 0);

    unreadable.Restore();
    CPaintRecorder recorder(left->viewport());
    left->ScrollLines(-6);
    ProcessEvents();
    ASSERT_FALSE(recorder.regions.empty());
    EXPECT_TRUE(CoversAll(recorder.regions.back(), left->viewport()));
    const QImage image = Render(left);
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_GT(Ink(image, left, 0, slot, 6), 0) << slot;

    // Once all was drawn again, a scroll repaints only what it uncovers.
    recorder.regions.clear();
    left->ScrollLines(-1);
    ProcessEvents();
    ASSERT_FALSE(recorder.regions.empty());
    EXPECT_FALSE(CoversAll(recorder.regions.back(), left->viewport()));
}

long VirtualSizeKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    return -1;
}

// A first line of 100 MiB under an address-space limit that leaves room for
// far less than two copies of it: painting draws what shows, a search that
// needs the line whole says that memory ran out, and the file stays usable.
TEST_F(PaneLimitsTest, HugeLineUnderAMemoryLimitPaintsAndSearchesWithoutEndingTheProgram)
{
#ifdef ZEM_ADDRESS_SPACE_RESERVED
    GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit this test could set";
#endif
    path = dir.Path("huge.mot");
    {
        std::ofstream out(path, std::ios::binary);
        out << "S1131000" << "48656C6C6F2C20576F726C6420313233";
        const std::string chunk(1024 * 1024, 'A');
        for (int i = 0; i < 100; ++i)
            out << chunk;
        out << "\nS9031000EC\n";
    }
    const CString pathName = path;
    ASSERT_NE(templ.OpenDocumentFile(&pathName), nullptr);
    ProcessEvents();

    const std::optional<std::string> result = RunInChild([&] {
        const long limitKiB = VirtualSizeKiB() + 150 * 1024;
        const rlimit limit{static_cast<rlim_t>(limitKiB) * 1024, static_cast<rlim_t>(limitKiB) * 1024};
        setrlimit(RLIMIT_AS, &limit);
        std::string report;
        for (CZemView* pane : {left, right})
            report += Ink(Render(pane), pane, 6, 0, 20) > 0 ? "drawn " : "blank ";
        left->FindNext("AAAB", TRUE);
        for (const std::string& message : ui.messages)
            report += "[" + message + "]";
        report += " " + doc.GetLine(left, 1);
        return report;
    });
    ASSERT_TRUE(result.has_value()) << "the child ended abnormally";
    EXPECT_EQ(*result, "drawn drawn [メモリが不足しています。] S9031000EC");
}

} // namespace
