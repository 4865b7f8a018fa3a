/*
 * Routes command numbers to handlers. The helpers build map entries of two kinds, commands and
 * update rules, each over a range of ids. OnCmdMsg runs the first entry of the asked kind whose
 * range holds the id. CCommandRoute tries its targets in order and stops at the first that handles
 * the id.
 */
#include "framework/cmdtarget.h"

CMessageMapEntry OnCommand(UINT id, std::function<void()> handler)
{
    return {CMessageMapEntry::command, id, id, [h = std::move(handler)](UINT) { h(); }, {}};
}

CMessageMapEntry OnCommandRange(UINT first, UINT last, std::function<void(UINT)> handler)
{
    return {CMessageMapEntry::command, first, last, std::move(handler), {}};
}

CMessageMapEntry OnUpdate(UINT id, std::function<void(CCmdUI*)> handler)
{
    return {CMessageMapEntry::update, id, id, {}, std::move(handler)};
}

CMessageMapEntry OnUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler)
{
    return {CMessageMapEntry::update, first, last, {}, std::move(handler)};
}

void CCmdTarget::AddMessageMap(std::initializer_list<CMessageMapEntry> entries)
{
    // New entries go in front, so a map added later, such as a derived class's in its constructor,
    // wins over one added before it.
    m_messageMap.insert(m_messageMap.begin(), entries.begin(), entries.end());
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, CCmdUI* pCmdUI)
{
    // A null pCmdUI asks to run the command; a non-null one asks for its menu or button state.
    const auto kind = pCmdUI ? CMessageMapEntry::update : CMessageMapEntry::command;
    for (const CMessageMapEntry& entry : m_messageMap) {
        if (entry.kind != kind || nID < entry.first || nID > entry.last)
            continue;
        if (pCmdUI)
            entry.onUpdate(pCmdUI);
        else
            entry.onCommand(nID);
        return TRUE;
    }
    return FALSE;
}

bool CCmdTarget::HasCommandHandler(UINT nID) const
{
    for (const CMessageMapEntry& entry : m_messageMap)
        if (entry.kind == CMessageMapEntry::command && nID >= entry.first && nID <= entry.last)
            return true;
    return false;
}

BOOL CCommandRoute::Execute(UINT nID) const
{
    for (CCmdTarget* target : m_targets)
        if (target && target->OnCmdMsg(nID, nullptr))
            return TRUE;
    return FALSE;
}

void CCommandRoute::Update(CCmdUI* pCmdUI) const
{
    // Cleared so that only a handler of this pass can mark the enabled state as set.
    pCmdUI->m_bEnableChanged = false;
    for (CCmdTarget* target : m_targets)
        if (target && target->OnCmdMsg(pCmdUI->m_nID, pCmdUI))
            break;
    // An update rule that only sets a tick leaves the enabled state to the
    // question whether anyone handles the command.
    if (pCmdUI->m_bEnableChanged)
        return;
    // Fallback: the item is enabled exactly when some target has a command entry for the id, so a
    // command nobody handles is greyed.
    bool handled = false;
    for (CCmdTarget* target : m_targets)
        if (target && target->HasCommandHandler(pCmdUI->m_nID))
            handled = true;
    pCmdUI->Enable(handled ? TRUE : FALSE);
}
