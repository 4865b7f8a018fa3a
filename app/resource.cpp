/*
 * Defines the static tables for the main window's commands, menus, toolbar buttons and status-bar
 * indicators, plus the paths of its images and icons in the Qt resource system. Each command entry
 * holds its id, menu text, shortcut keys, image index (-1 for none) and two texts split at "\n".
 * The menu and toolbar lists refer back to commands by id, with ID_SEPARATOR marking a divider.
 * InitResources registers the compiled resource bundle once, however often it is called.
 */
#include "resource.h"

#include "framework/commands.h"
#include "framework/gui/commandtable.h"

#include <QtGlobal>

// Texts are stored as the user sees them, half-width katakana included.
const CCommandInfo kCommandTable[] = {
    {ID_FILE_OPEN, "開く(&O)...\tCtrl+O", "Ctrl+O", 0, "ﾀﾞｳﾝﾛｰﾄﾞﾌｧｲﾙを開く\n開く"},
    {ID_FILE_SAVE_AS, "変換ﾃﾞｰﾀの保存(&A)...", nullptr, 1, "変換ﾃﾞｰﾀをﾌｧｲﾙに保存\n変換ﾃﾞｰﾀの保存"},
    {ID_FILE_PRINT, "印刷(&P)...\tCtrl+P", "Ctrl+P", 2, "作業中のﾌｧｲﾙを印刷\n印刷"},
    {ID_FILE_PRINT_PREVIEW, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)", nullptr, -1, "ﾌﾙｽｸﾘｰﾝで表示\n印刷ﾌﾟﾚﾋﾞｭｰ"},
    {ID_FILE_PRINT_SETUP, "ﾌﾟﾘﾝﾀの設定(&R)...", nullptr, -1, "ﾌﾟﾘﾝﾀ/印刷設定の変更\nﾌﾟﾘﾝﾀの設定"},
    {ID_FILE_MRU_FILE1, "最新のﾌｧｲﾙ", nullptr, -1, "指定のﾌｧｲﾙを開く"},
    {ID_FILE_MRU_FILE2, nullptr, nullptr, -1, "指定のﾌｧｲﾙを開く"},
    {ID_FILE_MRU_FILE3, nullptr, nullptr, -1, "指定のﾌｧｲﾙを開く"},
    {ID_FILE_MRU_FILE4, nullptr, nullptr, -1, "指定のﾌｧｲﾙを開く"},
    {ID_APP_EXIT, "ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", nullptr, -1, "ｱﾌﾟﾘｹｰｼｮﾝを終了し、ﾌｧｲﾙの保存を指示\n終了"},
    {ID_SEARCH_LEFT, "左側検索(&F)", nullptr, 3, "左側ﾋﾞｭｰの検索\n左側検索"},
    {ID_SEARCH_RIGHT, "右側検索(&R)", nullptr, 4, "右側ﾋﾞｭｰの検索\n右側検索"},
    {ID_WINDOW_SYNC_SCROLL, "同時ｽｸﾛｰﾙ(&L)\tCtrl+L", "Ctrl+L", 5, "左右両ﾋﾞｭｰの同時ｽｸﾛｰﾙ\n同時ｽｸﾛｰﾙ"},
    {ID_VIEW_TOOLBAR, "ﾂｰﾙ ﾊﾞｰ(&T)", nullptr, -1, "ﾂｰﾙ ﾊﾞｰの表示/非表示\nﾂｰﾙ ﾊﾞｰの表示/非表示"},
    {ID_VIEW_STATUS_BAR, "ｽﾃｰﾀｽ ﾊﾞｰ(&S)", nullptr, -1, "ｽﾃｰﾀｽ ﾊﾞｰの表示/非表示\nｽﾃｰﾀｽ ﾊﾞｰの表示/非表示"},
    {ID_VIEW_BYTE_BOUNDARY, "ﾊﾞｲﾄ境界(&B)", nullptr, -1, "ﾊﾞｲﾄ境界に表示\nﾊﾞｲﾄ境界に表示"},
    {ID_VIEW_WORD_BOUNDARY, "ﾜｰﾄﾞ境界(&W)", nullptr, -1, "ﾜｰﾄﾞ境界に表示\nﾜｰﾄﾞ境界に表示"},
    {ID_VIEW_LONG_BOUNDARY, "ﾛﾝｸﾞ境界(&L)", nullptr, -1, "ﾛﾝｸﾞ境界に表示\nﾛﾝｸﾞ境界に表示"},
    {ID_VIEW_NO_BOUNDARY, "境界なし(&N)", nullptr, -1, "区切らずに表示\n区切らずに表示"},
    {ID_VIEW_FONT, "ﾌｫﾝﾄ(&F)", nullptr, 6, "ﾌｫﾝﾄの変更\nﾌｫﾝﾄの変更"},
    {ID_VIEW_RECORD_FIELDS, "ﾚｺｰﾄﾞの色分け(&C)", nullptr, -1,
     "ﾚｺｰﾄﾞの各ﾌｨｰﾙﾄﾞを色分けし、誤ったﾊﾞｲﾄ数とﾁｪｯｸｻﾑを示す\nﾚｺｰﾄﾞの色分け"},
    {ID_VIEW_LINEAR_ADDRESS, "ﾘﾆｱ ｱﾄﾞﾚｽ(&A)", nullptr, -1,
     "Intel HEXのﾃﾞｰﾀ行に拡張ｱﾄﾞﾚｽを加えた8桁のｱﾄﾞﾚｽを表示\nﾘﾆｱ ｱﾄﾞﾚｽ"},
    {ID_VIEW_ALL_BYTES, "全ﾃﾞｰﾀ表示(&D)", nullptr, -1, "ﾚｺｰﾄﾞの全ﾃﾞｰﾀを1行に表示\n全ﾃﾞｰﾀ表示"},
    {ID_RECORD_CHECK, "ﾚｺｰﾄﾞのﾁｪｯｸ(&C)\tCtrl+K", "Ctrl+K", -1, "全ﾚｺｰﾄﾞの誤りを調べる\nﾚｺｰﾄﾞのﾁｪｯｸ"},
    {ID_RECORD_FAULT_LIST, "誤りの一覧(&E)...", nullptr, -1, "見つかった誤りを一覧表示\n誤りの一覧"},
    {ID_RECORD_NEXT_FAULT, "次の誤り(&N)\tF8", "F8", -1, "次の誤りのある行へ移動\n次の誤り"},
    {ID_RECORD_PREV_FAULT, "前の誤り(&P)\tShift+F8", "Shift+F8", -1, "前の誤りのある行へ移動\n前の誤り"},
    {ID_RECORD_MAP, "ｱﾄﾞﾚｽ ﾏｯﾌﾟ(&M)...", nullptr, -1, "ﾃﾞｰﾀが占めるｱﾄﾞﾚｽ範囲を表示\nｱﾄﾞﾚｽ ﾏｯﾌﾟ"},
    {ID_RECORD_GOTO, "指定行へ移動(&G)...\tCtrl+G", "Ctrl+G", -1, "行番号またはｱﾄﾞﾚｽで指定した行へ移動\n移動"},
    {ID_RECORD_COMPARE, "ﾌｧｲﾙと比較...", nullptr, -1, "別のﾀﾞｳﾝﾛｰﾄﾞﾌｧｲﾙとﾃﾞｰﾀをｱﾄﾞﾚｽごとに比較\nﾌｧｲﾙと比較"},
    {ID_RECORD_DIFF_LIST, "違いの一覧(&I)...", nullptr, -1, "比較で見つかった違いを一覧表示\n違いの一覧"},
    {ID_RECORD_NEXT_DIFF, "次の違い(&X)\tCtrl+F8", "Ctrl+F8", -1, "次の違いのある行へ移動\n次の違い"},
    {ID_RECORD_PREV_DIFF, "前の違い(&V)\tCtrl+Shift+F8", "Ctrl+Shift+F8", -1, "前の違いのある行へ移動\n前の違い"},
    {ID_RECORD_COMPARE_PREVIOUS, "前回との違い", nullptr, -1,
     "再読み込み前に表示していた内容とﾃﾞｰﾀをｱﾄﾞﾚｽごとに比較\n前回との違い"},
    {ID_RECORD_NEXT_RANGE, "次のｱﾄﾞﾚｽ範囲(&J)\tF7", "F7", -1, "ｱﾄﾞﾚｽ順で次のｱﾄﾞﾚｽ範囲の先頭行へ移動\n次のｱﾄﾞﾚｽ範囲"},
    {ID_RECORD_PREV_RANGE, "前のｱﾄﾞﾚｽ範囲(&K)\tShift+F7", "Shift+F7", -1,
     "ｱﾄﾞﾚｽ順で前のｱﾄﾞﾚｽ範囲の先頭行へ移動\n前のｱﾄﾞﾚｽ範囲"},
    {ID_RECORD_OPEN_ELF, "ELF ﾌｧｲﾙを開く...", nullptr, -1,
     "ﾀﾞｳﾝﾛｰﾄﾞﾌｧｲﾙを作ったﾌﾟﾛｸﾞﾗﾑの ELF ﾌｧｲﾙを開き、ｱﾄﾞﾚｽにｼﾝﾎﾞﾙとｾｸｼｮﾝを表示\nELF ﾌｧｲﾙを開く"},
    {ID_APP_ABOUT, "ﾊﾞｰｼﾞｮﾝ情報(zem_view) (&A)...", nullptr, 7,
     "ﾌﾟﾛｸﾞﾗﾑの情報、ﾊﾞｰｼﾞｮﾝそして著作権を表示\nﾊﾞｰｼﾞｮﾝ情報"},
    // Keys only.
    {ID_FILE_NEW, nullptr, "Ctrl+N", -1, nullptr},
    {ID_FILE_SAVE, nullptr, "Ctrl+S", -1, nullptr},
    {ID_NEXT_PANE, nullptr, "F6", -1, nullptr},
    {ID_PREV_PANE, nullptr, "Shift+F6", -1, nullptr},
    {ID_EDIT_COPY, nullptr, "Ctrl+C; Ctrl+Ins", -1, nullptr},
    {ID_EDIT_CUT, nullptr, "Ctrl+X; Shift+Del", -1, nullptr},
    {ID_EDIT_PASTE, nullptr, "Ctrl+V; Shift+Ins", -1, nullptr},
    {ID_EDIT_UNDO, nullptr, "Ctrl+Z; Alt+Backspace", -1, nullptr},
};
// Derived from the array's size, so it stays right when entries are added or removed. Consumers
// must use this count because the table has no terminator.
const size_t kCommandCount = sizeof(kCommandTable) / sizeof(kCommandTable[0]);

// Each menu lists command ids in display order, and each id needs an entry in kCommandTable to get
// its text. Of the recent-file ids, only ID_FILE_MRU_FILE1 is listed here.
const CMenuInfo kMainMenu[] = {
    {"ﾌｧｲﾙ(&F)",
     {ID_FILE_OPEN, ID_FILE_SAVE_AS, ID_SEPARATOR, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW, ID_FILE_PRINT_SETUP,
      ID_SEPARATOR, ID_FILE_MRU_FILE1, ID_SEPARATOR, ID_APP_EXIT}},
    {"検索(&S)", {ID_SEARCH_LEFT, ID_SEARCH_RIGHT}},
    {"ｳｨﾝﾄﾞｳ(&W)", {ID_WINDOW_SYNC_SCROLL}},
    {"表示(&V)",
     {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_SEPARATOR, ID_VIEW_BYTE_BOUNDARY, ID_VIEW_WORD_BOUNDARY,
      ID_VIEW_LONG_BOUNDARY, ID_VIEW_NO_BOUNDARY, ID_SEPARATOR, ID_VIEW_FONT, ID_SEPARATOR, ID_VIEW_RECORD_FIELDS,
      ID_VIEW_LINEAR_ADDRESS, ID_VIEW_ALL_BYTES}},
    {"ﾚｺｰﾄﾞ(&R)",
     {ID_RECORD_CHECK, ID_RECORD_FAULT_LIST, ID_RECORD_NEXT_FAULT, ID_RECORD_PREV_FAULT, ID_SEPARATOR, ID_RECORD_MAP,
      ID_SEPARATOR, ID_RECORD_GOTO, ID_SEPARATOR, ID_RECORD_COMPARE, ID_RECORD_DIFF_LIST, ID_RECORD_NEXT_DIFF,
      ID_RECORD_PREV_DIFF, ID_RECORD_COMPARE_PREVIOUS, ID_SEPARATOR, ID_RECORD_NEXT_RANGE, ID_RECORD_PREV_RANGE, ID_SEPARATOR,
      ID_RECORD_OPEN_ELF}},
    {"ﾍﾙﾌﾟ(&H)", {ID_APP_ABOUT}},
};
const size_t kMainMenuCount = sizeof(kMainMenu) / sizeof(kMainMenu[0]);

// The image indices 0 to 7 in kCommandTable follow the order of the non-separator buttons here.
// Open is 0, Save As 1, Print 2, the two searches 3 and 4, sync scroll 5, font 6 and About 7.
// Reordering or inserting buttons therefore means renumbering those indices.
const UINT kToolBarButtons[] = {
    ID_FILE_OPEN,   ID_FILE_SAVE_AS,       ID_SEPARATOR, ID_FILE_PRINT, ID_SEPARATOR,
    ID_SEARCH_LEFT, ID_SEARCH_RIGHT, ID_WINDOW_SYNC_SCROLL, ID_VIEW_FONT, ID_APP_ABOUT,
};
const size_t kToolBarButtonCount = sizeof(kToolBarButtons) / sizeof(kToolBarButtons[0]);
// A ":/" path is read from Qt's resource system, not from the disk.
const char* const kToolBarImages = ":/zem_view/toolbar.png";
// Each button image is 16 pixels wide and 15 high.
const QSize kToolBarImageSize(16, 15);

// An ID_SEPARATOR entry comes first, ahead of the kana, caps, num and scroll-lock indicators.
const UINT kStatusIndicators[] = {
    ID_SEPARATOR, ID_INDICATOR_KANA, ID_INDICATOR_CAPS, ID_INDICATOR_NUM, ID_INDICATOR_SCRL,
};
// Unlike the other counts, this one is an int rather than a size_t.
const int kStatusIndicatorCount = sizeof(kStatusIndicators) / sizeof(kStatusIndicators[0]);

const char* const kIconSmall = ":/zem_view/zem_view-16.png";
const char* const kIconLarge = ":/zem_view/zem_view-32.png";

void InitResources()
{
    // The static is initialised by the lambda on the first call only, and C++11 makes that
    // initialisation thread-safe. Later calls find done already set and register nothing again.
    static const bool done = [] {
        // Registers the compiled resource bundle named zem_view so its ":/" paths can be loaded.
        Q_INIT_RESOURCE(zem_view);
        // The value is never read. It exists only so the registration runs as part of the one-time
        // static initialisation, and the cast below silences the unused-variable warning.
        return true;
    }();
    (void)done;
}
