// The build's ELF file beside the download file on show: the names it gives
// the addresses in the main window. It is opened from the menu, or taken at
// once when the download file's folder holds an ELF file of the same stem
// (.elf, .axf, .out); it is read again when it changes and dropped with
// another download file.
//
// What it shows: on hover over a data line of the decoded pane, and in the
// status bar for the decoded pane's top line, "symbol+0xOFFSET (section)" of
// the line's first address (with the source file and line when the ELF file
// has line information); a column in the address map and in the difference
// list; go to by a symbol's name.
#pragma once

#include "document/file_identity.h"
#include "document/zemdoc.h"
#include "records/elf_symbols.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class CAddressMapDialog;
class CDiffListDialog;
class CFrameWnd;
class CZemDoc;
class CZemView;
class QLabel;
class QStatusBar;

class CElfTools : public QObject, public IDocumentObserver {
    Q_OBJECT

public:
    // The most symbols the list of go to by name offers.
    static constexpr std::size_t kMaxListedSymbols = 1000;

    using PaneAt = std::function<CZemView*(int col)>;
    CElfTools(CFrameWnd* window, PaneAt paneAt);
    ~CElfTools() override;

    // The field for the top line's place, after the message pane.
    void AttachStatusBar(QStatusBar* bar);
    // Hover over the decoded pane and its scrolling; once the panes exist.
    void AttachPanes();

    // "ELF ﾌｧｲﾙを開く...": asks for the file and reads it; a box says why
    // when it cannot be.
    void OnOpenElf();
    void OnUpdateOpenElf(class CCmdUI* pCmdUI);
    // Hears the document's notice from now until the tools go; the document
    // must outlive them.
    void Observe(CZemDoc* document);
    // The document opened a file: the ELF file of another is dropped, and
    // one of the same stem beside the new file taken.
    void OnDownloadFileOpened();

    // Reads path (file system encoding) as the ELF file; false with *pWhy
    // (for a box or the status bar) when it cannot be.
    bool Load(const QString& path, QString* pWhy);
    void Drop();

    const CElfSymbols* GetSymbols() const { return m_pSymbols.get(); }
    QString GetElfPath() const { return m_strPath; }
    QString GetStatusText() const;

    // The load address of line's first byte (from 0), when it is a data
    // record (Intel HEX: the base in effect applied).
    bool LineAddress(int line, std::uint64_t* pAddress) const;
    // The place of line's first address, "symbol+0xOFFSET (section)", and
    // on a second line the source file and line when known; "" when the
    // line is no data record or no section holds the address.
    QString DescribeLine(int line) const;

    // Go to by name: "" with *pAddress set, or why not. Exact names first;
    // several, or none but names that start with the text, are offered in a
    // list.
    QString ResolveSymbol(const QString& text, unsigned long long* pAddress);
    // The list's question: the index chosen, or -1 for none. Tests answer
    // it without the dialog.
    using SymbolChooser = std::function<int(const std::vector<const CElfSymbol*>& symbols, bool bMore)>;
    void SetSymbolChooser(SymbolChooser chooser) { m_chooser = std::move(chooser); }
    using OpenPrompt = std::function<bool(QString* pPath)>;
    void SetOpenPrompt(OpenPrompt prompt) { m_openPrompt = std::move(prompt); }

    // The address map's section column (the sections each range meets,
    // and the bytes no section covers, flagged) and the difference list's
    // symbol column, or none while no ELF file is read.
    void ShowSectionColumn(CAddressMapDialog* dialog) const;
    void ShowSymbolColumn(CDiffListDialog* dialog) const;
    // The section column's text for first..last, and whether some of its
    // bytes lie outside every section.
    QString SectionsOf(std::uint64_t first, std::uint64_t last, bool* pOutside) const;

    // How long the ELF file must stay unchanged before it is read again.
    void SetSettleDelay(int ms) { m_settle.setInterval(ms); }

signals:
    // Another ELF file, the same read again, or none.
    void symbolsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A file opened or read again: the ELF file follows the download file.
    void OnDocumentEvent(CZemDoc::FileEvent event) override;

    CZemDoc* m_pObserved = nullptr;
    // What the ELF file was when it was read.
    CFileIdentity m_loadedIdentity;
    CZemDoc* Doc() const;
    void UpdateStatus();
    void Watch();
    void OnElfChanged();
    void OnSettled();
    void ShowNote(const QString& text);

    CFrameWnd* m_pWindow;
    PaneAt m_paneAt;
    std::unique_ptr<CElfSymbols> m_pSymbols;
    QString m_strPath;
    // The download file the ELF file goes with.
    QString m_strDownloadPath;
    QPointer<QLabel> m_pStatus;
    QPointer<CZemView> m_pDecodedPane;
    // The top line the status bar's field speaks of.
    int m_nStatusLine = -1;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    SymbolChooser m_chooser;
    OpenPrompt m_openPrompt;
    // Intel HEX: the base address in effect at a line, as found.
    mutable std::map<int, std::uint64_t> m_bases;
};
