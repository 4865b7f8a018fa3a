// The drawing layer under the panes: fonts made from a LOGFONT, metrics, and
// Shift-JIS text drawn one byte per cell into an image.
#include "framework/gui/dc.h"
#include "zemview_fixture.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FontTest, FacesThatAreNotInstalledMapToAFixedJapaneseFace)
{
    ASSERT_FALSE(DefaultFixedFace().isEmpty());
    EXPECT_TRUE(QFontDatabase::writingSystems(DefaultFixedFace()).contains(QFontDatabase::Japanese));
    EXPECT_TRUE(IsFixedPitchFamily(DefaultFixedFace()));
    // Each of the three names maps to DefaultFixedFace, while GetLogFont keeps the name as
    // requested.
    for (const char* face : {"Fixedsys", "", "No Such Face"}) {
        CFont font;
        const LOGFONT lf = Face(face, -17);
        ASSERT_TRUE(font.CreateFontIndirect(&lf, 96)) << face;
        EXPECT_EQ(font.GetQFont().family(), DefaultFixedFace()) << face;
        EXPECT_STREQ(font.GetLogFont().lfFaceName, face);
    }
    // Checked only where this face is installed: an installed fixed-pitch face is used as asked.
    if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono"))) {
        CFont font;
        const LOGFONT lf = Face("DejaVu Sans Mono", -17);
        ASSERT_TRUE(font.CreateFontIndirect(&lf, 96));
        EXPECT_EQ(font.GetQFont().family(), QStringLiteral("DejaVu Sans Mono"));
    }
}

TEST(FontTest, HeightsStylesAndRefusals)
{
    CFont byChar;
    LOGFONT lf = Face("Fixedsys", -17);
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    lf.lfStrikeOut = 1;
    ASSERT_TRUE(byChar.CreateFontIndirect(&lf, 96));
    // The negative height -17 is taken as the character height, giving a 17-pixel font; weight 700
    // maps to QFont::Bold.
    EXPECT_EQ(byChar.GetQFont().pixelSize(), 17);
    EXPECT_EQ(byChar.GetQFont().weight(), QFont::Bold);
    EXPECT_TRUE(byChar.GetQFont().italic());
    EXPECT_TRUE(byChar.GetQFont().strikeOut());
    EXPECT_FALSE(byChar.GetQFont().underline());

    // A positive height is the whole cell: the largest size that fits it.
    CFont byCell;
    lf = Face("Fixedsys", 20);
    ASSERT_TRUE(byCell.CreateFontIndirect(&lf, 96));
    QFont font = byCell.GetQFont();
    const QFontMetrics fits(font);
    EXPECT_LE(fits.ascent() + fits.descent(), 20);
    // One pixel more makes the cell taller than 20, so the chosen size is the largest that fits.
    font.setPixelSize(font.pixelSize() + 1);
    const QFontMetrics larger(font);
    EXPECT_GT(larger.ascent() + larger.descent(), 20);

    CFont byDefault;
    lf = Face("Fixedsys", 0);
    ASSERT_TRUE(byDefault.CreateFontIndirect(&lf, 96));
    // Height 0 gives the default of 16 pixels at 96 dpi.
    EXPECT_EQ(byDefault.GetQFont().pixelSize(), 16);

    // Heights this far out of range are refused, and the font is left uncreated.
    for (int height : {-100000, 100000}) {
        CFont absurd;
        lf = Face("Fixedsys", height);
        EXPECT_FALSE(absurd.CreateFontIndirect(&lf, 96)) << height;
        EXPECT_FALSE(absurd.IsCreated());
    }
    EXPECT_FALSE(CFont().CreateFontIndirect(nullptr, 96));
}

// Draws text with a 17-pixel font into a white image of `columns` cells.
class TextOutTest : public ::testing::Test {
protected:
    // The font is fixed pitch, so the width of '0' is the width of every cell; the height is
    // ascent plus descent.
    TextOutTest()
    {
        const LOGFONT lf = Face("Fixedsys", -17);
        font.CreateFontIndirect(&lf, 96);
        const QFontMetrics metrics(font.GetQFont());
        cell = metrics.horizontalAdvance(QLatin1Char('0'));
        height = metrics.ascent() + metrics.descent();
    }

    // Draws with a transparent background, so only ink differs from the white image. x is a pixel
    // offset, and a negative x scrolls the text to the left.
    QImage Draw(const std::string& text, int x, int columns, CFont* use = nullptr)
    {
        QImage image(columns * cell, height, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        CPainterDC dc(&painter, &image);
        dc.SelectObject(use ? use : &font);
        dc.SetBkMode(TRANSPARENT);
        dc.TextOut(x, 0, text);
        return image;
    }
    // Counts the pixels that are not white in cells column through column + columns - 1.
    int Ink(const QImage& image, int column, int columns = 1) const
    {
        int count = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = column * cell; x < (column + columns) * cell; ++x)
                count += image.pixel(x, y) != qRgb(255, 255, 255) ? 1 : 0;
        }
        return count;
    }

    CFont font;
    int cell = 0;
    int height = 0;
};

TEST_F(TextOutTest, MetricsAreThoseOfTheCell)
{
    QImage image(10, 10, QImage::Format_RGB32);
    QPainter painter(&image);
    CPainterDC dc(&painter, &image);
    dc.SelectObject(&font);
    TEXTMETRIC tm;
    ASSERT_TRUE(dc.GetTextMetrics(&tm));
    EXPECT_EQ(tm.tmAveCharWidth, cell);
    EXPECT_EQ(tm.tmHeight, height);
    EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
    // A double-byte character plus two ASCII letters is four bytes, so four cells.
    EXPECT_EQ(dc.GetTextExtent("\x8A\xBF" "ab"), 4 * cell);
    // HORZRES is the image's width, 10 pixels.
    EXPECT_EQ(dc.GetDeviceCaps(HORZRES), 10);
    EXPECT_EQ(dc.GetDeviceCaps(LOGPIXELSY), image.logicalDpiY());
}

TEST_F(TextOutTest, EveryByteTakesOneCell)
{
    struct Case {
        const char* name;
        std::string text;
        std::string inked;  // per cell: '#' ink, '.' none
    };
    const Case cases[] = {
        {"ascii", "A B", "#.#"},
        {"katakana", "\xB1\xDF" "A", "###"},
        {"kanji takes two cells", "\x8A\xBF" "A", "###"},
        {"control bytes and DEL are blank", "A\x01\x1F\x7F" "A", "#...#"},
        {"bytes outside the code page are blank", "\x80\xA0\xFD\xFE\xFF" "A", ".....#"},
        {"lead byte before a blank is blank", "\x8A A", "..#"},
        {"lead byte at the end is blank", "A\x8A", "#."},
        {"full-width space is blank", "\x81\x40" "A", "..#"},
    };
    for (const Case& c : cases) {
        // One cell more than the expected pattern; the check below requires that extra cell to
        // stay blank, so no glyph spills past the text.
        const QImage image = Draw(c.text, 0, static_cast<int>(c.inked.size()) + 1);
        std::string seen;
        for (size_t column = 0; column < c.inked.size(); ++column)
            seen += Ink(image, static_cast<int>(column)) > 0 ? '#' : '.';
        EXPECT_EQ(seen, c.inked) << c.name;
        EXPECT_EQ(Ink(image, static_cast<int>(c.inked.size())), 0) << c.name;
    }
}

TEST_F(TextOutTest, LongLineDrawsItsVisiblePartOnTheRightCharacters)
{
    // Two million double-byte characters, the view starting on the first or
    // the second half of one: the same picture as a short line scrolled the
    // same way. In "\x81\x81" both bytes are in the lead-byte range.
    for (const char* unit : {"\x8A\xBF", "\x81\x81"}) {
        std::string longLine = "A";
        for (int i = 0; i < 2000000; ++i)
            longLine += unit;
        std::string shortLine = "A";
        for (int i = 0; i < 8; ++i)
            shortLine += unit;
        for (int half : {0, 1}) {
            // Offset -(1 + 3000000 + half) cells skips the leading A, 1,500,000 two-byte units
            // and, when half is 1, one more byte. The short line skips A and the same extra byte,
            // so both show the same 12 cells.
            const QImage fromLong = Draw(longLine, -(1 + 2 * 1500000 + half) * cell, 12);
            const QImage fromShort = Draw(shortLine, -(1 + half) * cell, 12);
            EXPECT_GT(Ink(fromLong, 0, 12), 0);
            // QImage's == compares the pixels, so the two drawings must match exactly.
            EXPECT_TRUE(fromLong == fromShort) << unit[1] << " half " << half;
        }
    }
}

TEST_F(TextOutTest, UnderlineRunsUnderBlanksAndOpaqueFillsTheCells)
{
    CFont underlined;
    LOGFONT lf = Face("Fixedsys", -17);
    lf.lfUnderline = 1;
    ASSERT_TRUE(underlined.CreateFontIndirect(&lf, 96));
    // The middle cells of "A  A" have no ink without underline and do have ink with it.
    EXPECT_EQ(Ink(Draw("A  A", 0, 4), 1), 0);
    EXPECT_GT(Ink(Draw("A  A", 0, 4, &underlined), 1), 0);

    QImage image(4 * cell, height, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter painter(&image);
    CPainterDC dc(&painter, &image);
    dc.SelectObject(&font);
    // SetBkMode returns the previous mode, so getting OPAQUE back shows that it was the default.
    EXPECT_EQ(dc.SetBkMode(OPAQUE), OPAQUE);  // the platform's default
    dc.TextOut(0, 0, "  ");
    // Opaque mode fills the cells of the two spaces with white over the gray, while cell 3, past
    // the text, stays gray.
    EXPECT_EQ(image.pixel(cell, 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(3 * cell, 1), QColor(Qt::gray).rgb());
}

TEST(PainterDCTest, InvertRectAndLinesWithoutTheirEndPoint)
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    CPainterDC dc(&painter, &image);
    // The rectangle's right and bottom edges are excluded: (5,5) is inverted and (6,5) is not.
    // LineTo stops before (10,10).
    dc.InvertRect(CRect{2, 2, 6, 6});
    dc.MoveTo(0, 10);
    dc.LineTo(10, 10);
    painter.end();
    EXPECT_EQ(image.pixel(2, 2), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(6, 5), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(9, 10), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));

    QPainter again(&image);
    CPainterDC second(&again, &image);
    second.InvertRect(CRect{2, 2, 6, 6});
    again.end();
    // A second inversion of the same rectangle turns the black pixels white again.
    EXPECT_EQ(image.pixel(3, 3), qRgb(255, 255, 255));
}

} // namespace
