// The command table as data: every command the user can reach, with its menu
// text, keys, tool bar picture and prompt, and the menus that list them. The
// frame walks these tables to build one QAction per command, shared by the
// menu, the tool bar and the keys.
#pragma once

#include "framework/cmdtarget.h"
#include "framework/types.h"

#include <QKeySequence>
#include <QList>
#include <QString>

#include <vector>

class QAction;

struct CCommandInfo {
    UINT nID;
    // The menu text as stored (UTF-8): "&" marks the mnemonic, text after a
    // tab shows in the menu's key column. Null for commands without an item.
    const char* pszMenuText;
    // Keys in portable form, "; " between several ("Ctrl+C; Ctrl+Ins").
    const char* pszKeys;
    // Picture in the tool bar's image strip, -1 for none.
    int nImage;
    // "prompt\ntool tip" (UTF-8); null for a command without a string.
    const char* pszPrompt;
};

// One popup of the menu bar. ID_SEPARATOR in items stands for a separator.
struct CMenuInfo {
    const char* pszTitle;
    std::vector<UINT> items;
};

// The status-bar prompt: the string up to its first line break.
QString PromptFromString(const char* pszPrompt);
// The tool tip: the string after its first line break, at most 79
// characters; none when the string has no line break.
QString ToolTipFromString(const char* pszPrompt);
QList<QKeySequence> KeysFromString(const char* pszKeys);

// The state of one command as its QAction shows it. A QAction is made
// checkable only while ticked, so an unticked menu item shows no check box,
// and a ticked tool bar button shows pressed.
class CActionCmdUI : public CCmdUI {
public:
    explicit CActionCmdUI(QAction* action);
    // Shows the state gathered by the update rules on the action.
    void Apply();

    QAction* m_pAction;
};

// The command number that an action built from the table carries.
UINT CommandIdOf(const QAction* action);
void SetCommandId(QAction* action, UINT nID);
