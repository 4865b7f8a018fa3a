#include "framework/gui/qtui.h"

#include "framework/commands.h"
#include "framework/gui/frame.h"
#include "framework/gui/progress.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "framework/gui/winapp.h"
#include "framework/strings.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace {

QMessageBox::Icon IconOf(UINT type)
{
    if (type & MB_NOICON)
        return QMessageBox::NoIcon;
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::Warning;
    }
}

QString Caption()
{
    return QString::fromUtf8(AfxGetAppName().c_str());
}

// A line that would make the box wider than most of the screen (a long path
// has no blank to wrap at) loses its middle, so that its start, its end and
// every other line, the reason above all, stay in view.
QString FitLines(const QString& text, const QFont& font, const QWidget* parent)
{
    const QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const int limit = screen ? screen->availableGeometry().width() / 2 : 640;
    const QFontMetrics metrics(font);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        if (metrics.horizontalAdvance(line) > limit)
            line = metrics.elidedText(line, Qt::ElideMiddle, limit);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QWidget* AfxGetDialogParent()
{
    QWidget* frame = AfxGetMainWnd();
    return frame && frame->isVisible() ? frame : nullptr;
}

CQtUserInterface::~CQtUserInterface()
{
    if (m_bWaitCursor)
        QApplication::restoreOverrideCursor();
}

int CQtUserInterface::MessageBox(const CString& text, UINT type)
{
    QWidget* parent = AfxGetDialogParent();
    QMessageBox box(IconOf(type), Caption(), QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(FitLines(QString::fromUtf8(Utf8FromSjis(text)), box.font(), parent));
    // The box is answered with the pointer, whatever work is waiting.
    if (m_bWaitCursor)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (m_bWaitCursor)
        QApplication::restoreOverrideCursor();
    return IDOK;
}

bool CQtUserInterface::PromptForSaveName(const CString& proposed, CString* pChosen)
{
    QString name = QFile::decodeName(QByteArray::fromStdString(proposed));
    for (;;) {
        name = QFileDialog::getSaveFileName(AfxGetDialogParent(), AfxLoadString(AFX_IDS_SAVEFILE), name,
                                            AfxLoadString(AFX_IDS_ALLFILTER));
        if (name.isEmpty())
            return false;
        // The folder must exist; the dialog asks again when it does not.
        if (QFileInfo(QFileInfo(name).absolutePath()).isDir())
            break;
        MessageBox(AfxLoadSjisString(AFX_IDP_PATH_MUST_EXIST), MB_OK);
    }
    *pChosen = QFile::encodeName(name).toStdString();
    return true;
}

void CQtUserInterface::SetWaitCursor(bool on)
{
    if (on == m_bWaitCursor)
        return;
    m_bWaitCursor = on;
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CQtUserInterface::AddToRecentFileList(const CString& path)
{
    if (CWinApp* app = AfxGetApp())
        app->AddToRecentFileList(path);
}

std::unique_ptr<IProgressIndicator> CQtUserInterface::BeginProgress(const CString& label)
{
    CFrameWnd* frame = AfxGetMainWnd();
    CStatusBar* statusBar = frame ? frame->GetStatusBar() : nullptr;
    if (!statusBar)
        return nullptr;
    return std::make_unique<CStatusBarProgress>(statusBar, QString::fromUtf8(Utf8FromSjis(label)));
}

BOOL PromptForOpenName(QWidget* parent, CString* pPath)
{
    const QString name = QFileDialog::getOpenFileName(parent, AfxLoadString(AFX_IDS_OPENFILE), QString(),
                                                      AfxLoadString(AFX_IDS_ALLFILTER));
    if (name.isEmpty())
        return FALSE;
    *pPath = QFile::encodeName(name).toStdString();
    return TRUE;
}
