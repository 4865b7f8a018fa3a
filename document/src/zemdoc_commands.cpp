// The document's commands: the boundary, the enabled state of the commands
// that need a file, and the export of the decoded listing.
#include "document/zemdoc.h"
#include "records/whole_file_pass.h"

#include "framework/archive.h"
#include "framework/commands.h"
#include "base/file.h"
#include "base/messages.h"
#include "framework/services.h"
#include "base/strings.h"
#include "records/download_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unistd.h>

namespace {

class CExportingFlag {
public:
    explicit CExportingFlag(BOOL& flag) : m_flag(flag) { m_flag = TRUE; }
    ~CExportingFlag() { m_flag = FALSE; }
    CExportingFlag(const CExportingFlag&) = delete;
    CExportingFlag& operator=(const CExportingFlag&) = delete;

private:
    BOOL& m_flag;
};

} // namespace

CZemDoc::CZemDoc() : m_pLineIndex(std::make_unique<CLineIndex>())
{
    AddMessageMap({
        ::OnCommand(ID_FILE_SAVE_AS, [this] { OnSaveDecodedListing(); }),
        ::OnCommandRange(ID_VIEW_BYTE_BOUNDARY, ID_VIEW_NO_BOUNDARY, [this](UINT id) { OnBoundary(id); }),
        ::OnUpdateRange(ID_VIEW_BYTE_BOUNDARY, ID_VIEW_NO_BOUNDARY, [this](CCmdUI* ui) { OnUpdateBoundary(ui); }),
        ::OnCommandRange(ID_VIEW_RECORD_FIELDS, ID_VIEW_ALL_BYTES, [this](UINT id) { OnViewOption(id); }),
        ::OnUpdateRange(ID_VIEW_RECORD_FIELDS, ID_VIEW_ALL_BYTES, [this](CCmdUI* ui) { OnUpdateViewOption(ui); }),
        ::OnUpdate(ID_FILE_SAVE_AS, [this](CCmdUI* ui) { OnUpdateLoadedCommands(ui); }),
        ::OnUpdate(ID_FILE_PRINT, [this](CCmdUI* ui) { OnUpdateLoadedCommands(ui); }),
        ::OnUpdate(ID_FILE_PRINT_PREVIEW, [this](CCmdUI* ui) { OnUpdateLoadedCommands(ui); }),
    });
}

void CZemDoc::OnSaveDecodedListing()
{
    DoSave(nullptr, FALSE);
}

void CZemDoc::OnUpdateLoadedCommands(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_bLoaded);
}

void CZemDoc::OnBoundary(UINT nID)
{
    const int boundary = static_cast<int>(nID) - static_cast<int>(ID_VIEW_BYTE_BOUNDARY);
    if (boundary == m_decoder.m_nBoundary)
        return;
    m_decoder.m_nBoundary = boundary;
    m_decoder.SelectLayout();
    if (CView* right = GetRightPane())
        right->OnUpdate(nullptr, HINT_PANE_WIDTH, nullptr);
}

void CZemDoc::OnUpdateBoundary(CCmdUI* pCmdUI)
{
    const int boundary = static_cast<int>(pCmdUI->m_nID) - static_cast<int>(ID_VIEW_BYTE_BOUNDARY);
    pCmdUI->SetCheck(boundary == m_decoder.m_nBoundary ? 1 : 0);
}

void CZemDoc::OnViewOption(UINT nID)
{
    if (nID == ID_VIEW_RECORD_FIELDS) {
        m_bRecordFields = !m_bRecordFields;
        if (CView* left = GetLeftPane())
            left->OnUpdate(nullptr, 0, nullptr);
        return;
    }
    DecodeOptions options = m_options;
    if (nID == ID_VIEW_LINEAR_ADDRESS)
        options.bLinearAddress = !options.bLinearAddress;
    else
        options.bAllBytes = !options.bAllBytes;
    SetDecodeOptions(options);
}

void CZemDoc::OnUpdateViewOption(CCmdUI* pCmdUI)
{
    const bool on = pCmdUI->m_nID == ID_VIEW_RECORD_FIELDS ? m_bRecordFields
                    : pCmdUI->m_nID == ID_VIEW_LINEAR_ADDRESS ? m_options.bLinearAddress
                                                              : m_options.bAllBytes;
    pCmdUI->SetCheck(on ? 1 : 0);
}

BOOL CZemDoc::OnSaveDocument(const CString& path)
{
    // Both the file the path names and the one on show, which may be
    // another since it was deleted or renamed over.
    if (IsSameFile(path, m_strPathName) || (m_nShownFd >= 0 && IsSameFile(path, m_nShownFd))) {
        // Refused with its own message, and answered as done so that no
        // caller reports a failure on top of it.
        AfxMessageBox(MessageText(MessageId::sameFile));
        return TRUE;
    }
    // The listing must be the one the panes show: a file that changed is read
    // again first, and one caught half written is not exported. One that is
    // gone or was renamed over is exported as shown.
    if (!EnsureCurrentForCommand())
        return FALSE;
    // The listing comes from the file on show. When there is none (New) the
    // export fails here, before the output is created or emptied: a file of
    // that name is not lost for nothing.
    {
        CStdioFile source(16);
        CFileException error;
        if (!source.OpenDescriptor(m_nShownFd, m_strPathName, &error)) {
            ReportSaveLoadException(path, &error, TRUE);
            return FALSE;
        }
    }
    CExportingFlag exporting(m_bExporting);
    return CDocument::OnSaveDocument(path);
}

bool CZemDoc::IsSavedContentSound(CFileException* pError)
{
    if (!m_bExporting)
        return true;
    // Written over in place while the listing was read from it: the listing
    // may mix two versions of the file.
    // Both asked, so that the caller's check knows what was found.
    const bool intact = IsShownFileIntact();
    const bool unchanged = !m_exportSourceCheck || m_exportSourceCheck();
    if (intact && unchanged)
        return true;
    *pError = CFileException(CFileException::sourceChanged, 0, m_strPathName);
    return false;
}

BOOL CZemDoc::DoFileSave()
{
    // The document's path must keep naming the file its line index was built
    // from, so a save never renames the document: with the download file
    // writable the save under its own name meets the same-file refusal, and
    // otherwise it writes a copy under a name the user chooses.
    if (m_strPathName.empty())
        return FALSE;
    if (::access(m_strPathName.c_str(), W_OK) == 0)
        return DoSave(&m_strPathName, TRUE);
    return DoSave(nullptr, FALSE);
}

PassResult CZemDoc::SaveContent(CArchive& ar)
{
    if (ar.IsLoading() || !m_bExporting)
        return PassResult::done;
    return WriteDecodedListing(ar);
}

PassResult CZemDoc::WriteDecodedListing(CArchive& ar)
{
    CWaitCursor wait;
    CStdioFile file(CWholeFilePass::kBufferSize);
    OpenShownFile(file);
    file.AdviseSequential();
    CProgress progress(MessageText(MessageId::savingConverted));
    CString decoded;
    CRecordDecoder::CLineBatch batch;
    CString head;
    CWholeFilePass pass(file, &progress);
    // The indicator shows the export under way before the first read.
    if (pass.Report(file.GetPosition()) == PassResult::cancelled)
        return PassResult::cancelled;
    // With a view option on, each line as the pane shows it, with the base
    // in force at it.
    const bool bOptions = m_options.Any();
    const bool bBases = m_options.bLinearAddress && IsIntelHex();
    std::uint32_t base = 0;
    const PassResult result = pass.Run(
        [&](const char* data, std::size_t length) {
            const char* p = data;
            const char* end = data + length;
            if (!bOptions) {
                while (p < end)
                    ar.WriteString(m_decoder.DecodeLines(p, end, batch));
                return PassStep::next;
            }
            while (p < end) {
                const std::string_view line = TakeBlockLine(p, end);
                DecodeLineWithOptions(m_decoder, m_options, line, static_cast<FileOffset>(line.size()), base, decoded);
                decoded.push_back('\n');
                ar.WriteString(decoded);
                if (bBases)
                    base = BaseAfterLine(line, base);
            }
            return PassStep::next;
        },
        [&] {
            // A line longer than the buffer: decoded from its head, so that
            // it is never held whole.
            const FileOffset start = file.GetPosition();
            FileOffset lineLength = 0;
            file.ReadStringHead(head, kLineHeadLength, &lineLength);
            const FileOffset more = DecodeLineWithOptions(m_decoder, m_options, head, lineLength, base, decoded);
            // A line longer than the buffer is no extended address record.
            ar.WriteString(decoded);
            if (more > 0) {
                // An entry address runs on: its further bytes, piece by
                // piece, up to a NUL.
                const FileOffset next = file.GetPosition();
                FileOffset at = static_cast<FileOffset>(head.size());
                file.Seek(start + at, CStdioFile::begin);
                CString piece;
                while (at < more) {
                    piece.clear();
                    const std::size_t want = static_cast<std::size_t>(std::min<FileOffset>(more - at, 1024 * 1024));
                    if (!file.ReadStringPart(piece, want) || piece.empty())
                        break;
                    const std::size_t text = std::strlen(piece.c_str());
                    ar.WriteString(std::string_view(piece).substr(0, text));
                    if (text < piece.size())
                        break;
                    at += static_cast<FileOffset>(piece.size());
                    file.Seek(start + at, CStdioFile::begin);
                }
                file.Seek(next, CStdioFile::begin);
            }
            ar.WriteString("\n");
            return PassStep::next;
        });
    // Cancelled: the save that called this leaves no output, as after any
    // cancel.
    return result;
}
