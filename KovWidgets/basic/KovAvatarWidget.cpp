/*
 * Draws a filled circle with the first character of a name on it. Both paintEvent and the static
 * renderIcon go through paintAvatar, so a widget and an icon of the same name get the same colour
 * and letter. The colour comes from a hash of the trimmed name, the letter from extractInitial.
 * Nothing is cached: setUserName stores the name and asks for a repaint.
 */
#include "KovWidgets/basic/KovAvatarWidget.h"

#include <QCryptographicHash>
#include <QPainter>
#include <QStringView>

namespace {

// Saturated tones that keep white initials readable on the dark theme.
const QColor kPalette[] = {
    QColor(0x1F, 0x78, 0xD1), QColor(0x13, 0xA8, 0x9E), QColor(0x8E, 0x44, 0xAD), QColor(0xD3, 0x54, 0x00),
    QColor(0x27, 0xAE, 0x60), QColor(0xC0, 0x39, 0x2B), QColor(0x2D, 0x50, 0x90), QColor(0xB7, 0x95, 0x0B),
};

QColor paletteColor(const QString &name)
{
    // A stable pick per name, the same in every run and on every machine.
    const QByteArray digest = QCryptographicHash::hash(name.trimmed().toUtf8(), QCryptographicHash::Md5);
    // The first digest byte, taken as 0 to 255, modulo the 8 palette entries: a byte of 93 picks
    // index 5. Adding or reordering entries changes the colours of existing names.
    const auto index = static_cast<unsigned char>(digest.at(0)) % std::size(kPalette);
    return kPalette[index];
}

void paintAvatar(QPainter &painter, const QRectF &rect, const QString &name)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColor(name));
    painter.drawEllipse(rect);
    const QString initial = KovAvatarWidget::extractInitial(name);
    // A blank name keeps its circle, coloured from the hash of an empty string.
    if (initial.isEmpty())
        return;
    QFont font = painter.font();
    // A 64-pixel circle gets a 32-pixel letter. The floor of 1 is needed because setPixelSize does
    // not accept zero.
    font.setPixelSize(qMax(1, qRound(rect.height() * 0.5)));
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, initial);
}

} // namespace

KovAvatarWidget::KovAvatarWidget(QWidget *parent) : QWidget(parent) {}

KovAvatarWidget::~KovAvatarWidget() = default;

void KovAvatarWidget::setUserName(const QString &name)
{
    m_userName = name;
    update();
}

QString KovAvatarWidget::userName() const
{
    return m_userName;
}

QString KovAvatarWidget::extractInitial(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    // A character outside the basic plane is a surrogate pair; half of it is no character.
    const int length =
        (trimmed.at(0).isHighSurrogate() && trimmed.size() > 1 && trimmed.at(1).isLowSurrogate()) ? 2 : 1;
    return trimmed.left(length).toUpper();
}

QPixmap KovAvatarWidget::renderIcon(const QString &name, int size, qreal devicePixelRatio)
{
    if (size <= 0)
        return {};
    const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The pixmap is allocated in device pixels while painting stays in logical ones: size 32 at
    // ratio 1.5 gives 48 × 48 pixels, still painted as a 32 × 32 rectangle.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintAvatar(painter, QRectF(0, 0, size, size), name);
    return pixmap;
}

QSize KovAvatarWidget::sizeHint() const
{
    return QSize(64, 64);
}

void KovAvatarWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int side = qMin(width(), height());
    // The largest centred square: in a 100 × 64 widget the circle is 64 wide and starts at x = 18,
    // y = 0.
    paintAvatar(painter, QRectF((width() - side) / 2.0, (height() - side) / 2.0, side, side), m_userName);
}
