// The record check, the fault list and its keys, the address map and "go
// to" in the main window. The frame forwards the commands here; the check's
// result lives here, and the panes hold its faulty lines as their marks, so
// a new file, which drops the panes' marks, also retires the result. A file
// read again while shown drops the result with everything drawn from it, and
// is checked again when it had been.
#pragma once

#include "gotodlg.h"

#include "base/messages.h"
#include "records/image_diff.h"
#include "records/record_check.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CAddressMapDialog;
class CDiffListDialog;
struct CFileComparison;
class CCmdUI;
class CFaultListDialog;
class CFrameWnd;
class CZemDoc;
class CZemView;
class QLabel;
class QStatusBar;

class CRecordTools : public QObject {
    Q_OBJECT

public:
    // The most faults the list and the marks hold; the count stays exact.
    static constexpr std::size_t kMaxListedFaults = 1000000;

    // The tools work on a window's document, its status bar and its two
    // panes, which paneAt gives by column (0 the left pane, 1 the right);
    // they know nothing else of the window.
    using PaneAt = std::function<CZemView*(int col)>;
    CRecordTools(CFrameWnd* window, PaneAt paneAt);
    ~CRecordTools() override;

    // Puts the check's field at the front of the status bar's indicators.
    void AttachStatusBar(QStatusBar* bar);

    // Commands.
    void OnCheck();
    void OnFaultList();
    void OnNextFault(bool bNext);
    void OnMap();
    void OnGoTo();
    void OnUpdateLoaded(CCmdUI* pCmdUI);
    void OnUpdateFaults(CCmdUI* pCmdUI);
    // Comparing the shown file with another download file: its lines whose
    // data differ are marked, listed, and stepped through. The marks belong
    // to the content compared: a new file or a reload drops them.
    void OnCompare();
    void OnDiffList();
    void OnNextDiff(bool bNext);
    void OnUpdateDiffs(CCmdUI* pCmdUI);
    // The same against the content shown before the file was read again,
    // which the document keeps open: a file deleted or renamed over still
    // holds it; one written over in place does not, and a box says so.
    void OnComparePrevious();
    void OnUpdateComparePrevious(CCmdUI* pCmdUI);

    // Scrolls both panes so that line (from 0) is their top line.
    void GoToLine(int line);
    // Enter on a row of the differences that names no line of the shown file.
    void GoToDifferenceAddress(const CImageDifference& d);

    // The document read its file again (or tried to): a new content drops
    // the marks, the fault list, the map and the status texts of the old
    // one, and is checked anew (soon, not inside the reload) if the old one
    // had been.
    void OnFileReloaded();
    // A check of a new content is due and has not run yet.
    bool IsRecheckPending() const { return m_bRecheckPending; }

    // The go-to question: asks until check accepts an entry (answering true)
    // or the user gives up (false). Tests answer it without the dialog.
    using GoToPrompt = std::function<bool(CGoToRequest*, const GoToCheck& check)>;
    void SetGoToPrompt(GoToPrompt prompt) { m_prompt = std::move(prompt); }

    // The other file's name, asked of the user (false: cancelled). Tests
    // answer it without the dialog.
    using OpenPrompt = std::function<bool(CString* pPath)>;
    void SetComparePrompt(OpenPrompt prompt) { m_openPrompt = std::move(prompt); }
    // Compares the shown file with the file at path (file system encoding):
    // marks, list, status, or a box saying why not or that nothing differs.
    void CompareWith(const CString& path);

    QString GetStatusText() const;
    CDiffListDialog* GetDiffListDialog() const;
    CFaultListDialog* GetFaultListDialog() const;
    CAddressMapDialog* GetMapDialog() const;

private:
    CZemDoc* Doc() const;
    bool IsLoaded() const;
    // Whether the result still belongs to the file on show.
    bool IsCurrent();
    // Checks the file; false when it could not be read or was cancelled.
    bool RunCheck();
    // Drops the result and what shows it (marks, status text); the dialogs
    // are closed unless bKeepDialogs.
    void Retire(bool bKeepDialogs);
    void Recheck();
    void SetStatus(const QString& text);
    // Why request cannot be gone to, or "" with *pLine (from 0) set.
    QString CheckGoTo(const CGoToRequest& request, int* pLine);
    void ShowNote(const QString& text);
    // The fault and difference keys: goes to target(anchor), the line after
    // or before the anchor (the line last gone to, *pLastLine, while it is in
    // sight, else the top line), or beeps with a note when it is -1.
    void Step(bool bNext, int* pLastLine, MessageId noLater, MessageId noEarlier,
              const std::function<int(int anchor)>& target);
    // Whether the comparison still belongs to the content on show.
    bool IsDiffCurrent();
    // Compares the shown content (A) with other into *pComparison; false,
    // after a box or a note saying why, when nothing came of it.
    bool RunComparison(const CImageSource& shown, const CImageSource& other, CFileComparison* pComparison);
    // Marks and lists what a comparison found, or says sameText (with the
    // entry addresses when they differ) in a box when nothing differs.
    void ShowComparison(std::shared_ptr<CFileComparison> comparison, CString sameText);
    void RetireDiff();

    CFrameWnd* m_pWindow;
    PaneAt m_paneAt;
    std::shared_ptr<const CRecordCheckResult> m_pResult;
    std::shared_ptr<const std::vector<int>> m_pLines;
    int m_nLastFaultLine = -1;
    QLabel* m_pStatus = nullptr;
    QPointer<CFaultListDialog> m_pList;
    QPointer<CAddressMapDialog> m_pMap;
    CGoToRequest m_lastGoTo;
    GoToPrompt m_prompt;
    bool m_bRecheckPending = false;
    OpenPrompt m_openPrompt;
    std::shared_ptr<const CFileComparison> m_pComparison;
    std::shared_ptr<const std::vector<CLineSpan>> m_pDiffLines;
    int m_nLastDiffLine = -1;
    QPointer<CDiffListDialog> m_pDiffList;
};
