#include "framework/gui/resstrings.h"

#include "framework/commands.h"
#include "framework/services.h"
#include "framework/strings.h"

namespace {

struct StringEntry {
    UINT nID;
    const char* pszText;
};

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
    {AFX_IDP_FAILED_TO_CREATE_DOC, "空のﾄﾞｷｭﾒﾝﾄの作成に失敗しました。"},
    {AFX_IDP_UNREG_DONE, "ｼｽﾃﾑ ﾚｼﾞｽﾄﾘ ｴﾝﾄﾘは削除されています。また、INI ﾌｧｲﾙがある場合は、INI ﾌｧｲﾙも削除されました。"},
    {AFX_IDP_PATH_MUST_EXIST, "パスが存在しません。\nパス名を確認してください。"},
    {AFX_IDP_OUT_OF_MEMORY, kOutOfMemoryText},
};

} // namespace

QString AfxLoadString(UINT nID)
{
    for (const StringEntry& entry : kStrings)
        if (entry.nID == nID)
            return QString::fromUtf8(entry.pszText);
    return QString();
}

CString AfxLoadSjisString(UINT nID)
{
    return SjisFromUtf8(AfxLoadString(nID).toStdString());
}
