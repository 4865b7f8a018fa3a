// Device contexts and fonts: the drawing services the panes and printing use,
// over QPainter. A CDC draws the program's Shift-JIS byte strings one byte per
// cell of the selected font's average character width, whatever the font's
// own advances say, so columns line up on screen and on paper alike.
#pragma once

#include "framework/types.h"

#include <QFont>

#include <memory>

class QPainter;
class QPaintDevice;
struct CGlyphCache;

// The platform's description of a font.
struct LOGFONT {
    int lfHeight = 0;       // < 0: character height in pixels; > 0: cell height
    int lfWidth = 0;
    int lfEscapement = 0;
    int lfOrientation = 0;
    int lfWeight = 0;       // 0 default, 400 normal, 700 bold
    unsigned char lfItalic = 0;
    unsigned char lfUnderline = 0;
    unsigned char lfStrikeOut = 0;
    unsigned char lfCharSet = 0;
    unsigned char lfOutPrecision = 0;
    unsigned char lfClipPrecision = 0;
    unsigned char lfQuality = 0;
    unsigned char lfPitchAndFamily = 0;
    char lfFaceName[32] = {};
};

enum : unsigned char { SHIFTJIS_CHARSET = 128, FIXED_PITCH = 1 };

struct TEXTMETRIC {
    int tmHeight = 0;
    int tmAscent = 0;
    int tmDescent = 0;
    int tmInternalLeading = 0;
    int tmExternalLeading = 0;
    int tmAveCharWidth = 0;
    int tmMaxCharWidth = 0;
};

enum { HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90 };
enum { TRANSPARENT = 1, OPAQUE = 2 };

struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c);

// A font made from a LOGFONT for one kind of device. Faces that are not
// installed (the default "Fixedsys" among them) map to an installed
// fixed-pitch font that draws Japanese.
class CFont {
public:
    CFont();
    ~CFont();
    CFont(const CFont&) = delete;
    CFont& operator=(const CFont&) = delete;

    // logicalDpiY: of the device the font is for; heights in the LOGFONT are
    // device pixels of that device.
    BOOL CreateFontIndirect(const LOGFONT* pLogFont, int logicalDpiY = 96);
    bool IsCreated() const { return m_bCreated; }
    const QFont& GetQFont() const { return m_font; }
    const LOGFONT& GetLogFont() const { return m_logFont; }
    // The glyphs of the font's characters, looked up once per font and kept
    // for every later drawing with it.
    const CGlyphCache& GetGlyphCache() const;

private:
    QFont m_font;
    LOGFONT m_logFont;
    bool m_bCreated = false;
    mutable std::unique_ptr<CGlyphCache> m_pGlyphs;
};

// The face "Fixedsys" and other faces that are not installed map here.
QString DefaultFixedFace();
// Whether a family draws every half-width character in the same width: the
// fixed-pitch families, and the Japanese ones whose ASCII half is fixed while
// their full-width characters take two cells.
bool IsFixedPitchFamily(const QString& family);

class CDC {
public:
    virtual ~CDC() = default;
    virtual int GetDeviceCaps(int index) const = 0;
    // Selects a font and returns the one selected before (may be null).
    virtual CFont* SelectObject(CFont* pFont) = 0;
    virtual BOOL GetTextMetrics(TEXTMETRIC* pMetrics) const = 0;
    // Width of text in device units: its byte count times the cell width.
    virtual int GetTextExtent(const CString& text) const = 0;
    // Draws text with its top left at (x, y), byte i at x + i * cell width.
    virtual void TextOut(int x, int y, const CString& text) = 0;
    // Text as the file system or the user gave it, which Shift-JIS may not
    // hold (a path): drawn as it is in the selected font, top left at (x, y),
    // and measured as drawn.
    virtual void TextOutUnicode(int x, int y, const QString& text) = 0;
    virtual int GetTextExtentUnicode(const QString& text) const = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual void InvertRect(const CRect& rect) = 0;
    virtual int SetBkMode(int mode) = 0;
};

// A CDC that draws with a QPainter on any paint device: a widget, an image, a
// printer. Metrics come from the device (for a printer: the printer's). With a
// null painter it only measures: capabilities and text metrics of the device,
// as outside a paint, where nothing may be drawn.
class CPainterDC : public CDC {
public:
    CPainterDC(QPainter* painter, QPaintDevice* device);
    ~CPainterDC() override;

    int GetDeviceCaps(int index) const override;
    CFont* SelectObject(CFont* pFont) override;
    BOOL GetTextMetrics(TEXTMETRIC* pMetrics) const override;
    int GetTextExtent(const CString& text) const override;
    void TextOut(int x, int y, const CString& text) override;
    void TextOutUnicode(int x, int y, const QString& text) override;
    int GetTextExtentUnicode(const QString& text) const override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void InvertRect(const CRect& rect) override;
    int SetBkMode(int mode) override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
