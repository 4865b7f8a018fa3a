/*
 * Builds the "go to" dialog: an entry field, three exclusive radio buttons for the kind of target,
 * a hidden problem label and OK/Cancel. Every edit or change of kind enables OK only for non-blank
 * text and clears any earlier refusal. accept runs the optional check on the current request and,
 * when the check answers with a reason, shows it and keeps the dialog open. The two parse
 * functions pass the text on as a standard string to the record parsers.
 */
#include "gotodlg.h"
#include "dialog_parts.h"

#include "framework/gui/resstrings.h"
#include "records/goto_text.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CGoToDialog::CGoToDialog(QWidget* parent, const CGoToRequest& initial, GoToCheck check)
    : QDialog(parent), m_check(std::move(check))
{
    setWindowTitle(AfxLoadMessage(MessageId::goToTitle));
    auto* caption = new QLabel(AfxLoadMessage(MessageId::goToTarget), this);
    m_pEdit = new QLineEdit(initial.text, this);
    m_pEdit->selectAll();
    caption->setBuddy(m_pEdit);
    m_pLine = new QRadioButton(AfxLoadMessage(MessageId::goToLineNumber), this);
    m_pAddress = new QRadioButton(AfxLoadMessage(MessageId::goToAddress), this);
    m_pSymbol = new QRadioButton(AfxLoadMessage(MessageId::goToSymbol), this);
    (initial.bSymbol ? m_pSymbol : initial.bAddress ? m_pAddress : m_pLine)->setChecked(true);

    // Why an entry cannot be gone to shows here, and the dialog stays open.
    m_pProblem = MakeProblemLabel(this);

    // MakeOkCancel fills m_pOk, which OnEdited dereferences, so this must come before the first
    // OnEdited call below.
    QDialogButtonBox* buttons = MakeOkCancel(this, &m_pOk);

    auto* row = new QHBoxLayout;
    row->addWidget(caption);
    row->addWidget(m_pEdit, 1);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(m_pLine);
    kinds->addWidget(m_pAddress);
    kinds->addWidget(m_pSymbol);
    kinds->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(kinds);
    layout->addWidget(m_pProblem);
    layout->addWidget(buttons);
    connect(m_pEdit, &QLineEdit::textChanged, this, &CGoToDialog::OnEdited);
    // The address button needs no connection of its own: the three buttons share a parent and are
    // exclusive, so checking it unchecks the line or symbol button, whose toggled signal fires.
    connect(m_pLine, &QRadioButton::toggled, this, &CGoToDialog::OnEdited);
    connect(m_pSymbol, &QRadioButton::toggled, this, &CGoToDialog::OnEdited);
    // Runs once so that OK starts disabled when the initial text is blank; m_pOk and m_pProblem
    // must both exist by now.
    OnEdited();
    m_pEdit->setFocus();
}

void CGoToDialog::OnEdited()
{
    // Nothing to go to while the field is empty; a new entry clears the
    // reason given for the last one.
    m_pOk->setEnabled(!m_pEdit->text().trimmed().isEmpty());
    m_pProblem->clear();
    m_pProblem->hide();
}

QString CGoToDialog::GetProblem() const
{
    return m_pProblem->text();
}

void CGoToDialog::accept()
{
    // A blank entry is neither checked nor accepted, however accept was reached.
    if (m_pEdit->text().trimmed().isEmpty())
        return;
    if (m_check) {
        const QString problem = m_check(GetRequest());
        if (!problem.isEmpty()) {
            m_pProblem->setText(problem);
            m_pProblem->show();
            // The refused text is selected so that typing replaces it at once.
            m_pEdit->setFocus();
            m_pEdit->selectAll();
            return;
        }
    }
    QDialog::accept();
}

CGoToRequest CGoToDialog::GetRequest() const
{
    CGoToRequest request;
    request.bAddress = m_pAddress->isChecked();
    request.bSymbol = m_pSymbol->isChecked();
    request.text = m_pEdit->text();
    return request;
}

bool ParseLineNumber(const QString& text, long long* pLine)
{
    return ParseLineNumberText(text.toStdString(), pLine);
}

bool ParseAddress(const QString& text, unsigned long long* pAddress)
{
    std::uint64_t address = 0;
    // *pAddress is written only on success; on failure it keeps whatever it held.
    if (!ParseAddressText(text.toStdString(), &address))
        return false;
    *pAddress = address;
    return true;
}
