// zem_dump: the decoded listing of a download file on standard output, byte
// for byte what the viewer's export writes, with the file opened and checked
// exactly as the viewer opens it.
//
//   zem_dump [--boundary byte|word|long|none] FILE
//   zem_dump --info FILE
//   zem_dump --find TEXT [--pane left|right] [--boundary ...] FILE
//
// Exit status: 0 done, 1 the file is not a download file (the viewer's own
// message on standard error), 2 the file could not be read or written, 3 a
// search found nothing.
#include "document/zemdoc.h"
#include "framework/archive.h"
#include "framework/commands.h"
#include "framework/file.h"
#include "framework/services.h"
#include "framework/strings.h"

#include <cctype>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <string>

namespace {

void Usage()
{
    std::fprintf(stderr,
                 "usage: zem_dump [--boundary byte|word|long|none] FILE\n"
                 "       zem_dump --info FILE\n"
                 "       zem_dump --find TEXT [--pane left|right] [--boundary byte|word|long|none] FILE\n"
                 "           every match as LINE:COLUMN (line from 1, byte column from 0 in the\n"
                 "           pane's text), as Find Next steps from the top; exit 3 when none\n");
}

// The search text as the lines hold it: Shift-JIS. Text typed on a terminal
// comes in the terminal's encoding; a plain C locale passes UTF-8 through, of
// which ASCII is a part. False when the text has no Shift-JIS form.
bool SearchTextFromTerminal(const std::string& typed, CString* pSjis)
{
    std::setlocale(LC_CTYPE, "");
    std::string codeset = nl_langinfo(CODESET);
    for (char& c : codeset)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (codeset == "SHIFT_JIS" || codeset == "SJIS" || codeset == "CP932" || codeset == "WINDOWS-31J") {
        *pSjis = typed;
        return true;
    }
    return SjisFromUtf8Exact(typed, pSjis);
}

} // namespace

int main(int argc, char** argv)
{
    int boundary = 0;
    bool info = false;
    const char* find = nullptr;
    bool rightPane = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--info") {
            info = true;
        } else if (arg == "--find" && i + 1 < argc && argv[i + 1][0] != '\0') {
            find = argv[++i];
        } else if (arg == "--pane" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value != "left" && value != "right") {
                Usage();
                return 2;
            }
            rightPane = value == "right";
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

    CString findText;
    if (find && !SearchTextFromTerminal(find, &findText)) {
        std::fprintf(stderr, "zem_dump: the text has no Shift-JIS form, so no line can hold it\n");
        return 3;
    }

    CZemDoc doc;
    // The panes, as the window has them: the search tells them apart.
    CView left;
    CView right;
    doc.AddView(&left);
    doc.AddView(&right);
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

    if (find) {
        try {
            const BOOL found = doc.SearchAll(rightPane ? &right : &left, findText, [](int line, int column) {
                std::printf("%d:%d\n", line + 1, column);
                return true;
            });
            if (std::fflush(stdout) != 0)
                return 2;
            return found ? 0 : 3;
        } catch (const CFileException& e) {
            std::fprintf(stderr, "%s\n", Utf8FromSjis(e.GetErrorMessage()).c_str());
            return 2;
        }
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
