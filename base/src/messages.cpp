/*
 * Maps each message id to a fixed UTF-8 text through a constexpr table in which an entry's
 * position equals its id's numeric value, and a compile-time check enforces this. MessageUtf8
 * indexes the table directly and returns the stored literal. MessageText converts every entry with
 * SjisFromUtf8 on its first call, caches the results in a function-local static array, and returns
 * references into that array from then on. Neither function checks its argument at run time, so
 * callers must pass an id below MessageId::count. A new message needs its enum value and its table
 * entry added at the same position, or the build stops at the static_assert.
 */
#include "base/messages.h"

#include "base/strings.h"

#include <array>
#include <cstddef>

namespace {

// Pairs each text with its id so that the compile-time check can compare the table's order against
// the enum.
struct MessageEntry {
    // Must equal this entry's index in kMessages, because lookups index the table by the id.
    MessageId id;
    // Points at a string literal with static storage, so the pointer stays valid for the whole run
    // and is never null.
    const char* pszText;
};

// Entries must follow the enum's order exactly, and blank lines only group them. The texts use two
// placeholder styles: printf-style (%d, %u, %02X, %s, %c, %08llX) and numbered (%1 to %5). Each
// text must be filled in with the style its own placeholders use. A few texts end in a newline,
// and that newline belongs to the text returned to the caller.
constexpr MessageEntry kMessages[] = {
    {MessageId::notADownloadFile, "このファイルはモトローラＳタイプ形式でもインテルヘキサ形式でもありません！"},
    {MessageId::lineFormatError, "%d 行目に形式の誤りがあります！"},
    {MessageId::tooManyLines, "行数が多すぎて開けません（%d 行まで）！"},
    {MessageId::mixedFormats, "このファイルにはモトローラＳタイプ形式とインテルヘキサ形式の行が混在しています！"},
    {MessageId::readingFile, "ﾌｧｲﾙを読み込んでいます..."},
    {MessageId::savingConverted, "変換ﾃﾞｰﾀを保存しています..."},
    {MessageId::searching, "検索しています..."},
    {MessageId::fileDeleted, "ファイルが削除されています。表示中の内容は削除される前のものです！"},
    {MessageId::fileNoLongerReadable,
     "ファイルが書き込み中か、ダウンロードファイルではなくなっています。表示中の内容は変更される前のものです！"},
    {MessageId::fileCannotBeReread, "ファイルを読み直せません。表示中の内容は変更される前のものです！"},
    {MessageId::sameFile, "入力ファイルと出力ファイルが同じです！"},
    {MessageId::outOfMemory, "メモリが不足しています。"},
    {MessageId::couldNotOpen, "ファイルを開けませんでした。\n"},
    {MessageId::couldNotSave, "ファイルを保存できませんでした。\n"},

    {MessageId::fileNotFound, "ファイルが見つかりません。"},
    {MessageId::badPath, "パスの一部が正しくありません。"},
    {MessageId::tooManyOpenFiles, "開いているファイルが多すぎます。"},
    {MessageId::readOnlyFileSystem, "読み取り専用のファイルシステムです。"},
    {MessageId::accessDenied, "アクセスが拒否されました。"},
    {MessageId::notARegularFile, "通常のファイルではありません。"},
    {MessageId::diskFull, "ディスクに空きがありません。"},
    {MessageId::sharingViolation, "ファイルは他のプログラムが使用中です。"},
    {MessageId::hardIO, "入出力エラーが発生しました。"},
    {MessageId::badSeek, "ファイル内の位置を移動できません。"},
    {MessageId::endOfFile, "ファイルの終わりを越えて読み込もうとしました。"},
    {MessageId::unexpectedError, "予期しないエラーが発生しました。"},
    {MessageId::pseudoFile, "システムの設定や状態を表すファイル（/proc、/sys など）なので、書き込みません。"},
    {MessageId::fifoWithoutReader, "名前付きパイプを読み込んでいるプログラムがありません。"},
    {MessageId::fileSizeLimit, "ファイルサイズの上限（ulimit -f）を超えるため書き込めません。"},
    {MessageId::writtenNotSafe, "ファイルには書き込みましたが、ディスクへの保存を確かめられませんでした。内容が不完全な場合があります。"},

    {MessageId::faultNotHex, "%u 桁目に16進数字でない文字があります"},
    {MessageId::faultOddDigits, "16進数字の数が奇数です (%u 桁)"},
    {MessageId::faultByteCount, "バイト数が違います (%u バイトのはずが %u バイト)"},
    {MessageId::faultChecksum, "チェックサムが違います (%02X のはずが %02X)"},
    {MessageId::faultUnknownSType, "不明なレコードタイプです (S%c)"},
    {MessageId::faultUnknownType, "不明なレコードタイプです (%02X)"},
    {MessageId::faultTooShort, "レコードが短すぎます"},
    {MessageId::faultDataCount, "データのバイト数が違います (%u バイトのはずが %u バイト)"},
    {MessageId::faultRecordCount, "レコード数が違います (%u のはずが %u)"},
    {MessageId::faultOverlap, "アドレス %08X は前のレコードが書き込み済みです"},
    {MessageId::faultAfterEnd, "終了レコードの後にレコードがあります"},

    {MessageId::textNotFound, "検索文字列が見つかりません！"},
    {MessageId::fontNotCreated, "フォントの生成に失敗しました!"},
    {MessageId::printsFirstPageOnly, "森林資源を守るため、２ページ以降は印刷しません！"},
    {MessageId::printJobFailed, "印刷ｼﾞｮﾌﾞを開始できませんでした。"},
    {MessageId::pressEscToCancel, "  (Esc で中止)"},
    {MessageId::workCancelled, "中止しました"},
    {MessageId::failedToCreateDocument, "空のﾄﾞｷｭﾒﾝﾄの作成に失敗しました。"},
    {MessageId::registryEntriesRemoved,
     "ｼｽﾃﾑ ﾚｼﾞｽﾄﾘ ｴﾝﾄﾘは削除されています。また、INI ﾌｧｲﾙがある場合は、INI ﾌｧｲﾙも削除されました。"},
    {MessageId::pathMustExist, "パスが存在しません。\nパス名を確認してください。"},

    {MessageId::noFaultyRecords, "すべてのレコードに誤りはありません。"},
    {MessageId::checkingRecords, "ﾚｺｰﾄﾞをﾁｪｯｸしています..."},
    {MessageId::checkCancelled, "ﾁｪｯｸを中止しました"},
    {MessageId::faultyRecordsStatus, "ﾚｺｰﾄﾞの誤り: %1 行"},
    {MessageId::allRecordsValid, "ﾚｺｰﾄﾞはすべて正常"},
    {MessageId::faultyLinesSummary, "%1 行に誤りがあります"},
    {MessageId::faultListHead, "（一覧は先頭の %1 行）"},
    {MessageId::lineNumberRange, "行番号は 1 から %d までの数で指定してください！"},
    {MessageId::addressFormat, "アドレスは 8 桁までの16進数で指定してください！"},
    {MessageId::searchingAddress, "ｱﾄﾞﾚｽを探しています..."},
    {MessageId::noRecordAtAddress, "アドレス %08llX を含むレコードはありません！"},
    {MessageId::noData, "ﾃﾞｰﾀはありません"},
    {MessageId::faultyLinesLeftOut, "誤りのある %1 行のﾚｺｰﾄﾞは含まれていません"},
    {MessageId::noLaterFault, "最後の誤りです"},
    {MessageId::noEarlierFault, "最初の誤りです"},

    {MessageId::reloadedChanged, "ﾌｧｲﾙが変更されたので読み直しました（%1）"},
    {MessageId::showingDeleted, "ﾌｧｲﾙが削除されました。削除前の内容を表示しています（%1）"},
    {MessageId::showingBeforeRefused,
     "ﾌｧｲﾙは書き込み中か、ﾀﾞｳﾝﾛｰﾄﾞﾌｧｲﾙではありません。変更前の内容を表示しています（%1）"},
    {MessageId::showingBeforeFailed, "ﾌｧｲﾙを読み直せません。変更前の内容を表示しています（%1）"},
    {MessageId::showingBeforePartial, "ﾌｧｲﾙの最後のﾚｺｰﾄﾞは書き込み中です。変更前の内容を表示しています（%1）"},

    {MessageId::untrustedLink, "他のユーザーが共有フォルダに置いたシンボリックリンクなので、たどりません。"},
    {MessageId::fileChangedWhileRead, "読み込み中にファイルが変更されました。"},
    {MessageId::profileNotRead, "設定ﾌｧｲﾙを読めないため、既定の設定で起動しました（設定は保存しません）: %1"},
    {MessageId::profileTooLarge, "ファイルが大きすぎます。"},
    {MessageId::profileIsReadHere, "設定ﾌｧｲﾙが表示中か比較中のﾌｧｲﾙなので、設定を保存しませんでした"},

    {MessageId::searchTextNotSjis, "検索文字列にシフトJISで表せない文字があるため、どの行にもありません！"},
    {MessageId::searchTextNotTerminalText, "検索文字列に端末の文字コード（%s）として正しくないバイトがあります！"},
    {MessageId::mapByteUnit, "バイト"},
    {MessageId::mapLineUnit, "行目"},
    {MessageId::mapEntryAddress, "開始アドレス"},

    {MessageId::appTitle, "zem_view"},
    {MessageId::idleMessage, "ﾚﾃﾞｨ"},
    {MessageId::openFileTitle, "開く"},
    {MessageId::saveFileTitle, "名前を付けて保存"},
    {MessageId::allFilesFilter, "すべてのﾌｧｲﾙ (*)"},
    {MessageId::untitled, "無題"},
    {MessageId::indicatorKana, "ｶﾅ"},
    {MessageId::indicatorCaps, "CAP"},
    {MessageId::indicatorNum, "NUM"},
    {MessageId::indicatorScroll, "SCRL"},

    {MessageId::buttonOk, "OK"},
    {MessageId::buttonCancel, "ｷｬﾝｾﾙ"},
    {MessageId::commonDialogCancel, "キャンセル"},
    {MessageId::buttonClose, "閉じる"},
    {MessageId::findTitle, "検索"},
    {MessageId::findWhat, "検索する文字列(&N):"},
    {MessageId::findDirection, "検索する方向"},
    {MessageId::findUp, "上へ(&U)"},
    {MessageId::findDown, "下へ(&D)"},
    {MessageId::findNext, "次を検索(&F)"},
    {MessageId::fontTitle, "フォント"},
    {MessageId::fontFace, "フォント名(&F):"},
    {MessageId::fontStyle, "スタイル(&Y):"},
    {MessageId::fontSize, "サイズ(&S):"},
    {MessageId::fontRegular, "標準"},
    {MessageId::fontItalic, "斜体"},
    {MessageId::fontBold, "太字"},
    {MessageId::fontBoldItalic, "太字 斜体"},
    {MessageId::fontEffects, "文字飾り"},
    {MessageId::fontStrikeOut, "取り消し線"},
    {MessageId::fontUnderline, "下線"},
    {MessageId::fontSample, "サンプル"},
    {MessageId::fontSampleText, "AaBbYyZz 0123 ｱｲｳｴｵ 亜あア"},
    {MessageId::previewPrint, "印刷(&P)..."},
    {MessageId::previewNextPage, "次ﾍﾟｰｼﾞ(&N)"},
    {MessageId::previewPrevPage, "前ﾍﾟｰｼﾞ(&V)"},
    {MessageId::previewTwoPages, "2 ﾍﾟｰｼﾞ(&T)"},
    {MessageId::previewOnePage, "1 ﾍﾟｰｼﾞ(&O)"},
    {MessageId::previewZoomIn, "拡大(&I)"},
    {MessageId::previewZoomOut, "縮小(&O)"},
    {MessageId::previewClose, "閉じる(&C)"},
    {MessageId::printSetupTitle, "ﾌﾟﾘﾝﾀの設定"},
    {MessageId::printingPage, "ﾍﾟｰｼﾞ %1"},
    {MessageId::printingToPdf, "PDF"},
    {MessageId::aboutTitle, "ﾊﾞｰｼﾞｮﾝ情報(zem_view)"},
    {MessageId::aboutVersion, "Zem Viewer V1.00"},
    {MessageId::goToTitle, "指定行へ移動"},
    {MessageId::goToTarget, "移動先(&N):"},
    {MessageId::goToLineNumber, "行番号(&L)"},
    {MessageId::goToAddress, "ｱﾄﾞﾚｽ(16進)(&A)"},
    {MessageId::faultListTitle, "誤りの一覧"},
    {MessageId::faultListLine, "行"},
    {MessageId::faultListText, "内容"},
    {MessageId::mapTitle, "ｱﾄﾞﾚｽ ﾏｯﾌﾟ"},
    {MessageId::mapFirstAddress, "先頭ｱﾄﾞﾚｽ"},
    {MessageId::mapLastAddress, "最終ｱﾄﾞﾚｽ"},
    {MessageId::mapByteCount, "ﾊﾞｲﾄ数"},
    {MessageId::mapLines, "行"},
    {MessageId::mapRangeTip, "%1-%2  %3 ﾊﾞｲﾄ  %4-%5 行目"},
    {MessageId::mapMoreRanges, "  (ほか %1 範囲)"},
    {MessageId::mapEntry, "開始ｱﾄﾞﾚｽ: %1"},
    {MessageId::mapNoEntry, "開始ｱﾄﾞﾚｽなし"},
    {MessageId::mapCrc, "CRC32"},
    {MessageId::mapImageCrc, "全体 CRC32=%1 (ﾃﾞｰﾀのないｱﾄﾞﾚｽは飛ばす)"},
    {MessageId::mapImageWord, "全体"},
    {MessageId::diffOnlyA, "A のみ"},
    {MessageId::diffOnlyB, "B のみ"},
    {MessageId::diffDiffers, "相違"},
    {MessageId::diffNoEntry, "なし"},
    {MessageId::diffFaultyLinesLeftOut, "%1: 誤りのある %2 行のﾚｺｰﾄﾞは含まれていません"},
    {MessageId::diffFaultyRecord, "誤りのあるレコード"},
    {MessageId::binaryPastAddressSpace, "バイナリ ファイルが先頭アドレスから FFFFFFFF を越えます"},
    {MessageId::fillValueFormat, "埋める値は 00 から FF までの16進で指定してください"},
    {MessageId::comparingFiles, "ﾌｧｲﾙを比較しています..."},
    {MessageId::compareNoDifferences, "%s とﾃﾞｰﾀの違いはありません。"},
    {MessageId::compareFileChanged, "比較中にﾌｧｲﾙが変更されました。もう一度比較してください。"},
    {MessageId::compareCancelled, "比較を中止しました"},
    {MessageId::diffListTitle, "違いの一覧"},
    {MessageId::diffListSummary, "違いのあるｱﾄﾞﾚｽ範囲: %1  (比較先: %2)"},
    {MessageId::diffListHead, "  先頭の %1 範囲を表示"},
    {MessageId::diffListThisLine, "行"},
    {MessageId::diffListOtherLine, "比較先の行"},
    {MessageId::diffListKind, "内容"},
    {MessageId::diffOnlyThis, "このﾌｧｲﾙのみ"},
    {MessageId::diffOnlyOther, "比較先のみ"},
    {MessageId::diffEntry, "開始ｱﾄﾞﾚｽ: %1 / 比較先 %2"},
    {MessageId::noLaterDifference, "これより後に違いはありません"},
    {MessageId::noEarlierDifference, "これより前に違いはありません"},
    {MessageId::previousNoDifferences, "前回の内容とﾃﾞｰﾀの違いはありません。"},
    {MessageId::previousContentGone, "ﾌｧｲﾙがその場で書き換えられたため、前回の内容は残っていません。"},
    {MessageId::previousTooLarge, "ﾌｧｲﾙが %d MiB を越えるため、その場で書き換えられた前回の内容は控えていません。"},
    {MessageId::previousNotKept, "前回の内容の控えを作れなかったため、その場で書き換えられた前回の内容は残っていません。"},
    {MessageId::diffListFault, "誤り: %1"},
    {MessageId::diffNoAddress, "このﾚｺｰﾄﾞはﾊﾞｲﾄ数かｱﾄﾞﾚｽが読めないため、移る行がありません。"},
    {MessageId::compareOpenTitle, "比較するﾌｧｲﾙを開く"},
    {MessageId::previousContentName, "前回の内容"},
    {MessageId::noLaterRange, "最後のｱﾄﾞﾚｽ範囲です"},
    {MessageId::noEarlierRange, "最初のｱﾄﾞﾚｽ範囲です"},
    {MessageId::elfNotElf, "ELF ﾌｧｲﾙではありません。"},
    {MessageId::elfCorrupt, "ELF ﾌｧｲﾙが壊れています。(%s)"},
    {MessageId::elfTooLarge, "ELF ﾌｧｲﾙが大きすぎます。"},
    {MessageId::elfNoSections, "ELF ﾌｧｲﾙにﾀﾞｳﾝﾛｰﾄﾞﾃﾞｰﾀになるｾｸｼｮﾝがありません。"},
    {MessageId::elfCannotRead, "ELF ﾌｧｲﾙを読めません。\n"},
    {MessageId::elfLoaded, "ELF: %1 (ｼﾝﾎﾞﾙ %2 個)"},
    {MessageId::elfNoSymbols, "ELF: %1 (ｼﾝﾎﾞﾙなし: ｾｸｼｮﾝのみ)"},
    {MessageId::elfReloaded, "ELF ﾌｧｲﾙが変更されたので読み直しました: %1"},
    {MessageId::elfOpenTitle, "ELF ﾌｧｲﾙを開く"},
    {MessageId::elfFilter, "ELF ﾌｧｲﾙ (*.elf *.axf *.out)"},
    {MessageId::elfOutsideSections, "ｾｸｼｮﾝ外"},
    {MessageId::elfNoSymbol, "ｼﾝﾎﾞﾙ %s はありません！"},
    {MessageId::mapSection, "ｾｸｼｮﾝ"},
    {MessageId::diffListSymbol, "ｼﾝﾎﾞﾙ"},
    {MessageId::goToSymbol, "ｼﾝﾎﾞﾙ(&S)"},
    {MessageId::goToChooseSymbol, "ｼﾝﾎﾞﾙの選択"},
    {MessageId::goToMoreSymbols, "（先頭の %1 個を表示）"},
    {MessageId::goToNeedsElf, "ｼﾝﾎﾞﾙで移動するには ELF ﾌｧｲﾙを開いてください！"},

    {MessageId::checksumGap, "%1-%2 はどのﾚｺｰﾄﾞも書き込んでいません。埋める値を指定してください"},
    {MessageId::checksumFillHint, "--fill XX: 書き込まれていないｱﾄﾞﾚｽを XX として計算します"},
    {MessageId::checksumNoData, "%1-%2 にはﾃﾞｰﾀ ﾚｺｰﾄﾞがありません"},
    {MessageId::checksumNoRecords, "ﾃﾞｰﾀ ﾚｺｰﾄﾞがありません"},
    {MessageId::checksumNotWords, "STM32 は 4 ﾊﾞｲﾄ単位で計算します。範囲の %1 ﾊﾞｲﾄは 4 の倍数ではありません"},
    {MessageId::checksumFilled, "%1 ﾊﾞｲﾄを %2 で埋めました"},
    {MessageId::checksumNoneFilled, "埋めたﾊﾞｲﾄなし"},
    {MessageId::rangeNotHex, "範囲は 先頭-最終 (16進数) か all で指定してください: %1"},
    {MessageId::rangeReversed, "範囲の最終ｱﾄﾞﾚｽが先頭ｱﾄﾞﾚｽより前です: %1"},
    {MessageId::rangeTooHigh, "ｱﾄﾞﾚｽが FFFFFFFF を超えています: %1"},
    {MessageId::fillNotByte, "埋める値は 00 から FF の16進数で指定してください: %1"},
    {MessageId::unknownAlgorithm, "ｱﾙｺﾞﾘｽﾞﾑ %1 はありません (--algorithm list で一覧を表示します)"},
    {MessageId::checksumButton, "ﾁｪｯｸｻﾑ..."},
    {MessageId::checksumTitle, "ﾁｪｯｸｻﾑ"},
    {MessageId::checksumRange, "範囲(&R):"},
    {MessageId::checksumSelected, "選択した範囲(&S)"},
    {MessageId::checksumAlgorithms, "ｱﾙｺﾞﾘｽﾞﾑ"},
    {MessageId::checksumFill, "書き込まれていないｱﾄﾞﾚｽを埋める値(&F):"},
    {MessageId::checksumCompute, "計算(&C)"},
    {MessageId::checksumCopy, "ｺﾋﾟｰ(&Y)"},
    {MessageId::checksumNoAlgorithm, "ｱﾙｺﾞﾘｽﾞﾑを選んでください"},
    {MessageId::checksumCancelled, "ﾁｪｯｸｻﾑの計算を中止しました"},
    {MessageId::checksumRangeLine, "範囲 %1-%2  %3 ﾊﾞｲﾄ"},
    {MessageId::checksumComputing, "ﾁｪｯｸｻﾑを計算しています"},
    {MessageId::compareTitle, "ﾌｧｲﾙと比較"},
    {MessageId::compareFileLabel, "比較先: %1"},
    {MessageId::compareFill, "書き込まれていないｱﾄﾞﾚｽの値(&F):"},
    {MessageId::compareBinaryNote, "ﾀﾞｳﾝﾛｰﾄﾞ ﾌｧｲﾙではないため、ﾊﾞｲﾅﾘ ｲﾒｰｼﾞとして比較します。"},
    {MessageId::compareBase, "先頭ﾊﾞｲﾄのｱﾄﾞﾚｽ(&B):"},
    {MessageId::compareBaseFormat, "ｱﾄﾞﾚｽは 8 桁までの16進数で指定してください: %1"},
    {MessageId::compareBinaryTooLarge, "%1 (%2 ﾊﾞｲﾄ) は %3 から置くと FFFFFFFF を越えます"},
    {MessageId::findingLowestAddress, "先頭ｱﾄﾞﾚｽを調べています..."},
    {MessageId::compareFillNote, "書き込まれていないｱﾄﾞﾚｽは %1 として比較"},
    {MessageId::compareBinaryBaseNote, "ﾊﾞｲﾅﾘ: 先頭ｱﾄﾞﾚｽ %1"},
};

// Serves as the number of messages. The ids run from 0 up to count minus one, which the check
// below proves by matching each id to its index. The cached array in MessageText takes its size
// from this value.
constexpr std::size_t kCount = static_cast<std::size_t>(MessageId::count);

// The table is written in the order of the ids, so that an id is its index.
constexpr bool InIdOrder()
{
    // The length is compared first so that a missing or extra entry fails. For example, a table
    // with count plus one entries would pass the loop alone, because the loop stops at count and
    // never looks at the last entry.
    if (std::size(kMessages) != kCount)
        return false;
    // Catches a table whose length is right but whose order is not. For example, if the entry at
    // index 5 carries the id whose value is 6, because one entry was dropped and another appended,
    // the function returns false.
    for (std::size_t i = 0; i < kCount; ++i)
        if (static_cast<std::size_t>(kMessages[i].id) != i)
            return false;
    // Reached only when the lengths match and every id equals its index, so a plain cast from id
    // to index in the lookups picks the matching text.
    return true;
}
// Runs at compile time, so a mismatch between the enum and the table stops the build instead of
// showing the wrong text.
static_assert(InIdOrder(), "every message id has its text, in the order of the ids");

} // namespace

// Returns the UTF-8 text as stored, with no conversion and no allocation.
const char* MessageUtf8(MessageId id)
{
    // Relies on the order proven by the static_assert. An id at or beyond count would read outside
    // the table, because nothing checks the range here.
    return kMessages[static_cast<std::size_t>(id)].pszText;
}

// Returns a reference into a cache that is filled on the first call and kept until the program
// exits. The reference stays valid across later calls.
const CString& MessageText(MessageId id)
{
    // The lambda runs only once, and C++ guarantees this even if first calls come from several
    // threads at once. That first call converts the whole table, so it costs more than any later
    // call, which only indexes the array.
    static const std::array<CString, kCount> texts = [] {
        // Holds all kCount results until they are moved into the static array, so the conversion
        // loop needs no lookups in the table that is still being built.
        std::array<CString, kCount> converted;
        // Converts each entry at the same index as its source, so the cached texts keep the
        // id-equals-index rule of kMessages.
        for (std::size_t i = 0; i < kCount; ++i)
            converted[i] = SjisFromUtf8(kMessages[i].pszText);
        return converted;
    }();
    // Uses the same index as MessageUtf8, so both functions give the same message for one id,
    // differing only in the conversion applied.
    return texts[static_cast<std::size_t>(id)];
}
