// The video source dialog: vehicle ids checked on save (the failing editor focused and selected),
// rows read back trimmed, cancel rejecting.
#include "tests/app/AppTestMain.h"

#include "app/video/UavVideoSourceConfigDialog.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/button/KovTextButton.h"

#include <QtTest>

namespace {

KovTextButton *button(UavVideoSourceConfigDialog &dialog, const QString &text)
{
    for (KovTextButton *candidate : dialog.findChildren<KovTextButton *>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

// The vehicle id editor of a slot: the fixed-width one of its row, rows in slot order.
KovLineEdit *vehicleIdEdit(UavVideoSourceConfigDialog &dialog, int slot)
{
    QList<KovLineEdit *> ids;
    for (KovLineEdit *edit : dialog.findChildren<KovLineEdit *>()) {
        if (edit->placeholderText() == QStringLiteral("15"))
            ids << edit;
    }
    return ids.value(slot - 1);
}

} // namespace

class TestUavVideoSourceConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    void saveChecksVehicleIds_data();
    void saveChecksVehicleIds();
    void rowsReadBackTrimmed();
    void cancelRejects();
};

void TestUavVideoSourceConfigDialog::saveChecksVehicleIds_data()
{
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<int>("badSlot"); // 0: the save is accepted

    QTest::newRow("all empty") << QStringList{} << 0;
    QTest::newRow("valid ids") << QStringList{"15", "", " 7 ", "2147483647"} << 0;
    QTest::newRow("above 32 bits") << QStringList{"1", "", "2147483648", "x"} << 3;
    QTest::newRow("not a number") << QStringList{"", "1e3"} << 2;
}

void TestUavVideoSourceConfigDialog::saveChecksVehicleIds()
{
    QFETCH(QStringList, ids);
    QFETCH(int, badSlot);

    UavVideoSourceConfigDialog dialog;
    for (int slot = 1; slot <= ids.size(); ++slot)
        vehicleIdEdit(dialog, slot)->setText(ids.at(slot - 1));
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    button(dialog, QStringLiteral("保存"))->click();
    if (badSlot == 0) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        return;
    }
    QVERIFY(dialog.isVisible());
    KovLineEdit *bad = vehicleIdEdit(dialog, badSlot);
    QTRY_VERIFY(bad->hasFocus());
    QCOMPARE(bad->selectedText(), bad->text());
    dialog.reject();
}

void TestUavVideoSourceConfigDialog::rowsReadBackTrimmed()
{
    UavVideoSourceConfigDialog dialog;
    dialog.setSlotConfig(8, {QStringLiteral(" 7 "), QStringLiteral("  rtsp://127.0.0.1:554/stream ")});
    dialog.setSlotConfig(9, {QStringLiteral("1"), QStringLiteral("rtsp://127.0.0.1/x")});
    QCOMPARE(dialog.slotConfig(8).vehicleId, QStringLiteral("7"));
    QCOMPARE(dialog.slotConfig(8).url, QStringLiteral("rtsp://127.0.0.1:554/stream"));

    // Blanks typed by the operator go as well.
    vehicleIdEdit(dialog, 2)->setText(QStringLiteral("  12"));
    QCOMPARE(dialog.slotConfig(2).vehicleId, QStringLiteral("12"));
    QVERIFY(dialog.slotConfig(0).url.isEmpty());
    QVERIFY(dialog.slotConfig(9).vehicleId.isEmpty());
}

void TestUavVideoSourceConfigDialog::cancelRejects()
{
    UavVideoSourceConfigDialog dialog;
    vehicleIdEdit(dialog, 1)->setText(QStringLiteral("99999999999"));
    dialog.open();
    button(dialog, QStringLiteral("取消"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());
}

VELMORA_APP_TEST_MAIN(TestUavVideoSourceConfigDialog)
#include "tst_uavvideosourceconfigdialog.moc"
