#include "framework/gui/resstrings.h"

#include "framework/commands.h"
#include "framework/messages.h"
#include "framework/services.h"
#include "framework/strings.h"

namespace {

struct StringEntry {
    UINT nID;
    const char* pszText;
};

// The prompts' texts live in the message table.
// The filter's pattern is "*": on this system file names need no dot.
const StringEntry kStrings[] = {
    {AFX_IDS_APP_TITLE, "zem_view"},
    {AFX_IDS_IDLEMESSAGE, "ﾚﾃﾞｨ"},
    {AFX_IDS_OPENFILE, "開く"},
    {AFX_IDS_SAVEFILE, "名前を付けて保存"},
    {AFX_IDS_ALLFILTER, "すべてのﾌｧｲﾙ (*)"},
    {AFX_IDS_UNTITLED, "無題"},
    {ID_INDICATOR_KANA, "ｶﾅ"},
    {ID_INDICATOR_CAPS, "CAP"},
    {ID_INDICATOR_NUM, "NUM"},
    {ID_INDICATOR_SCRL, "SCRL"},
    {AFX_IDP_FAILED_TO_CREATE_DOC, MessageUtf8(MessageId::failedToCreateDocument)},
    {AFX_IDP_UNREG_DONE, MessageUtf8(MessageId::registryEntriesRemoved)},
    {AFX_IDP_PATH_MUST_EXIST, MessageUtf8(MessageId::pathMustExist)},
    {AFX_IDP_OUT_OF_MEMORY, MessageUtf8(MessageId::outOfMemory)},
};

} // namespace

QString AfxLoadString(UINT nID)
{
    for (const StringEntry& entry : kStrings)
        if (entry.nID == nID)
            return QString::fromUtf8(entry.pszText);
    return QString();
}

QString AfxLoadMessage(MessageId id)
{
    return QString::fromUtf8(MessageUtf8(id));
}

CString AfxLoadSjisString(UINT nID)
{
    return SjisFromUtf8(AfxLoadString(nID).toStdString());
}
