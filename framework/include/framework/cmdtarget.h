// Commands and their state. A command target holds a message map: an ordered
// table of entries for commands (run) and for their state (update). A class
// adds its block of entries ahead of its base class's, so a derived class's
// entry for a command wins over its base's, and within one block the first
// matching entry wins.
#pragma once

#include "framework/types.h"

#include <functional>
#include <initializer_list>
#include <vector>

// The state of one command as a menu item or a tool bar button shows it.
class CCmdUI {
public:
    virtual ~CCmdUI() = default;
    virtual void Enable(BOOL bOn = TRUE)
    {
        m_bEnabled = bOn;
        m_bEnableChanged = true;
    }
    virtual void SetCheck(int nCheck = 1) { m_nCheck = nCheck; }

    UINT m_nID = 0;
    BOOL m_bEnabled = TRUE;
    bool m_bEnableChanged = false;
    int m_nCheck = 0;
};

struct CMessageMapEntry {
    enum Kind { command, update };
    Kind kind;
    UINT first;
    UINT last;
    std::function<void(UINT)> onCommand;
    std::function<void(CCmdUI*)> onUpdate;
};

// Entry makers, for readable message maps.
CMessageMapEntry OnCommand(UINT id, std::function<void()> handler);
CMessageMapEntry OnCommandRange(UINT first, UINT last, std::function<void(UINT)> handler);
CMessageMapEntry OnUpdate(UINT id, std::function<void(CCmdUI*)> handler);
CMessageMapEntry OnUpdateRange(UINT first, UINT last, std::function<void(CCmdUI*)> handler);

class CCmdTarget : public CObject {
public:
    // Offers a command (pCmdUI null: run it) or the question of its state
    // (pCmdUI set) to this target alone. TRUE when an entry took it.
    virtual BOOL OnCmdMsg(UINT nID, CCmdUI* pCmdUI);
    // Whether this target alone has a command entry for nID.
    bool HasCommandHandler(UINT nID) const;

protected:
    // Puts a class's entries ahead of those added by its base classes.
    void AddMessageMap(std::initializer_list<CMessageMapEntry> entries);

private:
    std::vector<CMessageMapEntry> m_messageMap;
};

// A chain of command targets in routing order (for the window: active pane,
// document, frame, application). Entries of earlier targets win.
class CCommandRoute {
public:
    explicit CCommandRoute(std::vector<CCmdTarget*> targets) : m_targets(std::move(targets)) {}
    // Runs the command; FALSE when no target handles it.
    BOOL Execute(UINT nID) const;
    // Asks the state of a command: the first update entry along the route
    // runs; unless it enabled or disabled the command, a command handler
    // anywhere on the route enables it and no handler disables it.
    void Update(CCmdUI* pCmdUI) const;

private:
    std::vector<CCmdTarget*> m_targets;
};
