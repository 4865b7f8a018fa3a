// "Go to": a line number, an address in hex whose record the panes go to, or
// the name of a symbol of the build's ELF file, whose load address is gone to.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

struct CGoToRequest {
    bool bAddress = false;
    QString text;
    // A symbol's name in the build's ELF file (bAddress is then false).
    bool bSymbol = false;
};

// Checks an entry before the dialog closes: answers why it cannot be gone
// to, or an empty text when it can.
using GoToCheck = std::function<QString(const CGoToRequest&)>;

class CGoToDialog : public QDialog {
    Q_OBJECT

public:
    CGoToDialog(QWidget* parent, const CGoToRequest& initial, GoToCheck check = nullptr);
    CGoToRequest GetRequest() const;
    QLineEdit* GetEdit() const { return m_pEdit; }
    QPushButton* GetOkButton() const { return m_pOk; }
    // Why the entry was refused; empty while nothing is refused.
    QString GetProblem() const;

    void accept() override;

private:
    void OnEdited();

    QLineEdit* m_pEdit;
    QRadioButton* m_pLine;
    QRadioButton* m_pAddress;
    QRadioButton* m_pSymbol;
    QPushButton* m_pOk;
    QLabel* m_pProblem;
    GoToCheck m_check;
};

// What was typed, as a line number from 1 or an address; false when it does
// not read as one ("0x" and a trailing "h" are taken for an address).
bool ParseLineNumber(const QString& text, long long* pLine);
bool ParseAddress(const QString& text, unsigned long long* pAddress);
