// The modeless find dialog: a find text, the direction, Find Next and Cancel.
// It reports to its owner through a callback: Find Next with the text and the
// direction, and its own closing. It deletes itself once closed; owners only
// forget their pointer when told that it is closing.
#pragma once

#include "framework/types.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QRadioButton;

enum : UINT {
    FR_DOWN = 0x00000001,
    FR_WHOLEWORD = 0x00000002,
    FR_MATCHCASE = 0x00000004,
    FR_FINDNEXT = 0x00000008,
    FR_DIALOGTERM = 0x00000040,
    FR_HIDEMATCHCASE = 0x00008000,
    FR_HIDEWHOLEWORD = 0x00010000,
};

class CFindReplaceDialog : public QDialog {
    Q_OBJECT

public:
    // Receives the dialog's flags (FR_FINDNEXT or FR_DIALOGTERM, with FR_DOWN
    // when down is chosen) and the find text in Shift-JIS.
    using Notify = std::function<void(UINT flags, const CString& findText)>;

    // The find text holds at most this many bytes in Shift-JIS.
    static constexpr int kMaxFindBytes = 127;

    explicit CFindReplaceDialog(QWidget* owner);
    ~CFindReplaceDialog() override;

    // Creates the window with the initial text and flags; FALSE when it cannot.
    BOOL Create(const CString& findWhat, UINT flags, Notify notify);
    CString GetFindString() const;
    bool SearchDown() const;

    // Closes as Cancel does: reports its closing, then goes.
    void CloseDialog();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void OnFindNext();
    void OnTextEdited();

    Notify m_notify;
    QLineEdit* m_pEdit = nullptr;
    QRadioButton* m_pUp = nullptr;
    QRadioButton* m_pDown = nullptr;
    QPushButton* m_pFindNext = nullptr;
    bool m_bTerminated = false;
};
