// The build's ELF file in the window: taken from beside the download file or
// the menu, naming the decoded lines on hover and in the status bar, the
// map's section column, the difference list's symbols, go to by name, read
// again when it changes and dropped with another download file.
#include "app_fixture.h"

#include "diffdlg.h"
#include "elftools.h"
#include "gotodlg.h"
#include "mapdlg.h"
#include "recordtools.h"
#include "framework/gui/resstrings.h"
#include "framework/gui/statusbar.h"
#include "support/elf_fixture.h"

#include <QElapsedTimer>
#include <QRadioButton>
#include <QHelpEvent>
#include <QTableView>
#include <QTest>
#include <QToolTip>

#include <cstdio>
#include <filesystem>

namespace {

class ElfWindowTest : public AppTest {
protected:
    // Builds the program beside the download file and opens the latter.
    bool StartWithProgram(const char* download = "prog.mot")
    {
        m_program = BuildElfProgram(dir);
        if (!m_program.error.empty()) {
            ADD_FAILURE() << m_program.error;
            return false;
        }
        if (!Start({dir.Path(download)}))
            return false;
        // Low enough that any line of the short program can be the top one.
        Frame()->resize(900, 160);
        Frame()->show();
        ProcessAppEvents();
        return true;
    }
    CElfTools* Elf() const { return Frame()->GetElfTools(); }
    CRecordTools* Tools() const { return Frame()->GetRecordTools(); }
    CZemView* Pane(int col) const { return Frame()->GetPane(0, col); }
    const CElfSymbol* Symbol(const char* name) const
    {
        const auto found = Elf()->GetSymbols()->FindByName(name, false, 2);
        return found.size() == 1 ? found[0] : nullptr;
    }
    // The line whose data holds address, by the lines' first addresses.
    int LineOf(std::uint64_t address) const
    {
        int best = -1;
        std::uint64_t bestFirst = 0;
        for (int line = 0; line < Frame()->GetPane(0, 0)->GetZemDoc()->GetLineCount(); ++line) {
            std::uint64_t first = 0;
            if (Elf()->LineAddress(line, &first) && first <= address && (best < 0 || first > bestFirst)) {
                best = line;
                bestFirst = first;
            }
        }
        return best;
    }
    // The tooltip of the decoded pane over line (scrolled to the top).
    QString TipAt(int line)
    {
        Pane(1)->ScrollToTopLine(line);
        ProcessAppEvents();
        QToolTip::hideText();
        QWidget* viewport = Pane(1)->viewport();
        const QPoint at(40, (line - Pane(1)->GetTopLine()) * Pane(1)->GetLineHeight() + Pane(1)->GetLineHeight() / 2);
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        const QString text = help.isAccepted() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return text;
    }
    bool WaitFor(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < 10000)
            QTest::qWait(20);
        return done();
    }
    void Run(UINT id)
    {
        Frame()->SendCommand(id);
        ProcessAppEvents();
    }
    ElfProgram m_program;
};

// The ELF file of the same stem is taken at once and said so; a data line
// is named on hover with its source line, and the top line in the status
// bar; a line of .data gives its load address's variable.
TEST_F(ElfWindowTest, TheElfBesideTheFileNamesTheDecodedLines)
{
    ASSERT_TRUE(StartWithProgram());
    ASSERT_NE(Elf()->GetSymbols(), nullptr);
    EXPECT_TRUE(Frame()->GetStatusBar()->GetIdleMessage().startsWith(QStringLiteral("ELF: prog.elf (ｼﾝﾎﾞﾙ ")))
        << Frame()->GetStatusBar()->GetIdleMessage().toStdString();

    const CElfSymbol* helper = Symbol("helper");
    const CElfSymbol* table = Symbol("table");
    ASSERT_TRUE(helper && table);
    const int helperLine = LineOf(helper->nLoad);
    const int tableLine = LineOf(table->nLoad);
    ASSERT_GE(helperLine, 1);
    ASSERT_GT(tableLine, helperLine);

    const QString helperTip = TipAt(helperLine);
    EXPECT_TRUE(helperTip.startsWith(QStringLiteral("helper+0x0 (.text)\n"))) << helperTip.toStdString();
    EXPECT_TRUE(helperTip.contains(QStringLiteral("prog.c:"))) << helperTip.toStdString();
    EXPECT_EQ(TipAt(tableLine), QStringLiteral("table+0x0 (.data)"));
    EXPECT_EQ(Elf()->GetStatusText(), QStringLiteral("table+0x0 (.data)"));
    // The header record names nothing.
    EXPECT_EQ(TipAt(0), QString());
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);
}

// The same in Intel HEX, where a line's address takes the base of the last
// extended address record before it.
TEST_F(ElfWindowTest, IntelHexLinesTakeTheirBase)
{
    ASSERT_TRUE(StartWithProgram("prog.hex"));
    ASSERT_NE(Elf()->GetSymbols(), nullptr);
    const CElfSymbol* table = Symbol("table");
    ASSERT_NE(table, nullptr);
    const int line = LineOf(table->nLoad);
    ASSERT_GT(line, 0);
    EXPECT_EQ(TipAt(line), QStringLiteral("table+0x0 (.data)"));
}

// Go to by name: an exact name at once, a beginning from the list, a name
// the file lacks said in the dialog; without an ELF file, that one is needed.
TEST_F(ElfWindowTest, GoToBySymbolName)
{
    ASSERT_TRUE(StartWithProgram());
    std::deque<CGoToRequest> answers;
    QString reason;
    Tools()->SetGoToPrompt([&](CGoToRequest* request, const GoToCheck& check) {
        if (answers.empty())
            return false;
        *request = answers.front();
        answers.pop_front();
        reason = check(*request);
        return reason.isEmpty();
    });
    std::vector<std::string> offered;
    int choice = 1;
    Elf()->SetSymbolChooser([&](const std::vector<const CElfSymbol*>& symbols, bool) {
        offered.clear();
        for (const CElfSymbol* s : symbols)
            offered.push_back(s->pszName);
        return choice;
    });
    auto request = [](const char* text) {
        CGoToRequest r;
        r.bSymbol = true;
        r.text = QString::fromUtf8(text);
        return r;
    };

    answers.push_back(request("compute"));
    Run(ID_RECORD_GOTO);
    EXPECT_EQ(reason, QString());
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(Pane(0)->GetTopLine(), LineOf(Symbol("compute")->nLoad));
    EXPECT_EQ(Pane(1)->GetTopLine(), LineOf(Symbol("compute")->nLoad));

    // Where go to by address takes counter's load address, near the end.
    CGoToRequest byAddress;
    byAddress.bAddress = true;
    byAddress.text = QString::number(Symbol("counter")->nLoad, 16);
    answers.push_back(byAddress);
    Run(ID_RECORD_GOTO);
    const int counterTop = Pane(0)->GetTopLine();
    EXPECT_GT(counterTop, LineOf(Symbol("compute")->nLoad));
    Pane(0)->ScrollToTopLine(0);
    Pane(1)->ScrollToTopLine(0);
    answers.push_back(request(" co"));
    Run(ID_RECORD_GOTO);
    EXPECT_EQ(offered, (std::vector<std::string>{"compute", "counter"}));
    EXPECT_EQ(reason, QString());
    EXPECT_EQ(Pane(0)->GetTopLine(), counterTop);

    choice = -1;
    answers.push_back(request("co"));
    Run(ID_RECORD_GOTO);
    EXPECT_EQ(reason, QStringLiteral("中止しました"));

    answers.push_back(request("no_such"));
    Run(ID_RECORD_GOTO);
    EXPECT_EQ(reason, QStringLiteral("ｼﾝﾎﾞﾙ no_such はありません！"));

    Elf()->Drop();
    answers.push_back(request("compute"));
    Run(ID_RECORD_GOTO);
    EXPECT_EQ(reason, QStringLiteral("ｼﾝﾎﾞﾙで移動するには ELF ﾌｧｲﾙを開いてください！"));
}

// The go-to dialog offers the third choice and hands it on.
TEST_F(ElfWindowTest, GoToDialogHasTheSymbolChoice)
{
    CGoToRequest initial;
    initial.bSymbol = true;
    initial.text = QStringLiteral("main");
    CGoToDialog dialog(nullptr, initial);
    const CGoToRequest got = dialog.GetRequest();
    EXPECT_TRUE(got.bSymbol);
    EXPECT_FALSE(got.bAddress);
    EXPECT_EQ(got.text, QStringLiteral("main"));
    bool found = false;
    for (QRadioButton* b : dialog.findChildren<QRadioButton*>())
        found = found || b->text() == QStringLiteral("ｼﾝﾎﾞﾙ(&S)");
    EXPECT_TRUE(found);
}

// The map's section column, bytes outside every section flagged; the
// difference list's symbol of each run.
TEST_F(ElfWindowTest, MapAndDifferenceListNameSectionsAndSymbols)
{
    ASSERT_TRUE(StartWithProgram());
    // A record far above, in no section: the map flags it.
    const std::string original = CTempDir::Read(m_program.srec);
    std::string srec = original;
    srec.insert(srec.find("\nS7") + 1, "S30910000000DEADBEEF" + std::string("AE") + "\n");
    const std::string stray = Write("prog.mot", srec);
    Elf()->SetSettleDelay(10);
    app->OpenDocumentFile(&stray);
    ProcessAppEvents();
    ASSERT_NE(Elf()->GetSymbols(), nullptr);
    EXPECT_TRUE(ui.messages.empty()) << Joined(ui.messages);

    Run(ID_RECORD_MAP);
    CAddressMapDialog* map = Tools()->GetMapDialog();
    ASSERT_NE(map, nullptr);
    QAbstractItemModel* model = map->GetList()->model();
    ASSERT_EQ(model->columnCount(), 6);
    EXPECT_EQ(model->headerData(5, Qt::Horizontal).toString(), QStringLiteral("ｾｸｼｮﾝ"));
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, 5).data().toString(), QStringLiteral(".text"));
    EXPECT_EQ(model->index(1, 5).data().toString(), QStringLiteral(".rodata, .data"));
    EXPECT_EQ(model->index(2, 5).data().toString(), QStringLiteral("ｾｸｼｮﾝ外 4 バイト"));
    EXPECT_FALSE(model->index(1, 5).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(model->index(2, 5).data(Qt::ForegroundRole).isValid());

    // Against the program with table's first byte changed: the run of
    // the stray bytes is in no section, the changed byte is table's.
    const CElfSymbol* table = Symbol("table");
    ASSERT_NE(table, nullptr);
    std::string changed = original;
    char head[16];
    std::snprintf(head, sizeof head, "S3%02X%08llX", 0, static_cast<unsigned long long>(table->nLoad));
    const std::size_t at = changed.find(std::string(head).substr(4));
    ASSERT_NE(at, std::string::npos);
    const std::size_t record = changed.rfind('\n', at) + 1;
    changed[record + 12] = changed[record + 12] == '0' ? '1' : '0';
    std::size_t end = changed.find('\n', record);
    // objcopy ends its lines in CR LF.
    if (end > record && changed[end - 1] == '\r')
        --end;
    unsigned sum = 0;
    for (std::size_t i = record + 2; i + 2 < end; i += 2)
        sum += static_cast<unsigned>(std::stoul(changed.substr(i, 2), nullptr, 16));
    char check[4];
    std::snprintf(check, sizeof check, "%02X", ~sum & 0xFF);
    changed.replace(end - 2, 2, check);
    Tools()->SetCompareSettingsPrompt([](CCompareRequest*, const CompareCheck&) { return true; });
    Tools()->CompareWith(Write("changed.mot", changed));
    Run(ID_RECORD_DIFF_LIST);
    CDiffListDialog* list = Tools()->GetDiffListDialog();
    ASSERT_NE(list, nullptr);
    QAbstractItemModel* diffs = list->GetTable()->model();
    std::string rowsText;
    for (int r = 0; r < diffs->rowCount(); ++r) {
        for (int c = 0; c < diffs->columnCount(); ++c)
            rowsText += diffs->index(r, c).data().toString().toStdString() + " | ";
        rowsText += "\n";
    }
    ASSERT_EQ(diffs->rowCount(), 2) << Joined(ui.messages) << rowsText;
    const int last = diffs->columnCount() - 1;
    EXPECT_EQ(diffs->headerData(last, Qt::Horizontal).toString(), QStringLiteral("ｼﾝﾎﾞﾙ"));
    EXPECT_EQ(diffs->index(0, last).data().toString(), QStringLiteral("table+0x0 (.data)"));
    EXPECT_EQ(diffs->index(1, last).data().toString(), QStringLiteral("ｾｸｼｮﾝ外"));

    // The ELF file gone: the columns go with it.
    Elf()->Drop();
    EXPECT_EQ(model->columnCount(), 5);
    EXPECT_EQ(diffs->columnCount(), last);
}

// Opened from the menu: a file that is no ELF is said so in a box; another
// download file drops the ELF file; one rewritten is read again.
TEST_F(ElfWindowTest, OpenedFromTheMenuReadAgainAndDropped)
{
    m_program = BuildElfProgram(dir, false, "build");
    ASSERT_EQ(m_program.error, "");
    ASSERT_TRUE(Start({m_program.srec}));
    // build.elf is beside build.mot: rename it so that only the menu finds it.
    const std::string elsewhere = dir.Path("firmware.axf.bin");
    std::filesystem::rename(m_program.elf, elsewhere);
    app->OpenDocumentFile(&m_program.hex);
    ProcessAppEvents();
    EXPECT_EQ(Elf()->GetSymbols(), nullptr);

    QString answer = QString::fromStdString(m_program.srec);
    Elf()->SetOpenPrompt([&](QString* path) {
        *path = answer;
        return true;
    });
    Run(ID_RECORD_OPEN_ELF);
    EXPECT_EQ(Elf()->GetSymbols(), nullptr);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], "ELF ﾌｧｲﾙではありません。");

    answer = QString::fromStdString(elsewhere);
    Run(ID_RECORD_OPEN_ELF);
    ASSERT_NE(Elf()->GetSymbols(), nullptr);
    EXPECT_FALSE(Elf()->GetSymbols()->GetSymbols().empty());

    // Another file written beside it: the ELF file is not read again.
    Elf()->SetSettleDelay(10);
    const CElfSymbols* const read = Elf()->GetSymbols();
    Frame()->GetStatusBar()->ShowNote(QString());
    Write("notes.txt", "beside the ELF file\n");
    const QString reloaded = AfxLoadMessage(MessageId::elfReloaded).arg(QStringLiteral("firmware.axf.bin"));
    // Well past the folder's notice and the settling wait.
    QTest::qWait(400);
    EXPECT_NE(Frame()->GetStatusBar()->GetIdleMessage(), reloaded);
    EXPECT_EQ(Elf()->GetSymbols(), read);

    // Rewritten stripped: read again, sections only.
    int status = 0;
    RunShell("objcopy --strip-all '" + elsewhere + "' '" + elsewhere + ".tmp' && mv '" + elsewhere + ".tmp' '"
                 + elsewhere + "'",
             &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(WaitFor([&] { return Elf()->GetSymbols() && Elf()->GetSymbols()->GetSymbols().empty(); }));
    EXPECT_TRUE(Frame()->GetStatusBar()->GetIdleMessage().contains(QStringLiteral("firmware.axf.bin")));

    // Another download file: the ELF file goes.
    const std::string other = Write("other.mot", SampleRecords());
    app->OpenDocumentFile(&other);
    ProcessAppEvents();
    EXPECT_EQ(Elf()->GetSymbols(), nullptr);
    EXPECT_EQ(Elf()->GetStatusText(), QString());
}

} // namespace
