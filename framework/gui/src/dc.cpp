// CPainterDC: the drawing services of the panes and of printing over
// QPainter. Text is laid out in cells, never by the font's own advances:
// byte i of a line is drawn at x + i * cell width, a double-byte character
// takes two cells, so columns line up however the font measures.
#include "framework/gui/dc.h"
#include "base/strings.h"
#include "glyphcache.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <cmath>
#include <cstdint>
#include <vector>

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t divisor = c < 0 ? -static_cast<std::int64_t>(c) : c;
    const std::int64_t signedProduct = c < 0 ? -product : product;
    // Halves away from zero.
    const std::int64_t magnitude = (std::llabs(signedProduct) + divisor / 2) / divisor;
    const std::int64_t result = signedProduct < 0 ? -magnitude : magnitude;
    if (result > INT32_MAX || result < INT32_MIN)
        return -1;
    return static_cast<int>(result);
}

struct CPainterDC::Impl {
    QPainter* painter = nullptr;
    QPaintDevice* device = nullptr;
    CFont* selected = nullptr;
    QFont defaultFont;  // what the DC holds while no font is selected
    std::unique_ptr<CGlyphCache> defaultGlyphs;
    int bkMode = OPAQUE;
    QColor bkColor = Qt::white;
    QPoint current;

    // Metrics of the font in use, measured once per selection.
    bool measured = false;
    TEXTMETRIC tm;
    int underlinePos = 0;
    int strikeOutPos = 0;
    int lineWidth = 1;

    // Glyph runs of one TextOut, kept to save allocations line after line.
    std::vector<quint32> glyphs[2];
    std::vector<QPointF> positions[2];

    bool HasFont() const { return selected && selected->IsCreated(); }
    const QFont& Font() const { return HasFont() ? selected->GetQFont() : defaultFont; }
    const CGlyphCache& Glyphs()
    {
        if (HasFont())
            return selected->GetGlyphCache();
        if (!defaultGlyphs)
            defaultGlyphs = std::make_unique<CGlyphCache>(defaultFont);
        return *defaultGlyphs;
    }

    void Measure()
    {
        if (measured)
            return;
        const QFontMetrics metrics = device ? QFontMetrics(Font(), device) : QFontMetrics(Font());
        tm = TEXTMETRIC();
        tm.tmAscent = metrics.ascent();
        tm.tmDescent = metrics.descent();
        tm.tmHeight = qMax(1, tm.tmAscent + tm.tmDescent);
        const int em = Font().pixelSize() > 0 ? Font().pixelSize() : tm.tmHeight;
        tm.tmInternalLeading = qMax(0, tm.tmHeight - em);
        tm.tmExternalLeading = qMax(0, metrics.leading());
        // The cell of a half-width character; every byte of a line gets one.
        tm.tmAveCharWidth = qMax(1, metrics.horizontalAdvance(QLatin1Char('0')));
        tm.tmMaxCharWidth = qMax(tm.tmAveCharWidth, metrics.maxWidth());
        underlinePos = metrics.underlinePos();
        strikeOutPos = metrics.strikeOutPos();
        lineWidth = qMax(1, metrics.lineWidth());
        measured = true;
    }

    // The part of the device that drawing can reach, in the painter's
    // coordinates: the device, cut down to the clip when there is one.
    QRectF Reachable() const
    {
        QRectF area(0, 0, device ? device->width() : 0, device ? device->height() : 0);
        bool invertible = false;
        const QTransform inverse = painter->worldTransform().inverted(&invertible);
        if (invertible)
            area = inverse.mapRect(area);
        if (painter->hasClipping())
            area = area.intersected(painter->clipBoundingRect());
        return area;
    }

    void DrawRuns(const CGlyphCache& cache)
    {
        for (int which = 0; which < 2; ++which) {
            if (glyphs[which].empty())
                continue;
            QGlyphRun run;
            run.setRawFont(cache.fonts[which]);
            run.setRawData(glyphs[which].data(), positions[which].data(), static_cast<int>(glyphs[which].size()));
            painter->drawGlyphRun(QPointF(0, 0), run);
        }
    }
};

CPainterDC::CPainterDC(QPainter* painter, QPaintDevice* device) : d(std::make_unique<Impl>())
{
    d->painter = painter;
    d->device = device ? device : (painter ? painter->device() : nullptr);
    if (painter)
        d->defaultFont = painter->font();
}

CPainterDC::~CPainterDC() = default;

int CPainterDC::GetDeviceCaps(int index) const
{
    if (!d->device)
        return 0;
    switch (index) {
    case HORZRES:
        return d->device->width();
    case VERTRES:
        return d->device->height();
    case LOGPIXELSX:
        return d->device->logicalDpiX();
    case LOGPIXELSY:
        return d->device->logicalDpiY();
    default:
        return 0;
    }
}

CFont* CPainterDC::SelectObject(CFont* pFont)
{
    CFont* previous = d->selected;
    d->selected = pFont;
    d->measured = false;
    if (d->painter)
        d->painter->setFont(d->Font());
    return previous;
}

BOOL CPainterDC::GetTextMetrics(TEXTMETRIC* pMetrics) const
{
    if (!pMetrics)
        return FALSE;
    d->Measure();
    *pMetrics = d->tm;
    return TRUE;
}

int CPainterDC::GetTextExtent(const CString& text) const
{
    d->Measure();
    return static_cast<int>(text.size()) * d->tm.tmAveCharWidth;
}

void CPainterDC::TextOut(int x, int y, const CString& text)
{
    if (!d->painter || text.empty())
        return;
    d->Measure();
    const int cell = d->tm.tmAveCharWidth;
    const QRectF reach = d->Reachable();
    if (y >= reach.bottom() || y + d->tm.tmHeight <= reach.top())
        return;

    // Only the bytes that can show are laid out: a line may be megabytes long.
    const size_t n = text.size();
    const double firstVisible = std::floor((reach.left() - x) / cell) - 1;
    const double endVisible = std::ceil((reach.right() - x) / cell) + 1;
    const size_t first = firstVisible <= 0 ? 0 : static_cast<size_t>(std::min<double>(firstVisible, n));
    const size_t end = endVisible <= 0 ? 0 : static_cast<size_t>(std::min<double>(endVisible, n));
    if (first >= end)
        return;

    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    auto charLength = [&](size_t i) -> size_t {
        return IsSjisLeadByte(bytes[i]) && i + 1 < n && IsSjisTrailByte(bytes[i + 1]) ? 2 : 1;
    };
    // Where do characters start near the first visible byte? A byte outside
    // the lead-byte range always ends a character, and the lead-range bytes
    // after it pair up (each is also a valid trail byte). So the parity of
    // that run decides, without reading the line from its start.
    size_t start = first;
    size_t runStart = first;
    while (runStart > 0 && IsSjisLeadByte(bytes[runStart - 1]))
        --runStart;
    if ((first - runStart) % 2 == 1)
        --start;

    const double left = static_cast<double>(x) + static_cast<double>(start) * cell;
    const double right = static_cast<double>(x) + static_cast<double>(end) * cell;
    if (d->bkMode == OPAQUE)
        d->painter->fillRect(QRectF(left, y, right - left, d->tm.tmHeight), d->bkColor);

    const CGlyphCache& cache = d->Glyphs();
    for (int which = 0; which < 2; ++which) {
        d->glyphs[which].clear();
        d->positions[which].clear();
    }
    const double baseline = static_cast<double>(y) + d->tm.tmAscent;
    for (size_t i = start; i < end;) {
        const size_t length = charLength(i);
        const CGlyph& glyph = length == 2 ? cache.Pair(bytes[i], bytes[i + 1]) : cache.Single(bytes[i]);
        if (glyph.font <= CGlyph::fallback) {
            // Centred in its cells, on whole pixels so every cell looks alike.
            const double spare = std::floor((static_cast<double>(length) * cell - glyph.advance) / 2);
            d->glyphs[glyph.font].push_back(glyph.index);
            d->positions[glyph.font].emplace_back(static_cast<double>(x) + static_cast<double>(i) * cell + spare, baseline);
        }
        i += length;
    }
    d->DrawRuns(cache);

    // Underline and strike-out run under every cell, blanks included.
    const QColor ink = d->painter->pen().color();
    const LOGFONT* lf = d->HasFont() ? &d->selected->GetLogFont() : nullptr;
    if (lf && lf->lfUnderline)
        d->painter->fillRect(QRectF(left, baseline + d->underlinePos, right - left, d->lineWidth), ink);
    if (lf && lf->lfStrikeOut)
        d->painter->fillRect(QRectF(left, baseline - d->strikeOutPos, right - left, d->lineWidth), ink);
}

void CPainterDC::TextOutUnicode(int x, int y, const QString& text)
{
    if (!d->painter || text.isEmpty())
        return;
    d->Measure();
    d->painter->setFont(d->Font());
    if (d->bkMode == OPAQUE)
        d->painter->fillRect(QRectF(x, y, GetTextExtentUnicode(text), d->tm.tmHeight), d->bkColor);
    d->painter->drawText(QPointF(x, y + d->tm.tmAscent), text);
}

int CPainterDC::GetTextExtentUnicode(const QString& text) const
{
    const QFontMetrics metrics = d->device ? QFontMetrics(d->Font(), d->device) : QFontMetrics(d->Font());
    return metrics.horizontalAdvance(text);
}

void CPainterDC::MoveTo(int x, int y)
{
    d->current = QPoint(x, y);
}

void CPainterDC::LineTo(int x, int y)
{
    const QPoint to(x, y);
    if (d->painter && to != d->current) {
        // The end point itself is not drawn, as the platform's lines go.
        QPoint last = to;
        if (to.y() == d->current.y())
            last.rx() += to.x() > d->current.x() ? -1 : 1;
        else if (to.x() == d->current.x())
            last.ry() += to.y() > d->current.y() ? -1 : 1;
        d->painter->drawLine(d->current, last);
    }
    d->current = to;
}

void CPainterDC::InvertRect(const CRect& rect)
{
    if (!d->painter || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    const QRect area(QPoint(rect.left, rect.top), QPoint(rect.right - 1, rect.bottom - 1));
    d->painter->save();
    QPaintEngine* engine = d->painter->paintEngine();
    if (engine && engine->hasFeature(QPaintEngine::BlendModes)) {
        // Difference with white turns every colour into its inverse.
        d->painter->setCompositionMode(QPainter::CompositionMode_Difference);
        d->painter->fillRect(area, Qt::white);
    } else {
        // Paper cannot be inverted; a frame still shows where the rectangle is.
        d->painter->setBrush(Qt::NoBrush);
        d->painter->drawRect(area.adjusted(0, 0, -1, -1));
    }
    d->painter->restore();
}

int CPainterDC::SetBkMode(int mode)
{
    const int previous = d->bkMode;
    d->bkMode = mode;
    return previous;
}
