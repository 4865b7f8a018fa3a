/*
 * Builds the checksum dialog: a range field with a button that copies in the map's selected range,
 * one check box per checksum kind, a fill value, and a read-only, fixed-width result pane.
 * Calculate reads the range and fill, gathers the kinds ticked, and hands the request to the
 * owner's compute function; the status it gets back becomes either one message or the result
 * lines. Copy is enabled only after a full result, and ClearResult and each new Calculate turn it
 * off again.
 */
#include "checksumdlg.h"
#include "hex_text.h"

#include "framework/gui/resstrings.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Why a typed range or fill value was refused, in the words zem_dump uses.
QString RefusalText(AddressTextError error, const QString& typed)
{
    // Any error not named here, notHex among them, gets the range's not-hex text.
    switch (error) {
    case AddressTextError::reversed:
        return AfxLoadMessage(MessageId::rangeReversed).arg(typed);
    case AddressTextError::tooHigh:
        return AfxLoadMessage(MessageId::rangeTooHigh).arg(typed);
    case AddressTextError::notAByte:
        return AfxLoadMessage(MessageId::fillNotByte).arg(typed);
    default:
        return AfxLoadMessage(MessageId::rangeNotHex).arg(typed);
    }
}

} // namespace

CChecksumDialog::CChecksumDialog(QWidget* parent, Compute compute) : QDialog(parent), m_compute(std::move(compute))
{
    setWindowTitle(AfxLoadMessage(MessageId::checksumTitle));
    auto* rangeLabel = new QLabel(AfxLoadMessage(MessageId::checksumRange), this);
    m_pRange = new QLineEdit(QStringLiteral("all"), this);
    rangeLabel->setBuddy(m_pRange);
    m_pSelected = new QPushButton(AfxLoadMessage(MessageId::checksumSelected), this);
    // Not auto-default, like Copy and Close, so Enter in a field runs Compute, the default button.
    m_pSelected->setAutoDefault(false);
    m_pSelected->setEnabled(false);
    connect(m_pSelected, &QPushButton::clicked, this, [this] { m_pRange->setText(m_strSelected); });

    auto* algorithms = new QGroupBox(AfxLoadMessage(MessageId::checksumAlgorithms), this);
    auto* grid = new QGridLayout(algorithms);
    int i = 0;
    // Three boxes to a row: the fourth kind (i 3) lands at row 1, column 0. Boxes are pushed in
    // the order of AllChecksumKinds, so index k of m_algorithms is that list's k-th kind; only
    // CRC32 starts ticked.
    for (ChecksumKind kind : AllChecksumKinds()) {
        auto* box = new QCheckBox(QString::fromLatin1(ChecksumName(kind)), algorithms);
        box->setChecked(kind == ChecksumKind::crc32);
        grid->addWidget(box, i / 3, i % 3);
        m_algorithms.push_back(box);
        ++i;
    }

    m_pFillBox = new QCheckBox(AfxLoadMessage(MessageId::checksumFill), this);
    m_pFillBox->setChecked(true);
    m_pFill = new QLineEdit(QStringLiteral("FF"), this);
    m_pFill->setMaxLength(4);
    // The fill edit is enabled only while its box is ticked; both start on.
    connect(m_pFillBox, &QCheckBox::toggled, m_pFill, &QWidget::setEnabled);

    m_pResult = new QPlainTextEdit(this);
    m_pResult->setReadOnly(true);
    m_pResult->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_pResult->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* buttons = new QDialogButtonBox(this);
    m_pCalculate = buttons->addButton(AfxLoadMessage(MessageId::checksumCompute), QDialogButtonBox::ActionRole);
    m_pCalculate->setDefault(true);
    m_pCopy = buttons->addButton(AfxLoadMessage(MessageId::checksumCopy), QDialogButtonBox::ActionRole);
    m_pCopy->setAutoDefault(false);
    m_pCopy->setEnabled(false);
    QPushButton* close = buttons->addButton(AfxLoadMessage(MessageId::buttonClose), QDialogButtonBox::RejectRole);
    close->setAutoDefault(false);
    connect(m_pCalculate, &QPushButton::clicked, this, &CChecksumDialog::Calculate);
    connect(m_pCopy, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(m_pResult->toPlainText()); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(rangeLabel);
    rangeRow->addWidget(m_pRange, 1);
    rangeRow->addWidget(m_pSelected);
    layout->addLayout(rangeRow);
    layout->addWidget(algorithms);
    auto* fillRow = new QHBoxLayout;
    fillRow->addWidget(m_pFillBox);
    fillRow->addWidget(m_pFill);
    fillRow->addStretch(1);
    layout->addLayout(fillRow);
    layout->addWidget(m_pResult, 1);
    layout->addWidget(buttons);
    resize(520, 420);
}

void CChecksumDialog::SetSelectedRange(const QString& range)
{
    m_strSelected = range;
    m_pSelected->setEnabled(!range.isEmpty());
}

void CChecksumDialog::ClearResult()
{
    m_pResult->clear();
    m_pCopy->setEnabled(false);
}

QCheckBox* CChecksumDialog::GetAlgorithmBox(ChecksumKind kind) const
{
    // The kind is cast to an index, so this finds its box only while each kind's value equals its
    // place in AllChecksumKinds; at() throws past the end.
    return m_algorithms.at(static_cast<std::size_t>(kind));
}

QString CChecksumDialog::GetResultText() const
{
    return m_pResult->toPlainText();
}

void CChecksumDialog::Calculate()
{
    // Clearing first means a refused entry never leaves an earlier result on show or copyable.
    ClearResult();
    auto say = [this](const QString& text) { m_pResult->setPlainText(text); };
    CChecksumRequest request;
    const QString rangeText = m_pRange->text().trimmed();
    const AddressTextError rangeError = ParseAddressRange(rangeText.toStdString(), &request.range);
    if (rangeError != AddressTextError::none) {
        say(RefusalText(rangeError, rangeText));
        return;
    }
    if (m_pFillBox->isChecked()) {
        const QString fillText = m_pFill->text().trimmed();
        const AddressTextError fillError = ParseFillValue(fillText.toStdString(), &request.nFill);
        if (fillError != AddressTextError::none) {
            // The fill's notHex becomes notAByte so RefusalText uses the fill's words, not the
            // range's; its other errors pass as they are.
            say(RefusalText(fillError == AddressTextError::notHex ? AddressTextError::notAByte : fillError, fillText));
            return;
        }
        request.bFill = true;
    }
    for (std::size_t k = 0; k < m_algorithms.size(); ++k)
        if (m_algorithms[k]->isChecked())
            request.kinds.push_back(AllChecksumKinds()[k]);
    // With no kind ticked nothing is computed; a note says why.
    if (request.kinds.empty()) {
        say(AfxLoadMessage(MessageId::checksumNoAlgorithm));
        return;
    }
    CImageChecksumResult result;
    // A false answer, or no compute function, ends here with the pane left empty.
    if (!m_compute || !m_compute(request, &result))
        return;
    switch (result.status) {
    case CImageChecksumResult::done:
        break;
    case CImageChecksumResult::gap:
        say(AfxLoadMessage(MessageId::checksumGap).arg(Hex8(result.nGapFirst), Hex8(result.nGapLast)));
        return;
    case CImageChecksumResult::noData:
        // With the range "all", no data means no records at all; a typed range names its own first
        // and last address.
        say(request.range.bAll ? AfxLoadMessage(MessageId::checksumNoRecords)
                               : AfxLoadMessage(MessageId::checksumNoData).arg(Hex8(result.nFirst), Hex8(result.nLast)));
        return;
    case CImageChecksumResult::notWords:
        // notWords gives the range's byte count: 0x1000 to 0x1002 is 3 bytes.
        say(AfxLoadMessage(MessageId::checksumNotWords).arg(result.nLast - result.nFirst + 1));
        return;
    case CImageChecksumResult::cancelled:
        say(AfxLoadMessage(MessageId::checksumCancelled));
        return;
    case CImageChecksumResult::fileChanged:
        say(AfxLoadMessage(MessageId::fileChangedWhileRead));
        return;
    }
    QStringList lines;
    lines << AfxLoadMessage(MessageId::checksumRangeLine)
                 .arg(Hex8(result.nFirst), Hex8(result.nLast))
                 .arg(result.nLast - result.nFirst + 1);
    // The fill note is made once and ends every checksum line; the fill byte shows as two hex
    // digits, 10 as 0A.
    const QString filled = result.nFilled > 0
                               ? AfxLoadMessage(MessageId::checksumFilled)
                                     .arg(result.nFilled)
                                     .arg(request.nFill, 2, 16, QLatin1Char('0'))
                                     .toUpper()
                               : AfxLoadMessage(MessageId::checksumNoneFilled);
    // Each value is zero-padded to its kind's digit count, for instance 0x1234 in eight digits as
    // 00001234, and upper-cased before the fill note goes in.
    for (const CChecksumValue& v : result.values)
        lines << QStringLiteral("%1 %2  %3")
                     .arg(QString::fromLatin1(ChecksumName(v.kind)))
                     .arg(v.nValue, ChecksumDigits(v.kind), 16, QLatin1Char('0'))
                     .toUpper()
                     .arg(filled);
    say(lines.join(QLatin1Char('\n')));
    m_pCopy->setEnabled(true);
}
