// Fonts: how a LOGFONT becomes a Qt font, which installed face stands in for
// a face that is not installed, and the per-font table of glyphs that
// CPainterDC draws Shift-JIS text with.
#include "framework/gui/dc.h"
#include "base/strings.h"
#include "glyphcache.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>

#include <array>
#include <cstring>
#include <iconv.h>

namespace {

// Heights beyond this are no font anyone can read or print; they are refused
// rather than handed to the font engine.
constexpr int kMaxPixelHeight = 16384;

// The 60 lead bytes of Shift-JIS, 0x81-0x9F and 0xE0-0xFC, as slots 0-59.
int LeadSlot(unsigned char lead)
{
    // For example, 0x81 maps to 0, 0x9F to 30, 0xE0 to 31 and 0xFC to 59. The caller must pass a
    // lead byte; any other byte gives a slot outside 0-59.
    return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}
constexpr int kLeadSlots = 60;

// The double-byte half of code page 932, decoded once for the whole run.
class CSjisPairTable {
public:
    // Decodes every valid lead/trail pair once through iconv. When CP932 cannot be opened, the
    // table stays all zero and every double-byte character draws blank.
    CSjisPairTable()
    {
        m_chars.fill(0);
        iconv_t cd = iconv_open("UTF-16LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1))
            return;
        for (int lead = 0x81; lead <= 0xFC; ++lead) {
            if (!IsSjisLeadByte(static_cast<unsigned char>(lead)))
                continue;
            for (int trail = 0x40; trail <= 0xFC; ++trail) {
                if (!IsSjisTrailByte(static_cast<unsigned char>(trail)))
                    continue;
                char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                unsigned char out[8];
                char* src = in;
                char* dst = reinterpret_cast<char*>(out);
                size_t srcLeft = 2;
                size_t dstLeft = sizeof out;
                // Resets the converter's state before each pair, so a failed pair cannot affect
                // the next one.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
                const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
                // Only a conversion that consumes both bytes and yields exactly one UTF-16 unit is
                // stored.
                if (rc == static_cast<size_t>(-1) || srcLeft != 0 || sizeof out - dstLeft != 2)
                    continue;  // unmapped, or outside the basic plane: drawn blank
                const char16_t ch = static_cast<char16_t>(out[0] | (out[1] << 8));
                // A lone surrogate is not a drawable character and is left as 0.
                if (ch < 0xD800 || ch > 0xDFFF)
                    m_chars[static_cast<size_t>(LeadSlot(static_cast<unsigned char>(lead)) * 256 + trail)] = ch;
            }
        }
        iconv_close(cd);
    }
    char16_t Get(unsigned char lead, unsigned char trail) const
    {
        return m_chars[static_cast<size_t>(LeadSlot(lead) * 256 + trail)];
    }

private:
    std::array<char16_t, kLeadSlots * 256> m_chars;
};

const CSjisPairTable& PairTable()
{
    // The table is built on the first call only, and C++ guarantees that this static is
    // initialised once.
    static const CSjisPairTable table;
    return table;
}

// Largest pixel size whose cell (ascent + descent) is at most cellHeight.
int PixelSizeForCell(QFont font, int cellHeight)
{
    // Binary search over 1..cellHeight. The answer is at least 1 even when no size fits.
    int lo = 1;
    int hi = cellHeight;
    while (lo < hi) {
        // Rounding mid up means that lo = mid always shrinks the range, so the loop ends.
        const int mid = lo + (hi - lo + 1) / 2;
        font.setPixelSize(mid);
        const QFontMetrics metrics(font);
        if (metrics.ascent() + metrics.descent() <= cellHeight)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

} // namespace

bool IsSjisTrailByte(unsigned char b)
{
    // Trail bytes run from 0x40 to 0xFC, except 0x7F.
    return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

char16_t SjisSingleChar(unsigned char b)
{
    // Printable ASCII maps to itself. Half-width katakana are offset, so 0xB1 gives U+FF71.
    // Control bytes and lone lead bytes give 0 and draw blank.
    if (b >= 0x20 && b <= 0x7E)
        return b;
    if (b >= 0xA1 && b <= 0xDF)  // half-width katakana
        return static_cast<char16_t>(0xFF61 + (b - 0xA1));
    return 0;
}

char16_t SjisPairChar(unsigned char lead, unsigned char trail)
{
    // An invalid pair answers 0 without touching the table.
    if (!IsSjisLeadByte(lead) || !IsSjisTrailByte(trail))
        return 0;
    return PairTable().Get(lead, trail);
}

// ---------------------------------------------------------------------------

CGlyphCache::CGlyphCache(const QFont& font)
{
    // Glyphs are looked up first in the selected font. A Japanese face serves as the fallback only
    // when the primary font is a different family.
    fonts[CGlyph::primary] = QRawFont::fromFont(font);
    const QString japanese = DefaultFixedFace();
    if (!japanese.isEmpty() && fonts[CGlyph::primary].familyName() != japanese) {
        QFont fallbackFont(japanese);
        fallbackFont.setPixelSize(font.pixelSize());
        fallbackFont.setWeight(font.weight());
        fallbackFont.setItalic(font.italic());
        // The fallback copies pixel size, weight and italic so its glyphs match the primary's size
        // and style.
        fonts[CGlyph::fallback] = QRawFont::fromFont(fallbackFont, QFontDatabase::Japanese);
    }
    // All 256 single bytes are resolved here. Pairs are resolved only when first drawn.
    for (int b = 0; b < 256; ++b)
        m_single[static_cast<size_t>(b)] = Resolve(SjisSingleChar(static_cast<unsigned char>(b)));
}

const CGlyph& CGlyphCache::Pair(unsigned char lead, unsigned char trail) const
{
    // The 60 × 256 pair table is allocated on the first pair drawn.
    if (m_pairs.empty())
        m_pairs.resize(kLeadSlots * 256);
    CGlyph& glyph = m_pairs[static_cast<size_t>(LeadSlot(lead) * 256 + trail)];
    // Resolve never answers unknown, so each pair is resolved at most once per cache.
    if (glyph.font == CGlyph::unknown)
        glyph = Resolve(SjisPairChar(lead, trail));
    return glyph;
}

CGlyph CGlyphCache::Resolve(char16_t ch) const
{
    CGlyph glyph;
    glyph.font = CGlyph::blank;
    // Blanks draw nothing; leaving them out keeps the glyph runs short.
    if (ch == 0 || ch == u' ' || ch == 0x3000)
        return glyph;
    const QChar qch(ch);
    // The primary font wins. The fallback is asked only when the primary has no glyph for ch.
    for (unsigned char which : {CGlyph::primary, CGlyph::fallback}) {
        const QRawFont& raw = fonts[which];
        if (!raw.isValid())
            continue;
        quint32 index = 0;
        int count = 1;
        // Glyph index 0 is a font's missing-glyph shape. Answering it counts as not found.
        if (!raw.glyphIndexesForChars(&qch, 1, &index, &count) || count != 1 || index == 0)
            continue;
        QPointF advance;
        raw.advancesForGlyphIndexes(&index, &advance, 1);
        glyph.index = index;
        glyph.advance = static_cast<float>(advance.x());
        glyph.font = which;
        return glyph;
    }
    return glyph;
}

// ---------------------------------------------------------------------------

QString DefaultFixedFace()
{
    // Chosen once per run: the preferred face when installed, else the first fixed-pitch Japanese
    // family, else any Japanese family, else the system's fixed font.
    static const QString face = [] {
        const QString preferred = QStringLiteral("IPAGothic");
        if (QFontDatabase::hasFamily(preferred))
            return preferred;
        const QStringList japanese = QFontDatabase::families(QFontDatabase::Japanese);
        for (const QString& family : japanese) {
            if (IsFixedPitchFamily(family))
                return family;
        }
        if (!japanese.isEmpty())
            return japanese.first();
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return face;
}

bool IsFixedPitchFamily(const QString& family)
{
    // Each family is measured once and its answer kept for the rest of the run.
    static QHash<QString, bool> known;
    const auto found = known.constFind(family);
    if (found != known.constEnd())
        return found.value();
    bool fixed = QFontDatabase::isFixedPitch(family);
    if (!fixed && QFontDatabase::hasFamily(family)) {
        // Japanese fonts count as dual-width, not fixed, though their
        // half-width characters all share one width.
        QFont font(family);
        // At 32 pixels, '0', 'i', 'W', '.' and 'm' must share one advance within 0.01 for the
        // family to count as fixed.
        font.setPixelSize(32);
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(QLatin1Char('0'));
        fixed = width > 0;
        for (QLatin1Char ch : {QLatin1Char('i'), QLatin1Char('W'), QLatin1Char('.'), QLatin1Char('m')})
            fixed = fixed && qAbs(metrics.horizontalAdvance(ch) - width) < 0.01;
    }
    known.insert(family, fixed);
    return fixed;
}

// ---------------------------------------------------------------------------

CFont::CFont() = default;
CFont::~CFont() = default;

BOOL CFont::CreateFontIndirect(const LOGFONT* pLogFont, int logicalDpiY)
{
    if (!pLogFont)
        return FALSE;
    // A DPI of 0 or less is taken as 96.
    const int dpi = logicalDpiY > 0 ? logicalDpiY : 96;
    const int height = pLogFont->lfHeight;
    if (height < -kMaxPixelHeight || height > kMaxPixelHeight)
        return FALSE;

    // strnlen keeps the read inside lfFaceName even when the name has no terminator.
    const size_t faceLength = strnlen(pLogFont->lfFaceName, sizeof pLogFont->lfFaceName);
    QString family = QString::fromUtf8(Utf8FromSjis(std::string_view(pLogFont->lfFaceName, faceLength)));
    // An empty or uninstalled face is replaced by the default fixed face. FALSE comes back only
    // when even that is empty.
    if (family.isEmpty() || !QFontDatabase::hasFamily(family))
        family = DefaultFixedFace();
    if (family.isEmpty())
        return FALSE;

    QFont font(family);
    font.setKerning(false);
    // Weight 0 keeps Qt's default weight. Other weights are clamped to 1..1000.
    if (pLogFont->lfWeight > 0)
        font.setWeight(static_cast<QFont::Weight>(qBound(1, pLogFont->lfWeight, 1000)));
    font.setItalic(pLogFont->lfItalic != 0);
    font.setUnderline(pLogFont->lfUnderline != 0);
    font.setStrikeOut(pLogFont->lfStrikeOut != 0);
    // A negative height is the pixel size itself, and a positive height is the whole cell. Zero
    // gives 12 points: at 96 DPI, MulDiv(120, 96, 720) = 16 pixels.
    if (height < 0)
        font.setPixelSize(-height);
    else if (height > 0)
        font.setPixelSize(PixelSizeForCell(font, height));
    else
        font.setPixelSize(qMax(1, MulDiv(120, dpi, 720)));  // the platform's "default size": 12 points

    m_font = font;
    m_logFont = *pLogFont;
    // The stored copy's face name is always terminated, whatever the caller passed.
    m_logFont.lfFaceName[sizeof m_logFont.lfFaceName - 1] = '\0';
    m_bCreated = true;
    // Dropping the glyph cache makes the next GetGlyphCache rebuild it for the new font.
    m_pGlyphs.reset();
    return TRUE;
}

const CGlyphCache& CFont::GetGlyphCache() const
{
    // Built on first use and kept until the font is created again.
    if (!m_pGlyphs)
        m_pGlyphs = std::make_unique<CGlyphCache>(m_font);
    return *m_pGlyphs;
}
