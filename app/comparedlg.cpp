/*
 * Reads and checks the compare dialog's entries. ReadCompareRequest turns typed text into a choice
 * or the reason it cannot; the dialog shows the other file's name, the fill box and value, and for
 * a binary a note and the base field. accept runs ReadCompareRequest, then the owner's check, and
 * on any refusal shows the reason and refocuses instead of closing; any edit hides the reason
 * again.
 */
#include "comparedlg.h"
#include "dialog_parts.h"

#include "framework/gui/resstrings.h"
#include "records/address_range.h"
#include "records/goto_text.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

QString ReadCompareRequest(const CCompareRequest& request, CCompareChoice* pChoice)
{
    // Filled locally and copied out only at the end, so a refusal leaves *pChoice as it was.
    CCompareChoice choice;
    if (request.bFill) {
        const QString typed = request.fill.trimmed();
        // With the box unticked the fill is not read, and the choice keeps bFill false and nFill
        // 0xFF.
        if (ParseFillValue(typed.toStdString(), &choice.nFill) != AddressTextError::none)
            return AfxLoadMessage(MessageId::fillNotByte).arg(typed);
        choice.bFill = true;
    }
    if (request.bBinary) {
        std::uint64_t base = 0;
        // The base goes to ParseAddressText as typed; only the refusal quotes it trimmed.
        if (!ParseAddressText(request.base.toStdString(), &base))
            return AfxLoadMessage(MessageId::compareBaseFormat).arg(request.base.trimmed());
        choice.nBase = base;
    }
    *pChoice = choice;
    return QString();
}

CCompareDialog::CCompareDialog(QWidget* parent, const CCompareRequest& initial, CompareCheck check)
    : QDialog(parent), m_initial(initial), m_check(std::move(check))
{
    setWindowTitle(AfxLoadMessage(MessageId::compareTitle));
    auto* other = new QLabel(AfxLoadMessage(MessageId::compareFileLabel).arg(initial.otherName), this);
    other->setTextFormat(Qt::PlainText);

    // The same field as the checksum's: a box that says whether unheld
    // addresses read as a value, and the value in hex.
    m_pFillBox = new QCheckBox(AfxLoadMessage(MessageId::compareFill), this);
    m_pFillBox->setChecked(initial.bFill);
    m_pFill = new QLineEdit(initial.fill, this);
    m_pFill->setMaxLength(4);
    m_pFill->setEnabled(initial.bFill);
    connect(m_pFillBox, &QCheckBox::toggled, m_pFill, &QWidget::setEnabled);

    auto* grid = new QGridLayout;
    grid->addWidget(m_pFillBox, 0, 0);
    grid->addWidget(m_pFill, 0, 1);
    grid->setColumnStretch(2, 1);
    QLabel* note = nullptr;
    if (initial.bBinary) {
        QString text = AfxLoadMessage(MessageId::compareBinaryNote);
        // The open's reason, when given, stands above the stock note on its own line.
        if (!initial.whyBinary.isEmpty())
            text = initial.whyBinary + QLatin1Char('\n') + text;
        note = new QLabel(text, this);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        auto* baseLabel = new QLabel(AfxLoadMessage(MessageId::compareBase), this);
        m_pBase = new QLineEdit(initial.base, this);
        m_pBase->setMaxLength(12);
        baseLabel->setBuddy(m_pBase);
        grid->addWidget(baseLabel, 1, 0);
        grid->addWidget(m_pBase, 1, 1);
        connect(m_pBase, &QLineEdit::textChanged, this, &CCompareDialog::OnEdited);
    }

    // Why the entries cannot be taken shows here, and the dialog stays open.
    m_pProblem = MakeProblemLabel(this);

    QDialogButtonBox* buttons = MakeOkCancel(this, &m_pOk);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(other);
    if (note)
        layout->addWidget(note);
    layout->addLayout(grid);
    layout->addWidget(m_pProblem);
    layout->addWidget(buttons);
    connect(m_pFill, &QLineEdit::textChanged, this, &CCompareDialog::OnEdited);
    connect(m_pFillBox, &QCheckBox::toggled, this, &CCompareDialog::OnEdited);
    // For a binary the base takes the focus, all selected so typing replaces it.
    if (m_pBase) {
        m_pBase->setFocus();
        m_pBase->selectAll();
    } else {
        m_pFillBox->setFocus();
    }
}

void CCompareDialog::OnEdited()
{
    // A new entry clears the reason given for the last one.
    m_pProblem->clear();
    m_pProblem->hide();
}

QString CCompareDialog::GetProblem() const
{
    return m_pProblem->text();
}

CCompareRequest CCompareDialog::GetRequest() const
{
    // Starting from the initial request keeps otherName, bBinary and whyBinary, which the dialog
    // has no field for.
    CCompareRequest request = m_initial;
    request.bFill = m_pFillBox->isChecked();
    request.fill = m_pFill->text();
    if (m_pBase)
        request.base = m_pBase->text();
    return request;
}

void CCompareDialog::accept()
{
    const CCompareRequest request = GetRequest();
    CCompareChoice choice;
    QString problem = ReadCompareRequest(request, &choice);
    // The owner's check runs only when the entries read.
    if (problem.isEmpty() && m_check)
        problem = m_check(request);
    if (!problem.isEmpty()) {
        m_pProblem->setText(problem);
        m_pProblem->show();
        // The field at fault takes the focus: the fill's when it does not
        // read, else the base's.
        std::uint8_t fill = 0;
        // The base field is the target even when the owner's check refused; with no base field and
        // a good fill, the focus stays where it is.
        QLineEdit* field = m_pBase;
        if (request.bFill && ParseFillValue(request.fill.trimmed().toStdString(), &fill) != AddressTextError::none)
            field = m_pFill;
        if (field) {
            field->setFocus();
            field->selectAll();
        }
        // Returning without QDialog::accept keeps the dialog open.
        return;
    }
    QDialog::accept();
}
