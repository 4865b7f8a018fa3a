// Inside the drawing layer: Shift-JIS characters, and the glyphs a font draws
// them with. A pane draws thousands of characters per paint, so everything
// that depends only on the font is looked up once and kept with the font.
#pragma once

#include <QFont>
#include <QRawFont>

#include <array>
#include <vector>

// Shift-JIS to UTF-16, one character at a time. 0 stands for a byte or pair
// that draws nothing: control bytes, bytes outside the code page and pairs
// that map to no character.
char16_t SjisSingleChar(unsigned char b);
char16_t SjisPairChar(unsigned char lead, unsigned char trail);
bool IsSjisTrailByte(unsigned char b);

// How one character is drawn: which raw font, which glyph, and the glyph's own
// advance, by which it is centred in its cells.
struct CGlyph {
    enum : unsigned char { primary = 0, fallback = 1, blank = 2, unknown = 3 };
    unsigned int index = 0;
    float advance = 0;
    unsigned char font = unknown;
};

struct CGlyphCache {
    explicit CGlyphCache(const QFont& font);

    const CGlyph& Single(unsigned char b) const { return m_single[b]; }
    // A lead byte and a valid trail byte; looked up on first use.
    const CGlyph& Pair(unsigned char lead, unsigned char trail) const;

    // The chosen font first; a Japanese font for what the chosen font lacks.
    QRawFont fonts[2];

private:
    CGlyph Resolve(char16_t ch) const;

    std::array<CGlyph, 256> m_single;
    mutable std::vector<CGlyph> m_pairs;
};
