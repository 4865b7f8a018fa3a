/*
 * A modeless find dialog that edits its text as Unicode while its caller sees Shift-JIS. Create
 * stores the callback and loads the text and direction. Find Next sends FR_FINDNEXT with FR_DOWN
 * when searching down. Every way of closing ends in closeEvent, which sends FR_DIALOGTERM once
 * before the dialog deletes itself. OnTextEdited keeps the text within kMaxFindBytes and enables
 * Find Next only while there is text.
 */
#include "framework/gui/finddialog.h"

#include "framework/gui/resstrings.h"
#include "base/strings.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The find text in Shift-JIS. A character that Shift-JIS cannot hold is kept
// as its UTF-8 bytes between two line feeds: no line of either pane holds a
// line feed, so such a text is never found (rather than a '?' standing in for
// it and finding question marks), and the dialog shows it again as typed.
CString ToSjis(const QString& text)
{
    CString out;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is converted as one character, never as two halves.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const std::string utf8 = text.mid(i, length).toUtf8().toStdString();
        const CString sjis = SjisFromUtf8(utf8);
        // The converter marks an unmappable character with '?'. A '?' that was actually typed
        // converts to itself and is kept.
        if (utf8 != "?" && sjis.find('?') != CString::npos)
            out += '\n' + utf8 + '\n';
        else
            out += sjis;
        i += length;
    }
    return out;
}

QString FromSjis(const CString& text)
{
    QString out;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find('\n', pos);
        // Text outside the line-feed markers is Shift-JIS; the bytes between a pair of markers are
        // taken as UTF-8.
        out += QString::fromStdString(Utf8FromSjis(text.substr(pos, open == CString::npos ? CString::npos : open - pos)));
        if (open == CString::npos)
            break;
        const size_t close = text.find('\n', open + 1);
        out += QString::fromUtf8(text.substr(open + 1, close == CString::npos ? CString::npos : close - open - 1));
        // A marker with no closing line feed takes the rest of the text as UTF-8.
        pos = close == CString::npos ? text.size() : close + 1;
    }
    return out;
}

} // namespace

CFindReplaceDialog::CFindReplaceDialog(QWidget* owner) : QDialog(owner)
{
    // The dialog deletes itself once closed, so a pointer to it is only good until the termination
    // notice.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(AfxLoadMessage(MessageId::findTitle));

    auto* label = new QLabel(AfxLoadMessage(MessageId::findWhat), this);
    m_pEdit = new QLineEdit(this);
    label->setBuddy(m_pEdit);
    auto* direction = new QGroupBox(AfxLoadMessage(MessageId::findDirection), this);
    m_pUp = new QRadioButton(AfxLoadMessage(MessageId::findUp), direction);
    m_pDown = new QRadioButton(AfxLoadMessage(MessageId::findDown), direction);
    auto* directionLayout = new QHBoxLayout(direction);
    directionLayout->addWidget(m_pUp);
    directionLayout->addWidget(m_pDown);

    m_pFindNext = new QPushButton(AfxLoadMessage(MessageId::findNext), this);
    m_pFindNext->setDefault(true);
    auto* cancel = new QPushButton(AfxLoadMessage(MessageId::commonDialogCancel), this);

    auto* left = new QVBoxLayout;
    auto* textRow = new QHBoxLayout;
    textRow->addWidget(label);
    textRow->addWidget(m_pEdit, 1);
    left->addLayout(textRow);
    left->addWidget(direction);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_pFindNext);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 1);
    layout->addLayout(buttons);

    connect(m_pFindNext, &QPushButton::clicked, this, &CFindReplaceDialog::OnFindNext);
    connect(cancel, &QPushButton::clicked, this, &CFindReplaceDialog::CloseDialog);
    connect(m_pEdit, &QLineEdit::textChanged, this, &CFindReplaceDialog::OnTextEdited);
}

CFindReplaceDialog::~CFindReplaceDialog() = default;

BOOL CFindReplaceDialog::Create(const CString& findWhat, UINT flags, Notify notify)
{
    m_notify = std::move(notify);
    m_pEdit->setText(FromSjis(findWhat));
    (flags & FR_DOWN ? m_pDown : m_pUp)->setChecked(true);
    // Applies the length cap and the Find Next state to the text just loaded.
    OnTextEdited();
    return TRUE;
}

CString CFindReplaceDialog::GetFindString() const
{
    return ToSjis(m_pEdit->text());
}

bool CFindReplaceDialog::SearchDown() const
{
    return m_pDown->isChecked();
}

void CFindReplaceDialog::OnTextEdited()
{
    // The text buffer holds 127 bytes of Shift-JIS: drop whole characters
    // from the end until the text fits.
    QString text = m_pEdit->text();
    // The length is measured in converted bytes, so an unmappable character counts with its
    // markers and UTF-8 bytes.
    if (static_cast<int>(ToSjis(text).size()) > kMaxFindBytes) {
        while (!text.isEmpty() && static_cast<int>(ToSjis(text).size()) > kMaxFindBytes)
            text.chop(text.back().isLowSurrogate() && text.size() > 1 ? 2 : 1);
        // Blocking signals keeps setText from calling OnTextEdited again through textChanged.
        const QSignalBlocker blocker(m_pEdit);
        m_pEdit->setText(text);
    }
    m_pFindNext->setEnabled(!text.isEmpty());
}

void CFindReplaceDialog::OnFindNext()
{
    // Nothing is sent for an empty text or when no callback was given.
    if (m_pEdit->text().isEmpty() || !m_notify)
        return;
    m_notify(FR_FINDNEXT | (SearchDown() ? UINT(FR_DOWN) : 0u), GetFindString());
}

void CFindReplaceDialog::CloseDialog()
{
    close();
}

// Escape is routed through close, so closeEvent sends the termination notice rather than the
// dialog just hiding.
void CFindReplaceDialog::reject()
{
    close();
}

void CFindReplaceDialog::closeEvent(QCloseEvent* event)
{
    // The flag keeps a second close from sending FR_DIALOGTERM twice.
    if (!m_bTerminated) {
        m_bTerminated = true;
        if (m_notify)
            m_notify(FR_DIALOGTERM | (SearchDown() ? UINT(FR_DOWN) : 0u), GetFindString());
    }
    event->accept();
}
