#include "framework/gui/qtui.h"

#include "framework/commands.h"
#include "framework/gui/frame.h"
#include "framework/gui/progress.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "framework/gui/winapp.h"
#include "base/strings.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLayout>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTreeView>

#include <algorithm>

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

// The file dialog's model as the program's locale writes it: Qt's model
// writes sizes and dates in the locale of the session, English under most.
class CLocalFileModel : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        switch (index.column()) {
        case 1:
            if (files->isDir(source))
                break;
            return QLocale().formattedDataSize(files->size(source));
        case 3:
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

} // namespace

void CFileDialogFixer::Prepare(QFileDialog* dialog)
{
    if (dialog->property("zemPrepared").toBool())
        return;
    dialog->setProperty("zemPrepared", true);
    if (!dialog->proxyModel())
        dialog->setProxyModel(new CLocalFileModel(dialog));
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!tree)
        return;
    // Each column as wide as its widest usual entry and its heading, with
    // room for the sort mark: a size of four digits and a unit, a date with
    // a four-digit year and a time.
    const QFontMetrics metrics(tree->font());
    const QLocale locale;
    const QStringList samples[] = {
        {},
        {locale.formattedDataSize(1023), locale.formattedDataSize(1023 * 1024 - 1)},
        {QStringLiteral("テキストドキュメント")},
        {locale.toString(QDateTime(QDate(2088, 12, 28), QTime(23, 58)), QLocale::ShortFormat)},
    };
    QHeaderView* header = tree->header();
    const int padding = 2 * metrics.horizontalAdvance(QLatin1Char('M'))
                        + header->style()->pixelMetric(QStyle::PM_HeaderMarkSize);
    int needed = 0;  // the columns' widths together
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        if (column == 0 || column >= 4) {
            needed += header->sectionSize(column);
            continue;
        }
        int width = metrics.horizontalAdvance(tree->model()->headerData(column, Qt::Horizontal).toString());
        for (const QString& sample : samples[column])
            width = std::max(width, metrics.horizontalAdvance(sample));
        width += padding;
        if (header->sectionSize(column) < width)
            header->resizeSection(column, width);
        // The last column stretches to the view's edge, and is cut by it
        // when the view is narrower than the columns: its own width counts.
        needed += std::max(width, column == header->count() - 1 ? 0 : header->sectionSize(column));
    }
    // The name keeps its room: the dialog grows until the view shows every
    // column whole, as far as the screen allows. Its parts are laid out for
    // its size first, so that the view's width is the one shown.
    if (QLayout* layout = dialog->layout())
        layout->activate();
    const int missing = needed - tree->viewport()->width();
    if (missing > 0) {
        int width = dialog->width() + missing;
        if (const QScreen* screen = dialog->screen())
            width = std::min(width, std::max(dialog->width(), screen->availableGeometry().width()));
        dialog->resize(width, dialog->height());
    }
}

bool CFileDialogFixer::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show)
        if (auto* dialog = qobject_cast<QFileDialog*>(watched))
            Prepare(dialog);
    return false;
}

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
    // The window the user was working in (the find dialog, say) owns the
    // box and has the keyboard again once it is closed, rather than the
    // main window that the window manager would hand it to.
    QPointer<QWidget> active = QApplication::activeWindow();
    if (active && (!active->isVisible() || active->isHidden()))
        active = nullptr;
    QWidget* parent = active ? active.data() : AfxGetDialogParent();
    QMessageBox box(IconOf(type), Caption(), QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setText(FitLines(QString::fromUtf8(Utf8FromSjis(text)), box.font(), parent));
    // The box is answered with the pointer, whatever work is waiting.
    if (m_bWaitCursor)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (m_bWaitCursor)
        QApplication::restoreOverrideCursor();
    if (active && active->isVisible()) {
        active->raise();
        active->activateWindow();
    }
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

BOOL PromptForOpenName(QWidget* parent, CString* pPath, const QString& title)
{
    const QString name = QFileDialog::getOpenFileName(parent, title.isEmpty() ? AfxLoadString(AFX_IDS_OPENFILE) : title,
                                                      QString(),
                                                      AfxLoadString(AFX_IDS_ALLFILTER));
    if (name.isEmpty())
        return FALSE;
    *pPath = QFile::encodeName(name).toStdString();
    return TRUE;
}
