// The record check, the fault list and its keys, the address map and "go
// to" in the main window. The frame forwards the commands here; the check's
// and the comparison's results belong to the document (CRecordResults),
// which the panes draw their marks from and which drops them with the
// content they were found in. The tools show them in the status bar and the
// dialogs, and close what shows a result the document no longer holds. A
// file read again while shown is checked again when it had been.
#pragma once

#include "comparedlg.h"
#include "gotodlg.h"

#include "document/zemdoc.h"

#include "base/messages.h"
#include "records/image_diff.h"
#include "records/record_check.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class CAddressMapDialog;
struct CChecksumRequest;
struct CImageChecksumResult;
class CDiffListDialog;
class CCmdUI;
class CFaultListDialog;
class CFrameWnd;
class CZemDoc;
class CZemView;
class QLabel;
class QStatusBar;

class CRecordTools : public QObject, public IDocumentObserver {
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
    // The other file of the comparison shown, empty when none is (or the
    // other side is the previous content, which the document holds).
    CString GetComparedFileName() const;
    // Hears the document's notice (a reload) from now until the tools go;
    // the document must outlive them.
    void Observe(CZemDoc* document);

    // Commands.
    void OnCheck();
    void OnFaultList();
    void OnNextFault(bool bNext);
    void OnMap();
    // The first line of the next or the previous address range, in address
    // order (the map's ranges; the file is checked first when it has not
    // been): from the range last gone to while its line is in sight, else
    // from the range the top line writes to.
    void OnNextRange(bool bNext);
    void OnGoTo();
    void OnUpdateLoaded(CCmdUI* pCmdUI);
    void OnUpdateFaults(CCmdUI* pCmdUI);
    // Comparing the shown file with another download file or a raw binary:
    // its lines whose data differ are marked, listed, and stepped through. The marks belong
    // to the content compared: a new file or a reload drops them.
    void OnCompare();
    void OnDiffList();
    void OnNextDiff(bool bNext);
    void OnUpdateDiffs(CCmdUI* pCmdUI);
    // The same against the content shown before the file was read again,
    // which the document keeps open: a file deleted or renamed over still
    // holds it; one written over in place does not, and a box says so. The
    // value unheld addresses read as is the one last chosen in the compare
    // dialog (none before).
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
    void OnDocumentEvent(CZemDoc::FileEvent event) override;

    // The go-to question: asks until check accepts an entry (answering true)
    // or the user gives up (false). Tests answer it without the dialog.
    using GoToPrompt = std::function<bool(CGoToRequest*, const GoToCheck& check)>;
    void SetGoToPrompt(GoToPrompt prompt) { m_prompt = std::move(prompt); }

    // Where a symbol's name takes go to: why it cannot be gone to, or "" with
    // *pAddress its load address. Unset, go to by name says an ELF file is
    // needed.
    using SymbolResolver = std::function<QString(const QString& name, unsigned long long* pAddress)>;
    void SetSymbolResolver(SymbolResolver resolver) { m_symbolResolver = std::move(resolver); }

    // The other file's name, asked of the user (false: cancelled). Tests
    // answer it without the dialog.
    using OpenPrompt = std::function<bool(CString* pPath)>;
    void SetComparePrompt(OpenPrompt prompt) { m_openPrompt = std::move(prompt); }
    // What the compare dialog asks once the file is chosen (false:
    // cancelled); check answers whether an entry can be taken. Tests answer
    // it without the dialog.
    using CompareSettingsPrompt = std::function<bool(CCompareRequest*, const CompareCheck& check)>;
    void SetCompareSettingsPrompt(CompareSettingsPrompt prompt) { m_settingsPrompt = std::move(prompt); }
    // Compares the shown file with the file at path (file system encoding),
    // after the compare dialog: marks, list, status, or a box saying why not
    // or that nothing differs. A file that is no download file is compared
    // as a raw binary from the base address the dialog gives.
    void CompareWith(const CString& path);

    QString GetStatusText() const;
    CDiffListDialog* GetDiffListDialog() const;
    CFaultListDialog* GetFaultListDialog() const;
    CAddressMapDialog* GetMapDialog() const;

private:
    // The checksums of the map's dialog over the file shown; false when
    // they were not computed (the map is gone, or a file error was told).
    bool ComputeChecksums(const CChecksumRequest& request, CImageChecksumResult* pResult);
    CZemDoc* Doc() const;
    bool IsLoaded() const;
    // Whether the document holds a check's result of the content on show;
    // what showed one of another content is retired.
    bool IsCurrent();
    // The document's results.
    std::shared_ptr<const CRecordCheckResult> Check() const;
    std::shared_ptr<const std::vector<int>> FaultLines() const;
    std::shared_ptr<const CFileComparison> Comparison() const;
    std::shared_ptr<const std::vector<CLineSpan>> DiffLines() const;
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
    // Asks the compare dialog for the comparison with the file at path (a
    // binary when pComparison->bBinary, for the reason whyBinary when the
    // open found one): the fill value, kept for the session, and a binary's
    // base, into *pComparison. False when cancelled, or after a box or a
    // note saying why not.
    bool AskCompareSettings(const CString& path, CFileComparison* pComparison, const QString& whyBinary = QString());
    // The lowest address the shown content's intact records write (0 when
    // they write none): from the check when it is current, else by a pass
    // over the file, which is kept for the content. False, after a box or a
    // note, when the pass did not finish.
    bool FindLowestAddress(LoadAddress* pLowest);
    // How a comparison ended, for the user once its bar is gone (a box
    // shown while a bar holds input back could not be answered).
    struct CCompareOutcome {
        bool bCancelled = false;
        CString box;  // why nothing came of it
        bool Failed() const { return bCancelled || !box.empty(); }
    };
    void Tell(const CCompareOutcome& outcome);
    // Compares the shown content (A) with other into *pComparison, with its
    // fill value, reporting into progress.
    CCompareOutcome RunComparison(const CImageSource& shown, const CImageSource& other, CFileComparison* pComparison,
                                  IProgressIndicator* progress);
    // Marks and lists what a comparison of the content of generation found,
    // or says sameText (with the entry addresses when they differ) in a box
    // when nothing differs.
    void ShowComparison(std::shared_ptr<CFileComparison> comparison, CString sameText,
                        CRecordResults::Generation generation);
    void RetireDiff();

    CFrameWnd* m_pWindow;
    PaneAt m_paneAt;
    CZemDoc* m_pObserved = nullptr;
    // A check's result, and a comparison, shown (status, dialogs) until
    // retired: the document drops them with their content by itself.
    bool m_bCheckShown = false;
    bool m_bDiffShown = false;
    int m_nLastFaultLine = -1;
    // The range last gone to, by its index in address order, and its line.
    std::size_t m_nLastRange = 0;
    int m_nLastRangeLine = -1;
    QLabel* m_pStatus = nullptr;
    QPointer<CFaultListDialog> m_pList;
    QPointer<CAddressMapDialog> m_pMap;
    CGoToRequest m_lastGoTo;
    GoToPrompt m_prompt;
    SymbolResolver m_symbolResolver;
    bool m_bRecheckPending = false;
    OpenPrompt m_openPrompt;
    CompareSettingsPrompt m_settingsPrompt;
    // The value unheld addresses read as in a comparison, for the session.
    bool m_bCompareFill = false;
    std::uint8_t m_nCompareFill = 0xFF;
    // The lowest address of the content of generation m_nLowestGeneration.
    bool m_bLowestKnown = false;
    CRecordResults::Generation m_nLowestGeneration = 0;
    LoadAddress m_nLowest = 0;
    int m_nLastDiffLine = -1;
    QPointer<CDiffListDialog> m_pDiffList;
};
