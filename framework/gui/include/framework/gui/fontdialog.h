// The font dialog: the user picks a face, style, size and effects, and gets
// back a LOGFONT and the size in tenths of a point. The dialog itself sits
// behind IFontChooser so that tests can answer it.
#pragma once

#include "framework/gui/dc.h"
#include "framework/types.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;

// Flags of the dialog, with the platform's values.
enum : DWORD {
    CF_SCREENFONTS = 0x00000001,
    CF_EFFECTS = 0x00000100,      // underline and strike-out can be chosen
    CF_FIXEDPITCHONLY = 0x00004000,
    CF_FORCEFONTEXIST = 0x00010000,
};

struct CHOOSEFONT {
    LOGFONT* lpLogFont = nullptr;  // in: the font to start on; out: the choice
    DWORD Flags = 0;
    int iPointSize = 0;            // out: the chosen size in tenths of a point
    int nLogicalDpiY = 96;         // the device the heights are for
};

class IFontChooser {
public:
    virtual ~IFontChooser() = default;
    // Runs the dialog modally. On OK fills *cf->lpLogFont and cf->iPointSize
    // and answers true; on Cancel changes nothing and answers false.
    virtual bool ChooseFont(CHOOSEFONT* cf) = 0;
};

IFontChooser* AfxGetFontChooser();
// Installs chooser (not owned); nullptr restores the real dialog.
void AfxSetFontChooser(IFontChooser* chooser);

// The command's view of the dialog: made on a description, which it starts
// on and, on OK, receives the choice in.
class CFontDialog {
public:
    explicit CFontDialog(LOGFONT* lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS);
    int DoModal();  // IDOK or IDCANCEL
    int GetSize() const { return m_cf.iPointSize; }

    CHOOSEFONT m_cf;
    LOGFONT m_lf;

private:
    LOGFONT* m_pInitial;
};

// The real dialog: lists of faces, styles and sizes, the effects, a sample.
class CFixedFontDialog : public QDialog {
public:
    explicit CFixedFontDialog(const CHOOSEFONT& cf, QWidget* parent = nullptr);

    // The choice as the dialog's caller gets it.
    LOGFONT GetLogFont() const;
    int GetPointSize() const;  // tenths of a point; 0 if the size is not a number

    // The parts of the dialog, for the keyboard-free tests.
    QListWidget* FaceList() const { return m_pFaces; }
    QListWidget* StyleList() const { return m_pStyles; }
    QComboBox* SizeBox() const { return m_pSize; }
    QCheckBox* UnderlineBox() const { return m_pUnderline; }
    QCheckBox* StrikeOutBox() const { return m_pStrikeOut; }

    void accept() override;

private:
    void UpdateSample();

    CHOOSEFONT m_cf;
    QListWidget* m_pFaces = nullptr;
    QListWidget* m_pStyles = nullptr;
    QComboBox* m_pSize = nullptr;
    QCheckBox* m_pUnderline = nullptr;
    QCheckBox* m_pStrikeOut = nullptr;
    QLabel* m_pSample = nullptr;
};
