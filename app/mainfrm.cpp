/*
 * Builds the main window. The constructor makes the record tools and the ELF tools and binds their
 * commands. OnCreate first lets the base class make the client area, where OnCreateClient puts two
 * panes in a splitter, then builds commands, menu, tool bar and status bar, and hands the bar to
 * both tools. Only when the document is a CZemDoc is a file watch made and do the tools observe
 * the document. Panes are reached by column through GetPane, which answers null until the splitter
 * exists.
 */
#include "mainfrm.h"

#include "diffdlg.h"
#include "elftools.h"
#include "filewatch.h"
#include "mapdlg.h"
#include "recordtools.h"
#include "resource.h"

#include "document/zemdoc.h"
#include "framework/commands.h"
#include "framework/document.h"
#include "framework/gui/commandtable.h"
#include "framework/gui/statusbar.h"
#include "view/zemview.h"

#include <QIcon>
#include <QPixmap>
#include <QSplitter>
#include <QToolBar>

CMainFrame::CMainFrame()
{
    InitResources();
    QIcon icon;
    icon.addFile(QString::fromLatin1(kIconSmall));
    icon.addFile(QString::fromLatin1(kIconLarge));
    setWindowIcon(icon);

    // The lambda looks the pane up each time it is called, because the splitter does not exist yet
    // while the constructor runs; until then GetPane answers null.
    m_pRecordTools = new CRecordTools(this, [this](int col) { return GetPane(0, col); });
    CRecordTools* tools = m_pRecordTools;
    // Each command runs a tools method; the update handlers enable or disable the command for the
    // loaded state, the faults found or the differences found.
    AddMessageMap({
        ::OnCommand(ID_RECORD_CHECK, [tools] { tools->OnCheck(); }),
        ::OnCommand(ID_RECORD_FAULT_LIST, [tools] { tools->OnFaultList(); }),
        ::OnCommand(ID_RECORD_NEXT_FAULT, [tools] { tools->OnNextFault(true); }),
        ::OnCommand(ID_RECORD_PREV_FAULT, [tools] { tools->OnNextFault(false); }),
        ::OnCommand(ID_RECORD_MAP, [tools] { tools->OnMap(); }),
        ::OnCommand(ID_RECORD_NEXT_RANGE, [tools] { tools->OnNextRange(true); }),
        ::OnCommand(ID_RECORD_PREV_RANGE, [tools] { tools->OnNextRange(false); }),
        ::OnUpdateRange(ID_RECORD_NEXT_RANGE, ID_RECORD_PREV_RANGE, [tools](CCmdUI* ui) { tools->OnUpdateLoaded(ui); }),
        ::OnCommand(ID_RECORD_GOTO, [tools] { tools->OnGoTo(); }),
        ::OnCommand(ID_RECORD_COMPARE, [tools] { tools->OnCompare(); }),
        ::OnCommand(ID_RECORD_DIFF_LIST, [tools] { tools->OnDiffList(); }),
        ::OnCommand(ID_RECORD_NEXT_DIFF, [tools] { tools->OnNextDiff(true); }),
        ::OnCommand(ID_RECORD_PREV_DIFF, [tools] { tools->OnNextDiff(false); }),
        ::OnCommand(ID_RECORD_COMPARE_PREVIOUS, [tools] { tools->OnComparePrevious(); }),
        ::OnUpdate(ID_RECORD_COMPARE_PREVIOUS, [tools](CCmdUI* ui) { tools->OnUpdateComparePrevious(ui); }),
        ::OnUpdate(ID_RECORD_COMPARE, [tools](CCmdUI* ui) { tools->OnUpdateLoaded(ui); }),
        ::OnUpdateRange(ID_RECORD_DIFF_LIST, ID_RECORD_PREV_DIFF, [tools](CCmdUI* ui) { tools->OnUpdateDiffs(ui); }),
        ::OnUpdate(ID_RECORD_CHECK, [tools](CCmdUI* ui) { tools->OnUpdateLoaded(ui); }),
        ::OnUpdate(ID_RECORD_MAP, [tools](CCmdUI* ui) { tools->OnUpdateLoaded(ui); }),
        ::OnUpdate(ID_RECORD_GOTO, [tools](CCmdUI* ui) { tools->OnUpdateLoaded(ui); }),
        ::OnUpdateRange(ID_RECORD_FAULT_LIST, ID_RECORD_PREV_FAULT, [tools](CCmdUI* ui) { tools->OnUpdateFaults(ui); }),
    });

    // The ELF file's names: its command, and the columns of the map and of
    // the difference list whenever those show.
    m_pElfTools = new CElfTools(this, [this](int col) { return GetPane(0, col); });
    CElfTools* elf = m_pElfTools;
    // A "go to" by symbol name resolves through the ELF tools, which fill *pAddress when the name
    // is known.
    tools->SetSymbolResolver(
        [elf](const QString& name, unsigned long long* pAddress) { return elf->ResolveSymbol(name, pAddress); });
    // Adds the sections column to the map dialog and the symbols column to the difference list; it
    // runs after each command that may open or rebuild those dialogs, and again whenever the ELF
    // file's symbols change.
    auto decorate = [tools, elf] {
        elf->ShowSectionColumn(tools->GetMapDialog());
        elf->ShowSymbolColumn(tools->GetDiffListDialog());
    };
    connect(elf, &CElfTools::symbolsChanged, this, decorate);
    // Map, compare, difference list and compare-previous are bound again here, each followed by
    // decorate so a fresh dialog gets the ELF columns.
    AddMessageMap({
        ::OnCommand(ID_RECORD_OPEN_ELF, [elf] { elf->OnOpenElf(); }),
        ::OnUpdate(ID_RECORD_OPEN_ELF, [elf](CCmdUI* ui) { elf->OnUpdateOpenElf(ui); }),
        ::OnCommand(ID_RECORD_MAP, [tools, decorate] { tools->OnMap(); decorate(); }),
        ::OnCommand(ID_RECORD_COMPARE, [tools, decorate] { tools->OnCompare(); decorate(); }),
        ::OnCommand(ID_RECORD_DIFF_LIST, [tools, decorate] { tools->OnDiffList(); decorate(); }),
        ::OnCommand(ID_RECORD_COMPARE_PREVIOUS, [tools, decorate] { tools->OnComparePrevious(); decorate(); }),
    });
}

CMainFrame::~CMainFrame() = default;

int CMainFrame::InitialLeftWidth(int w)
{
    // For w = 800 the left pane gets 400 - 16 = 384 pixels; for w = 30 it gets 15, since 15 is not
    // above 16 and is kept.
    int left = w / 2;
    if (left > 16)
        left -= 16;
    return left;
}

CZemView* CMainFrame::GetPane(int row, int col) const
{
    // Only row 0 exists; a column out of range, or a call before OnCreateClient, gives null, as
    // does a widget that is not a CZemView.
    if (!m_wndSplitter || row != 0 || col < 0 || col >= m_wndSplitter->count())
        return nullptr;
    return qobject_cast<CZemView*>(m_wndSplitter->widget(col));
}

CZemView* CMainFrame::CreatePane()
{
    // Virtual, so a derived frame can supply its own panes; a null result makes OnCreateClient
    // fail.
    return new CZemView;
}

int CMainFrame::OnCreate()
{
    // The client area comes first: the splitter and both panes exist
    // before the bars.
    if (CFrameWnd::OnCreate() == -1)
        return -1;

    CreateCommands(kCommandTable, kCommandCount);
    CreateMenuBar(kMainMenu, kMainMenuCount);

    m_wndToolBar = CreateToolBar(ID_VIEW_TOOLBAR, kToolBarButtons, kToolBarButtonCount,
                                 QPixmap(QString::fromLatin1(kToolBarImages)), kToolBarImageSize);
    // A bar that cannot be made fails the window's creation with -1.
    if (!m_wndToolBar)
        return -1;
    m_wndStatusBar = CreateStatusBar(ID_VIEW_STATUS_BAR, kStatusIndicators, kStatusIndicatorCount);
    if (!m_wndStatusBar)
        return -1;
    m_pRecordTools->AttachStatusBar(m_wndStatusBar);
    // With any other document no file watch is made, so GetFileWatch stays null and the record and
    // ELF tools observe nothing.
    if (auto* document = dynamic_cast<CZemDoc*>(m_pDocument)) {
        m_pFileWatch = new CFileWatch(document, m_wndStatusBar, this);
        // Every reload, a command's included, reaches the tools through the
        // document's notice, after the watch has put its note up.
        m_pRecordTools->Observe(document);
        m_pElfTools->Observe(document);
    }
    // The ELF tools get the status bar and the panes whether or not the document is a CZemDoc;
    // OnDownloadFileOpened then runs once as creation ends.
    m_pElfTools->AttachStatusBar(m_wndStatusBar);
    m_pElfTools->AttachPanes();
    m_pElfTools->OnDownloadFileOpened();
    return 0;
}

BOOL CMainFrame::OnCreateClient()
{
    // The bars do not exist yet, so the window's width is the client's.
    const int w = width();
    const int left = InitialLeftWidth(w);

    // The object name joins "Splitter" with AFX_IDW_PANE_FIRST as a number.
    m_wndSplitter = new QSplitter(Qt::Horizontal, this);
    m_wndSplitter->setObjectName(QStringLiteral("Splitter%1").arg(AFX_IDW_PANE_FIRST));
    // The first column keeps its width when the window changes size; the
    // last column takes the rest.
    for (int col = 0; col < 2; ++col) {
        CZemView* pane = CreatePane();
        // Returning FALSE here ends creation with the splitter partly filled.
        if (!pane)
            return FALSE;
        pane->setObjectName(QStringLiteral("Pane%1").arg(col));
        m_wndSplitter->addWidget(pane);
        m_wndSplitter->setStretchFactor(col, col);
        // Each pane becomes a view of the document when there is one, and is then registered with
        // the frame.
        if (m_pDocument)
            m_pDocument->AddView(pane);
        AddPane(pane, pane);
    }
    m_wndSplitter->setChildrenCollapsible(false);
    // For w = 800 and a 5-pixel handle the sizes are {384, 411}; qMax keeps the right pane's share
    // from going negative in a very narrow window.
    m_wndSplitter->setSizes({left, qMax(0, w - left - m_wndSplitter->handleWidth())});
    setCentralWidget(m_wndSplitter);
    // The left pane starts as the active view.
    SetActiveView(GetPane(0, 0), false);
    return TRUE;
}
