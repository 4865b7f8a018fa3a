// What "ﾌｧｲﾙと比較..." asks once the other file is chosen: the value an
// address one side does not hold reads as (the erased value of a flash, so
// that a read-back compares equal to the build it holds), and, when the
// other file is no download file but a raw binary, the address of its first
// byte.
#pragma once

#include "records/record_check.h"

#include <QDialog>

#include <cstdint>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The dialog's entries, as typed.
struct CCompareRequest {
    QString otherName;  // the other file, as the user reads it
    bool bFill = false;
    QString fill = QStringLiteral("FF");
    // The other file is a binary: the base field shows, under why it is
    // not read as a download file (the open's words, or the dialog's own).
    bool bBinary = false;
    QString whyBinary;
    QString base;
};

// What a request reads as.
struct CCompareChoice {
    bool bFill = false;
    std::uint8_t nFill = 0xFF;
    LoadAddress nBase = 0;
};

// Why request cannot be taken (the words of the checksum and go-to fields),
// or an empty text with *pChoice set. The base is read only for a binary.
QString ReadCompareRequest(const CCompareRequest& request, CCompareChoice* pChoice);

// Checks the entries before the dialog closes: why they cannot be taken, or
// an empty text when they can.
using CompareCheck = std::function<QString(const CCompareRequest&)>;

class CCompareDialog : public QDialog {
    Q_OBJECT

public:
    CCompareDialog(QWidget* parent, const CCompareRequest& initial, CompareCheck check);
    CCompareRequest GetRequest() const;
    QCheckBox* GetFillBox() const { return m_pFillBox; }
    QLineEdit* GetFillEdit() const { return m_pFill; }
    // Null unless the other file is a binary.
    QLineEdit* GetBaseEdit() const { return m_pBase; }
    QPushButton* GetOkButton() const { return m_pOk; }
    // Why the entries were refused; empty while nothing is refused.
    QString GetProblem() const;

    void accept() override;

private:
    void OnEdited();

    CCompareRequest m_initial;
    CompareCheck m_check;
    QCheckBox* m_pFillBox;
    QLineEdit* m_pFill;
    QLineEdit* m_pBase = nullptr;
    QPushButton* m_pOk;
    QLabel* m_pProblem;
};
