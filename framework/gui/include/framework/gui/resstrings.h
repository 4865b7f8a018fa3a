// The framework's strings by their resource ids: idle prompt, key
// indicators, dialog titles, the file filter and the prompts of start-up.
// Their texts live in the message table; the program's command prompts live
// in its command table.
#pragma once

#include "base/messages.h"
#include "framework/types.h"

#include <QString>

enum : UINT {
    AFX_IDP_FAILED_TO_CREATE_DOC = 0xF100,
    AFX_IDP_UNREG_DONE = 0xF101,
    AFX_IDP_PATH_MUST_EXIST = 0xF102,
    AFX_IDP_OUT_OF_MEMORY = 0xF103,
};

// The text of string nID (empty when there is none).
QString AfxLoadString(UINT nID);
// The same text as the program's Shift-JIS byte string, for message boxes.
CString AfxLoadSjisString(UINT nID);

// Message id's text for the window.
QString AfxLoadMessage(MessageId id);
