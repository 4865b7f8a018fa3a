// Pane metrics, scroll-bar ranges and painting: what a pane shows and how
// little it asks of the document to show it.
#include "zemview_fixture.h"

#include "framework/commands.h"
#include "framework/gui/dc.h"
#include "zemview_test_peer.h"

#include <QBackingStore>
#include <QPaintEvent>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Notes, for every paint of a pane, the paint range it starts with and the
// area it must fill.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(CZemView* pane) : m_pane(pane) { pane->viewport()->installEventFilter(this); }
    struct Paint {
        int first;
        int end;
        QRect dirty;
    };
    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            paints.push_back({CZemViewTestPeer::PaintFirst(m_pane), CZemViewTestPeer::PaintEnd(m_pane),
                              static_cast<QPaintEvent*>(event)->region().boundingRect()});
        return false;
    }

private:
    CZemView* m_pane;
};

// Pixels of a cell block that show the plain background.
int Background(const QImage& image, CZemView* pane, int column, int slot, int columns)
{
    const QRgb background = pane->viewport()->palette().color(QPalette::Base).rgb();
    int count = 0;
    const int w = pane->GetCharWidth();
    const int h = pane->GetLineHeight();
    for (int y = slot * h; y < (slot + 1) * h && y < image.height(); ++y) {
        for (int x = column * w; x < (column + columns) * w && x < image.width(); ++x)
            count += image.pixel(x, y) == background ? 1 : 0;
    }
    return count;
}

// What the pane shows on the screen: its part of the window's backing store,
// painted bit by bit as the pane scrolled.
QImage Shown(CZemView* pane)
{
    QBackingStore* store = pane->window()->backingStore();
    auto* image = store ? dynamic_cast<QImage*>(store->paintDevice()) : nullptr;
    if (!image)
        return QImage();
    const QPoint origin = pane->viewport()->mapTo(pane->window(), QPoint(0, 0));
    return image->copy(QRect(origin, pane->viewport()->size())).convertToFormat(QImage::Format_RGB32);
}

using PaneMetricsTest = PaneTest;

TEST_F(PaneMetricsTest, FirstInitialUpdateMakesTheDefaultFont)
{
    ASSERT_TRUE(Open(SourceLines(3)));
    for (CZemView* pane : {left, right}) {
        const int dpi = pane->viewport()->logicalDpiY();
        EXPECT_EQ(CZemViewTestPeer::LogFont(pane).lfHeight, -MulDiv(130, dpi, 720));
        EXPECT_STREQ(CZemViewTestPeer::LogFont(pane).lfFaceName, "Fixedsys");
        EXPECT_EQ(CZemViewTestPeer::LogFont(pane).lfCharSet, 128);
        EXPECT_EQ(CZemViewTestPeer::LogFont(pane).lfPitchAndFamily, 1);
        EXPECT_EQ(CZemViewTestPeer::LogFont(pane).lfWeight, 0);
        EXPECT_EQ(CZemViewTestPeer::FontSize(pane), 130);
        ASSERT_NE(CZemViewTestPeer::Font(pane), nullptr);
        // "Fixedsys" is not installed here: a fixed-pitch Japanese face draws.
        EXPECT_EQ(CZemViewTestPeer::Font(pane)->GetQFont().family(), DefaultFixedFace());
        const QFontMetrics metrics(CZemViewTestPeer::Font(pane)->GetQFont());
        EXPECT_EQ(pane->GetCharWidth(), metrics.horizontalAdvance(QLatin1Char('0')));
        EXPECT_EQ(pane->GetLineHeight(), metrics.ascent() + metrics.descent() + qMax(0, metrics.leading()));
    }
}

TEST_F(PaneMetricsTest, NoFileLoadedHasNoBarsAndDrawsNothing)
{
    templ.OpenDocumentFile(nullptr);
    ProcessEvents();
    EXPECT_EQ(CZemViewTestPeer::PaneWidth(left), 0);
    EXPECT_EQ(CZemViewTestPeer::LineCount(left), 0);
    EXPECT_FALSE(left->verticalScrollBar()->isVisible());
    EXPECT_FALSE(left->horizontalScrollBar()->isVisible());
    const QImage image = Render(left);
    EXPECT_EQ(Ink(image, left, 0, 0, 40), 0);
}

TEST_F(PaneMetricsTest, InitialUpdateReturnsToTheStartAndDropsTheHighlight)
{
    ASSERT_TRUE(Open(SourceLines(200)));
    left->ScrollVertical(SB_THUMBPOSITION, 50);
    left->ScrollHorizontal(SB_LINEDOWN, 0);
    CZemViewTestPeer::SetFoundFlag(left, TRUE);
    ASSERT_TRUE(Open(SourceLines(20), "g.mot"));
    EXPECT_EQ(left->GetTopLine(), 0);
    EXPECT_EQ(left->GetLeftColumn(), 0);
    EXPECT_EQ(CZemViewTestPeer::LineCount(left), 20);
    EXPECT_FALSE(CZemViewTestPeer::Found(left));
}

// A pane of `slotCount` whole lines (plus `extra` pixels) over a file of `lines` lines.
struct VerticalCase {
    const char* name;
    int lines;
    int slotCount;
    int extra;
    int visible;
    int partial;
    bool bar;
};

void PrintTo(const VerticalCase& c, std::ostream* os)
{
    *os << c.name;
}

class VerticalBar : public PaneTest, public ::testing::WithParamInterface<VerticalCase> {};

TEST_P(VerticalBar, CountsSlotsAndSetsTheBar)
{
    const VerticalCase& c = GetParam();
    ASSERT_TRUE(Open(SourceLines(c.lines)));
    SetClientCells(left, 60, c.slotCount, 0, c.extra);
    EXPECT_EQ(CZemViewTestPeer::ClientHeight(left), left->viewport()->height());
    EXPECT_EQ(left->GetVisibleLines(), c.visible);
    EXPECT_EQ(CZemViewTestPeer::PartialLine(left), c.partial);
    QScrollBar* bar = left->verticalScrollBar();
    EXPECT_EQ(bar->isVisible(), c.bar);
    if (c.bar) {
        // The platform's range 0..lines with a page of the visible lines.
        EXPECT_EQ(bar->maximum(), c.lines - c.visible + 1);
        EXPECT_EQ(bar->pageStep(), c.visible);
    } else {
        EXPECT_EQ(bar->maximum(), 0);
    }
    // A full paint draws every whole slot and the partly visible one.
    PaintRecorder recorder(left);
    left->viewport()->update();
    ProcessEvents();
    ASSERT_FALSE(recorder.paints.empty());
    EXPECT_EQ(CZemViewTestPeer::PaintEnd(left), c.visible + c.partial);
    EXPECT_EQ(CZemViewTestPeer::PaintFirst(left), CZemViewTestPeer::PaintEnd(left));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VerticalBar,
    ::testing::Values(VerticalCase{"ExactMultipleFitsAll", 10, 10, 0, 10, 0, false},
                      VerticalCase{"OnePixelMoreAddsAPartialSlot", 10, 10, 1, 10, 1, false},
                      VerticalCase{"OneLineMoreThanFits", 11, 10, 0, 10, 0, true},
                      VerticalCase{"LongFile", 500, 7, 5, 7, 1, true},
                      VerticalCase{"PaneLowerThanALine", 5, 0, 3, 0, 1, true}),
    [](const ::testing::TestParamInfo<VerticalCase>& info) { return std::string(info.param.name); });

TEST_F(PaneMetricsTest, TopLineOneSurvivesInAFileThatExactlyFits)
{
    ASSERT_TRUE(Open(SourceLines(10)));
    SetClientCells(left, 60, 10);
    ASSERT_EQ(left->GetVisibleLines(), 10);
    left->ScrollVertical(SB_LINEDOWN, 0);
    EXPECT_EQ(left->GetTopLine(), 1);
    left->UpdateVScrollBar();
    EXPECT_EQ(left->GetTopLine(), 1);
    EXPECT_FALSE(left->verticalScrollBar()->isVisible());
}

TEST_F(PaneMetricsTest, HorizontalBarHidesWhenTheWidestLineJustFits)
{
    // The widest line "S1 line 10" is 10 bytes: pane width 17.
    ASSERT_TRUE(Open(SourceLines(10)));
    SetClientCells(left, 16, 20);
    ASSERT_EQ(CZemViewTestPeer::PaneWidth(left), 17);
    EXPECT_EQ(left->GetVisibleColumns(), 16);
    EXPECT_FALSE(left->horizontalScrollBar()->isVisible());

    SetClientCells(left, 15, 20);
    EXPECT_EQ(left->GetVisibleColumns(), 15);
    ASSERT_TRUE(left->horizontalScrollBar()->isVisible());
    EXPECT_EQ(left->horizontalScrollBar()->maximum(), 17 - 15 + 1);
    EXPECT_EQ(left->horizontalScrollBar()->pageStep(), 15);
}

TEST_F(PaneMetricsTest, ShowingOneBarUpdatesTheOtherDimension)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    // The vertical bar appears and takes width from the client area.
    left->resize(300, 200);
    ProcessEvents();
    ASSERT_TRUE(left->verticalScrollBar()->isVisible());
    EXPECT_EQ(CZemViewTestPeer::ClientWidth(left), left->viewport()->width());
    EXPECT_LT(CZemViewTestPeer::ClientWidth(left), 300);
    EXPECT_EQ(left->GetVisibleColumns(), left->viewport()->width() / left->GetCharWidth());
    EXPECT_EQ(CZemViewTestPeer::ClientHeight(left), left->viewport()->height());
}

TEST_F(PaneMetricsTest, BarsSetWhileThePaneIsHiddenShowWhenItIsShownAgain)
{
    // A file opened while the print preview hides the panes: the bars it
    // needs are laid out when the panes come back, though their size stays.
    ASSERT_TRUE(Open(SourceLines(3)));
    left->resize(300, 200);
    ProcessEvents();
    ASSERT_FALSE(left->verticalScrollBar()->isVisible());
    left->hide();
    ASSERT_TRUE(Open(SourceLines(100) + "S1" + std::string(200, 'x') + "\n"));
    left->show();
    ProcessEvents();
    EXPECT_TRUE(left->verticalScrollBar()->isVisible());
    EXPECT_TRUE(left->horizontalScrollBar()->isVisible());
    EXPECT_EQ(CZemViewTestPeer::ClientWidth(left), left->viewport()->width());
    EXPECT_EQ(CZemViewTestPeer::ClientHeight(left), left->viewport()->height());
    EXPECT_EQ(left->GetVisibleLines(), left->viewport()->height() / left->GetLineHeight());
    EXPECT_EQ(left->GetVisibleColumns(), left->viewport()->width() / left->GetCharWidth());
}

TEST_F(PaneMetricsTest, ScrollMovesPixelsAndPaintsOnlyTheUncoveredSlots)
{
    ASSERT_TRUE(Open(SourceLines(300)));
    SetClientCells(left, 40, 10, 0, 5);
    ASSERT_EQ(left->GetVisibleLines(), 10);
    ASSERT_EQ(CZemViewTestPeer::PartialLine(left), 1);
    ProcessEvents();
    PaintRecorder recorder(left);

    left->ScrollLines(3);
    EXPECT_EQ(CZemViewTestPeer::PaintFirst(left), 7);
    EXPECT_EQ(CZemViewTestPeer::PaintEnd(left), 11);
    ProcessEvents();
    ASSERT_EQ(recorder.paints.size(), 1u);
    // Only the strip at the bottom was exposed, and only its slots drawn: one
    // line asked of the document per slot.
    EXPECT_EQ(recorder.paints[0].first, 7);
    EXPECT_EQ(recorder.paints[0].end, 11);
    EXPECT_GE(recorder.paints[0].dirty.top(), 7 * left->GetLineHeight());
    EXPECT_EQ(CZemViewTestPeer::PaintFirst(left), CZemViewTestPeer::PaintEnd(left));

    recorder.paints.clear();
    left->ScrollLines(-2);
    EXPECT_EQ(CZemViewTestPeer::PaintFirst(left), 0);
    EXPECT_EQ(CZemViewTestPeer::PaintEnd(left), 2);
    ProcessEvents();
    ASSERT_EQ(recorder.paints.size(), 1u);
    EXPECT_EQ(recorder.paints[0].end, 2);
    EXPECT_LE(recorder.paints[0].dirty.bottom(), 2 * left->GetLineHeight());

    // Moved pixels and newly drawn slots make the same picture as a full paint.
    const QImage shown = Shown(left);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown == Render(left));

}

TEST_F(PaneMetricsTest, PaintCoversEverythingErasedWhenScrollsPileUp)
{
    ASSERT_TRUE(Open(SourceLines(300)));
    SetClientCells(left, 8, 10, 0, 5);
    ASSERT_TRUE(left->horizontalScrollBar()->isVisible());
    ProcessEvents();
    // Down, then across, before any paint; then down twice more. A paint of
    // only the last scroll's slots would leave erased rows blank.
    left->ScrollLines(1);
    left->ScrollHorizontal(SB_LINEDOWN, 0);
    ProcessEvents();
    left->ScrollLines(2);
    left->ScrollLines(-1);
    ProcessEvents();
    const QImage shown = Shown(left);
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown == Render(left));
}

TEST_F(PaneMetricsTest, TextLandsOnItsColumns)
{
    // "S1 ", half-width katakana, a kanji, a control byte, "X", blanks, "Z".
    ASSERT_TRUE(Open("S1 \xB1\x8A\xBF\x01X" + std::string(20, ' ') + "Z\n"));
    SetClientCells(left, 30, 4);
    const QImage image = Render(left);
    // "00001 " takes columns 0-5; the line's text starts at column 6.
    EXPECT_GT(Ink(image, left, 0, 0), 0);
    EXPECT_EQ(Ink(image, left, 5, 0), 0);
    EXPECT_GT(Ink(image, left, 6, 0), 0);   // S
    EXPECT_EQ(Ink(image, left, 8, 0), 0);   // blank
    EXPECT_GT(Ink(image, left, 9, 0), 0);   // katakana
    EXPECT_GT(Ink(image, left, 10, 0), 0);  // kanji, first half
    EXPECT_GT(Ink(image, left, 11, 0), 0);  // kanji, second half
    EXPECT_EQ(Ink(image, left, 12, 0), 0);  // control byte
    EXPECT_GT(Ink(image, left, 13, 0), 0);  // X
    EXPECT_EQ(Ink(image, left, 14, 0, 10), 0);
    EXPECT_EQ(Ink(image, left, 0, 1, 30), 0);  // no second line

    // Scrolled one column left, everything moves one cell.
    left->ScrollHorizontal(SB_THUMBPOSITION, 1);
    ASSERT_EQ(left->GetLeftColumn(), 1);
    const QImage shifted = Render(left);
    EXPECT_EQ(Ink(shifted, left, 7, 0), 0);
    EXPECT_GT(Ink(shifted, left, 8, 0), 0);
    EXPECT_EQ(Ink(shifted, left, 11, 0), 0);
    EXPECT_GT(Ink(shifted, left, 12, 0), 0);
}

TEST_F(PaneMetricsTest, HighlightInvertsTheMatchAndGoesOnceOutOfView)
{
    ASSERT_TRUE(Open(SourceLines(40)));
    SetClientCells(left, 30, 5, 0, 4);
    const int cellArea = left->GetCharWidth() * left->GetLineHeight();
    CZemViewTestPeer::SetFoundText(left, "line");
    CZemViewTestPeer::SetFound(left, 2, 3);
    const QImage image = Render(left);
    // "00003 S1 line 3": the match takes columns 9-12 of slot 2, where the
    // background turns to its inverse; the cells beside it and the same
    // cells of the line above keep it.
    EXPECT_LT(Background(image, left, 9, 2, 4), 4 * cellArea / 4);
    EXPECT_EQ(Background(image, left, 8, 2, 1), cellArea);
    EXPECT_EQ(Background(image, left, 13, 2, 1), cellArea);
    EXPECT_GT(Background(image, left, 9, 1, 4), 4 * cellArea / 2);
    EXPECT_TRUE(CZemViewTestPeer::Found(left));

    // A match on the partly visible bottom slot counts as out of view.
    CZemViewTestPeer::SetFound(left, 5, 3);
    const QImage gone = Render(left);
    EXPECT_FALSE(CZemViewTestPeer::Found(left));
    EXPECT_GT(Background(gone, left, 9, 5, 4), 4 * left->GetCharWidth() * 4 / 2);
    EXPECT_GT(Background(gone, left, 9, 2, 4), 4 * cellArea / 2);
}

TEST_F(PaneMetricsTest, HighlightFollowsTheLongerNumberFromLine100000On)
{
    ASSERT_TRUE(Open(SourceLines(100001)));
    SetClientCells(left, 40, 4);
    left->ScrollVertical(SB_THUMBPOSITION, 99997);
    ASSERT_EQ(left->GetTopLine(), 99997);
    CZemViewTestPeer::SetFoundText(left, "S");
    CZemViewTestPeer::SetFound(left, 100000, 0);  // shown as "100001 S1 line 100001" in slot 3
    const QImage image = Render(left);
    const int cellArea = left->GetCharWidth() * left->GetLineHeight();
    // Column 6 is the blank after the six-digit number, column 7 the "S".
    EXPECT_EQ(Background(image, left, 6, 3, 1), cellArea);
    EXPECT_LT(Background(image, left, 7, 3, 1), cellArea / 2);
}

TEST_F(PaneMetricsTest, UnreadableFileEndsThePaintQuietly)
{
    ASSERT_TRUE(Open(SourceLines(400)));
    SetClientCells(left, 30, 5);
    left->ScrollVertical(SB_THUMBPOSITION, 300);  // outside the cache window
    ProcessEvents();
    CUnreadableShownFile unreadable(doc, dir.Path(""));
    left->ScrollLines(-100);
    const QImage blank = Render(left);
    EXPECT_EQ(Ink(blank, left, 0, 0, 30), 0);
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(CZemViewTestPeer::PaintFirst(left), CZemViewTestPeer::PaintEnd(left));

    unreadable.Restore();
    const QImage back = Render(left);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_GT(Ink(back, left, 0, slot, 6), 0) << "slot " << slot;
}

TEST_F(PaneMetricsTest, BoundaryChangeResetsTheRightPaneWidth)
{
    ASSERT_TRUE(Open("S1130000000102030405060708090A0B0C0D0E0F10E5\n"));
    const int byteWidth = CZemViewTestPeer::PaneWidth(right);
    const int leftWidth = CZemViewTestPeer::PaneWidth(left);
    CZemViewTestPeer::SetFoundFlag(right, TRUE);
    doc.OnBoundary(ID_VIEW_NO_BOUNDARY);
    EXPECT_EQ(CZemViewTestPeer::PaneWidth(right), doc.GetPaneWidth(right));
    EXPECT_NE(CZemViewTestPeer::PaneWidth(right), byteWidth);
    EXPECT_FALSE(CZemViewTestPeer::Found(right));
    EXPECT_EQ(CZemViewTestPeer::PaneWidth(left), leftWidth);
}

TEST(MulDivTest, RoundsHalvesAwayFromZero)
{
    struct Case {
        int a, b, c, result;
    };
    const Case cases[] = {
        {130, 96, 720, 17},  {130, 120, 720, 22}, {105, 96, 720, 14}, {1, 1, 2, 1},   {-1, 1, 2, -1},
        {3, 1, 2, 2},        {5, 1, -2, -3},      {7, 2, 7, 2},       {1, 1, 0, -1},
        {0x7FFFFFFF, 0x7FFFFFFF, 1, -1},          {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.result) << c.a << " * " << c.b << " / " << c.c;
}

} // namespace

namespace {

// Pixels of a cell block of the left pane's line (columns of the line's
// text, after its number) that pass test.
template <typename Test>
int Pixels(const QImage& image, CZemView* pane, int slot, int first, int end, Test&& test)
{
    int count = 0;
    const int w = pane->GetCharWidth();
    const int h = pane->GetLineHeight();
    for (int y = slot * h; y < (slot + 1) * h && y < image.height(); ++y)
        for (int x = (6 + first) * w; x < (6 + end) * w && x < image.width(); ++x)
            count += test(QColor(image.pixel(x, y))) ? 1 : 0;
    return count;
}

bool Purple(const QColor& c) { return c.red() > c.green() + 50 && c.blue() > c.green() + 50; }
bool Teal(const QColor& c) { return c.green() > c.red() + 50 && c.blue() > c.red() + 50; }
bool Blue(const QColor& c) { return c.blue() > c.red() + 60 && c.blue() > c.green() + 60; }
bool Green(const QColor& c) { return c.green() > c.red() + 50 && c.green() > c.blue() + 50; }
bool FaultTint(const QColor& c) { return c == QColor(244, 150, 150); }
bool Tinted(const QColor& c) { return std::abs(c.red() - c.green()) > 30 || std::abs(c.green() - c.blue()) > 30; }

} // namespace

TEST_F(PaneMetricsTest, RecordFieldsInTheirColoursAndAWrongCountOrChecksumInTheFaultColour)
{
    // An intact S1 record, one with its checksum wrong, one whose count
    // says a byte more than it holds (its checksum right for that count).
    const std::string intact = "S107101041424344CE";
    const std::string badSum = "S107101041424344CF";
    const std::string badCount = "S108101041424344CD";
    ASSERT_TRUE(Open(intact + "\n" + badSum + "\n" + badCount + "\n"));
    SetClientCells(left, 40, 5);
    const QImage plain = Render(left);
    EXPECT_EQ(Pixels(plain, left, 0, 0, 18, Tinted), 0) << "off by default: the text in one colour";

    doc.OnViewOption(ID_VIEW_RECORD_FIELDS);
    ProcessEvents();
    const QImage image = Render(left);
    // Start and type, count, address, data and checksum of the intact line.
    EXPECT_GT(Pixels(image, left, 0, 0, 2, Purple), 0);
    EXPECT_GT(Pixels(image, left, 0, 2, 4, Teal), 0);
    EXPECT_GT(Pixels(image, left, 0, 4, 8, Blue), 0);
    EXPECT_EQ(Pixels(image, left, 0, 8, 16, Tinted), 0);
    EXPECT_GT(Pixels(image, left, 0, 8, 16, [](const QColor& c) { return c.value() < 128; }), 0);
    EXPECT_GT(Pixels(image, left, 0, 16, 18, Green), 0);
    EXPECT_EQ(Pixels(image, left, 0, 0, 18, FaultTint), 0);
    // The wrong checksum on the fault colour, its count not.
    const int cell = left->GetCharWidth() * left->GetLineHeight();
    EXPECT_GT(Pixels(image, left, 1, 16, 18, FaultTint), cell);
    EXPECT_EQ(Pixels(image, left, 1, 0, 16, FaultTint), 0);
    EXPECT_EQ(Pixels(image, left, 1, 16, 18, Green), 0);
    // The wrong count on the fault colour, its checksum green.
    EXPECT_GT(Pixels(image, left, 2, 2, 4, FaultTint), cell);
    EXPECT_EQ(Pixels(image, left, 2, 4, 18, FaultTint), 0);
    EXPECT_GT(Pixels(image, left, 2, 16, 18, Green), 0);
    // The right pane stays as it was; turned off, the left one too.
    const QImage rightWith = Render(right);
    doc.OnViewOption(ID_VIEW_RECORD_FIELDS);
    ProcessEvents();
    EXPECT_EQ(Render(right), rightWith);
    EXPECT_EQ(Render(left), plain);
}

TEST_F(PaneMetricsTest, IntelHexFieldsAndTheWiderRightPaneOfEveryByte)
{
    // The type field is coloured as the colon; a record of 32 bytes widens
    // the right pane when every byte is shown.
    const std::string record =
        ":200C6000404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F84";
    ASSERT_TRUE(Open(":020000040800F2\n" + record + "\n:00000001FF\n", "f.hex"));
    SetClientCells(left, 80, 5);
    doc.OnViewOption(ID_VIEW_RECORD_FIELDS);
    ProcessEvents();
    const QImage image = Render(left);
    EXPECT_GT(Pixels(image, left, 1, 0, 1, Purple), 0);
    EXPECT_GT(Pixels(image, left, 1, 1, 3, Teal), 0);
    EXPECT_GT(Pixels(image, left, 1, 3, 7, Blue), 0);
    EXPECT_GT(Pixels(image, left, 1, 7, 9, Purple), 0);
    EXPECT_GT(Pixels(image, left, 1, 73, 75, Green), 0);
    EXPECT_EQ(Pixels(image, left, 1, 0, 75, FaultTint), 0);

    const int before = CZemViewTestPeer::PaneWidth(right);
    doc.OnViewOption(ID_VIEW_ALL_BYTES);
    doc.OnViewOption(ID_VIEW_LINEAR_ADDRESS);
    ProcessEvents();
    // Four more address digits, 16 more bytes with two more blanks between
    // their groups of eight, 16 more characters.
    const int wider = 4 + 16 * 3 + 2 + 16;
    EXPECT_EQ(CZemViewTestPeer::PaneWidth(right), before + wider);
    EXPECT_EQ(doc.GetLine(right, 1).substr(0, 13), "08000C60 : 40");
    EXPECT_EQ(doc.GetLine(right, 1).size(), static_cast<std::size_t>(before - 7 + wider));
}
