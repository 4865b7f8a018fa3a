/*
 * Builds the about box at fixed positions given in dialog units, which DialogUnits turns into
 * pixels from the box's own font, so the icon, the version text, OK and the box's own size all
 * grow with that font. The texts come from the message table; OK is the default button and
 * accepts.
 */
#include "aboutdlg.h"

#include "resource.h"

#include "framework/gui/resstrings.h"

#include <QFontMetrics>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace {

// Dialog units of the box's font: a quarter of the average character width
// across, an eighth of the character height down.
struct DialogUnits {
    // The 52 letters' width over 26 is twice the average width; adding 1 and halving rounds it:
    // 364 pixels gives 14, then (14 + 1) / 2 = 7.
    explicit DialogUnits(const QFontMetrics& metrics)
        : baseX((metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2),
          baseY(metrics.height())
    {
    }
    QRect Rect(int x, int y, int cx, int cy) const
    {
        return QRect(x * baseX / 4, y * baseY / 8, cx * baseX / 4, cy * baseY / 8);
    }
    int baseX;
    int baseY;
};

} // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    InitResources();
    setWindowTitle(AfxLoadMessage(MessageId::aboutTitle));
    const DialogUnits units(fontMetrics());

    auto* icon = new QLabel(this);
    icon->setGeometry(units.Rect(11, 17, 20, 20));
    icon->setPixmap(QIcon(QString::fromLatin1(kIconLarge)).pixmap(32, 32));
    icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* text = new QLabel(AfxLoadMessage(MessageId::aboutVersion), this);
    text->setTextFormat(Qt::PlainText);
    text->setGeometry(units.Rect(40, 10, 119, 8));

    m_pOk = new QPushButton(AfxLoadMessage(MessageId::buttonOk), this);
    m_pOk->setGeometry(units.Rect(178, 7, 32, 14));
    m_pOk->setDefault(true);
    connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);

    setFixedSize(units.Rect(0, 0, 217, 55).size());
}
