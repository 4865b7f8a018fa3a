// The font dialog and the chooser behind it.
#include "framework/gui/fontdialog.h"

#include "framework/services.h"
#include "framework/gui/resstrings.h"
#include "base/strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>

namespace {

// The sizes the dialog offers, in tenths of a point; any other can be typed.
const int kListedSizes[] = {80, 90, 100, 105, 110, 120, 140, 160, 180, 200, 220, 240, 260, 280, 360, 480, 720};
// The platform's dialog takes 1 to 1638 points.
constexpr int kMinSize = 10;
constexpr int kMaxSize = 16380;

// Rows of the style list, in the order the constructor adds them; GetLogFont reads the current row
// back as one of these values.
enum Style { regular, italic, bold, boldItalic };

QString SizeText(int tenths)
{
    // Whole points drop the fraction and others keep one decimal: 120 gives "12" and 105 gives
    // "10.5".
    return tenths % 10 == 0 ? QString::number(tenths / 10) : QString::number(tenths / 10.0, 'f', 1);
}

int HeightOf(int tenths, int dpi)
{
    // A negative LOGFONT height is a character height in pixels: 120 tenths at 96 dpi is
    // MulDiv(120, 96, 720) = 16, so the result is -16.
    return -MulDiv(tenths, dpi, 720);
}

// The size the dialog starts on: the caller's own if it gives the font's
// height, else a listed size that does, else the nearest whole point.
int InitialSize(const CHOOSEFONT& cf, int pixelSize)
{
    const LOGFONT& lf = *cf.lpLogFont;
    // A zero or positive lfHeight is not a character height, so the pixel size of the font
    // actually made stands in for it, negated to compare with HeightOf.
    const int height = lf.lfHeight < 0 ? lf.lfHeight : -pixelSize;
    // The caller's iPointSize is taken only when it reproduces the same height, so a size that
    // disagrees with the LOGFONT is passed over.
    if (cf.iPointSize > 0 && HeightOf(cf.iPointSize, cf.nLogicalDpiY) == height)
        return cf.iPointSize;
    // A listed size is found by its height: at 96 dpi, a height of -12 matches 90.
    for (int size : kListedSizes) {
        if (HeightOf(size, cf.nLogicalDpiY) == height)
            return size;
    }
    // Otherwise whole points are used: a height of -20 at 96 dpi gives MulDiv(20, 72, 96) = 15, so
    // 150. kMinSize keeps a zero height from giving size 0.
    return qMax(kMinSize, MulDiv(-height, 72, cf.nLogicalDpiY) * 10);
}

// A face name as the LOGFONT keeps it: Shift-JIS, at most 31 bytes, never cut
// inside a double-byte character.
void SetFaceName(LOGFONT* lf, const QString& family)
{
    const CString face = SjisFromUtf8(family.toStdString());
    size_t length = 0;
    // Whole characters are counted: a lead byte takes its trail byte with it. A step that would
    // pass 31 bytes stops the count, so with 30 bytes taken, a double-byte character is left out.
    while (length < face.size()) {
        const size_t step = IsSjisLeadByte(static_cast<unsigned char>(face[length])) ? 2 : 1;
        if (length + step > sizeof lf->lfFaceName - 1)
            break;
        length += step;
    }
    // Clearing the whole array supplies the terminator and drops every byte of the previous name.
    std::memset(lf->lfFaceName, 0, sizeof lf->lfFaceName);
    // min guards against a lead byte at the very end of face, whose step of 2 counts one byte past
    // its size.
    std::memcpy(lf->lfFaceName, face.data(), std::min(length, face.size()));
}

// Default chooser. It runs the Qt dialog modally over the active window, and only on OK writes the
// LOGFONT and size back into the caller's CHOOSEFONT.
class CQtFontChooser : public IFontChooser {
public:
    bool ChooseFont(CHOOSEFONT* cf) override
    {
        CFixedFontDialog dialog(*cf, QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted)
            return false;
        *cf->lpLogFont = dialog.GetLogFont();
        cf->iPointSize = dialog.GetPointSize();
        return true;
    }
};

CQtFontChooser g_qtChooser;
// Replaced through AfxSetFontChooser; it starts on the Qt chooser and is never set to null.
IFontChooser* g_chooser = &g_qtChooser;

} // namespace

IFontChooser* AfxGetFontChooser()
{
    return g_chooser;
}

void AfxSetFontChooser(IFontChooser* chooser)
{
    g_chooser = chooser ? chooser : &g_qtChooser;
}

// ---------------------------------------------------------------------------

CFontDialog::CFontDialog(LOGFONT* lplfInitial, DWORD dwFlags) : m_pInitial(lplfInitial)
{
    if (lplfInitial)
        m_lf = *lplfInitial;
    // m_cf points at the member copy, so a cancelled dialog leaves the caller's LOGFONT as it was.
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = dwFlags;
    // Screen fonts: heights are for the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        m_cf.nLogicalDpiY = qRound(screen->logicalDotsPerInchY());
}

int CFontDialog::DoModal()
{
    // Pointed at m_lf again before each run, in case lpLogFont was changed between construction
    // and DoModal.
    m_cf.lpLogFont = &m_lf;
    if (!AfxGetFontChooser()->ChooseFont(&m_cf))
        return IDCANCEL;
    // The caller's LOGFONT gets the result only on OK; the chosen size stays in m_cf.iPointSize.
    if (m_pInitial)
        *m_pInitial = m_lf;
    return IDOK;
}

// ---------------------------------------------------------------------------

CFixedFontDialog::CFixedFontDialog(const CHOOSEFONT& cf, QWidget* parent) : QDialog(parent), m_cf(cf)
{
    // The blank LOGFONT is only read (GetLogFont copies it), so the rest of the dialog can use
    // lpLogFont without null checks.
    static LOGFONT empty;
    if (!m_cf.lpLogFont)
        m_cf.lpLogFont = &empty;
    // Every height the dialog reads or writes uses this DPI, with 96 when the caller gives none.
    if (m_cf.nLogicalDpiY <= 0)
        m_cf.nLogicalDpiY = 96;
    setWindowTitle(AfxLoadMessage(MessageId::fontTitle));

    // Where the description names no installed face, the face it is drawn
    // with is the one to start on.
    CFont current;
    current.CreateFontIndirect(m_cf.lpLogFont, m_cf.nLogicalDpiY);
    const QFont start = current.GetQFont();

    m_pFaces = new QListWidget(this);
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    for (const QString& family : families) {
        if (QFontDatabase::isPrivateFamily(family))
            continue;
        if ((m_cf.Flags & CF_FIXEDPITCHONLY) && !IsFixedPitchFamily(family))
            continue;
        m_pFaces->addItem(family);
    }
    // MatchFixedString compares without regard to case. With no match the first face is chosen; an
    // empty list leaves no current item, which accept and UpdateSample check for.
    const QList<QListWidgetItem*> found = m_pFaces->findItems(start.family(), Qt::MatchFixedString);
    m_pFaces->setCurrentItem(!found.isEmpty() ? found.first() : m_pFaces->item(0));

    m_pStyles = new QListWidget(this);
    for (MessageId name :
         {MessageId::fontRegular, MessageId::fontItalic, MessageId::fontBold, MessageId::fontBoldItalic})
        m_pStyles->addItem(AfxLoadMessage(name));
    // A weight of 600 or more reads as bold. GetLogFont writes back only 700 or 400, so other
    // weights are not kept.
    const bool isBold = m_cf.lpLogFont->lfWeight >= 600;
    const bool isItalic = m_cf.lpLogFont->lfItalic != 0;
    m_pStyles->setCurrentRow(isBold ? (isItalic ? boldItalic : bold) : (isItalic ? italic : regular));

    m_pSize = new QComboBox(this);
    m_pSize->setEditable(true);
    // One decimal from 1.0 to 1638.0, the same range GetPointSize accepts in tenths.
    m_pSize->setValidator(new QDoubleValidator(kMinSize / 10.0, kMaxSize / 10.0, 1, m_pSize));
    for (int size : kListedSizes)
        m_pSize->addItem(SizeText(size));
    m_pSize->setCurrentText(SizeText(InitialSize(m_cf, start.pixelSize())));

    auto* effects = new QGroupBox(AfxLoadMessage(MessageId::fontEffects), this);
    m_pStrikeOut = new QCheckBox(AfxLoadMessage(MessageId::fontStrikeOut), effects);
    m_pUnderline = new QCheckBox(AfxLoadMessage(MessageId::fontUnderline), effects);
    m_pStrikeOut->setChecked(m_cf.lpLogFont->lfStrikeOut != 0);
    m_pUnderline->setChecked(m_cf.lpLogFont->lfUnderline != 0);
    auto* effectsLayout = new QVBoxLayout(effects);
    effectsLayout->addWidget(m_pStrikeOut);
    effectsLayout->addWidget(m_pUnderline);
    // Hidden effects still show the caller's values. GetLogFont writes them only under CF_EFFECTS,
    // so without the flag the caller's underline and strike-out pass through.
    effects->setVisible((m_cf.Flags & CF_EFFECTS) != 0);

    auto* sampleBox = new QGroupBox(AfxLoadMessage(MessageId::fontSample), this);
    m_pSample = new QLabel(AfxLoadMessage(MessageId::fontSampleText), sampleBox);
    m_pSample->setAlignment(Qt::AlignCenter);
    // The sample shows the chosen size in the room it has, cut at its edges:
    // a large size must not widen the dialog beyond the screen.
    m_pSample->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_pSample->setMinimumSize(240, 60);
    auto* sampleLayout = new QVBoxLayout(sampleBox);
    sampleLayout->addWidget(m_pSample);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(AfxLoadMessage(MessageId::buttonOk));
    buttons->button(QDialogButtonBox::Cancel)->setText(AfxLoadMessage(MessageId::commonDialogCancel));
    // accepted goes to the override of accept, which can refuse the choice; rejected closes at
    // once.
    connect(buttons, &QDialogButtonBox::accepted, this, &CFixedFontDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // A label shows its "&" as a mnemonic only with a buddy to move to;
    // without one the "&" itself is drawn.
    auto label = [this](MessageId text, QWidget* buddy) {
        auto* caption = new QLabel(AfxLoadMessage(text), this);
        caption->setBuddy(buddy);
        return caption;
    };
    auto* grid = new QGridLayout(this);
    grid->addWidget(label(MessageId::fontFace, m_pFaces), 0, 0);
    grid->addWidget(label(MessageId::fontStyle, m_pStyles), 0, 1);
    grid->addWidget(label(MessageId::fontSize, m_pSize), 0, 2);
    grid->addWidget(m_pFaces, 1, 0);
    grid->addWidget(m_pStyles, 1, 1);
    grid->addWidget(m_pSize, 1, 2, Qt::AlignTop);
    grid->addWidget(effects, 2, 0);
    grid->addWidget(sampleBox, 2, 1, 1, 2);
    grid->addWidget(buttons, 3, 0, 1, 3);

    connect(m_pFaces, &QListWidget::currentRowChanged, this, [this] { UpdateSample(); });
    connect(m_pStyles, &QListWidget::currentRowChanged, this, [this] { UpdateSample(); });
    connect(m_pSize, &QComboBox::currentTextChanged, this, [this] { UpdateSample(); });
    connect(m_pUnderline, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    connect(m_pStrikeOut, &QCheckBox::toggled, this, [this] { UpdateSample(); });
    // The first call gives the sample the starting font before any control changes.
    UpdateSample();
}

int CFixedFontDialog::GetPointSize() const
{
    bool ok = false;
    // The C locale parses "10.5" whatever the user's locale is.
    const double points = QLocale::c().toDouble(m_pSize->currentText().trimmed(), &ok);
    if (!ok || !std::isfinite(points))
        return 0;
    // Rounded to tenths: 10.56 gives 106. Out of range gives 0, the value every caller treats as
    // invalid.
    const long tenths = std::lround(points * 10);
    return tenths >= kMinSize && tenths <= kMaxSize ? static_cast<int>(tenths) : 0;
}

LOGFONT CFixedFontDialog::GetLogFont() const
{
    // Starting from the caller's LOGFONT lets the fields the dialog has no control for pass
    // through unchanged.
    LOGFONT lf = *m_cf.lpLogFont;
    const QString family = m_pFaces->currentItem() ? m_pFaces->currentItem()->text() : QString();
    const int style = m_pStyles->currentRow();
    // An invalid size gives GetPointSize 0 and so a height of 0.
    lf.lfHeight = HeightOf(GetPointSize(), m_cf.nLogicalDpiY);
    lf.lfWidth = 0;
    lf.lfWeight = style == bold || style == boldItalic ? 700 : 400;
    lf.lfItalic = style == italic || style == boldItalic ? 1 : 0;
    if (m_cf.Flags & CF_EFFECTS) {
        lf.lfUnderline = m_pUnderline->isChecked() ? 1 : 0;
        lf.lfStrikeOut = m_pStrikeOut->isChecked() ? 1 : 0;
    }
    if (!family.isEmpty()) {
        SetFaceName(&lf, family);
        // The character set is Shift-JIS only for a family that supports Japanese, else 0; the
        // pitch is fixed only for a fixed-pitch family.
        lf.lfCharSet = QFontDatabase::writingSystems(family).contains(QFontDatabase::Japanese) ? SHIFTJIS_CHARSET : 0;
        lf.lfPitchAndFamily = IsFixedPitchFamily(family) ? FIXED_PITCH : 0;
    }
    return lf;
}

void CFixedFontDialog::accept()
{
    // A size that is not a number (or out of range) keeps the dialog open.
    if (GetPointSize() == 0 || !m_pFaces->currentItem()) {
        // The beep and the focus point at the size box, though a missing face also ends here.
        QApplication::beep();
        m_pSize->setFocus();
        return;
    }
    QDialog::accept();
}

void CFixedFontDialog::UpdateSample()
{
    // An invalid choice leaves the sample in its last font rather than drawing it at height 0.
    if (GetPointSize() == 0 || !m_pFaces->currentItem())
        return;
    const LOGFONT lf = GetLogFont();
    CFont font;
    if (font.CreateFontIndirect(&lf, m_cf.nLogicalDpiY))
        m_pSample->setFont(font.GetQFont());
}
