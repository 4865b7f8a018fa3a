/*
 * Ties a build's ELF file to the download file shown in the document, and uses it to name the load
 * addresses of the decoded pane's records. Loading replaces the held symbol table only on success,
 * then watches the file and its folder. A 200 ms single-shot timer gathers bursts of change
 * notices into one reread, which is skipped while the file's identity is unchanged. LineAddress
 * turns an S-record or Intel HEX data line into an address, and DescribeLine turns that address
 * into symbol and source text. That text feeds the status field, hover tooltips, and the extra
 * columns given to the address map and difference list. AttachStatusBar and AttachPanes must run
 * before the status field or hover do anything; Observe links file opens and reloads to
 * OnDownloadFileOpened.
 */
#include "elftools.h"
#include "hex_text.h"
#include "dialog_parts.h"

#include "diffdlg.h"
#include "mapdlg.h"

#include "base/messages.h"
#include "base/strings.h"
#include "document/file_identity.h"
#include "document/zemdoc.h"
#include "framework/cmdtarget.h"
#include "framework/gui/frame.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "framework/services.h"
#include "records/elf_messages.h"
#include "view/zemview.h"

#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <cinttypes>
#include <cstdio>
#include <string_view>

namespace {

// The most lines looked back from a line for the Intel HEX base in effect.
constexpr int kMostLinesBack = 1000000;

QString FromSjis(const CString& sjis)
{
    return QString::fromStdString(Utf8FromSjis(sjis));
}

// Reads exactly digits hex characters from at, upper or lower case. It returns false, leaving
// *pValue as it was, when they run past the end or one is no hex digit. Callers ask for at most 8
// digits, which fit; for example, "1F" gives 1*16+15 = 31.
bool HexValue(std::string_view text, std::size_t at, std::size_t digits, std::uint64_t* pValue)
{
    if (at + digits > text.size())
        return false;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return false;
        value = value * 16 + static_cast<std::uint64_t>(d);
    }
    *pValue = value;
    return true;
}

// The list of go to by name: the symbols, the one chosen.
int ChooseSymbol(QWidget* parent, const std::vector<const CElfSymbol*>& symbols, const CElfSymbols& elf, bool bMore)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(AfxLoadMessage(MessageId::goToChooseSymbol));
    auto* list = new QListWidget(&dialog);
    // Each row shows name, load address and section, in the order of symbols, so the row index
    // returned below indexes the same vector.
    for (const CElfSymbol* s : symbols)
        list->addItem(QStringLiteral("%1  %2  (%3)")
                          .arg(QString::fromUtf8(s->pszName), Hex8(s->nLoad),
                               QString::fromUtf8(elf.GetSections()[s->nSection].pszName)));
    // Row 0 is preselected, so OK without a choice gives the first symbol.
    list->setCurrentRow(0);
    QDialogButtonBox* buttons = MakeOkCancel(&dialog);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, &QDialog::accept);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    // bMore adds a note with the count listed, since the search stopped at its limit.
    if (bMore)
        layout->addWidget(new QLabel(AfxLoadMessage(MessageId::goToMoreSymbols).arg(symbols.size()), &dialog));
    layout->addWidget(buttons);
    // Cancel or closing the dialog gives -1, which ResolveSymbol reports as cancelled.
    if (dialog.exec() != QDialog::Accepted)
        return -1;
    return list->currentRow();
}

} // namespace

CElfTools::CElfTools(CFrameWnd* window, PaneAt paneAt)
    : QObject(window), m_pWindow(window), m_paneAt(std::move(paneAt))
{
    // One shot, restarted by each notice: a build writing in several steps leads to a single
    // reread 200 ms after the last.
    m_settle.setSingleShot(true);
    m_settle.setInterval(200);
    connect(&m_settle, &QTimer::timeout, this, &CElfTools::OnSettled);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &CElfTools::OnElfChanged);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &CElfTools::OnElfChanged);
    // The default chooser shows the dialog; with no symbols read it answers -1.
    m_chooser = [this](const std::vector<const CElfSymbol*>& symbols, bool bMore) {
        return m_pSymbols ? ChooseSymbol(m_pWindow, symbols, *m_pSymbols, bMore) : -1;
    };
    // The default prompt opens in the download file's folder and returns false when cancelled.
    m_openPrompt = [this](QString* pPath) {
        const QString name = QFileDialog::getOpenFileName(m_pWindow, AfxLoadMessage(MessageId::elfOpenTitle),
                                                          QFileInfo(m_strDownloadPath).absolutePath(),
                                                          AfxLoadMessage(MessageId::elfFilter) + QStringLiteral(";;")
                                                              + AfxLoadMessage(MessageId::allFilesFilter));
        if (name.isEmpty())
            return false;
        *pPath = name;
        return true;
    };
}

CElfTools::~CElfTools()
{
    if (m_pObserved)
        m_pObserved->RemoveObserver(this);
}

// Moves the registration to the new document; null only detaches.
void CElfTools::Observe(CZemDoc* document)
{
    if (m_pObserved)
        m_pObserved->RemoveObserver(this);
    m_pObserved = document;
    if (m_pObserved)
        m_pObserved->AddObserver(this);
}

void CElfTools::OnDocumentEvent(CZemDoc::FileEvent event)
{
    if (event == CZemDoc::fileOpened || event == CZemDoc::fileReloaded)
        OnDownloadFileOpened();
}

CZemDoc* CElfTools::Doc() const
{
    return dynamic_cast<CZemDoc*>(m_pWindow->GetDocument());
}

void CElfTools::AttachStatusBar(QStatusBar* bar)
{
    // Plain text so symbol names are never taken as markup; it stays hidden until UpdateStatus has
    // text for it.
    m_pStatus = new QLabel(bar);
    m_pStatus->setObjectName(QStringLiteral("ElfPlaceStatus"));
    m_pStatus->setTextFormat(Qt::PlainText);
    m_pStatus->hide();
    bar->insertPermanentWidget(1, m_pStatus);
}

void CElfTools::AttachPanes()
{
    // Column 1 is the decoded pane; without it hover and scroll tracking stay off.
    m_pDecodedPane = m_paneAt(1);
    if (!m_pDecodedPane)
        return;
    // The viewport's paint and tooltip events reach eventFilter.
    m_pDecodedPane->viewport()->installEventFilter(this);
    connect(m_pDecodedPane->verticalScrollBar(), &QScrollBar::valueChanged, this, &CElfTools::UpdateStatus);
}

void CElfTools::OnUpdateOpenElf(CCmdUI* pCmdUI)
{
    CZemDoc* doc = Doc();
    // Enabled only while a document with a path is open.
    pCmdUI->Enable(doc && !doc->GetPathName().empty());
}

void CElfTools::OnOpenElf()
{
    QString path;
    if (!m_openPrompt || !m_openPrompt(&path))
        return;
    QString why;
    if (!Load(path, &why))
        AfxMessageBox(SjisFromUtf8(why.toStdString()));
}

// The cached Intel HEX bases are cleared on every open or reload, as line numbers may now name
// other records. The same download path keeps the ELF file already read, including one opened by
// hand. A new path drops it and tries "<stem>.elf", ".axf", then ".out" in its folder. The first
// that exists ends the search whether it reads or not, and a failure goes to the status bar rather
// than a box.
void CElfTools::OnDownloadFileOpened()
{
    CZemDoc* doc = Doc();
    const QString download = doc ? QFile::decodeName(QByteArray::fromStdString(doc->GetPathName())) : QString();
    m_bases.clear();
    if (download != m_strDownloadPath) {
        Drop();
        m_strDownloadPath = download;
    }
    if (m_pSymbols || download.isEmpty()) {
        UpdateStatus();
        return;
    }
    // The build names its ELF file after the program, as the download file.
    const QFileInfo info(download);
    for (const char* extension : {".elf", ".axf", ".out"}) {
        const QString candidate = info.dir().filePath(info.completeBaseName() + QLatin1String(extension));
        if (!QFileInfo(candidate).isFile())
            continue;
        QString why;
        if (!Load(candidate, &why))
            ShowNote(QFileInfo(candidate).fileName() + QStringLiteral(": ") + why.simplified());
        break;
    }
    UpdateStatus();
}

bool CElfTools::Load(const QString& path, QString* pWhy)
{
    // Read into a fresh table, so a failed read leaves the current symbols and watches as they
    // were.
    auto symbols = std::make_unique<CElfSymbols>();
    const QByteArray encoded = QFile::encodeName(path);
    // Taken before the read: a change while it reads shows as a change.
    const CFileIdentity identity = CFileIdentity::Of(encoded.toStdString());
    if (!symbols->Load(encoded.toStdString())) {
        *pWhy = FromSjis(DescribeElfError(*symbols, encoded.toStdString()));
        return false;
    }
    m_pSymbols = std::move(symbols);
    m_strPath = path;
    m_loadedIdentity = identity;
    Watch();
    const QString name = QFileInfo(path).fileName();
    // The note gives the symbol count, or says the file has none.
    ShowNote(m_pSymbols->GetSymbols().empty()
                 ? AfxLoadMessage(MessageId::elfNoSymbols).arg(name)
                 : AfxLoadMessage(MessageId::elfLoaded).arg(name).arg(m_pSymbols->GetSymbols().size()));
    UpdateStatus();
    emit symbolsChanged();
    return true;
}

// Drop does not clear m_strDownloadPath, so OnDownloadFileOpened for the same file keeps no ELF
// file until one is loaded again. symbolsChanged is emitted only if symbols were held.
void CElfTools::Drop()
{
    m_settle.stop();
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    const bool had = m_pSymbols != nullptr;
    m_pSymbols.reset();
    m_strPath.clear();
    UpdateStatus();
    if (had)
        emit symbolsChanged();
}

// Resets the watch to exactly the ELF file and its folder.
void CElfTools::Watch()
{
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    // The folder too: a build that writes a new file and renames it over the
    // old one is another file, which only the folder reports.
    m_watcher.addPath(m_strPath);
    m_watcher.addPath(QFileInfo(m_strPath).absolutePath());
}

void CElfTools::OnElfChanged()
{
    // Each notice restarts the wait; with no ELF path there is nothing to reread.
    if (!m_strPath.isEmpty())
        m_settle.start();
}

void CElfTools::OnSettled()
{
    if (m_strPath.isEmpty())
        return;
    const QString path = m_strPath;
    // The folder is watched too, and other files in it change: only a change
    // of the ELF file itself reads it again.
    if (m_pSymbols && CFileIdentity::Of(QFile::encodeName(path).toStdString()) == m_loadedIdentity)
        return;
    QString why;
    // The path is read again on a changed identity, or when a previous reread failed and left no
    // symbols.
    if (Load(path, &why)) {
        ShowNote(AfxLoadMessage(MessageId::elfReloaded).arg(QFileInfo(path).fileName()));
        return;
    }
    // A file half written is read again at its next change; until then the
    // old names would be wrong ones, and go.
    const bool gone = !QFileInfo::exists(path);
    // m_strPath stays set, so the next change of the file tries again.
    m_pSymbols.reset();
    UpdateStatus();
    emit symbolsChanged();
    ShowNote(QFileInfo(path).fileName() + QStringLiteral(": ") + why.simplified());
    if (gone) {
        // Watched through its folder, it is taken again when written anew.
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        // A missing file cannot be watched itself; only its folder is, and the folder's notice
        // brings the reread when it reappears.
        m_watcher.addPath(QFileInfo(path).absolutePath());
    } else {
        Watch();
    }
}

void CElfTools::ShowNote(const QString& text)
{
    if (CStatusBar* bar = m_pWindow->GetStatusBar())
        bar->SetIdleMessage(text);
}

QString CElfTools::GetStatusText() const
{
    // Empty before AttachStatusBar.
    return m_pStatus ? m_pStatus->text() : QString();
}

void CElfTools::UpdateStatus()
{
    if (!m_pStatus)
        return;
    QString text;
    // Recorded so eventFilter can tell when the top line has moved.
    m_nStatusLine = m_pDecodedPane ? m_pDecodedPane->GetTopLine() : -1;
    if (m_pSymbols && m_pDecodedPane)
        text = DescribeLine(m_nStatusLine).section(QLatin1Char('\n'), 0, 0);
    m_pStatus->setText(text);
    // The tooltip shows which ELF file the names come from.
    m_pStatus->setToolTip(m_strPath);
    m_pStatus->setVisible(!text.isEmpty());
}

bool CElfTools::LineAddress(int line, std::uint64_t* pAddress) const
{
    CZemDoc* doc = Doc();
    if (!doc || line < 0 || line >= doc->GetLineCount())
        return false;
    // A line GetLine cannot give becomes empty, which fails every record check below.
    auto text = [doc](int n) -> CString {
        try {
            return doc->GetLine(PaneSide::source, n);
        } catch (...) {
            return CString();
        }
    };
    const CString record = text(line);
    const std::string_view r(record);
    std::uint64_t value = 0;
    if (!doc->IsIntelHex()) {
        // S1, S2 and S3 carry 2, 3 and 4 address bytes after the type and count. For example,
        // "S214012345..." gives digits (2+1)*2 = 6 and the address 0x012345.
        if (r.size() < 4 || r[0] != 'S' || r[1] < '1' || r[1] > '3')
            return false;
        const std::size_t digits = static_cast<std::size_t>(r[1] - '0' + 1) * 2;
        if (!HexValue(r, 4, digits, &value))
            return false;
        *pAddress = value;
        return true;
    }
    std::uint64_t type = 0;
    // Only type 00 records hold data; the 16-bit offset sits at 3 and the type at 7.
    if (r.size() < 9 || r[0] != ':' || !HexValue(r, 7, 2, &type) || type != 0 || !HexValue(r, 3, 4, &value))
        return false;
    // The base is that of the last extended address record before the line.
    std::uint64_t base = 0;
    int at = line - 1;
    for (; at >= 0 && line - at <= kMostLinesBack; --at) {
        const CString earlier = text(at);
        const std::string_view e(earlier);
        std::uint64_t kind = 0;
        std::uint64_t high = 0;
        if (e.size() >= 13 && e[0] == ':' && HexValue(e, 7, 2, &kind) && (kind == 2 || kind == 4)
            && HexValue(e, 9, 4, &high)) {
            base = kind == 4 ? high << 16 : high << 4;
            break;
        }
        const auto known = m_bases.find(at);
        if (known != m_bases.end()) {
            base = known->second;
            break;
        }
    }
    // True only when the walk stopped at its limit rather than at a record; such a line gets no
    // address.
    if (at >= 0 && line - at > kMostLinesBack)
        return false;
    // Bounds the cache; it is refilled as lines are asked for again.
    if (m_bases.size() > 100000)
        m_bases.clear();
    m_bases[line] = base;
    *pAddress = base + value;
    return true;
}

QString CElfTools::DescribeLine(int line) const
{
    std::uint64_t address = 0;
    if (!m_pSymbols || !LineAddress(line, &address))
        return QString();
    const std::string place = m_pSymbols->Describe(address);
    // An address no section holds still gets text: the address and the outside-sections message.
    if (place.empty())
        return Hex8(address) + QStringLiteral(": ") + AfxLoadMessage(MessageId::elfOutsideSections);
    QString text = QString::fromUtf8(place.c_str());
    std::string file;
    int number = 0;
    // When the ELF file has line information, the source file and line go on a second line.
    if (m_pSymbols->FindSourceLine(address, &file, &number))
        text += QStringLiteral("\n%1:%2").arg(QString::fromUtf8(file.c_str())).arg(number);
    return text;
}

QString CElfTools::ResolveSymbol(const QString& text, unsigned long long* pAddress)
{
    if (!m_pSymbols)
        return AfxLoadMessage(MessageId::goToNeedsElf);
    const QByteArray name = text.trimmed().toUtf8();
    const std::string_view wanted(name.constData(), static_cast<std::size_t>(name.size()));
    bool more = false;
    // A second FindByName with its flag set is tried only when the first finds none and the text
    // is not empty.
    std::vector<const CElfSymbol*> found = m_pSymbols->FindByName(wanted, false, kMaxListedSymbols, &more);
    if (found.empty() && !wanted.empty())
        found = m_pSymbols->FindByName(wanted, true, kMaxListedSymbols, &more);
    if (found.empty())
        return QString::fromUtf8(MessageUtf8(MessageId::elfNoSymbol)).replace(QStringLiteral("%s"), text.trimmed());
    std::size_t chosen = 0;
    if (found.size() > 1) {
        // Several matches go to the chooser, and an answer outside the list counts as cancelled; a
        // single match is taken without asking.
        const int index = m_chooser ? m_chooser(found, more) : -1;
        if (index < 0 || static_cast<std::size_t>(index) >= found.size())
            return AfxLoadMessage(MessageId::workCancelled);
        chosen = static_cast<std::size_t>(index);
    }
    *pAddress = found[chosen]->nLoad;
    return QString();
}

QString CElfTools::SectionsOf(std::uint64_t first, std::uint64_t last, bool* pOutside) const
{
    *pOutside = false;
    if (!m_pSymbols)
        return QString();
    QStringList names;
    std::uint64_t outside = 0;
    // The callback gets each piece of first..last, with a null section for bytes no section
    // covers, counted inclusively. For example, 0x100..0x1FF with 0x100..0x17F in .text gives
    // ".text", then 128 outside bytes.
    m_pSymbols->ForEachCover(first, last, [&](const CElfSection* s, std::uint64_t from, std::uint64_t to) {
        if (s)
            names << QString::fromUtf8(s->pszName);
        else
            outside += to - from + 1;
    });
    if (outside > 0) {
        *pOutside = true;
        names << QStringLiteral("%1 %2 %3")
                     .arg(AfxLoadMessage(MessageId::elfOutsideSections))
                     .arg(static_cast<qulonglong>(outside))
                     .arg(AfxLoadMessage(MessageId::mapByteUnit));
    }
    return names.join(QStringLiteral(", "));
}

void CElfTools::ShowSectionColumn(CAddressMapDialog* dialog) const
{
    if (!dialog)
        return;
    if (!m_pSymbols) {
        // An empty column removes one set before the ELF file was dropped.
        dialog->SetExtraColumn({});
        return;
    }
    CExtraColumn column;
    column.head = AfxLoadMessage(MessageId::mapSection);
    column.data = [this](std::uint64_t first, std::uint64_t last, int role) -> QVariant {
        bool outside = false;
        if (role == Qt::DisplayRole)
            return SectionsOf(first, last, &outside);
        // Ranges with uncovered bytes get dark red text on pale red.
        if (role == Qt::ForegroundRole || role == Qt::BackgroundRole) {
            SectionsOf(first, last, &outside);
            if (outside)
                return role == Qt::ForegroundRole ? QBrush(QColor(160, 0, 0)) : QBrush(QColor(255, 224, 224));
        }
        return QVariant();
    };
    dialog->SetExtraColumn(std::move(column));
}

void CElfTools::ShowSymbolColumn(CDiffListDialog* dialog) const
{
    if (!dialog)
        return;
    if (!m_pSymbols) {
        dialog->SetExtraColumn({});
        return;
    }
    CExtraColumn column;
    column.head = AfxLoadMessage(MessageId::diffListSymbol);
    column.data = [this](std::uint64_t first, std::uint64_t, int role) -> QVariant {
        // m_pSymbols is checked again, as the symbols can be dropped after the column was handed
        // over.
        if (role != Qt::DisplayRole || !m_pSymbols)
            return QVariant();
        const std::string place = m_pSymbols->Describe(first);
        return place.empty() ? AfxLoadMessage(MessageId::elfOutsideSections) : QString::fromUtf8(place.c_str());
    };
    dialog->SetExtraColumn(std::move(column));
}

bool CElfTools::eventFilter(QObject* watched, QEvent* event)
{
    // The pane is painted whenever its top line changes, however it came to.
    if (event->type() == QEvent::Paint && m_pDecodedPane && watched == m_pDecodedPane->viewport()
        && m_pDecodedPane->GetTopLine() != m_nStatusLine)
        QTimer::singleShot(0, this, &CElfTools::UpdateStatus);
    if (event->type() == QEvent::ToolTip && m_pSymbols && m_pDecodedPane && watched == m_pDecodedPane->viewport()) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int height = std::max(1, m_pDecodedPane->GetLineHeight());
        const int line = m_pDecodedPane->GetTopLine() + help->pos().y() / height;
        const QString text = DescribeLine(line);
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), text, m_pDecodedPane->viewport());
            event->accept();
        }
        // The tooltip event is consumed either way, so no other tooltip shows over the pane.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
