// zem_dump: the decoded listing of a download file on standard output, byte
// for byte what the viewer's export writes, with the file opened and checked
// exactly as the viewer opens it.
//
//   zem_dump [--utf8] [--boundary byte|word|long|none] FILE
//   zem_dump --info FILE
//   zem_dump [--utf8] --check FILE
//   zem_dump [--utf8] --map FILE
//
// Exit status: 0 done, 1 the file is not a download file (the viewer's own
// message on standard error), 2 the file could not be read or written, 3 the
// check found faulty records.
#include "document/zemdoc.h"
#include "framework/archive.h"
#include "framework/commands.h"
#include "framework/file.h"
#include "framework/services.h"
#include "framework/strings.h"
#include "zem_dump_modes.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kUsage[] =
    "usage: zem_dump [--utf8] [--boundary byte|word|long|none] FILE\n"
    "       zem_dump --info FILE\n"
    "       zem_dump [--utf8] --check FILE\n"
    "       zem_dump [--utf8] --map FILE\n"
    "       zem_dump --help\n"
    "\n"
    "  (no mode)   the decoded listing, byte for byte what the viewer's export writes\n"
    "              (Shift-JIS); --boundary groups the data bytes\n"
    "  --info      record format, line count and longest line\n"
    "  --check     one line per faulty record, in line order: \"LINE: what is wrong\"\n"
    "  --map       the address ranges the intact data records fill, merged and in\n"
    "              ascending order (\"FIRST-LAST\", byte count, lines), then the entry address\n"
    "  --utf8      write the listing and the texts of --check and --map in UTF-8\n"
    "  --help      this text\n"
    "\n"
    "exit status: 0 done (--check: every record intact), 1 not a download file,\n"
    "             2 a file could not be read or written, 3 --check found faulty records\n";

void Usage()
{
    std::fputs(kUsage, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    int boundary = 0;
    bool info = false;
    bool check = false;
    bool map = false;
    bool utf8 = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--info") {
            info = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--map") {
            map = true;
        } else if (arg == "--utf8") {
            utf8 = true;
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
            std::fputs(kUsage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 2;
        } else if (!path && (arg.empty() || arg[0] != '-' || arg == "-")) {
            path = argv[i];
        } else {
            Usage();
            return 2;
        }
    }
    if (!path || (info + check + map) > 1) {
        Usage();
        return 2;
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
        std::printf("format: %s\nlines: %d\nlongest: %d\n",
                    doc.m_decoder.m_bIntelHex ? "Intel HEX" : "S-record", doc.GetLineCount(),
                    doc.m_nMaxLineLength);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }

    if (check)
        return RunCheck(doc, utf8);
    if (map)
        return RunMap(doc, utf8);
    if (utf8)
        return RunUtf8Listing(doc);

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
