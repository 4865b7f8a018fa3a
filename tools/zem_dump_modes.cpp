// zem_dump's record check, address map and the listing converted to UTF-8.
#include "zem_dump_modes.h"

#include "document/record_check.h"
#include "document/zemdoc.h"
#include "framework/file.h"
#include "framework/strings.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Text for the terminal: Shift-JIS as the export writes it, or UTF-8.
std::string ForOutput(const CString& sjis, bool utf8)
{
    return utf8 ? Utf8FromSjis(sjis) : sjis;
}

bool PutLine(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fputc('\n', stdout) != EOF;
}

int Finish(int status)
{
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? status : 2;
}

int ReportFileError(const CFileException& e)
{
    std::fprintf(stderr, "%s\n", Utf8FromSjis(e.GetErrorMessage()).c_str());
    return 2;
}

} // namespace

int RunCheck(CZemDoc& doc, bool utf8)
{
    bool written = true;
    CRecordCheckResult result;
    try {
        result = CheckRecordFile(doc.GetPathName(), doc.IsIntelHex() != FALSE, 0,
                                 [&](const CRecordFault& fault) {
                                     if (written)
                                         written = PutLine(StrFormat("%d: ", fault.nLine + 1)
                                                           + ForOutput(DescribeFault(fault), utf8));
                                 });
    } catch (const CFileException& e) {
        return ReportFileError(e);
    }
    if (!written)
        return 2;
    return Finish(result.nFaults > 0 ? 3 : 0);
}

int RunMap(CZemDoc& doc, bool utf8)
{
    CRecordCheckResult result;
    try {
        result = CheckRecordFile(doc.GetPathName(), doc.IsIntelHex() != FALSE, 0);
    } catch (const CFileException& e) {
        return ReportFileError(e);
    }
    // Only the two words need converting, once: a map of millions of ranges
    // is written at the speed of formatting its numbers.
    const std::string bytesWord = ForOutput(SjisFromUtf8("バイト"), utf8);
    const std::string linesWord = ForOutput(SjisFromUtf8("行目"), utf8);
    bool written = true;
    for (const CAddressRange r : result.ranges) {
        char line[128];
        const int length = std::snprintf(line, sizeof line, "%08" PRIX64 "-%08" PRIX64 " %" PRIu64 " %s  %d-%d %s\n",
                                         r.nFirst, r.nLast, r.nLast - r.nFirst + 1, bytesWord.c_str(),
                                         r.nFirstLine + 1, r.nLastLine + 1, linesWord.c_str());
        if (!written || length <= 0 || static_cast<std::size_t>(length) >= sizeof line
            || std::fwrite(line, 1, static_cast<std::size_t>(length), stdout) != static_cast<std::size_t>(length)) {
            written = false;
            break;
        }
    }
    if (result.bHasEntry)
        written = written && PutLine(ForOutput(SjisFromUtf8("開始アドレス ") + StrFormat("%08X", result.nEntry), utf8));
    if (!written)
        return 2;
    if (result.nFaults > 0) {
        // The map holds only what intact records write; say that some were left out.
        std::fprintf(stderr, "%s\n",
                     Utf8FromSjis(StrFormat(SjisFromUtf8("不正なレコード %lld 行はマップに含まれていません").c_str(),
                                            result.nFaults))
                         .c_str());
    }
    return Finish(0);
}

int RunUtf8Listing(CZemDoc& doc)
{
    // The document's own decoded lines, as the right pane gets them: any pane
    // but the left one.
    CView rightPane;
    try {
        const int count = doc.GetLineCount();
        for (int n = 0; n < count; ++n)
            if (!PutLine(Utf8FromSjis(doc.GetLine(&rightPane, n))))
                return 2;
    } catch (const CFileException& e) {
        return ReportFileError(e);
    }
    return Finish(0);
}
