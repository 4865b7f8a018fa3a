#include "framework/gui/statusbar.h"

#include "framework/commands.h"
#include "framework/gui/lockkeys.h"
#include "framework/gui/resstrings.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

#include <algorithm>

namespace {

// How long a note stays when nothing else replaces it.
constexpr int kNoteMilliseconds = 8000;

} // namespace

CStatusBar::CStatusBar(QWidget* parent) : QStatusBar(parent)
{
    // A lock key can change while another program has the keyboard, so the
    // indicators are read again on every key and on each activation.
    qApp->installEventFilter(this);
}

CStatusBar::~CStatusBar()
{
    qApp->removeEventFilter(this);
}

BOOL CStatusBar::SetIndicators(const UINT* ids, int count)
{
    for (int i = 0; i < count; ++i) {
        if (ids[i] == ID_SEPARATOR) {
            m_pMessagePane = new QLabel(AfxLoadString(AFX_IDS_IDLEMESSAGE), this);
            m_pMessagePane->setTextFormat(Qt::PlainText);
            // A long message is cut at the pane's edge; it never widens the window.
            m_pMessagePane->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            addWidget(m_pMessagePane, 1);
            continue;
        }
        const QString text = AfxLoadString(ids[i]);
        if (text.isEmpty())
            return FALSE;
        auto* pane = new QLabel(this);
        pane->setTextFormat(Qt::PlainText);
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameShape(QFrame::Panel);
        pane->setFrameShadow(QFrame::Sunken);
        pane->setFixedWidth(pane->fontMetrics().horizontalAdvance(text) + 2 * pane->frameWidth() + 6);
        addPermanentWidget(pane);
        m_indicators.emplace_back(ids[i], pane);
    }
    UpdateIndicators();
    return TRUE;
}

QString CStatusBar::GetMessageText() const
{
    const QString prompt = currentMessage();
    if (!prompt.isEmpty() || !m_pMessagePane)
        return prompt;
    return m_pMessagePane->text();
}

void CStatusBar::SetIdleMessage(const QString& text)
{
    if (m_pMessagePane)
        m_pMessagePane->setText(text.isEmpty() ? AfxLoadString(AFX_IDS_IDLEMESSAGE) : text);
}

QString CStatusBar::GetIdleMessage() const
{
    return m_pMessagePane ? m_pMessagePane->text() : QString();
}

void CStatusBar::ShowNote(const QString& text)
{
    showMessage(text, kNoteMilliseconds);
}

int CStatusBar::GetPaneHeight() const
{
    // The row is as tall as the tallest of what it holds; before the bar is
    // first laid out its widgets have no height of their own yet.
    int height = 0;
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            height = std::max(height, child->sizeHint().height());
    if (m_pMessagePane && isVisible())
        height = std::max(height, m_pMessagePane->height());
    return height;
}

QString CStatusBar::GetIndicatorText(UINT nID) const
{
    for (const auto& [id, pane] : m_indicators)
        if (id == nID)
            return pane->text();
    return QString();
}

void CStatusBar::ShowLockState(const CLockKeyState& state)
{
    for (const auto& [id, pane] : m_indicators) {
        bool on = false;
        switch (id) {
        case ID_INDICATOR_KANA: on = state.kana; break;
        case ID_INDICATOR_CAPS: on = state.caps; break;
        case ID_INDICATOR_NUM: on = state.num; break;
        case ID_INDICATOR_SCRL: on = state.scroll; break;
        default: break;
        }
        pane->setText(on ? AfxLoadString(id) : QString());
    }
}

void CStatusBar::UpdateIndicators()
{
    if (!m_indicators.empty())
        ShowLockState(QueryLockKeys());
}

bool CStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyRelease:
    case QEvent::ApplicationActivate:
        UpdateIndicators();
        break;
    default:
        break;
    }
    return QStatusBar::eventFilter(watched, event);
}
