/*
 * Maps framework numeric string ids to message ids and returns their text as UTF-8 QStrings or
 * Shift-JIS CStrings. AfxLoadString searches the table; AfxLoadSjisString converts its result.
 */
#include "framework/gui/resstrings.h"

#include "framework/commands.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"

namespace {

struct StringEntry {
    UINT nID;
    MessageId text;
};

// Ids absent from this table have no text; AfxLoadString returns empty for them.
const StringEntry kStrings[] = {
    {AFX_IDS_APP_TITLE, MessageId::appTitle},
    {AFX_IDS_IDLEMESSAGE, MessageId::idleMessage},
    {AFX_IDS_OPENFILE, MessageId::openFileTitle},
    {AFX_IDS_SAVEFILE, MessageId::saveFileTitle},
    {AFX_IDS_ALLFILTER, MessageId::allFilesFilter},
    {AFX_IDS_UNTITLED, MessageId::untitled},
    {ID_INDICATOR_KANA, MessageId::indicatorKana},
    {ID_INDICATOR_CAPS, MessageId::indicatorCaps},
    {ID_INDICATOR_NUM, MessageId::indicatorNum},
    {ID_INDICATOR_SCRL, MessageId::indicatorScroll},
    {AFX_IDP_FAILED_TO_CREATE_DOC, MessageId::failedToCreateDocument},
    {AFX_IDP_UNREG_DONE, MessageId::registryEntriesRemoved},
    {AFX_IDP_PATH_MUST_EXIST, MessageId::pathMustExist},
    {AFX_IDP_OUT_OF_MEMORY, MessageId::outOfMemory},
};

} // namespace

QString AfxLoadString(UINT nID)
{
    // A linear search, where the first matching entry wins.
    for (const StringEntry& entry : kStrings)
        if (entry.nID == nID)
            return AfxLoadMessage(entry.text);
    // An unknown id yields an empty string, which callers such as the status bar treat as failure.
    return QString();
}

QString AfxLoadMessage(MessageId id)
{
    return QString::fromUtf8(MessageUtf8(id));
}

CString AfxLoadSjisString(UINT nID)
{
    // The UTF-8 text is converted to Shift-JIS for the framework's byte-string APIs; an unknown id
    // gives the conversion of an empty string.
    return SjisFromUtf8(AfxLoadString(nID).toStdString());
}
