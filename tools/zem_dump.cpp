// zem_dump: the decoded listing of a download file on standard output, byte
// for byte what the viewer's export writes, with the file opened and checked
// exactly as the viewer opens it.
//
//   zem_dump [--utf8] [--boundary byte|word|long|none] [--linear-address] [--all-bytes] FILE
//   zem_dump [--boundary byte|word|long|none] [--linear-address] [--all-bytes] -o OUTPUT FILE
//   zem_dump --info FILE
//   zem_dump --check FILE
//   zem_dump --map FILE
//   zem_dump --diff A B [--base ADDRESS] [--fill XX]
//   zem_dump --crc RANGE [--fill XX] [--algorithm NAME[,NAME...]] FILE
//   zem_dump --algorithm list
//   zem_dump --find TEXT [--pane left|right] [--boundary ...] FILE
//   zem_dump --goto ADDRESS FILE
//   zem_dump --goto-line N FILE
//   zem_dump --elf ELF (--map FILE | --diff A B | --goto NAME|ADDRESS FILE)
//
// Its own texts follow the terminal's character set (zem_dump_text.h); the
// listing is the export's bytes, or UTF-8 with --utf8.
//
// Exit status: 0 done, 1 the file is not a download file (the viewer's own
// message on standard error) or standard output is the file itself, 2 the
// file could not be read or written, memory ran out or the search text is no
// text of the terminal's set, 3 the check found faulty records, a search
// found nothing, the files compared differ, or no record holds the address
// (the line) to go to; --crc: 1 for a range it refuses, 2 for a range, fill
// value or algorithm it cannot read.
#include "document/headless_doc.h"
#include "records/address_range.h"
#include "records/elf_messages.h"
#include "records/elf_symbols.h"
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
#include "records/image_checksum.h"
#include "zem_dump_crc.h"
#include "zem_dump_diff.h"
#include "zem_dump_held.h"
#include "zem_dump_modes.h"
#include "zem_dump_text.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

const char kUsage[] =
    "usage: zem_dump [--utf8] [--boundary byte|word|long|none] [--linear-address]\n"
    "                [--all-bytes] FILE\n"
    "       zem_dump [--boundary byte|word|long|none] [--linear-address] [--all-bytes]\n"
    "                -o OUTPUT FILE\n"
    "       zem_dump --info FILE\n"
    "       zem_dump --check FILE\n"
    "       zem_dump --map FILE\n"
    "       zem_dump --diff A B [--base ADDRESS] [--fill XX]\n"
    "       zem_dump --crc RANGE [--fill XX] [--algorithm NAME[,NAME...]] FILE\n"
    "       zem_dump --algorithm list\n"
    "       zem_dump --find TEXT [--pane left|right] [--boundary byte|word|long|none] FILE\n"
    "       zem_dump --goto ADDRESS FILE\n"
    "       zem_dump --goto-line N FILE\n"
    "       zem_dump --elf ELF --map FILE\n"
    "       zem_dump --elf ELF --diff A B\n"
    "       zem_dump --elf ELF --goto NAME|ADDRESS FILE\n"
    "       zem_dump --help\n"
    "\n"
    "  (no mode)   the decoded listing, byte for byte what the viewer's export writes\n"
    "              (Shift-JIS); --boundary groups the data bytes\n"
    "  -o OUTPUT   the listing written to OUTPUT as the viewer's export writes it: an\n"
    "              existing file is replaced only by the whole listing, keeping its\n"
    "              permissions, owner and attributes; a failure leaves it as it was.\n"
    "              A device, a FIFO and a name of a descriptor already open\n"
    "              (/dev/stdout, /dev/fd/N) are written directly, through that\n"
    "              descriptor (appended output stays appended): such a write cannot\n"
    "              be undone on failure. Files of the kernel (/proc, /sys) are\n"
    "              refused; nothing is written when FILE changes while it is read\n"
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
    "  --crc       checksums over RANGE of the image the map reads, as a target\n"
    "              computes them over its flash: RANGE is FIRST-LAST (hex, both\n"
    "              included) or all (the lowest to the highest address written);\n"
    "              one line a checksum: the algorithm, the value in hex, the bytes\n"
    "              filled. Faulty records write nothing, as in the map\n"
    "  --fill XX   with --crc: addresses no record writes read as the byte XX (hex);\n"
    "              without it a range with a gap is refused. With --diff: an address\n"
    "              a file does not hold reads as XX, so XX in one file where the\n"
    "              other holds nothing is no difference\n"
    "  --algorithm NAME[,NAME...]  the checksums to compute (default CRC-32);\n"
    "              --algorithm list names them\n"
    "  --find      every match of TEXT (in the terminal's encoding) in the left pane's\n"
    "              or the right pane's lines, as \"LINE:COLUMN\" (line from 1, byte column\n"
    "              from 0 in the pane's text), stepping from the top as Find Next does\n"
    "  --goto      the number of the line the viewer's go to by address puts at the\n"
    "              top: the first record that holds ADDRESS (hex, up to 8 digits, with\n"
    "              0x before or h after them or neither; Intel HEX bases applied)\n"
    "  --goto-line the line the viewer's go to by line puts at the top: N itself,\n"
    "              when the file has that line\n"
    "  --elf       the build's ELF file the download file was made from: --map adds\n"
    "              after each range a line per section it meets (\"  NAME FIRST-LAST\",\n"
    "              the section's load addresses) and per part no section covers;\n"
    "              --diff adds the symbol nearest before each run (\"NAME+0xOFFSET\n"
    "              (SECTION)\"); --goto takes a symbol's name first (the lowest of\n"
    "              several of that name), then an address (0x... always an address)\n"
    "  --utf8      write the listing in UTF-8\n"
    "  --linear-address  Intel HEX data lines show the 8-digit linear address (the\n"
    "              base of the 02 or 04 record in force plus the record's offset),\n"
    "              as the viewer shows them\n"
    "  --all-bytes every data byte of a record on its line, not only the first 16,\n"
    "              as the viewer shows them\n"
    "  --help      this text\n"
    "\n"
    "Texts other than the listing (--check, --map, --diff, messages) are written in\n"
    "the terminal's character set as the locale names it; UTF-8 under C or POSIX.\n"
    "\n"
    "exit status: 0 done (--check: every record intact), 1 not a download file or\n"
    "             the output is the file itself, 2 a file could not be read or\n"
    "             written, or --find's TEXT is no text of the terminal's set,\n"
    "             3 --check found faulty records, --find found nothing, the\n"
    "             files --diff compares differ, no record holds the --goto\n"
    "             address or the file has no line N\n"
    "             --crc: 1 also for a range with a gap and no --fill (the first\n"
    "             gap is named), a range no data record writes in, or STM32 over\n"
    "             a length that is no multiple of 4; 2 also for a range, fill\n"
    "             value or algorithm that cannot be read\n"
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

enum class SearchText { ok, notTerminalText, notSjis };

// The search text as the lines hold it: Shift-JIS. Text typed on a terminal
// comes in the terminal's encoding; a plain C locale passes UTF-8 through, of
// which ASCII is a part. Bytes that are no text of the terminal's set are
// told apart from text that has no Shift-JIS form.
SearchText SearchTextFromTerminal(const std::string& typed, CString* pSjis)
{
    if (TerminalIsSjis()) {
        *pSjis = typed;
        return SearchText::ok;
    }
    std::string utf8;
    if (!Utf8FromTerminal(typed, &utf8))
        return SearchText::notTerminalText;
    return SjisFromUtf8Exact(utf8, pSjis) ? SearchText::ok : SearchText::notSjis;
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
    DecodeOptions options;  // --linear-address, --all-bytes
    const char* goToText = nullptr;  // --goto as typed: with --elf, a name first
    const char* elf = nullptr;       // --elf: the build's ELF file
    const char* crc = nullptr;     // --crc: the range, as typed
    const char* fill = nullptr;
    const char* algorithm = nullptr;
    CChecksumRequest checksums;    // --crc, read
};

// The ELF file of --elf read into *pElf: false, after saying why on standard
// error (with the file's name), when it cannot be.
bool LoadElf(const char* path, CElfSymbols* pElf)
{
    if (pElf->Load(path))
        return true;
    // A file error's text names the file itself.
    if (pElf->GetError() != CElfSymbols::Error::fileError)
        std::fprintf(stderr, "%s\n", path);
    PrintErrorSjis(DescribeElfError(*pElf, path));
    return false;
}

// --goto's text with --elf: a symbol's name first (the lowest address of
// several), then an address; "0x..." is always an address. 0 with
// *pAddress set, or the exit status after the message.
int ResolveGoTo(const char* text, const CElfSymbols* pElf, std::uint64_t* pAddress)
{
    const std::string_view typed = goto_text::Trimmed(text);
    const bool hexPrefix = typed.size() >= 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X');
    if (pElf && !hexPrefix) {
        const auto found = pElf->FindByName(typed, false, 1);
        if (!found.empty()) {
            *pAddress = found[0]->nLoad;
            return 0;
        }
    }
    if (ParseAddressText(text, pAddress))
        return 0;
    if (pElf) {
        PrintErrorSjis(StrFormat(MessageText(MessageId::elfNoSymbol).c_str(), std::string(typed).c_str()));
        return 3;
    }
    PrintError(MessageUtf8(MessageId::addressFormat));
    return 2;
}

// Message boxes of the document on standard error, after what standard
// output holds so far: a refusal found late follows the faults --check
// printed while the file was opened.
// What must be out before a message: the faults of a check that runs beside
// the open.
std::function<void()> g_beforeMessage;

class CTerminalUserInterface : public IUserInterface {
public:
    int MessageBox(const CString& text, UINT) override
    {
        if (g_beforeMessage)
            g_beforeMessage();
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
            CDecodedSearchFeed* pDecodedFind, LineIndex goToLine, const CElfSymbols* pElf)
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
            return RunMap(*pCheck, pElf);
        if (request.crc)
            return RunCrc(*pCheck, request.path, doc.IsIntelHex(), request.checksums);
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

int Dump(DumpRequest& request, const CElfSymbols* pElf)
{
    // Output appended to the file it reads would be read back without end,
    // and output over it would destroy it: the download file is never written.
    if (request.output ? IsSameFile(request.path, request.output) : IsSameFile(request.path, 1)) {
        PrintError(MessageUtf8(MessageId::sameFile));
        return 1;
    }
    CString findText;
    if (request.find) {
        switch (SearchTextFromTerminal(request.find, &findText)) {
        case SearchText::ok:
            break;
        case SearchText::notTerminalText:
            PrintError(StrFormat(MessageUtf8(MessageId::searchTextNotTerminalText), TerminalCharsetName().c_str()));
            return 2;
        case SearchText::notSjis:
            PrintError(MessageUtf8(MessageId::searchTextNotSjis));
            return 3;
        }
    }

    // The file is opened once and every pass over it (the check on opening,
    // the listing, the search, the record check) reads through that one
    // descriptor: what is listed is the file that was checked, whatever is
    // renamed over its name meanwhile.
    CHeldFile held(request.path);

    CHeadlessZemDoc doc;
    doc.OnBoundary(ID_VIEW_BYTE_BOUNDARY + static_cast<UINT>(request.boundary));
    doc.SetDecodeOptions(request.options);
    // What rides on the opening needs the lines counted, not measured.
    doc.SetLinesMeasured(
        !(request.check || request.map || request.crc || request.find || request.goTo || request.goToLine));
    std::unique_ptr<CCheckWhileOpening> check;
    if (request.check || request.map || request.crc)
        check = std::make_unique<CCheckWhileOpening>(doc, request.check);
    // A message of the open comes after the faults of the lines before.
    struct CCatchUp {
        explicit CCatchUp(CCheckWhileOpening* pCheck)
        {
            if (pCheck)
                g_beforeMessage = [pCheck] { pCheck->Catch(); };
        }
        ~CCatchUp() { g_beforeMessage = nullptr; }
    } catchUp(check.get());
    if (request.crc) {
        // The map's CRC-32s answer CRC-32 alone; other checksums read the
        // bytes again and need none.
        const auto& kinds = request.checksums.kinds;
        const bool crc32Only = std::all_of(kinds.begin(), kinds.end(), [](ChecksumKind k) { return k == ChecksumKind::crc32; });
        check->Feed().SetCrcWanted(crc32Only);
        request.checksums.bMapCrcs = crc32Only;
    }
    std::unique_ptr<CGoToWhileOpening> goTo;
    if (request.goTo)
        goTo = std::make_unique<CGoToWhileOpening>(doc, request.goToAddress);
    std::unique_ptr<CSourceSearchFeed> find;
    std::unique_ptr<CDecodedSearchFeed> decodedFind;
    if (request.find && !request.rightPane)
        find = FindWhileOpening(doc, findText);
    if (request.find && request.rightPane)
        decodedFind = FindDecodedWhileOpening(doc, findText);
    // A file written to while it was read gave lines of two versions, or
    // lines at offsets it no longer has: nothing of it can be trusted.
    // The export asks before its listing takes the output's name, and says
    // so itself when the file changed.
    bool exportSawChange = false;
    doc.SetExportSourceCheck([&] {
        exportSawChange = held.Changed();
        return !exportSawChange;
    });
    auto changedWhileRead = [&] {
        if (!held.Changed())
            return false;
        if (exportSawChange)
            return true;
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", request.path);
        PrintError(MessageUtf8(MessageId::fileChangedWhileRead));
        return true;
    };
    if (!doc.Open(request.path)) {
        // A refusal found late comes after the faults or matches already
        // printed; one of a file that changed meanwhile is said to be that.
        if (check)
            check->Catch();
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
    LineIndex goToLine = -1;
    if (goTo)
        goToLine = goTo->Finish();
    const int status =
        RunMode(doc, request, check ? &check->Finished() : nullptr, find.get(), decodedFind.get(), goToLine, pElf);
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
    // Past a file-size limit a write then fails with EFBIG, reported as that
    // limit, instead of the signal ending the program.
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
        } else if ((arg == "--crc" || arg == "--fill" || arg == "--algorithm") && i + 1 < argc && !(
                       arg == "--crc" ? request.crc : arg == "--fill" ? request.fill : request.algorithm)) {
            (arg == "--crc" ? request.crc : arg == "--fill" ? request.fill : request.algorithm) = argv[++i];
        } else if (arg == "--base" && i + 1 < argc && !request.diffRequest.bBase) {
            request.diffRequest.bBase = true;
            if (!ParseAddressText(argv[++i], &request.diffRequest.nBase)) {
                PrintError(MessageUtf8(MessageId::addressFormat));
                return 2;
            }
        } else if (arg == "--utf8") {
            request.utf8 = true;
        } else if (arg == "--linear-address") {
            request.options.bLinearAddress = true;
        } else if (arg == "--all-bytes") {
            request.options.bAllBytes = true;
        } else if (arg == "-o" && i + 1 < argc && argv[i + 1][0] != '\0' && !request.output) {
            request.output = argv[++i];
        } else if (arg == "--find" && i + 1 < argc && argv[i + 1][0] != '\0') {
            request.find = argv[++i];
        } else if (arg == "--goto" && i + 1 < argc && !request.goTo) {
            request.goTo = true;
            request.goToText = argv[++i];
        } else if (arg == "--elf" && i + 1 < argc && argv[i + 1][0] != '\0' && !request.elf) {
            request.elf = argv[++i];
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
    if (request.algorithm && std::string(request.algorithm) == "list")
        return PrintChecksumAlgorithms();
    const bool goTo = request.goTo || request.goToLine;
    if (!request.path
        || request.info + request.check + request.map + request.diff + (request.find != nullptr) + request.goTo
                + request.goToLine + (request.crc != nullptr) > 1
        || (request.algorithm && !request.crc) || (request.fill && !request.crc && !request.diff)
        || (request.crc && (request.utf8 || request.output || request.boundary != 0 || request.rightPane))
        || (request.output && (request.utf8 || request.info || request.check || request.map || request.find || goTo))
        || (goTo && (request.utf8 || request.boundary != 0 || request.rightPane))
        || (request.diff != (request.diffWith != nullptr))
        || (request.diff && (request.utf8 || request.output || request.boundary != 0 || request.rightPane))
        || (request.options.Any() && (request.info || request.check || request.map || request.diff || request.find
                                      || goTo || request.crc))
        || (request.elf && !(request.map || request.diff || request.goTo))
        || (!request.diff && request.diffRequest.bBase)) {
        Usage();
        return 2;
    }

    if (request.diff && request.fill) {
        request.diffRequest.bFill = true;
        if (ParseFillValue(request.fill, &request.diffRequest.nFill) != AddressTextError::none) {
            PrintError(MessageUtf8(MessageId::fillValueFormat));
            return 2;
        }
    }
    if (request.crc) {
        const int status = ReadCrcArguments(request.crc, request.fill, request.algorithm, &request.checksums);
        if (status != 0)
            return status;
    }
    try {
        CElfSymbols elf;
        if (request.elf && !LoadElf(request.elf, &elf))
            return 2;
        const CElfSymbols* pElf = request.elf ? &elf : nullptr;
        if (request.goTo) {
            const int status = ResolveGoTo(request.goToText, pElf, &request.goToAddress);
            if (status != 0)
                return status;
        }
        if (request.diff)
            return RunDiff(request.path, request.diffWith, request.diffRequest, pElf);
        return Dump(request, pElf);
    } catch (const std::bad_alloc&) {
        PrintError(MessageUtf8(MessageId::outOfMemory));
        return 2;
    }
}
