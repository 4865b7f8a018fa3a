// zem_dump: the decoded listing of a download file on standard output, byte
// for byte what the viewer's export writes, with the file opened and checked
// exactly as the viewer opens it.
//
//   zem_dump [--utf8] [--boundary byte|word|long|none] FILE
//   zem_dump [--boundary byte|word|long|none] -o OUTPUT FILE
//   zem_dump --info FILE
//   zem_dump --check FILE
//   zem_dump --map FILE
//   zem_dump --diff A B [--base ADDRESS] [--fill XX]
//   zem_dump --find TEXT [--pane left|right] [--boundary ...] FILE
//   zem_dump --goto ADDRESS FILE
//   zem_dump --goto-line N FILE
//
// Its own texts follow the terminal's character set (zem_dump_text.h); the
// listing is the export's bytes, or UTF-8 with --utf8.
//
// Exit status: 0 done, 1 the file is not a download file (the viewer's own
// message on standard error) or standard output is the file itself, 2 the
// file could not be read or written, or memory ran out, 3 the check found
// faulty records, a search found nothing, the files compared differ, or
// no record holds the address (the line) to go to.
#include "document/headless_doc.h"
#include "records/address_range.h"
#include "records/goto_text.h"
#include "records/record_check.h"
#include "records/decoded_search_feed.h"
#include "document/source_search_feed.h"
#include "framework/archive.h"
#include "framework/commands.h"
#include "base/file.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"
#include "zem_dump_diff.h"
#include "zem_dump_held.h"
#include "zem_dump_modes.h"
#include "zem_dump_text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

const char kUsage[] =
    "usage: zem_dump [--utf8] [--boundary byte|word|long|none] FILE\n"
    "       zem_dump [--boundary byte|word|long|none] -o OUTPUT FILE\n"
    "       zem_dump --info FILE\n"
    "       zem_dump --check FILE\n"
    "       zem_dump --map FILE\n"
    "       zem_dump --diff A B [--base ADDRESS] [--fill XX]\n"
    "       zem_dump --find TEXT [--pane left|right] [--boundary byte|word|long|none] FILE\n"
    "       zem_dump --goto ADDRESS FILE\n"
    "       zem_dump --goto-line N FILE\n"
    "       zem_dump --help\n"
    "\n"
    "  (no mode)   the decoded listing, byte for byte what the viewer's export writes\n"
    "              (Shift-JIS); --boundary groups the data bytes\n"
    "  -o OUTPUT   the listing written to OUTPUT as the viewer's export writes it: an\n"
    "              existing file is replaced only by the whole listing, keeping its\n"
    "              permissions, owner and attributes; a failure leaves it as it was\n"
    "  --info      record format, line count and longest line\n"
    "  --check     one line per faulty record, in line order: \"LINE: what is wrong\"\n"
    "  --map       the address ranges the intact data records fill, merged and in\n"
    "              ascending order (\"FIRST-LAST\", byte count, lines, CRC32=the range's\n"
    "              CRC-32), then the entry address and the CRC-32 of the whole image\n"
    "              (the ranges' bytes in address order, gaps skipped)\n"
    "  --diff      the images of A and B compared by address, as the map reads them: one\n"
    "              line per run of addresses of one kind where they differ (\"FIRST-LAST\",\n"
    "              byte count, and only one of: held by A only, held by B only, held by\n"
    "              both with other bytes; the lines of A and B holding its first byte);\n"
    "              one line per faulty record (the range it would write, or \"-\" when its\n"
    "              count or address cannot be read, its file and line, what is wrong);\n"
    "              and the entry addresses when they differ\n"
    "  --base      with --diff: a file that is no download file is a raw binary whose\n"
    "              first byte is at ADDRESS (hex, as --goto reads it); a binary has no\n"
    "              entry address, so the entry is then not compared\n"
    "  --fill      with --diff: an address a file does not hold reads as XX (hex), so\n"
    "              XX in one file where the other holds nothing is no difference\n"
    "  --find      every match of TEXT (in the terminal's encoding) in the left pane's\n"
    "              or the right pane's lines, as \"LINE:COLUMN\" (line from 1, byte column\n"
    "              from 0 in the pane's text), stepping from the top as Find Next does\n"
    "  --goto      the number of the line the viewer's go to by address puts at the\n"
    "              top: the first record that holds ADDRESS (hex, up to 8 digits, with\n"
    "              0x before or h after them or neither; Intel HEX bases applied)\n"
    "  --goto-line the line the viewer's go to by line puts at the top: N itself,\n"
    "              when the file has that line\n"
    "  --utf8      write the listing in UTF-8\n"
    "  --help      this text\n"
    "\n"
    "Texts other than the listing (--check, --map, --diff, messages) are written in\n"
    "the terminal's character set as the locale names it; UTF-8 under C or POSIX.\n"
    "\n"
    "exit status: 0 done (--check: every record intact), 1 not a download file or\n"
    "             the output is the file itself, 2 a file could not be read or\n"
    "             written, 3 --check found faulty records, --find found nothing,\n"
    "             the files --diff compares differ, no record holds the --goto\n"
    "             address or the file has no line N\n"
    "\n"
    "--check, --map, --find and --goto do their work in the same read of the file that\n"
    "checks it is a download file: a file refused late (a line that is no record\n"
    "near its end) may have had faults printed by --check or matches by --find\n"
    "before the refusal's message; the exit status is then 1 (2, with a message\n"
    "that says so, when the file changed while it was read).\n";

void Usage()
{
    std::fputs(TerminalText(kUsage).c_str(), stderr);
}

// The search text as the lines hold it: Shift-JIS. Text typed on a terminal
// comes in the terminal's encoding; a plain C locale passes UTF-8 through, of
// which ASCII is a part. False when the text has no Shift-JIS form.
bool SearchTextFromTerminal(const std::string& typed, CString* pSjis)
{
    if (TerminalIsSjis()) {
        *pSjis = typed;
        return true;
    }
    std::string utf8;
    return Utf8FromTerminal(typed, &utf8) && SjisFromUtf8Exact(utf8, pSjis);
}

struct DumpRequest {
    const char* path = nullptr;
    int boundary = 0;
    bool info = false;
    bool check = false;
    bool map = false;
    const char* diffWith = nullptr;  // --diff: the second file, B
    bool diff = false;
    CDiffRequest diffRequest;  // --diff: --base and --fill
    bool utf8 = false;
    const char* find = nullptr;  // the text to search for, as typed
    bool rightPane = false;
    const char* output = nullptr;  // -o: the file to export to
    bool goTo = false;               // --goto: the address to go to
    std::uint64_t goToAddress = 0;
    bool goToLine = false;           // --goto-line: the line to go to
    long long goToLineNumber = 0;
};

// Message boxes of the document on standard error, after what standard
// output holds so far: a refusal found late follows the faults --check
// printed while the file was opened.
class CTerminalUserInterface : public IUserInterface {
public:
    int MessageBox(const CString& text, UINT) override
    {
        std::fflush(stdout);
        PrintErrorSjis(text);
        return IDOK;
    }
    bool PromptForSaveName(const CString&, CString*) override { return false; }
    void SetWaitCursor(bool) override {}
    void AddToRecentFileList(const CString&) override {}
};

// The window's save dialog and message boxes for the export to -o's file:
// the name is the one given, and every message goes to standard error.
class CExportUserInterface : public IUserInterface {
public:
    explicit CExportUserInterface(CString output) : m_strOutput(std::move(output)) {}
    int MessageBox(const CString& text, UINT) override
    {
        PrintErrorSjis(text);
        return IDOK;
    }
    bool PromptForSaveName(const CString&, CString* pChosen) override
    {
        *pChosen = m_strOutput;
        return true;
    }
    void SetWaitCursor(bool) override {}
    void AddToRecentFileList(const CString&) override {}

private:
    CString m_strOutput;
};

// The export of the window's "変換ﾃﾞｰﾀの保存", with the name given: the same
// refusal of the download file, the same replacement and the same messages.
int ExportTo(CZemDoc& doc, const char* output)
{
    CExportUserInterface ui(output);
    IUserInterface* const previous = AfxGetUserInterface();
    AfxSetUserInterface(&ui);
    const BOOL saved = doc.DoSave(nullptr, FALSE);
    AfxSetUserInterface(previous);
    return saved ? 0 : 2;
}

// The mode asked for, over the opened document; pCheck is the record check
// that rode on the opening (--check, --map), pFind or pDecodedFind the
// search (--find in the left or the right pane).
int RunMode(CHeadlessZemDoc& doc, const DumpRequest& request, CRecordCheckFeed* pCheck, CSourceSearchFeed* pFind,
            CDecodedSearchFeed* pDecodedFind, LineIndex goToLine)
{
    try {
        if (request.goTo)
            return RunGoToAddress(request.goToAddress, goToLine);
        if (request.goToLine)
            return RunGoToLine(request.goToLineNumber, doc.GetLineCount());
        if (request.info) {
            std::printf("format: %s\nlines: %d\nlongest: %lld\n",
                        doc.IsIntelHex() ? "Intel HEX" : "S-record", doc.GetLineCount(),
                        static_cast<long long>(doc.GetLongestLineLength()));
            return FinishOutput(0);
        }
        if (request.check)
            return RunCheck(*pCheck);
        if (request.map)
            return RunMap(*pCheck);
        if (pFind)
            return RunFind(pFind->Finish());
        if (pDecodedFind)
            return RunFind(pDecodedFind->Finish());
        if (request.output)
            return ExportTo(doc, request.output);
        if (request.utf8)
            return RunUtf8Listing(doc);
        CFile out;
        out.Attach(1, "<stdout>");
        CArchive ar(&out, CArchive::store);
        doc.WriteDecodedListing(ar);
        ar.Close();
    } catch (const CFileException& e) {
        PrintErrorSjis(e.GetErrorMessage());
        return 2;
    }
    return 0;
}

int Dump(const DumpRequest& request)
{
    // Output appended to the file it reads would be read back without end,
    // and output over it would destroy it: the download file is never written.
    if (request.output ? IsSameFile(request.path, request.output) : IsSameFile(request.path, 1)) {
        PrintError(MessageUtf8(MessageId::sameFile));
        return 1;
    }
    CString findText;
    if (request.find && !SearchTextFromTerminal(request.find, &findText)) {
        PrintError(MessageUtf8(MessageId::searchTextNotSjis));
        return 3;
    }

    // The file is opened once and every pass over it (the check on opening,
    // the listing, the search, the record check) reads through that one
    // descriptor: what is listed is the file that was checked, whatever is
    // renamed over its name meanwhile.
    CHeldFile held(request.path);

    CHeadlessZemDoc doc;
    doc.OnBoundary(ID_VIEW_BYTE_BOUNDARY + static_cast<UINT>(request.boundary));
    // What rides on the opening needs the lines counted, not measured.
    doc.SetLinesMeasured(!(request.check || request.map || request.find || request.goTo || request.goToLine));
    std::unique_ptr<CRecordCheckFeed> check;
    if (request.check || request.map)
        check = CheckWhileOpening(doc, request.check);
    LineIndex goToLine = -1;
    if (request.goTo)
        check = GoToWhileOpening(doc, request.goToAddress, &goToLine);
    std::unique_ptr<CSourceSearchFeed> find;
    std::unique_ptr<CDecodedSearchFeed> decodedFind;
    if (request.find && !request.rightPane)
        find = FindWhileOpening(doc, findText);
    if (request.find && request.rightPane)
        decodedFind = FindDecodedWhileOpening(doc, findText);
    // A file written to while it was read gave lines of two versions, or
    // lines at offsets it no longer has: nothing of it can be trusted.
    auto changedWhileRead = [&] {
        if (!held.Changed())
            return false;
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", request.path);
        PrintError(MessageUtf8(MessageId::fileChangedWhileRead));
        return true;
    };
    if (!doc.Open(request.path)) {
        // A refusal found late comes after the faults or matches already
        // printed; one of a file that changed meanwhile is said to be that.
        std::fflush(stdout);
        if (doc.GetLastRefusal() != CZemDoc::refusedFileError && changedWhileRead())
            return 2;
        switch (doc.GetLastRefusal()) {
        case CZemDoc::refusedFileError:
            return 2;
        case CZemDoc::refusedMixedFormat:
            // The viewer refuses this case without a word; a script deserves one.
            PrintError(MessageUtf8(MessageId::mixedFormats));
            return 1;
        default:
            return 1;
        }
    }
    if (request.goTo)
        check->Finish();
    const int status = RunMode(doc, request, check.get(), find.get(), decodedFind.get(), goToLine);
    return changedWhileRead() ? 2 : status;
}

} // namespace

int main(int argc, char** argv)
{
    // A standard stream that is closed would be the next file opened: the
    // download file as standard output. Held by /dev/null, read-only, a
    // closed standard output fails as a write, and says so.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF && ::open("/dev/null", O_RDONLY) != fd)
            return 2;
    // Past a file-size limit a write then fails with EFBIG, reported as a
    // full disk, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    InitTerminalText();
    // The messages of the open and of the export in the terminal's set too.
    CTerminalUserInterface console;
    AfxSetUserInterface(&console);
    DumpRequest request;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--info") {
            request.info = true;
        } else if (arg == "--check") {
            request.check = true;
        } else if (arg == "--map") {
            request.map = true;
        } else if (arg == "--diff") {
            request.diff = true;
        } else if (arg == "--base" && i + 1 < argc && !request.diffRequest.bBase) {
            request.diffRequest.bBase = true;
            if (!ParseAddressText(argv[++i], &request.diffRequest.nBase)) {
                PrintError(MessageUtf8(MessageId::addressFormat));
                return 2;
            }
        } else if (arg == "--fill" && i + 1 < argc && !request.diffRequest.bFill) {
            request.diffRequest.bFill = true;
            if (ParseFillValue(argv[++i], &request.diffRequest.nFill) != AddressTextError::none) {
                PrintError(MessageUtf8(MessageId::fillValueFormat));
                return 2;
            }
        } else if (arg == "--utf8") {
            request.utf8 = true;
        } else if (arg == "-o" && i + 1 < argc && argv[i + 1][0] != '\0' && !request.output) {
            request.output = argv[++i];
        } else if (arg == "--find" && i + 1 < argc && argv[i + 1][0] != '\0') {
            request.find = argv[++i];
        } else if (arg == "--goto" && i + 1 < argc && !request.goTo) {
            request.goTo = true;
            if (!ParseAddressText(argv[++i], &request.goToAddress)) {
                PrintError(MessageUtf8(MessageId::addressFormat));
                return 2;
            }
        } else if (arg == "--goto-line" && i + 1 < argc && !request.goToLine) {
            request.goToLine = true;
            if (!ParseLineNumberText(argv[++i], &request.goToLineNumber)) {
                Usage();
                return 2;
            }
        } else if (arg == "--pane" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value != "left" && value != "right") {
                Usage();
                return 2;
            }
            request.rightPane = value == "right";
        } else if (arg == "--boundary" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value == "byte") request.boundary = 0;
            else if (value == "word") request.boundary = 1;
            else if (value == "long") request.boundary = 2;
            else if (value == "none") request.boundary = 3;
            else {
                Usage();
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(TerminalText(kUsage).c_str(), stdout);
            return FinishOutput(0);
        } else if (!request.diffWith && (arg.empty() || arg[0] != '-' || arg == "-")) {
            (request.path ? request.diffWith : request.path) = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    const bool goTo = request.goTo || request.goToLine;
    if (!request.path
        || request.info + request.check + request.map + request.diff + (request.find != nullptr) + request.goTo
                + request.goToLine > 1
        || (request.output && (request.utf8 || request.info || request.check || request.map || request.find || goTo))
        || (goTo && (request.utf8 || request.boundary != 0 || request.rightPane))
        || (request.diff != (request.diffWith != nullptr))
        || (request.diff && (request.utf8 || request.output || request.boundary != 0 || request.rightPane))
        || (!request.diff && (request.diffRequest.bBase || request.diffRequest.bFill))) {
        Usage();
        return 2;
    }

    try {
        if (request.diff)
            return RunDiff(request.path, request.diffWith, request.diffRequest);
        return Dump(request);
    } catch (const std::bad_alloc&) {
        PrintError(MessageUtf8(MessageId::outOfMemory));
        return 2;
    }
}
