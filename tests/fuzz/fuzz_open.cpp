// Opens arbitrary bytes as a download file, then reads lines for both panes,
// moves the cache window about and writes the decoded listing.
#include "document/zemdoc.h"
#include "framework/archive.h"
#include "framework/file.h"
#include "framework/services.h"

#include <cstdint>
#include <cstdio>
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
    const int fd = memfd_create("zem_fuzz", 0);
    if (fd < 0)
        return 0;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) {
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
        const int count = doc.GetLineCount();
        for (int n : {0, count / 2, count - 1, count, 120, 49, 50, 100, -1})
            for (const CView* pane : {static_cast<const CView*>(&left), static_cast<const CView*>(&right)})
                (void)doc.GetLine(pane, n);
        CFile out;
        if (out.Open("/dev/null", CFile::modeCreate | CFile::modeWrite)) {
            CArchive ar(&out, CArchive::store);
            doc.WriteDecodedListing(ar);
            ar.Close();
        }
    }
    close(fd);
    return 0;
}
