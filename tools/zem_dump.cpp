// zem_dump: the decoded listing of a download file on standard output, byte
// for byte what the viewer's export writes, with the file opened and checked
// exactly as the viewer opens it.
//
//   zem_dump [--boundary byte|word|long|none] FILE
//   zem_dump --info FILE
//
// Exit status: 0 done, 1 the file is not a download file (the viewer's own
// message on standard error) or standard output is the file itself, 2 the
// file could not be read or written, or memory ran out.
#include "document/zemdoc.h"
#include "framework/archive.h"
#include "framework/commands.h"
#include "framework/file.h"
#include "framework/services.h"
#include "framework/strings.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: zem_dump [--boundary byte|word|long|none] FILE\n"
                 "       zem_dump --info FILE\n");
}

int Dump(const char* path, int boundary, bool info)
{
    // Output appended to the file it reads would be read back without end,
    // and output over it would destroy it: the download file is never written.
    if (IsSameFile(path, 1)) {
        std::fprintf(stderr, "%s\n", kSameFileText);
        return 1;
    }

    CZemDoc doc;
    doc.OnBoundary(ID_VIEW_BYTE_BOUNDARY + static_cast<UINT>(boundary));
    if (!doc.OnOpenDocument(path)) {
        switch (doc.GetLastRefusal()) {
        case CZemDoc::refusedFileError:
            return 2;
        case CZemDoc::refusedMixedFormat:
            // The viewer refuses this case without a word; a script deserves one.
            std::fprintf(stderr, "%s\n",
                         "このファイルにはモトローラＳタイプ形式とインテルヘキサ形式の行が混在しています！");
            return 1;
        default:
            return 1;
        }
    }
    doc.SetPathName(path, FALSE);

    if (info) {
        std::printf("format: %s\nlines: %d\nlongest: %lld\n",
                    doc.m_decoder.m_bIntelHex ? "Intel HEX" : "S-record", doc.GetLineCount(),
                    static_cast<long long>(doc.GetLongestLineLength()));
        return std::fflush(stdout) == 0 ? 0 : 2;
    }

    CFile out;
    out.Attach(1, "<stdout>");
    try {
        CArchive ar(&out, CArchive::store);
        doc.WriteDecodedListing(ar);
        ar.Close();
    } catch (const CFileException& e) {
        std::fprintf(stderr, "%s\n", Utf8FromSjis(e.GetErrorMessage()).c_str());
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file-size limit a write then fails with EFBIG, reported as a
    // full disk, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    int boundary = 0;
    bool info = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--info") {
            info = true;
        } else if (arg == "--boundary" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value == "byte") boundary = 0;
            else if (value == "word") boundary = 1;
            else if (value == "long") boundary = 2;
            else if (value == "none") boundary = 3;
            else {
                Usage();
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            Usage();
            return 0;
        } else if (!path && (arg.empty() || arg[0] != '-' || arg == "-")) {
            path = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    if (!path) {
        Usage();
        return 2;
    }

    try {
        return Dump(path, boundary, info);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s\n", kOutOfMemoryText);
        return 2;
    }
}
