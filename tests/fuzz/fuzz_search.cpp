// Searches arbitrary text in arbitrary lines, both panes, both directions,
// from arbitrary start positions. The input is: 2 bytes of start line and
// column, a pattern length byte, the pattern, then the file's bytes.
#include "document/zemdoc.h"
#include "framework/services.h"
#include "framework/strings.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

class CSilentUserInterface : public IUserInterface {
public:
    int MessageBox(const CString&, UINT) override { return IDOK; }
    bool PromptForSaveName(const CString&, CString*) override { return false; }
    void SetWaitCursor(bool) override {}
    void AddToRecentFileList(const CString&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static CSilentUserInterface ui;
    AfxSetUserInterface(&ui);
    if (size < 3)
        return 0;
    const int startLine = data[0] % 16;
    const int startColumn = static_cast<signed char>(data[1]);
    const std::size_t patternLength = std::min<std::size_t>(data[2] % 8, size - 3);
    const CString pattern(reinterpret_cast<const char*>(data + 3), patternLength);
    const std::uint8_t* file = data + 3 + patternLength;
    const std::size_t fileSize = size - 3 - patternLength;

    const int fd = memfd_create("zem_fuzz", 0);
    if (fd < 0)
        return 0;
    if (write(fd, file, fileSize) != static_cast<ssize_t>(fileSize)) {
        close(fd);
        return 0;
    }
    const CString path = "/proc/self/fd/" + std::to_string(fd);
    CZemDoc doc;
    CView left;
    CView right;
    doc.AddView(&left);
    doc.AddView(&right);
    doc.GetLeftPane();
    if (doc.OnOpenDocument(path)) {
        doc.SetPathName(path, FALSE);
        for (const CView* pane : {static_cast<const CView*>(&left), static_cast<const CView*>(&right)}) {
            for (BOOL down : {TRUE, FALSE}) {
                int line = startLine;
                int column = down && startColumn < 0 ? 0 : startColumn;
                if (doc.SearchText(pane, pattern, down, &column, &line)) {
                    // A match is where the pattern stands, never inside a
                    // double-byte character's second byte.
                    const CString text = doc.GetLine(pane, line);
                    if (text.compare(static_cast<std::size_t>(column), pattern.size(), pattern) != 0)
                        std::abort();
                    std::size_t boundary = 0;
                    while (boundary < static_cast<std::size_t>(column))
                        boundary += IsSjisLeadByte(static_cast<unsigned char>(text[boundary])) &&
                                            boundary + 1 < text.size() ? 2 : 1;
                    if (boundary != static_cast<std::size_t>(column))
                        std::abort();
                }
            }
        }
    }
    close(fd);
    return 0;
}
