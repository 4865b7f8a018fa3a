// The marks of faulty lines found by the record check and of lines whose
// data differ from another file's, and scrolling a pane to put a line at its
// top.
#include "view/zemview.h"
#include "pane_coordinates.h"

#include "view/pane_text.h"

#include "document/zemdoc.h"
#include "records/record_fields.h"

#include <QPainter>
#include <QPen>
#include <QRegion>

#include <algorithm>
#include <cstdint>

namespace {

// A pale band under the text and a stronger tint behind the line number:
// the text and its columns stay as they are, every digit stays legible, and
// the row still catches the eye.
const QColor kMarkBand(255, 222, 222);
const QColor kMarkNumber(244, 150, 150);
// A difference from another file: the same band and tint in blue, so that a
// faulty line among differing ones still shows as faulty.
const QColor kDiffBand(214, 230, 255);
const QColor kDiffNumber(140, 180, 244);

// The fields of a record: each its own colour, the data in the pane's text
// colour; a wrong byte count or checksum in the fault colour, its text on
// the tint that marks a faulty line's number.
const QColor kFieldStart(150, 0, 150);
const QColor kFieldCount(0, 120, 140);
const QColor kFieldAddress(0, 0, 210);
const QColor kFieldChecksum(0, 130, 0);
const QColor kFieldFaultText(160, 0, 0);


} // namespace

void CZemView::DrawRecordFields(CDC* pDC, int line, int y, const CString& part, FileOffset textFirst)
{
    CZemDoc* doc = GetZemDoc();
    const std::int64_t prefix = PaneTextPrefixWidth(line);
    auto xOf = [&](std::int64_t column) { return ClampCoordinate((column - m_nLeftColumn) * m_nCharWidth); };
    // The number, in the pane's colour.
    const QPen pen = m_pPainter->pen();
    const CString number = PaneTextLine(line, " ");
    pDC->TextOut(xOf(0), y, number.substr(0, number.size() - 1));
    // The fields of the whole line: a record is short, and a line longer
    // than any record (its count cannot fit it) is read only as far as a
    // record reaches.
    FileOffset first = 0;
    const CString whole = textFirst == 0 && part.size() < 1024 ? part : doc->GetLineColumns(this, line, 0, 1024, &first);
    RecordFieldSpan spans[6];
    const int n = RecordFieldsOf(std::string_view(whole), doc->IsIntelHex(), spans);
    std::size_t drawn = 0;  // bytes of part drawn so far
    auto draw = [&](std::size_t from, std::size_t to, const QColor& color, bool bFault) {
        // Columns [from, to) of the line, as far as part holds them.
        const std::size_t partFirst = static_cast<std::size_t>(textFirst);
        from = std::max(from, partFirst);
        to = std::min(to, partFirst + part.size());
        if (from >= to)
            return;
        const std::int64_t column = prefix + static_cast<std::int64_t>(from);
        if (bFault)
            m_pPainter->fillRect(QRect(xOf(column), y, static_cast<int>(to - from) * m_nCharWidth, m_nLineHeight),
                                 kMarkNumber);
        m_pPainter->setPen(color);
        pDC->TextOut(xOf(column), y, part.substr(from - partFirst, to - from));
        drawn = std::max(drawn, to - partFirst);
    };
    const QColor text = pen.color();
    for (int i = 0; i < n; ++i) {
        const RecordFieldSpan& span = spans[i];
        QColor color = text;
        switch (span.field) {
        case RecordField::start:
        case RecordField::type: color = kFieldStart; break;
        case RecordField::count: color = kFieldCount; break;
        case RecordField::address: color = kFieldAddress; break;
        case RecordField::checksum: color = kFieldChecksum; break;
        case RecordField::data: break;
        }
        draw(span.first, span.end, span.bFault ? kFieldFaultText : color, span.bFault);
    }
    m_pPainter->setPen(pen);
    // What no field covers (none, for a record) in the pane's colour.
    if (drawn < part.size())
        pDC->TextOut(xOf(prefix + textFirst + static_cast<std::int64_t>(drawn)), y, part.substr(drawn));
}

const std::shared_ptr<const std::vector<int>>& CZemView::GetFaultLines() const
{
    static const std::shared_ptr<const std::vector<int>> none;
    const CZemDoc* doc = GetZemDoc();
    return doc ? doc->GetResults().GetFaultLines() : none;
}

bool CZemView::IsFaultLine(int line) const
{
    const CZemDoc* doc = GetZemDoc();
    return doc && doc->GetResults().IsFaultLine(line);
}

const std::shared_ptr<const std::vector<CLineSpan>>& CZemView::GetDiffLines() const
{
    static const std::shared_ptr<const std::vector<CLineSpan>> none;
    const CZemDoc* doc = GetZemDoc();
    return doc ? doc->GetResults().GetDiffLines() : none;
}

bool CZemView::IsDiffLine(int line) const
{
    const CZemDoc* doc = GetZemDoc();
    return doc && doc->GetResults().IsDiffLine(line);
}

void CZemView::PaintLineMark(QPainter& painter, int line, const QColor& band, const QColor& number)
{
    const int width = viewport()->width();
    const std::int64_t left = -static_cast<std::int64_t>(m_nLeftColumn) * m_nCharWidth;
    const int y = (line - m_nTopLine) * m_nLineHeight;
    painter.fillRect(0, y, width, m_nLineHeight, band);
    // The number's digits, not the blank after them; scrolled out of sight
    // across, the band alone marks the row.
    const std::int64_t numberEnd = left + static_cast<std::int64_t>(PaneTextPrefixWidth(line) - 1) * m_nCharWidth;
    if (numberEnd > 0)
        painter.fillRect(QRect(QPoint(static_cast<int>(std::max<std::int64_t>(left, 0)), y),
                               QPoint(static_cast<int>(std::min<std::int64_t>(numberEnd, width)) - 1,
                                      y + m_nLineHeight - 1)),
                         number);
}

void CZemView::PaintFaultMarks(QPainter& painter, const QRegion& dirty)
{
    const std::shared_ptr<const std::vector<int>>& faultLines = GetFaultLines();
    const std::shared_ptr<const std::vector<CLineSpan>>& diffLines = GetDiffLines();
    const bool faults = faultLines && !faultLines->empty();
    const bool diffs = diffLines && !diffLines->empty();
    if ((!faults && !diffs) || m_nLineHeight <= 0)
        return;
    const QRect area = dirty.boundingRect();
    const int firstSlot = std::max(0, area.top() / m_nLineHeight);
    const int endSlot = std::min(m_nVisibleLines + m_bPartialLine, area.bottom() / m_nLineHeight + 1);
    const int first = m_nTopLine + firstSlot;
    const int end = m_nTopLine + endSlot;
    if (diffs) {
        // The spans are sorted and apart: from the first that reaches the
        // slots painted, each clipped to them.
        auto it = std::lower_bound(diffLines->begin(), diffLines->end(), first,
                                   [](const CLineSpan& span, int l) { return span.nLast < l; });
        for (; it != diffLines->end() && it->nFirst < end; ++it)
            for (LineIndex line = std::max<LineIndex>(it->nFirst, first); line <= it->nLast && line < end; ++line)
                PaintLineMark(painter, static_cast<int>(line), kDiffBand, kDiffNumber);
    }
    if (faults) {
        // The faulty lines are sorted: walk those inside the slots painted.
        auto it = std::lower_bound(faultLines->begin(), faultLines->end(), first);
        for (; it != faultLines->end() && *it < end; ++it)
            PaintLineMark(painter, *it, kMarkBand, kMarkNumber);
    }
}

void CZemView::ScrollToTopLine(int line)
{
    ScrollVertical(SB_THUMBPOSITION, std::max(0, line));
}
