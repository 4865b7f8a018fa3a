// zem_dump --diff A B: the two download files compared by address.
#include "zem_dump_diff.h"

#include "document/headless_doc.h"
#include "records/elf_symbols.h"
#include "records/image_diff.h"
#include "base/file.h"
#include "base/messages.h"
#include "base/strings.h"
#include "zem_dump_held.h"
#include "zem_dump_modes.h"
#include "zem_dump_text.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// Opens path as the viewer opens it, only to learn its format: the index the
// open builds goes again at once, so that the two files' indexes are never
// held together. 0 with *pIntelHex set, or the exit status of a refusal
// (its message is on standard error). With bBinaryAllowed, a file that is
// no download file is no refusal: 0 with *pBinary set, and no message.
int OpenForFormat(const char* path, bool bBinaryAllowed, bool* pIntelHex, bool* pBinary)
{
    // The viewer's messages do not name the file; of two, the user is told
    // which, on a line before the message. They wait until the refusal is
    // known: one that makes the file a binary says nothing.
    class CNamingUserInterface : public IUserInterface {
    public:
        explicit CNamingUserInterface(const char* path) : m_pszPath(path) {}
        int MessageBox(const CString& text, UINT) override
        {
            m_messages.push_back(text);
            return IDOK;
        }
        void Print() const
        {
            for (const CString& text : m_messages) {
                std::fprintf(stderr, "%s\n", m_pszPath);
                PrintErrorSjis(text);
            }
        }
        bool PromptForSaveName(const CString&, CString*) override { return false; }
        void SetWaitCursor(bool) override {}
        void AddToRecentFileList(const CString&) override {}

    private:
        const char* m_pszPath;
        std::vector<CString> m_messages;
    };
    CNamingUserInterface ui(path);
    IUserInterface* const previous = AfxGetUserInterface();
    AfxSetUserInterface(&ui);
    CHeadlessZemDoc doc;
    const BOOL opened = doc.Open(path);
    AfxSetUserInterface(previous);
    *pBinary = false;
    if (!opened && bBinaryAllowed
        && (doc.GetLastRefusal() == CZemDoc::refusedFormat || doc.GetLastRefusal() == CZemDoc::refusedMixedFormat)) {
        *pBinary = true;
        return 0;
    }
    ui.Print();
    if (!opened) {
        switch (doc.GetLastRefusal()) {
        case CZemDoc::refusedFileError:
            return 2;
        case CZemDoc::refusedMixedFormat:
            std::fprintf(stderr, "%s\n", path);
            PrintError(MessageUtf8(MessageId::mixedFormats));
            return 1;
        default:
            return 1;
        }
    }
    *pIntelHex = doc.IsIntelHex();
    return 0;
}

// A binary must lie below the end of the address space; false, with the
// message said, when one does not.
bool BinariesFit(const CImageSource& a, const CImageSource& b)
{
    for (const CImageSource* side : {&a, &b}) {
        struct stat st;
        if (side->bBinary && ::stat(side->strPath.c_str(), &st) == 0
            && !BinaryFits(side->nBase, static_cast<std::uint64_t>(st.st_size))) {
            std::fprintf(stderr, "%s\n", side->strPath.c_str());
            PrintError(MessageUtf8(MessageId::binaryPastAddressSpace));
            return false;
        }
    }
    return true;
}

// The first byte of the regular file at path, or -1 (none, or no such file:
// the open then says what it makes of it).
int FirstByte(const char* path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat st;
    unsigned char byte = 0;
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        do
            n = ::pread(fd, &byte, 1, 0);
        while (n < 0 && errno == EINTR);
    }
    ::close(fd);
    return n == 1 ? byte : -1;
}

bool IsRecordMark(int mark)
{
    return mark == 'S' || mark == ':';
}

// Where address lies in the ELF file, for the terminal: "symbol+0xOFFSET
// (section)", or the word for bytes outside every section.
std::string SymbolText(const CElfSymbols& elf, std::uint64_t address)
{
    const std::string place = elf.Describe(address);
    return place.empty() ? TerminalText(MessageUtf8(MessageId::elfOutsideSections)) : TerminalText(place);
}

bool Put(const std::string& line)
{
    if (std::fwrite(line.data(), 1, line.size(), stdout) == line.size())
        return true;
    NoteOutputError(errno);
    return false;
}

} // namespace

int RunDiff(const char* pathA, const char* pathB, const CDiffRequest& request, const CElfSymbols* pElf)
{
    // The comparison writes nothing but standard output, which must then not
    // be either download file.
    if (IsSameFile(pathA, 1) || IsSameFile(pathB, 1)) {
        PrintError(MessageUtf8(MessageId::sameFile));
        return 1;
    }
    // Both files are held open: every pass reads the file that was opened,
    // whatever is renamed over a name meanwhile.
    CHeldFile heldA(pathA);
    CHeldFile heldB(pathB);
    CImageSource a;
    a.strPath = pathA;
    a.nBase = request.nBase;
    CImageSource b = a;
    b.strPath = pathB;
    // Two files that begin as records are compared at once: the
    // comparison's checks see every line the open would see, and the open
    // (which reads a file through) runs only when they met one it refuses.
    const int markA = FirstByte(pathA);
    const int markB = FirstByte(pathB);
    bool opened = !IsRecordMark(markA) || !IsRecordMark(markB);
    auto openBoth = [&] {
        int status = OpenForFormat(pathA, request.bBase, &a.bIntelHex, &a.bBinary);
        if (status == 0)
            status = OpenForFormat(pathB, request.bBase, &b.bIntelHex, &b.bBinary);
        return status;
    };
    if (opened) {
        const int status = openBoth();
        if (status != 0)
            return status;
    } else {
        a.bIntelHex = markA == ':';
        b.bIntelHex = markB == ':';
    }
    if (!BinariesFit(a, b))
        return 2;
    CImageCompareOptions options;
    options.bFill = request.bFill;
    options.nFill = request.nFill;
    options.beforeRows = [&](const CImageCompareResult& found) {
        return opened
               || (found.nForeignLineA < 0 && found.nForeignLineB < 0 && found.nLinesA <= CZemDoc::kMaxLineCount
                   && found.nLinesB <= CZemDoc::kMaxLineCount);
    };

    // The words are converted once: a comparison of millions of runs is
    // written at the speed of formatting its numbers.
    const std::string bytesWord = TerminalText(MessageUtf8(MessageId::mapByteUnit));
    const std::string lineWord = TerminalText(MessageUtf8(MessageId::mapLineUnit));
    const std::string faultyWord = TerminalText(MessageUtf8(MessageId::diffFaultyRecord));
    const std::string kinds[] = {TerminalText(MessageUtf8(MessageId::diffOnlyA)),
                                 TerminalText(MessageUtf8(MessageId::diffOnlyB)),
                                 TerminalText(MessageUtf8(MessageId::diffDiffers)), faultyWord, faultyWord};
    bool written = true;
    CImageCompareResult result;
    const std::function<bool(const CImageDifference&)> onDifference = [&](const CImageDifference& d) {
            std::string line = d.bHasRange ? Hex8(d.nFirst) + "-" + Hex8(d.nLast) + " " + std::to_string(d.GetSize())
                                                 + " " + bytesWord
                                           : std::string("-");
            line += "  " + kinds[d.GetKind()];
            if (d.nLineA >= 0)
                line += "  A " + std::to_string(d.nLineA + 1) + " " + lineWord;
            if (d.nLineB >= 0)
                line += "  B " + std::to_string(d.nLineB + 1) + " " + lineWord;
            if (d.IsFaulty())
                line += "  " + TerminalTextFromSjis(DescribeFault(d.fault));
            if (pElf)
                line += "  " + SymbolText(*pElf, d.nFirst);
            line += '\n';
            written = Put(line);
            return written;
    };
    try {
        result = CompareImages(a, b, onDifference, options);
        if (result.bGivenUp) {
            // A line the open refuses: the open says why, or makes the file a
            // binary, as for a file refused at its first line.
            opened = true;
            const int status = openBoth();
            if (status != 0)
                return status;
            if (!BinariesFit(a, b))
                return 2;
            result = CompareImages(a, b, onDifference, options);
        }
    } catch (const CFileException& e) {
        PrintErrorSjis(e.GetErrorMessage());
        return 2;
    }
    if (written && result.EntryDiffers()) {
        const std::string none = TerminalText(MessageUtf8(MessageId::diffNoEntry));
        written = Put(TerminalText(MessageUtf8(MessageId::mapEntryAddress)) + " A "
                      + (result.bHasEntryA ? Hex8(result.nEntryA) : none) + "  B "
                      + (result.bHasEntryB ? Hex8(result.nEntryB) : none) + "\n");
    }
    if (!written)
        return FinishOutput(2);
    // Each faulty record has its line above, up to what the comparison keeps;
    // say how many more each file left out.
    const std::pair<const char*, long long> faults[] = {{"A", result.nFaultsUnlistedA},
                                                        {"B", result.nFaultsUnlistedB}};
    for (const auto& [side, count] : faults) {
        if (count == 0)
            continue;
        std::string note = MessageUtf8(MessageId::diffFaultyLinesLeftOut);
        note.replace(note.find("%1"), 2, side);
        note.replace(note.find("%2"), 2, std::to_string(count));
        PrintError(note);
    }
    // A file written to while it was read gave lines of two versions: the
    // comparison cannot be trusted.
    const bool changedA = heldA.Changed();
    const bool changedB = heldB.Changed();
    if (changedA || changedB || result.bFileChanged) {
        std::fflush(stdout);
        if (changedA)
            std::fprintf(stderr, "%s\n", pathA);
        if (changedB)
            std::fprintf(stderr, "%s\n", pathB);
        PrintError(MessageUtf8(MessageId::fileChangedWhileRead));
        return 2;
    }
    return FinishOutput(result.Same() ? 0 : 3);
}
