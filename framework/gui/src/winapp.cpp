#include "framework/gui/winapp.h"

#include "framework/commands.h"
#include "framework/document.h"
#include "base/file.h"
#include "framework/gui/commandtable.h"
#include "framework/gui/frame.h"
#include "framework/gui/print.h"
#include "framework/gui/printpreview.h"
#include "framework/gui/qtui.h"
#include "framework/gui/recentfiles.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "base/messages.h"
#include "framework/profile.h"
#include "base/strings.h"
#include "framework/services.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

CWinApp* g_pApp = nullptr;

// Texts of Qt's dialogs that Qt's Japanese translation leaves in English:
// the print dialog and its printer properties, the paper names Qt gives (a
// printer driver's own names stay the driver's), the file dialog's types.
struct CMissingTranslation {
    const char* context;
    const char* source;
    const char* japanese;
};

const CMissingTranslation kPrintDialogTexts[] = {
    {"QPrintSettingsOutput", "Pages", "ページ"},
    {"QPrintSettingsOutput", "Double Sided Printing", "両面印刷"},
    {"QPrintSettingsOutput", "Off", "オフ"},
    {"QPrintSettingsOutput", "Long side binding", "長辺綴じ"},
    {"QPrintSettingsOutput", "Short side binding", "短辺綴じ"},
    {"QPrintPropertiesWidget", "Advanced", "詳細設定"},
    {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
     "矛盾するオプションがあります。修正してください。"},
    {"QPPDOptionsModel", "Name", "名前"},
    {"QPPDOptionsModel", "Value", "値"},
    {"QPageSize", "A3 Extra", "A3 エクストラ"},
    {"QPageSize", "A4 Extra", "A4 エクストラ"},
    {"QPageSize", "A4 Plus", "A4 プラス"},
    {"QPageSize", "A4 Small", "A4 スモール"},
    {"QPageSize", "A5 Extra", "A5 エクストラ"},
    {"QPageSize", "B5 Extra", "B5 エクストラ"},
    {"QPageSize", "Letter Extra", "レター エクストラ"},
    {"QPageSize", "Letter Plus", "レター プラス"},
    {"QPageSize", "Letter Small", "レター スモール"},
    {"QPageSize", "Legal Extra", "リーガル エクストラ"},
    {"QPageSize", "Super A", "スーパー A"},
    {"QPageSize", "Super B", "スーパー B"},
    {"QAbstractFileIconProvider", "Folder", "フォルダ"},
    {"QAbstractFileIconProvider", "File Folder", "ファイルフォルダ"},
    {"QAbstractFileIconProvider", "Shortcut", "ショートカット"},
    {"QAbstractFileIconProvider", "Alias", "エイリアス"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "File", "ファイル"},
    {"QAbstractFileIconProvider", "%1 File", "%1 ファイル"},
    {"QAbstractFileIconProvider", "Unknown", "不明"},
};

} // namespace

QString CPrintDialogTranslator::translate(const char* context, const char* sourceText, const char* /*disambiguation*/,
                                          int /*n*/) const
{
    if (!context || !sourceText)
        return QString();
    for (const CMissingTranslation& text : kPrintDialogTexts)
        if (std::strcmp(text.context, context) == 0 && std::strcmp(text.source, sourceText) == 0)
            return QString::fromUtf8(text.japanese);
    return QString();
}

bool CPrintDialogTranslator::isEmpty() const
{
    return false;
}

namespace {

const char* const kRecentFileSection = "Recent File List";
const char* const kRecentFileEntry = "File%d";
const char* const kSettingsSection = "Settings";
const char* const kPreviewPagesEntry = "PreviewPages";
const int kRecentFileDisplayLength = 30;

} // namespace

CWinApp* AfxGetApp()
{
    return g_pApp;
}

CFrameWnd* AfxGetMainWnd()
{
    return g_pApp ? g_pApp->m_pMainWnd : nullptr;
}

CWinApp::CWinApp() : m_pProfile(new CProfileFile)
{
    g_pApp = this;
    AddMessageMap({
        ::OnCommand(ID_APP_EXIT, [this] { OnAppExit(); }),
        ::OnCommandRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, [this](UINT id) { OnOpenRecentFile(id); }),
        ::OnUpdateRange(ID_FILE_MRU_FILE1, ID_FILE_MRU_FILE4, [this](CCmdUI* ui) { OnUpdateRecentFileMenu(ui); }),
    });
}

CWinApp::~CWinApp()
{
    ReleaseWindowObjects();
    m_pDocTemplate.reset();
    m_pDocument.reset();
    if (g_pApp == this)
        g_pApp = nullptr;
}

void CWinApp::ReleaseWindowObjects()
{
    // The panes go before the document they show, and everything of Qt's
    // before the QApplication, which ends with main.
    DestroyMainFrame();
    if (m_pUserInterface && AfxGetUserInterface() == m_pUserInterface.get())
        AfxSetUserInterface(nullptr);
    m_pUserInterface.reset();
    if (m_pTranslator)
        QCoreApplication::removeTranslator(m_pTranslator.get());
    m_pTranslator.reset();
    if (m_pPrintDialogTranslator)
        QCoreApplication::removeTranslator(m_pPrintDialogTranslator.get());
    m_pPrintDialogTranslator.reset();
    m_pFileDialogFixer.reset();
}

int CWinApp::Run(int argc, char** argv)
{
    m_argc = argc;
    m_argv = argv;
    int code = m_nExitCode;
    if (!InitInstance()) {
        code = ExitInstance();
    } else {
        QApplication::exec();
        code = ExitInstance();
    }
    ReleaseWindowObjects();
    return code;
}

BOOL CWinApp::InitInstance()
{
    LoadTranslations();
    if (std::unique_ptr<IUserInterface> ui = CreateUserInterface()) {
        m_pUserInterface = std::move(ui);
        AfxSetUserInterface(m_pUserInterface.get());
    }
    return TRUE;
}

int CWinApp::ExitInstance()
{
    if (!m_bUnregistered && m_pRecentFileList)
        SaveStdProfileSettings();
    return m_nExitCode;
}

std::unique_ptr<IUserInterface> CWinApp::CreateUserInterface()
{
    return std::make_unique<CQtUserInterface>();
}

void CWinApp::LoadTranslations()
{
    // Qt's own dialogs (file, print, font, colour) speak the program's
    // language, Japanese, whatever the user's locale: their numbers, sizes
    // and dates too. Qt's Japanese leaves a few texts in English; the
    // program's own table answers those. Qt asks the translator installed
    // last first, so the table goes in last; it answers nothing else.
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator.get());
        m_pTranslator = std::move(translator);
    }
    m_pPrintDialogTranslator = std::make_unique<CPrintDialogTranslator>();
    QCoreApplication::installTranslator(m_pPrintDialogTranslator.get());
    m_pFileDialogFixer = std::make_unique<CFileDialogFixer>();
    qApp->installEventFilter(m_pFileDialogFixer.get());
}

CString CWinApp::DefaultProfilePath()
{
    const QByteArray overridden = qgetenv("ZEM_VIEW_PROFILE");
    if (!overridden.isEmpty())
        return overridden.toStdString();
    QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (program.isEmpty())
        program = QString::fromUtf8(AfxGetAppName().c_str());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QFile::encodeName(folder + QLatin1Char('/') + program + QStringLiteral(".ini")).toStdString();
}

CProfileFile& CWinApp::GetProfile()
{
    return *m_pProfile;
}

void CWinApp::LoadStdProfileSettings(int nMaxMRU)
{
    m_pProfile->Load(DefaultProfilePath());
    m_pRecentFileList = std::make_unique<CRecentFileList>(nMaxMRU, kRecentFileSection, kRecentFileEntry,
                                                          kRecentFileDisplayLength);
    m_pRecentFileList->ReadList(*m_pProfile);
    // The preview shows one or two pages; any other number means its default.
    m_nNumPreviewPages = m_pProfile->GetInt(kSettingsSection, kPreviewPagesEntry, 0);
    if (m_nNumPreviewPages != 1 && m_nNumPreviewPages != 2)
        m_nNumPreviewPages = 0;
}

void CWinApp::SaveStdProfileSettings()
{
    // Read again, so that what another program or run wrote meanwhile to
    // other sections survives.
    m_pProfile->Load(m_pProfile->GetPath().empty() ? DefaultProfilePath() : m_pProfile->GetPath());
    m_pRecentFileList->WriteList(*m_pProfile);
    if (m_nNumPreviewPages != 0)
        m_pProfile->WriteInt(kSettingsSection, kPreviewPagesEntry, m_nNumPreviewPages);
    const std::vector<CString> read = FilesReadHere();
    m_pProfile->SetFilesReadHere([read](const CString& path) {
        return std::any_of(read.begin(), read.end(), [&](const CString& name) { return IsSameFile(path, name); });
    });
    m_pProfile->Save();
    if (m_pProfile->IsRefusedAsReadHere() && m_pMainWnd) {
        if (CStatusBar* bar = m_pMainWnd->GetStatusBar())
            bar->SetIdleMessage(AfxLoadMessage(MessageId::profileIsReadHere));
    }
}

std::vector<CString> CWinApp::FilesReadHere() const
{
    return m_pDocument ? m_pDocument->GetFilesReadFrom() : std::vector<CString>();
}

void CWinApp::AddDocTemplate(CSingleDocTemplate* pTemplate, CDocument* pDocument)
{
    m_pDocTemplate.reset(pTemplate);
    m_pDocument.reset(pDocument);
}

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo)
{
    rCmdInfo.ParseCommandLine(m_argc, m_argv);
}

BOOL CWinApp::EnsureMainFrame()
{
    if (m_pMainWnd)
        return TRUE;
    if (!m_pDocTemplate)
        return FALSE;
    CFrameWnd* frame = CreateMainFrame();
    if (!frame || !frame->LoadFrame(m_pDocTemplate->GetDocument(), CFrameWnd::DefaultFrameSize())) {
        delete frame;
        AfxMessageBox(AfxLoadSjisString(AFX_IDP_FAILED_TO_CREATE_DOC));
        return FALSE;
    }
    m_pMainWnd = frame;
    // A profile that could not be read is said once, where a program started
    // from a file manager shows it: its settings are the defaults, and it
    // is not written over on exit. Said once the start is done, so that the
    // first document's own status does not cover it.
    const CString& unread = m_pProfile->GetReadError();
    if (!unread.empty()) {
        const QString text = AfxLoadMessage(MessageId::profileNotRead).arg(QString::fromUtf8(Utf8FromSjis(unread)));
        QTimer::singleShot(0, frame, [frame, text] {
            if (CStatusBar* bar = frame->GetStatusBar())
                bar->SetIdleMessage(text);
        });
    }
    return TRUE;
}

void CWinApp::DestroyMainFrame()
{
    delete m_pMainWnd;
    m_pMainWnd = nullptr;
}

BOOL CWinApp::ProcessShellCommand(CCommandLineInfo& rCmdInfo)
{
    switch (rCmdInfo.m_nShellCommand) {
    case CCommandLineInfo::AppUnregister:
        // Nothing of the program is registered with the desktop, so there is
        // nothing to remove; the profile file is left as it is.
        AfxMessageBox(AfxLoadSjisString(AFX_IDP_UNREG_DONE));
        m_bUnregistered = TRUE;
        m_nExitCode = 0;
        return FALSE;

    case CCommandLineInfo::FilePrint:
    case CCommandLineInfo::FilePrintTo:
        m_nExitCode = 1;
        if (rCmdInfo.m_strFileName.empty() || !EnsureMainFrame() || !OpenDocumentFile(&rCmdInfo.m_strFileName))
            return FALSE;
        m_pCmdInfo = &rCmdInfo;
        // A print that did not reach the printer is a failure to the caller,
        // as a file that could not be loaded is.
        m_nExitCode = PrintFromCommandLine(rCmdInfo) ? 0 : 1;
        m_pCmdInfo = nullptr;
        return FALSE;

    case CCommandLineInfo::FileNew:
    case CCommandLineInfo::FileOpen:
    case CCommandLineInfo::FileDDE:
        break;
    }

    // No shell waits on this system, so "dde" starts as a plain start does.
    m_nExitCode = 1;
    if (!EnsureMainFrame())
        return FALSE;
    // The window shows at once, with an empty document; a file named on the
    // command line then opens in it as one chosen with Open does, with its
    // progress and Esc, however long a large file or a slow disk takes.
    if (!OpenDocumentFile(nullptr))
        return FALSE;
    m_pMainWnd->show();
    m_pMainWnd->SetActiveView(m_pMainWnd->GetActiveView());
    const CString& path = rCmdInfo.m_strFileName;
    // A file that cannot be loaded, or whose opening the user cancelled,
    // ends the program once its message is answered.
    if (!path.empty() && !OpenDocumentFile(&path))
        return FALSE;
    m_nExitCode = 0;
    return TRUE;
}

BOOL CWinApp::PrintFromCommandLine(CCommandLineInfo&)
{
    return m_pMainWnd->SendCommand(ID_FILE_PRINT_DIRECT) && LastPrintJobPrinted();
}

CDocument* CWinApp::OpenDocumentFile(const CString* path)
{
    if (!m_pDocTemplate)
        return nullptr;
    // A preview shows a page of the file on show; it ends before another file
    // (or a new document) takes its place, rather than go on showing the old page.
    if (m_pMainWnd) {
        if (CPrintPreview* preview = CPrintPreview::Find(m_pMainWnd))
            preview->ClosePreview();
    }
    CDocument* document = nullptr;
    try {
        document = m_pDocTemplate->OpenDocumentFile(path);
    } catch (const CFileException& e) {
        AfxMessageBox(e.GetErrorMessage());
        document = nullptr;
    } catch (const std::bad_alloc&) {
        AfxMessageBox(AfxLoadSjisString(AFX_IDP_OUT_OF_MEMORY));
        document = nullptr;
    }
    if (m_pMainWnd)
        m_pMainWnd->OnUpdateFrameTitle();
    return document;
}

void CWinApp::AddToRecentFileList(const CString& path)
{
    if (m_pRecentFileList)
        m_pRecentFileList->Add(path);
}

void CWinApp::OnFileNew()
{
    OpenDocumentFile(nullptr);
}

void CWinApp::OnFileOpen()
{
    CString path;
    if (DoPromptOpenFileName(&path))
        OpenDocumentFile(&path);
}

BOOL CWinApp::DoPromptOpenFileName(CString* pPath)
{
    return PromptForOpenName(AfxGetDialogParent(), pPath);
}

void CWinApp::OnOpenRecentFile(UINT nID)
{
    const int index = static_cast<int>(nID - ID_FILE_MRU_FILE1);
    if (!m_pRecentFileList || index >= m_pRecentFileList->GetCount())
        return;
    // A copy: a successful open reorders the list.
    const CString path = (*m_pRecentFileList)[index];
    if (!OpenDocumentFile(&path))
        m_pRecentFileList->Remove(index);
}

void CWinApp::OnUpdateRecentFileMenu(CCmdUI* pCmdUI)
{
    const int index = static_cast<int>(pCmdUI->m_nID - ID_FILE_MRU_FILE1);
    const int count = m_pRecentFileList ? m_pRecentFileList->GetCount() : 0;
    if (auto* state = dynamic_cast<CActionCmdUI*>(pCmdUI)) {
        QAction* action = state->m_pAction;
        if (index < count)
            action->setText(m_pRecentFileList->GetMenuText(index, QDir::currentPath()));
        else if (index == 0)
            action->setText(action->property("zemStoredText").toString());
        action->setVisible(index < count || index == 0);
    }
    pCmdUI->Enable(index < count);
}

void CWinApp::OnAppExit()
{
    if (m_pMainWnd)
        m_pMainWnd->close();
}
