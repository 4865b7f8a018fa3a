// The checksums of an address range, from the address map: the range typed
// or taken from the ranges selected in the map, one or more algorithms, the
// value the addresses no record writes read as, and the result lines, as
// text that can be selected and copied. The computation itself is the
// owner's (it knows the file); the dialog only asks for it.
#pragma once

#include "records/image_checksum.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CChecksumDialog : public QDialog {
    Q_OBJECT

public:
    // compute answers the request into *pResult; false when it did not
    // finish (cancelled, or a file error the owner has told the user of).
    using Compute = std::function<bool(const CChecksumRequest&, CImageChecksumResult*)>;
    CChecksumDialog(QWidget* parent, Compute compute);

    // The range the selected ranges of the map span, "FIRST-LAST"; the
    // button that takes it is enabled only while there is one.
    void SetSelectedRange(const QString& range);
    // Drops the result lines: the map they were taken from is gone.
    void ClearResult();
    // Computes with what the dialog holds, as its button does.
    void Calculate();

    QLineEdit* GetRangeEdit() const { return m_pRange; }
    QPushButton* GetSelectedButton() const { return m_pSelected; }
    QCheckBox* GetAlgorithmBox(ChecksumKind kind) const;
    QCheckBox* GetFillBox() const { return m_pFillBox; }
    QLineEdit* GetFillEdit() const { return m_pFill; }
    QPushButton* GetCalculateButton() const { return m_pCalculate; }
    QPushButton* GetCopyButton() const { return m_pCopy; }
    QString GetResultText() const;

private:
    Compute m_compute;
    QString m_strSelected;
    QLineEdit* m_pRange;
    QPushButton* m_pSelected;
    std::vector<QCheckBox*> m_algorithms;  // in the order of AllChecksumKinds
    QCheckBox* m_pFillBox;
    QLineEdit* m_pFill;
    QPushButton* m_pCalculate;
    QPushButton* m_pCopy;
    QPlainTextEdit* m_pResult;
};
