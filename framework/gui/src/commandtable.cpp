/*
 * Turns a command's prompt string and key list into what its QAction shows, and tags each action
 * with its command id in a dynamic property. The text before the first line feed is the status-bar
 * prompt, and the text after it is the tool tip. CActionCmdUI reads that id and applies the
 * enabled and ticked states an update handler sets.
 */
#include "framework/gui/commandtable.h"

#include <QAction>
#include <QVariant>

namespace {

const char* const kCommandIdProperty = "zemCommandId";

} // namespace

QString PromptFromString(const char* pszPrompt)
{
    if (!pszPrompt)
        return QString();
    const QString text = QString::fromUtf8(pszPrompt);
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    return newline < 0 ? text : text.left(newline);
}

QString ToolTipFromString(const char* pszPrompt)
{
    if (!pszPrompt)
        return QString();
    const QString text = QString::fromUtf8(pszPrompt);
    const qsizetype newline = text.indexOf(QLatin1Char('\n'));
    // With no line feed there is no tool tip. "Open\nOpen a file" gives "Open a file", cut to 79
    // characters.
    return newline < 0 ? QString() : text.mid(newline + 1).left(79);
}

QList<QKeySequence> KeysFromString(const char* pszKeys)
{
    if (!pszKeys)
        return {};
    return QKeySequence::listFromString(QString::fromLatin1(pszKeys), QKeySequence::PortableText);
}

CActionCmdUI::CActionCmdUI(QAction* action) : m_pAction(action)
{
    m_nID = CommandIdOf(action);
}

void CActionCmdUI::Apply()
{
    m_pAction->setEnabled(m_bEnabled != FALSE);
    const bool ticked = m_nCheck != 0;
    // An action is checkable only while ticked, so an unticked command shows no check mark box. It
    // is unchecked before checkability is dropped.
    if (ticked)
        m_pAction->setCheckable(true);
    m_pAction->setChecked(ticked);
    if (!ticked)
        m_pAction->setCheckable(false);
}

UINT CommandIdOf(const QAction* action)
{
    // A null action, or one never tagged, answers 0.
    return action ? action->property(kCommandIdProperty).toUInt() : 0;
}

void SetCommandId(QAction* action, UINT nID)
{
    action->setProperty(kCommandIdProperty, nID);
}
