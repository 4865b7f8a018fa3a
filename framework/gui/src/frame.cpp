/*
 * Main-window frame. It builds QActions from a command table, then builds the menus, the tool bar
 * and the status bar from those actions. Each triggered action is routed by command id through the
 * active view, the active document, the frame and the application. The same route sets each
 * action's enabled, checked and text state: a menu updates just before it opens, and all actions
 * update whenever the event loop is about to wait. It also tracks the focused pane as the active
 * view, cycles panes, toggles bars, keeps the title in step with the document and opens dropped
 * local files. CreateCommands must run before CreateMenuBar and CreateToolBar, which only look
 * actions up by id.
 */
#include "framework/gui/frame.h"

#include "framework/commands.h"
#include "framework/document.h"
#include "framework/gui/cmdexec.h"
#include "framework/gui/commandtable.h"
#include "framework/gui/statusbar.h"
#include "framework/gui/winapp.h"
#include "framework/services.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QScreen>
#include <QToolBar>
#include <QUrl>

namespace {

// The menus' style: a disabled item is highlighted under the pointer or the
// arrow keys like any other, so that its prompt shows in the status bar and
// a keyboard user sees where the cursor is. Choosing it still does nothing.
class CMenuStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // Answering 1 to this hint is what lets a disabled item take the highlight under the
        // pointer or the keys.
        if (hint == SH_Menu_AllowActiveAndDisabled)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        QProxyStyle::drawControl(element, option, painter, widget);
        // Styles draw the highlight of enabled items only. A disabled one
        // gets a paler form of it over its greyed text, which stays legible.
        if (element != CE_MenuItem || !(option->state & State_Selected) || (option->state & State_Enabled))
            return;
        // The cast gives null for any other option type, and a separator gets no highlight.
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (!item || item->menuItemType == QStyleOptionMenuItem::Separator)
            return;
        // The Active colour group keeps the tint the same in an inactive window. An alpha of 64
        // makes the fill faint while the outline stays solid.
        QColor highlight = option->palette.color(QPalette::Active, QPalette::Highlight);
        painter->save();
        painter->setPen(highlight);
        highlight.setAlpha(64);
        painter->setBrush(highlight);
        // Shrunk by one pixel so the rectangle's outline stays inside the item.
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
};

} // namespace

CFrameWnd::CFrameWnd(QWidget* parent) : QMainWindow(parent)
{
    // The frame handles the bar toggles, with their check marks, and pane cycling over the whole
    // ID_NEXT_PANE to ID_PREV_PANE range.
    AddMessageMap({
        ::OnCommand(ID_VIEW_TOOLBAR, [this] { OnBarCheck(ID_VIEW_TOOLBAR); }),
        ::OnUpdate(ID_VIEW_TOOLBAR, [this](CCmdUI* ui) { OnUpdateControlBarMenu(ui); }),
        ::OnCommand(ID_VIEW_STATUS_BAR, [this] { OnBarCheck(ID_VIEW_STATUS_BAR); }),
        ::OnUpdate(ID_VIEW_STATUS_BAR, [this](CCmdUI* ui) { OnUpdateControlBarMenu(ui); }),
        ::OnCommandRange(ID_NEXT_PANE, ID_PREV_PANE, [this](UINT id) { OnNextPane(id); }),
        ::OnUpdateRange(ID_NEXT_PANE, ID_PREV_PANE, [this](CCmdUI* ui) { OnUpdateNextPane(ui); }),
    });
    // Every focus change in the application, in any window, is checked against this frame's panes.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    // The program is idle when the event loop is about to wait: the moment
    // the tool bar and the keys take the state of their commands.
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &CFrameWnd::OnIdleUpdateCmdUI);
}

CFrameWnd::~CFrameWnd()
{
    // QWidget's destructor still hides the window and moves the focus, when
    // the panes listed here are gone already.
    disconnect(qApp, nullptr, this, nullptr);
    if (auto* dispatcher = QAbstractEventDispatcher::instance())
        disconnect(dispatcher, nullptr, this, nullptr);
}

QSize CFrameWnd::DefaultFrameSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize(800, 600);
    const QSize available = screen->availableGeometry().size();
    // Three quarters of the available area: 1920 by 1040 gives 1440 by 780.
    return QSize(available.width() * 3 / 4, available.height() * 3 / 4);
}

BOOL CFrameWnd::LoadFrame(CDocument* pDocument, const QSize& size)
{
    m_pDocument = pDocument;
    resize(size);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        // An eighth in from the top-left, which centres the three-quarter default size.
        move(available.topLeft() + QPoint(available.width() / 8, available.height() / 8));
    }
    // -1 from OnCreate fails the load before the title is ever set.
    if (OnCreate() == -1)
        return FALSE;
    OnUpdateFrameTitle();
    return TRUE;
}

int CFrameWnd::OnCreate()
{
    return OnCreateClient() ? 0 : -1;
}

BOOL CFrameWnd::OnCreateClient()
{
    return TRUE;
}

void CFrameWnd::CreateCommands(const CCommandInfo* table, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const CCommandInfo& info = table[i];
        auto* action = new QAction(this);
        SetCommandId(action, info.nID);
        if (info.pszMenuText) {
            action->setText(QString::fromUtf8(info.pszMenuText));
            action->setProperty("zemStoredText", action->text());
        }
        // CreateToolBar reads the image index back; a negative index there fails the bar.
        action->setProperty("zemImage", info.nImage);
        action->setStatusTip(PromptFromString(info.pszPrompt));
        // The prompt may carry a tool tip; without one, Qt's own tip is left.
        const QString toolTip = ToolTipFromString(info.pszPrompt);
        if (!toolTip.isEmpty())
            action->setToolTip(toolTip);
        const QList<QKeySequence> keys = KeysFromString(info.pszKeys);
        if (!keys.isEmpty()) {
            action->setShortcuts(keys);
            // Keys work whatever menu or bar is shown.
            addAction(action);
        }
        // The key shows in the menu only where the stored text names it.
        action->setShortcutVisibleInContextMenu(false);
        // Menus show text only; the icon CreateToolBar sets is for the bar.
        action->setIconVisibleInMenu(false);
        // A trigger goes through the frame's command route, and capturing the action lets its
        // state be read again afterwards.
        connect(action, &QAction::triggered, this, [this, action] { OnActionTriggered(action); });
        // A repeated id replaces the map entry; the earlier action stays a child of the frame.
        m_actions[info.nID] = action;
    }
}

QMenuBar* CFrameWnd::CreateMenuBar(const CMenuInfo* menus, size_t count)
{
    QMenuBar* bar = menuBar();
    // Made before the menus, so it goes before them; a widget forgets a
    // style that is deleted.
    auto* style = new CMenuStyle;
    // Parented to the bar, so it lives as long as the menus that use it.
    style->setParent(bar);
    for (size_t i = 0; i < count; ++i) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(menus[i].pszTitle));
        menu->setStyle(style);
        for (UINT id : menus[i].items) {
            if (id == ID_SEPARATOR) {
                menu->addSeparator();
                continue;
            }
            // An id with no action in m_actions adds nothing to the menu.
            if (QAction* action = GetAction(id))
                menu->addAction(action);
            // The recent-file placeholder is followed by the other entries'
            // items, shown only while the list holds them.
            if (id == ID_FILE_MRU_FILE1)
                for (UINT mru = ID_FILE_MRU_FILE2; mru <= ID_FILE_MRU_FILE4; ++mru)
                    if (QAction* action = GetAction(mru)) {
                        action->setVisible(false);
                        menu->addAction(action);
                    }
        }
        // Each menu refreshes its items' state just before it opens.
        connect(menu, &QMenu::aboutToShow, this, [this, menu] { UpdateMenu(menu); });
    }
    return bar;
}

QToolBar* CFrameWnd::CreateToolBar(UINT nID, const UINT* buttons, size_t count, const QPixmap& images,
                                   const QSize& imageSize)
{
    auto* bar = new QToolBar(this);
    // QMainWindow::saveState identifies bars by object name.
    bar->setObjectName(QStringLiteral("ToolBar%1").arg(nID));
    // zemBarId is how GetControlBar, and so the View menu commands, find this bar.
    bar->setProperty("zemBarId", nID);
    bar->setIconSize(imageSize);
    bar->setAllowedAreas(Qt::AllToolBarAreas);
    bar->setFloatable(true);
    bar->setMovable(true);
    for (size_t i = 0; i < count; ++i) {
        if (buttons[i] == ID_SEPARATOR) {
            bar->addSeparator();
            continue;
        }
        QAction* action = GetAction(buttons[i]);
        const int image = action ? action->property("zemImage").toInt() : -1;
        // A missing action or an image outside the strip fails the whole bar. With 16-pixel images
        // in a 160-pixel strip, indices 0 to 9 fit, since (9 + 1) * 16 = 160.
        if (image < 0 || (image + 1) * imageSize.width() > images.width()) {
            delete bar;
            return nullptr;
        }
        // Images sit side by side in one row: index 3 at 16 pixels is cut from x = 48.
        action->setIcon(QIcon(images.copy(image * imageSize.width(), 0, imageSize.width(), imageSize.height())));
        bar->addAction(action);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    // Only the last bar made is kept for GetControlBar.
    m_pToolBar = bar;
    return bar;
}

CStatusBar* CFrameWnd::CreateStatusBar(UINT nID, const UINT* indicators, int count)
{
    auto* bar = new CStatusBar(this);
    bar->setObjectName(QStringLiteral("StatusBar%1").arg(nID));
    bar->setProperty("zemBarId", nID);
    // A refused indicator list discards the new bar, and m_pStatusBar keeps its earlier value.
    if (!bar->SetIndicators(indicators, count)) {
        delete bar;
        return nullptr;
    }
    setStatusBar(bar);
    m_pStatusBar = bar;
    return bar;
}

QAction* CFrameWnd::GetAction(UINT nID) const
{
    const auto found = m_actions.find(nID);
    return found == m_actions.end() ? nullptr : found->second;
}

void CFrameWnd::AddPane(QWidget* widget, CView* view)
{
    // Panes keep the order they were added in, which is the order OnNextPane cycles through.
    m_panes.emplace_back(widget, view);
}

void CFrameWnd::SetActiveView(CView* pView, bool bFocus)
{
    // The active view changes even when it has no pane; focus moves only to a registered pane's
    // widget.
    m_pActiveView = pView;
    if (!bFocus)
        return;
    for (const auto& [widget, view] : m_panes)
        if (view == pView && widget)
            widget->setFocus(Qt::OtherFocusReason);
}

CDocument* CFrameWnd::GetActiveDocument() const
{
    // A view without a document falls back to the frame's own document.
    if (m_pActiveView && m_pActiveView->GetDocument())
        return m_pActiveView->GetDocument();
    return m_pDocument;
}

void CFrameWnd::OnFocusChanged(QWidget* now)
{
    // Focus outside every pane leaves the active view as it was; where panes nest, the last match
    // in the list wins.
    for (const auto& [widget, view] : m_panes)
        if (widget && now && (widget == now || widget->isAncestorOf(now)))
            m_pActiveView = view;
}

CCommandRoute CFrameWnd::GetCommandRoute() const
{
    return CCommandRoute({m_pActiveView, GetActiveDocument(), const_cast<CFrameWnd*>(this), AfxGetApp()});
}

BOOL CFrameWnd::SendCommand(UINT nID)
{
    return ExecuteCommand(GetCommandRoute(), nID);
}

void CFrameWnd::OnActionTriggered(QAction* action)
{
    // The frame may close in the handler; the action stays until the frame
    // is deleted, which never happens inside its own handler.
    SendCommand(CommandIdOf(action));
    // A checkable action ticks itself when clicked; the rule decides.
    UpdateAction(action);
}

// A fresh CActionCmdUI collects enable, check and text from the route, and Apply then sets them on
// the action.
void CFrameWnd::UpdateAction(QAction* action)
{
    CActionCmdUI state(action);
    GetCommandRoute().Update(&state);
    state.Apply();
}

void CFrameWnd::UpdateMenu(QMenu* menu)
{
    // Separators and other actions without a command id are skipped.
    for (QAction* action : menu->actions())
        if (CommandIdOf(action) != 0)
            UpdateAction(action);
}

void CFrameWnd::OnIdleUpdateCmdUI()
{
    // m_bInIdle stops re-entry if an update handler runs a nested event loop that emits
    // aboutToBlock again.
    if (m_bInIdle)
        return;
    m_bInIdle = true;
    for (const auto& [id, action] : m_actions)
        if (id < ID_FILE_MRU_FILE1 || id > ID_FILE_MRU_FILE4)
            UpdateAction(action);
    // The title follows the document at every idle; OnUpdateFrameTitle calls setWindowTitle only
    // when the text differs.
    OnUpdateFrameTitle();
    m_bInIdle = false;
}

QString CFrameWnd::GetBaseTitle() const
{
    return QString::fromUtf8(AfxGetAppName().c_str());
}

QString CFrameWnd::GetFrameTitle() const
{
    const CDocument* document = GetActiveDocument();
    // decodeName turns the title's 8-bit bytes into text the way it does for file names.
    QString title = document ? QFile::decodeName(QByteArray::fromStdString(document->GetTitle())) : QString();
    // "[*]" would be taken for the modified mark; doubled it shows as itself.
    title.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    // A document titled a.txt in App gives "a.txt - App"; an empty title gives the base title
    // alone.
    return title.isEmpty() ? GetBaseTitle() : title + QStringLiteral(" - ") + GetBaseTitle();
}

void CFrameWnd::OnUpdateFrameTitle()
{
    const QString title = GetFrameTitle();
    if (windowTitle() != title)
        setWindowTitle(title);
}

QWidget* CFrameWnd::GetControlBar(UINT nID) const
{
    // Only the one tool bar and the one status bar are searched, each by the zemBarId stored when
    // it was made.
    if (m_pToolBar && m_pToolBar->property("zemBarId").toUInt() == nID)
        return m_pToolBar;
    if (m_pStatusBar && m_pStatusBar->property("zemBarId").toUInt() == nID)
        return m_pStatusBar;
    return nullptr;
}

void CFrameWnd::OnBarCheck(UINT nID)
{
    // isHidden follows the bar's own state, so a bar in a window not yet shown still toggles
    // correctly.
    if (QWidget* bar = GetControlBar(nID))
        bar->setVisible(bar->isHidden());
}

void CFrameWnd::OnUpdateControlBarMenu(CCmdUI* pCmdUI)
{
    QWidget* bar = GetControlBar(pCmdUI->m_nID);
    // A missing bar greys its menu item and shows it unchecked.
    pCmdUI->Enable(bar != nullptr);
    pCmdUI->SetCheck(bar && !bar->isHidden() ? 1 : 0);
}

void CFrameWnd::OnNextPane(UINT nID)
{
    const int count = static_cast<int>(m_panes.size());
    // With fewer than two panes, the command does nothing.
    if (count < 2)
        return;
    int current = 0;
    for (int i = 0; i < count; ++i)
        if (m_panes[static_cast<size_t>(i)].second == m_pActiveView)
            current = i;
    // Stepping count - 1 goes back one modulo count: with 3 panes, going back from 0 gives (0 + 2)
    // % 3 = 2.
    const int step = nID == ID_PREV_PANE ? count - 1 : 1;
    SetActiveView(m_panes[static_cast<size_t>((current + step) % count)].second);
}

void CFrameWnd::OnUpdateNextPane(CCmdUI* pCmdUI)
{
    pCmdUI->Enable(m_panes.size() > 1);
}

void CFrameWnd::DragAcceptFiles(bool bAccept)
{
    setAcceptDrops(bAccept);
}

void CFrameWnd::dragEnterEvent(QDragEnterEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    for (const QUrl& url : urls) {
        // One local file among the URLs is enough to accept the drag; otherwise it is refused.
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void CFrameWnd::dropEvent(QDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();
    // Non-local URLs are skipped in OnDropFiles.
    OnDropFiles(urls);
}

void CFrameWnd::OnDropFiles(const QList<QUrl>& urls)
{
    activateWindow();
    raise();
    CWinApp* app = AfxGetApp();
    if (!app)
        return;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        // encodeName gives the file system's 8-bit form of the path.
        const CString path = QFile::encodeName(url.toLocalFile()).toStdString();
        // Each local file is opened in turn, in the order it was dropped.
        app->OpenDocumentFile(&path);
    }
}

void CFrameWnd::closeEvent(QCloseEvent* event)
{
    // The close is always accepted; only the main window's close quits the application.
    event->accept();
    CWinApp* app = AfxGetApp();
    if (app && app->m_pMainWnd == this)
        QCoreApplication::quit();
}

// Returning null removes QMainWindow's right-click menu for bars and docks.
QMenu* CFrameWnd::createPopupMenu()
{
    // The bars are switched from the View menu; no menu of Qt's own.
    return nullptr;
}
