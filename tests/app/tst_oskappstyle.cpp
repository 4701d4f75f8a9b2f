// The dark look as the running station applies it: the application sheet's colours for the
// dynamic properties and button classes, hovered image buttons that keep their icon, and Qt's own
// dialogs in the station's language and look.
#include "tests/app/AppTestMain.h"

#include "app/params/RynParamsManagerPanel.h"

#include "KovWidgets/button/KovToolButton.h"
#include "KovWidgets/utils/DrawUiUtils.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>

namespace {

// The pointer over a widget, through the platform, so the widget gets its enter event and its
// under-mouse state the way a real pointer gives them.
void hover(QWidget *widget)
{
    // From the window's corner first: a pointer that stays where an earlier window had it would
    // bring no enter event.
    QTest::mouseMove(widget->window(), QPoint(1, 1));
    QTest::mouseMove(widget, widget->rect().center());
    QTRY_VERIFY(widget->underMouse());
}

// The picture of a child as it shows inside its host, backgrounds underneath included.
QImage shownImage(QWidget *host, QWidget *child)
{
    return host->grab().toImage().copy(child->geometry());
}

int countPixels(const QImage &image, const std::function<bool(const QColor &)> &test)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += test(image.pixelColor(x, y)) ? 1 : 0;
    }
    return n;
}

bool bright(const QColor &c)
{
    return c.lightness() > 200;
}
bool dark(const QColor &c)
{
    return c.lightness() < 100;
}

} // namespace

class TestOskAppStyle : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void propertyBackgrounds_data();
    void propertyBackgrounds();
    void buttonClasses_data();
    void buttonClasses();
    void hoveredImageButtonKeepsItsIcon_data();
    void hoveredImageButtonKeepsItsIcon();
    void fileDialogSpeaksChineseInTheDarkLook();
    void tabBarScrollButtonsInTheDarkLook();
};

// The start sequence has set the dark style's application sheet.
void TestOskAppStyle::initTestCase()
{
    QCOMPARE(DrawUiUtils::styleType(), QStringLiteral("dark"));
    QVERIFY(!qApp->styleSheet().isEmpty());
}

void TestOskAppStyle::propertyBackgrounds_data()
{
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("window background") << QByteArray("background") << QVariant(true) << QColor("#091733");
    QTest::newRow("form") << QByteArray("form") << QVariant(true) << QColor("#102040");
    QTest::newRow("tool bar") << QByteArray("toolbar") << QVariant(true) << QColor("#102040");
}

void TestOskAppStyle::propertyBackgrounds()
{
    QFETCH(QByteArray, property);
    QFETCH(QVariant, value);
    QFETCH(QColor, colour);
    QWidget widget;
    widget.setProperty(property.constData(), value);
    widget.resize(80, 40);
    widget.ensurePolished();
    QCOMPARE(widget.grab().toImage().pixelColor(40, 20), colour);
}

void TestOskAppStyle::buttonClasses_data()
{
    QTest::addColumn<QString>("btnClass");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("normal") << QStringLiteral("normalBtn") << false << QColor("#3d7eff");
    QTest::newRow("normal, hovered") << QStringLiteral("normalBtn") << true << QColor("#1c67fc");
    QTest::newRow("warning") << QStringLiteral("warningBtn") << false << QColor("#ff9a66");
    QTest::newRow("warning, hovered") << QStringLiteral("warningBtn") << true << QColor("#ff8546");
}

void TestOskAppStyle::buttonClasses()
{
    QFETCH(QString, btnClass);
    QFETCH(bool, hovered);
    QFETCH(QColor, colour);
    QWidget host;
    host.setProperty("background", true);
    host.resize(200, 80);
    QPushButton *button = DrawUiUtils::createBtn(btnClass, QString(), &host);
    button->setGeometry(20, 20, 120, 40);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    if (hovered)
        hover(button);
    const QImage image = shownImage(&host, button);
    QCOMPARE(image.pixelColor(60, 20), colour);
    // Rounded corners: the host shows through the very corner.
    QCOMPARE(image.pixelColor(0, 0), QColor("#091733"));
}

void TestOskAppStyle::hoveredImageButtonKeepsItsIcon_data()
{
    QTest::addColumn<QString>("icon");
    for (const char *icon : {":/images/rynstatusbar/clear_track.svg", ":/images/rynstatusbar/locate_home.svg",
                             ":/images/rynstatusbar/locate_uav.svg", ":/images/rynstatusbar/locate_route.svg",
                             ":/images/video/uav_video.svg"})
        QTest::newRow(icon) << QString::fromLatin1(icon);
}

// The menu bar's map tool buttons: light icons on the dark bar, also under the pointer.
void TestOskAppStyle::hoveredImageButtonKeepsItsIcon()
{
    QFETCH(QString, icon);
    QWidget host;
    host.setProperty("background", true);
    host.resize(60, 40);
    KovToolButton *button =
        DrawUiUtils::createFixedImageBtn({{KovButtonStateNormal, icon}}, QSize(20, 20), QSize(20, 20), &host);
    button->move(20, 10);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QImage normal = shownImage(&host, button);
    const int iconPixels = countPixels(normal, bright);
    QVERIFY(iconPixels > 10);
    hover(button);
    const QImage hovered = shownImage(&host, button);
    QVERIFY2(countPixels(hovered, dark) > 40, "the hovered button turned light");
    QVERIFY(countPixels(hovered, bright) >= iconPixels * 8 / 10);
    QVERIFY(countPixels(hovered, bright) <= iconPixels * 12 / 10 + 4);
}

// Qt's own file chooser: its buttons in Chinese, its body and accept button in the dark look.
void TestOskAppStyle::fileDialogSpeaksChineseInTheDarkLook()
{
    QVERIFY(installQtTranslations(qApp));
    QTemporaryDir folder;
    QFileDialog dialog(nullptr, QStringLiteral("选择固件文件"), folder.path());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.resize(640, 420);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *buttons = dialog.findChild<QDialogButtonBox *>();
    QVERIFY(buttons);
    QPushButton *accept = buttons->button(QDialogButtonBox::Open);
    QVERIFY(accept);
    QCOMPARE(accept->text(), QStringLiteral("打开(&O)"));
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));

    const QImage image = dialog.grab().toImage();
    QCOMPARE(image.pixelColor(4, image.height() / 2), QColor("#102040"));
    // The cancel button is a dark button with light text (the accept button is disabled until a
    // file is chosen).
    QPushButton *cancel = buttons->button(QDialogButtonBox::Cancel);
    const QImage cancelImage = image.copy(QRect(cancel->mapTo(&dialog, QPoint(0, 0)), cancel->size()));
    QVERIFY(dark(cancelImage.pixelColor(6, cancelImage.height() / 2)));
    QVERIFY(countPixels(cancelImage, bright) > 10);
}

// The parameter window narrower than its six tabs: the tab bar's scroll buttons wear the dark look,
// with arrows that stand out (dimmed while there is nothing more that way), not the platform's
// white boxes.
void TestOskAppStyle::tabBarScrollButtonsInTheDarkLook()
{
    RynParamsManagerPanel panel;
    panel.resize(420, 600);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QTabBar *bar = panel.tabWidget()->tabBar();
    QList<QToolButton *> buttons;
    for (QToolButton *button : bar->findChildren<QToolButton *>()) {
        if (button->isVisible())
            buttons << button;
    }
    QCOMPARE(buttons.size(), 2);
    const QImage window = panel.grab().toImage();
    int enabled = 0;
    for (QToolButton *button : buttons) {
        QVERIFY(button->width() >= 20 && button->height() >= 20);
        const QImage image = window.copy(QRect(button->mapTo(&panel, QPoint()), button->size()));
        const int all = image.width() * image.height();
        QVERIFY2(countPixels(image, dark) > all * 3 / 5, qPrintable(QString::number(countPixels(image, dark))));
        QVERIFY(countPixels(image, [](const QColor &c) { return c.lightness() > 235; }) < all / 20);
        QVERIFY(countPixels(image, [](const QColor &c) { return c.lightness() > 100; }) >= 6);
        if (button->isEnabled()) {
            ++enabled;
            QVERIFY(countPixels(image, [](const QColor &c) { return c.lightness() > 170; }) >= 6);
        }
    }
    QCOMPARE(enabled, 1); // at the first tab there is nothing to the left
}

VELMORA_APP_TEST_MAIN(TestOskAppStyle)

#include "tst_oskappstyle.moc"
