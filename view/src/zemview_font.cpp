// Font selection: one choice in the font dialog sets the font of both panes,
// and the size printing makes its font in.
#include "view/zemview.h"

#include "document/zemdoc.h"
#include "framework/gui/fontdialog.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"

#include <memory>
#include <utility>

void CZemView::OnViewFont()
{
    LOGFONT lf = m_logFont;
    CFontDialog dialog(&lf, CF_EFFECTS | CF_SCREENFONTS);
    dialog.m_cf.Flags |= CF_FIXEDPITCHONLY | CF_FORCEFONTEXIST;
    // The dialog shows the size last applied, not one guessed from the height.
    dialog.m_cf.iPointSize = m_nFontSize;
    if (dialog.DoModal() != IDOK)
        return;
    const int size = dialog.GetSize();
    ApplyFont(&lf, size);
    if (CZemView* other = GetOtherZemPane())
        other->ApplyFont(&lf, size);
}

void CZemView::ApplyFont(const LOGFONT* pLogFont, int nSize)
{
    auto font = std::make_unique<CFont>();
    CPainterDC dc(nullptr, viewport());
    if (!font->CreateFontIndirect(pLogFont, dc.GetDeviceCaps(LOGPIXELSY))) {
        AfxMessageBox(MessageText(MessageId::fontNotCreated), MB_OK | MB_NOICON);
        return;
    }
    m_nFontSize = nSize;
    m_pFont = std::move(font);
    m_logFont = *pLogFont;
    UpdateFontMetrics();
    viewport()->update();
}
