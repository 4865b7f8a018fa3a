// Font selection: the command on both panes, its failure, and the real
// fixed-pitch font dialog.
#include "zemview_fixture.h"

#include "framework/gui/fontdialog.h"
#include "framework/services.h"
#include "zemview_test_peer.h"

#include <QScreen>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QListWidget>
#include <QTest>

#include <optional>

namespace {

// Answers the font dialog with a prepared choice, or cancels.
class CFakeFontChooser : public IFontChooser {
public:
    // Installs this object as the chooser that the font command consults, and the destructor
    // clears it again, so the chooser must outlive every OnViewFont call a test makes and no later
    // test reaches it once it is gone.
    CFakeFontChooser() { AfxSetFontChooser(this); }
    ~CFakeFontChooser() override { AfxSetFontChooser(nullptr); }

    // Records what the dialog was opened with before answering, so a test can check the starting
    // font even when the answer is Cancel.
    bool ChooseFont(CHOOSEFONT* cf) override
    {
        shownFont = *cf->lpLogFont;
        shownSize = cf->iPointSize;
        flags = cf->Flags;
        // With no prepared answer it returns false, as Cancel does, and leaves the LOGFONT and
        // point size untouched.
        if (!answer)
            return false;
        *cf->lpLogFont = *answer;
        cf->iPointSize = answerSize;
        return true;
    }

    // Empty means Cancel; otherwise the face and size in tenths of a point that the dialog hands
    // back.
    std::optional<LOGFONT> answer;
    int answerSize = 0;
    // Holds nothing meaningful until the first ChooseFont call fills it.
    LOGFONT shownFont;
    int shownSize = 0;
    DWORD flags = 0;
};

// Also notes the type of each message box.
class CTypedUserInterface : public CFakeUserInterface {
public:
    // Keeps the base class's recording, so the texts stay in messages while types keeps the
    // matching box types in the same order.
    int MessageBox(const CString& text, UINT type) override
    {
        types.push_back(type);
        return CFakeUserInterface::MessageBox(text, type);
    }
    std::vector<UINT> types;
};

using PaneFontTest = PaneTest;

TEST_F(PaneFontTest, ChoiceAppliesToBothPanes)
{
    ASSERT_TRUE(Open(SourceLines(30)));
    CFakeFontChooser chooser;
    LOGFONT chosen = Face("IPAGothic", -14);
    chosen.lfUnderline = 1;
    chooser.answer = chosen;
    chooser.answerSize = 105;
    const LOGFONT before = CZemViewTestPeer::LogFont(right);

    // Only the right pane runs the command, yet both panes are expected to take the chosen font.
    right->OnViewFont();
    // The dialog started on the pane's font and size, fixed pitch only.
    EXPECT_STREQ(chooser.shownFont.lfFaceName, before.lfFaceName);
    EXPECT_EQ(chooser.shownFont.lfHeight, before.lfHeight);
    // The pane's starting size is 130 tenths, that is 13 points.
    EXPECT_EQ(chooser.shownSize, 130);
    EXPECT_EQ(chooser.flags, 257u | 81920u);
    for (CZemView* pane : {left, right}) {
        EXPECT_EQ(CZemViewTestPeer::FontSize(pane), 105);
        EXPECT_EQ(CZemViewTestPeer::LogFont(pane).lfHeight, -14);
        EXPECT_EQ(CZemViewTestPeer::LogFont(pane).lfUnderline, 1);
        EXPECT_EQ(CZemViewTestPeer::Font(pane)->GetQFont().pixelSize(), 14);
        // The line height follows the metrics of the newly built font, not the old one.
        EXPECT_EQ(pane->GetLineHeight(), QFontMetrics(CZemViewTestPeer::Font(pane)->GetQFont()).height());
    }
    // The underline runs under blank cells too: the blank after the number.
    const QImage image = Render(left);
    // Column 5 of the first slot is blank text, so any ink there can only come from the underline.
    EXPECT_GT(Ink(image, left, 5, 0), 0);

    // Opening the dialog again shows what was applied; Cancel keeps it.
    chooser.answer.reset();
    // With the answer reset, this call behaves as Cancel and must leave the applied font in place.
    left->OnViewFont();
    EXPECT_EQ(chooser.shownSize, 105);
    EXPECT_EQ(chooser.shownFont.lfUnderline, 1);
    EXPECT_EQ(CZemViewTestPeer::FontSize(left), 105);
    EXPECT_EQ(CZemViewTestPeer::LogFont(right).lfHeight, -14);
}

TEST_F(PaneFontTest, SmallerFontClampsTheTopLineLargerShowsABar)
{
    ASSERT_TRUE(Open(SourceLines(100)));
    SetClientCells(left, 20, 10);
    const int height = left->viewport()->height();
    left->ScrollVertical(SB_BOTTOM, 0);
    ASSERT_EQ(left->GetTopLine(), 91);

    // Half the line height roughly doubles the visible lines; if 20 fit, the top line must be
    // clamped to 100 - 20 + 1 = 81.
    const LOGFONT small = Face("IPAGothic", -left->GetLineHeight() / 2);
    left->ApplyFont(&small, 65);
    EXPECT_EQ(CZemViewTestPeer::FontSize(left), 65);
    EXPECT_EQ(left->GetVisibleLines(), height / left->GetLineHeight());
    const int clamped = 100 - left->GetVisibleLines() + 1;
    EXPECT_EQ(left->GetTopLine(), clamped);
    EXPECT_FALSE(left->horizontalScrollBar()->isVisible());

    // A 40-pixel font makes the text wider than the pane, which is what brings up the horizontal
    // bar.
    const LOGFONT large = Face("IPAGothic", -40);
    left->ApplyFont(&large, 300);
    ProcessEvents();
    EXPECT_TRUE(left->horizontalScrollBar()->isVisible());
    EXPECT_EQ(left->GetVisibleColumns(), left->viewport()->width() / left->GetCharWidth());
    EXPECT_LT(left->GetVisibleColumns(), CZemViewTestPeer::PaneWidth(left) - 1);
    // A larger font shows fewer lines, which raises the largest allowed top line, so the clamped
    // value needs no change.
    EXPECT_EQ(left->GetTopLine(), clamped);  // within the new limit, so it stays
    // ApplyFont was called on the left pane alone, so the right keeps its 13-point size.
    EXPECT_EQ(CZemViewTestPeer::FontSize(right), 130);
}

TEST_F(PaneFontTest, FailedFontIsReportedPerPaneAndChangesNothing)
{
    ASSERT_TRUE(Open(SourceLines(3)));
    CTypedUserInterface typed;
    CFakeFontChooser chooser;
    // A height this large is expected to make font creation fail.
    chooser.answer = Face("IPAGothic", -100000);
    chooser.answerSize = 750000;
    CFont* font = CZemViewTestPeer::Font(left);
    left->OnViewFont();
    // One message per pane, each failing on its own.
    ASSERT_EQ(typed.messages.size(), 2u);
    EXPECT_EQ(typed.messages[0], "フォントの生成に失敗しました!");
    EXPECT_EQ(typed.types[0], static_cast<UINT>(MB_OK | MB_NOICON));
    // The pane keeps the very same font object, so a failed creation replaces nothing.
    EXPECT_EQ(CZemViewTestPeer::Font(left), font);
    EXPECT_EQ(CZemViewTestPeer::FontSize(left), 130);
    EXPECT_STREQ(CZemViewTestPeer::LogFont(right).lfFaceName, "Fixedsys");
}

class FontDialogTest : public ::testing::Test {
protected:
    FontDialogTest()
    {
        // MulDiv(130, 96, 720) is 13 points at 96 dpi in pixels: 130 * 96 / 720 = 17.33, rounded
        // to 17, so lfHeight is -17.
        lf = Face("Fixedsys", -MulDiv(130, 96, 720));
        cf.lpLogFont = &lf;
        cf.Flags = CF_EFFECTS | CF_SCREENFONTS | CF_FIXEDPITCHONLY | CF_FORCEFONTEXIST;
        cf.iPointSize = 130;
        cf.nLogicalDpiY = 96;
    }
    static QStringList Faces(const CFixedFontDialog& dialog)
    {
        QStringList faces;
        for (int row = 0; row < dialog.FaceList()->count(); ++row)
            faces << dialog.FaceList()->item(row)->text();
        return faces;
    }
    LOGFONT lf;
    CHOOSEFONT cf;
};

TEST_F(FontDialogTest, OffersFixedPitchFacesAndStartsOnTheFontInUse)
{
    CFixedFontDialog dialog(cf);
    const QStringList faces = Faces(dialog);
    ASSERT_FALSE(faces.isEmpty());
    for (const QString& face : faces)
        EXPECT_TRUE(IsFixedPitchFamily(face)) << face.toStdString();
    EXPECT_TRUE(faces.contains(DefaultFixedFace()));
    // Checked only where that proportional face is installed, since the list holds only installed
    // faces.
    if (QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans"))) {
        EXPECT_FALSE(faces.contains(QStringLiteral("DejaVu Sans")));
    }
    // "Fixedsys" is drawn with the default face: the dialog starts there.
    EXPECT_EQ(dialog.FaceList()->currentItem()->text(), DefaultFixedFace());
    EXPECT_EQ(dialog.SizeBox()->currentText(), QStringLiteral("13"));
    EXPECT_EQ(dialog.StyleList()->currentRow(), 0);

    // Without the fixed-pitch flag the dialog lists proportional faces too, so the list must grow.
    cf.Flags &= ~static_cast<DWORD>(CF_FIXEDPITCHONLY);
    CFixedFontDialog all(cf);
    EXPECT_GT(Faces(all).size(), faces.size());
}

TEST_F(FontDialogTest, SampleOfAnySizeLeavesTheDialogItsSize)
{
    CFixedFontDialog dialog(cf);
    dialog.show();
    QApplication::processEvents();
    const QSize shown = dialog.size();
    for (const char* size : {"72", "8", "480", "13"}) {
        dialog.SizeBox()->setCurrentText(QString::fromLatin1(size));
        // Posted events are flushed so the sample and layout are updated before the size is
        // compared.
        QApplication::sendPostedEvents();
        QApplication::processEvents();
        EXPECT_EQ(dialog.size(), shown) << size;
        EXPECT_LE(dialog.width(), dialog.screen()->availableGeometry().width()) << size;
    }
    dialog.reject();
}

TEST_F(FontDialogTest, GivesTheChoiceAsALogFontAndTenthsOfAPoint)
{
    CFixedFontDialog dialog(cf);
    dialog.StyleList()->setCurrentRow(3);  // bold italic
    dialog.SizeBox()->setCurrentText(QStringLiteral("10.5"));
    dialog.UnderlineBox()->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const LOGFONT chosen = dialog.GetLogFont();
    // The point size comes back in tenths: 10.5 points is 105.
    EXPECT_EQ(dialog.GetPointSize(), 105);
    // At 96 dpi, 10.5 points is 10.5 * 96 / 72 = 14 pixels, given as a negative character height.
    EXPECT_EQ(chosen.lfHeight, -14);
    EXPECT_EQ(chosen.lfWeight, 700);
    EXPECT_EQ(chosen.lfItalic, 1);
    EXPECT_EQ(chosen.lfUnderline, 1);
    EXPECT_EQ(chosen.lfStrikeOut, 0);
    EXPECT_EQ(QString::fromLatin1(chosen.lfFaceName), DefaultFixedFace());

    // The same font and size come back when the dialog opens on the choice.
    LOGFONT again = chosen;
    cf.lpLogFont = &again;
    cf.iPointSize = 105;
    // Reopening on the returned LOGFONT and 105 must restore the size text, the bold italic row
    // and the underline.
    CFixedFontDialog reopened(cf);
    EXPECT_EQ(reopened.SizeBox()->currentText(), QStringLiteral("10.5"));
    EXPECT_EQ(reopened.StyleList()->currentRow(), 3);
    EXPECT_TRUE(reopened.UnderlineBox()->isChecked());
}

TEST_F(FontDialogTest, AltKeysOfTheCaptionsMoveToTheirFields)
{
    CFixedFontDialog dialog(cf);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    const struct {
        Qt::Key key;
        QWidget* field;
    } steps[] = {
        {Qt::Key_S, dialog.SizeBox()},
        {Qt::Key_Y, dialog.StyleList()},
        {Qt::Key_F, dialog.FaceList()},
    };
    for (const auto& step : steps) {
        // Each key goes to whatever holds the focus, so every step starts from where the previous
        // one moved it.
        QTest::keyClick(QApplication::focusWidget(), step.key, Qt::AltModifier);
        QWidget* focus = QApplication::focusWidget();
        // The focus may land on a child of the field, such as an editable combo box's line edit,
        // so an ancestor counts too.
        EXPECT_TRUE(focus && (focus == step.field || step.field->isAncestorOf(focus)))
            << "Alt+" << QKeySequence(step.key).toString().toStdString();
    }
}

TEST_F(FontDialogTest, SizeThatIsNoNumberKeepsTheDialogOpen)
{
    CFixedFontDialog dialog(cf);
    // Text that is no number, empty text, zero and an oversized value must each keep the dialog
    // from being accepted.
    for (const char* size : {"abc", "", "0", "5000"}) {
        dialog.SizeBox()->setEditText(QString::fromLatin1(size));
        dialog.accept();
        EXPECT_NE(dialog.result(), QDialog::Accepted) << size;
    }
}

} // namespace
