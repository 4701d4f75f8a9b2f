/*
 * Checks how number fields on a parameter form turn typed decimals into scaled wire integers, and
 * how the operator's own limits for a field are edited, stored and applied. A field starts with
 * built-in bounds, takes over a usable stored pair when it is added to the form, and can be given
 * new bounds through a dialog behind the button beside it. A runner installed by the test stands
 * in for the operator: it fills in the dialog and returns its result. The settings store, that
 * runner and the message box record are shared by all tests, so they are reset around each one.
 */
#include "app/params/RynParamRangeDialog.h"
#include "app/params/RynParamRangeFields.h"

#include "tests/app/AppTestMain.h"

#include "KovWidgets/basic/KovLineEdit.h"
#include "KovWidgets/feedback/KovToast.h"
#include "VelmoraCore/settings/OskSettings.h"
#include "tests/support/SmallTmpfs.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cerrno>
#include <cstring>

// A form with one int16 field at scale 100 whose own bounds are ±10.00, as the gain fields have.
class RangeForm
{
public:
    explicit RangeForm(const QString &group = QStringLiteral("TestGroup"))
    {
        // The group is part of the settings key, and the stored range is read while the field is
        // being added, so it has to be set first.
        fields.setGroup(group);
        label = new QLabel(QStringLiteral("横滚增益："), &page);
        edit = new QLineEdit(&page);
        // The bounds are wire units: 1000 / 100 gives 10.00. addField() also moves the edit into a
        // new container holding the range button.
        container = fields.addField(edit, QStringLiteral("rollGain"),
                                    RynParamRangeFields::labelName(label, QStringLiteral("rollGain")),
                                    RynProtoScaledLimit(RYNPROTO_WIRE_TYPE_INT16, 100.0, -1000, 1000));
    }
    QPushButton *rangeButton() const { return container->findChild<QPushButton *>(); }

    // Declared before the fields object, so it is destroyed after it, and the widgets the page
    // owns are still there while the fields object goes away.
    QWidget page;
    RynParamRangeFields fields;
    QLabel *label = nullptr;
    QLineEdit *edit = nullptr;
    QWidget *container = nullptr;
};

class TestRynParamRangeFields : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void formatting_data();
    void formatting();
    void parsing_data();
    void parsing();
    void hintsAndButton();
    void rangeButtonReadsOnTheDarkForm();
    void setRangeWidensTheFormsBounds();
    void restoreAndCancel();
    void rangeOnAFullSettingsDisk();
    void storedRanges_data();
    void storedRanges();
    void dialogChecks_data();
    void dialogChecks();
    void validateAllListsEveryFieldOnce();
    void wireValueRefusesWhatDoesNotFit();
    void labelNames();
};

// Message box counts then refer to one test or data row only.
void TestRynParamRangeFields::init()
{
    KovMessageBox::resetTestHook();
}

// An installed runner would answer the next test's dialog, and a stored range would replace the
// built-in bounds of the next form that uses this key.
void TestRynParamRangeFields::cleanup()
{
    RynParamRangeDialog::setTestRunner({});
    OskSettings::getInstance()->removeValue(QStringLiteral("ParamsRange/TestGroup/rollGain"));
}

void TestRynParamRangeFields::formatting_data()
{
    QTest::addColumn<qlonglong>("wire");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("text");
    QTest::newRow("scale 100") << 1234LL << 100.0 << "12.34";
    // The number of decimals follows the scale but stops at two: 1234 / 1000 is 1.234 and is shown
    // as 1.23.
    QTest::newRow("scale 1000 keeps 2 decimals") << 1234LL << 1000.0 << "1.23";
    QTest::newRow("scale 10") << -5LL << 10.0 << "-0.5";
    // A scale below 10 gives no decimals, so 7 / 5 = 1.4 is shown as 1.
    QTest::newRow("scale below 10") << 7LL << 5.0 << "1";
    // A scale that cannot be divided by, zero or infinite, leaves the wire value as it is.
    QTest::newRow("scale 0") << 7LL << 0.0 << "7";
    QTest::newRow("scale not finite") << 7LL << qInf() << "7";
}

void TestRynParamRangeFields::formatting()
{
    QFETCH(qlonglong, wire);
    QFETCH(double, scale);
    QFETCH(QString, text);
    QCOMPARE(RynParamRangeFields::formatWireValue(wire, scale), text);
}

void TestRynParamRangeFields::parsing_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("type");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<qlonglong>("wire");
    // 0.25 * 10 is 2.5 and becomes 3; the row below mirrors it to -3, so halves move away from
    // zero on both sides.
    QTest::newRow("half away from zero") << "0.25" << int(RYNPROTO_WIRE_TYPE_INT16) << 10.0 << true << 3LL;
    QTest::newRow("negative half") << "-0.25" << int(RYNPROTO_WIRE_TYPE_INT16) << 10.0 << true << -3LL;
    QTest::newRow("exponent") << "1e2" << int(RYNPROTO_WIRE_TYPE_INT16) << 1.0 << true << 100LL;
    QTest::newRow("padded") << "  12 " << int(RYNPROTO_WIRE_TYPE_UINT8) << 1.0 << true << 12LL;
    // Surrounding spaces are accepted, but the rest has to be a decimal number as a whole; a valid
    // beginning such as 12 is not enough.
    QTest::newRow("trailing letters") << "12abc" << int(RYNPROTO_WIRE_TYPE_INT16) << 1.0 << false << 0LL;
    QTest::newRow("hex") << "0x10" << int(RYNPROTO_WIRE_TYPE_INT16) << 1.0 << false << 0LL;
    QTest::newRow("decimal comma") << "1,5" << int(RYNPROTO_WIRE_TYPE_INT16) << 1.0 << false << 0LL;
    QTest::newRow("empty") << "  " << int(RYNPROTO_WIRE_TYPE_INT16) << 1.0 << false << 0LL;
    // The value is checked against the wire type, so 256 is refused for a uint8 instead of
    // wrapping to 0.
    QTest::newRow("above uint8") << "256" << int(RYNPROTO_WIRE_TYPE_UINT8) << 1.0 << false << 0LL;
    QTest::newRow("negative uint8") << "-1" << int(RYNPROTO_WIRE_TYPE_UINT8) << 1.0 << false << 0LL;
}

void TestRynParamRangeFields::parsing()
{
    QFETCH(QString, text);
    QFETCH(int, type);
    QFETCH(double, scale);
    QFETCH(bool, fits);
    QFETCH(qlonglong, wire);
    // A marker that no row expects as its result. It has to survive a refused text, which shows
    // that the output is written on success only.
    int64_t value = -77;
    QCOMPARE(RynParamRangeFields::parseWireValue(text, RynProtoScaledLimit(RynProtoWireType(type), scale), &value),
             fits);
    QCOMPARE(value, fits ? wire : -77LL);
}

void TestRynParamRangeFields::hintsAndButton()
{
    RangeForm form;
    QCOMPARE(form.edit->placeholderText(), QStringLiteral("-10.00 ~ 10.00"));
    QCOMPARE(form.edit->toolTip(), QStringLiteral("-10.00 ~ 10.00"));
    // The edit was created as a child of the page; addField() has given it a new parent.
    QCOMPARE(form.edit->parentWidget(), form.container);
    QPushButton *button = form.rangeButton();
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("…"));
    QCOMPARE(button->property("class").toString(), QStringLiteral("param-range-btn"));
    QCOMPARE(button->size(), QSize(24, 24));
    QCOMPARE(button->toolTip(), QStringLiteral("设置范围"));

    QStringList seen;
    // The runner receives the prepared dialog and its return value counts as the dialog's result,
    // so the test does not block in a modal loop.
    RynParamRangeDialog::setTestRunner([&seen](RynParamRangeDialog &dialog) {
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            seen << label->text();
        }
        // Appended after the labels, so the last three entries can be compared whatever the number
        // of labels.
        seen << dialog.minimumEdit()->text() << dialog.maximumEdit()->text() << dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    button->click();
    QVERIFY(seen.contains(QStringLiteral("参数：横滚增益")));
    // The dialog offers what an int16 can hold at scale 100, -32768 / 100 to 32767 / 100, and not
    // just the form's own ±10.00.
    QVERIFY(seen.contains(QStringLiteral("可设置范围：-327.68 ~ 327.67")));
    QCOMPARE(seen.mid(seen.size() - 3), (QStringList{"-10.00", "10.00", "设置范围"}));

    // A null edit adds nothing: there is no container and the count stays at the one field of the
    // form.
    QCOMPARE(form.fields.addField(nullptr, QStringLiteral("none"), {}, RynProtoScaledLimit()), nullptr);
    QCOMPARE(form.fields.fieldCount(), 1);
}

// The "…" button is a dark button whose ellipsis stands out from it, as the form around it is.
void TestRynParamRangeFields::rangeButtonReadsOnTheDarkForm()
{
    RangeForm form;
    form.page.setProperty("form", true);
    form.page.resize(300, 60);
    form.container->setGeometry(10, 10, 200, 36);
    form.page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form.page));
    QPushButton *button = form.rangeButton();
    // The page is grabbed and cut to the button's area, so the picture includes whatever the form
    // paints behind a translucent button.
    const QImage image =
        form.page.grab().toImage().copy(QRect(button->mapTo(&form.page, QPoint(0, 0)), button->size()));
    // Near the left edge at half height of the 24 pixel button, away from the ellipsis in the
    // middle.
    const QColor background = image.pixelColor(3, 12);
    QVERIFY2(background.lightness() < 100, qPrintable(background.name()));
    int lightest = 0;
    // Scans the inner 16 by 16 pixels for the lightest one, so the check does not depend on where
    // the font places the dots.
    for (int y = 4; y < 20; ++y) {
        for (int x = 4; x < 20; ++x)
            lightest = std::max(lightest, image.pixelColor(x, y).lightness());
    }
    // Lightness runs from 0 to 255. With a background of 40, for example, the dots have to reach
    // at least 161.
    QVERIFY2(lightest - background.lightness() > 120, qPrintable(QString::number(lightest)));
}

void TestRynParamRangeFields::setRangeWidensTheFormsBounds()
{
    RangeForm form;
    form.edit->setText(QStringLiteral("40"));
    // 40 becomes 4000 on the wire, above the built-in 1000. A null output pointer is accepted when
    // only the verdict matters.
    QVERIFY(!form.fields.wireValue(QStringLiteral("rollGain"), nullptr));

    RynParamRangeDialog::setTestRunner([](RynParamRangeDialog &dialog) {
        dialog.minimumEdit()->setText(QStringLiteral("-50"));
        dialog.maximumEdit()->setText(QStringLiteral("50"));
        // Going through confirm() runs the dialog's own checks, so result() is Accepted only if
        // they pass.
        dialog.confirm();
        return dialog.result();
    });
    form.rangeButton()->click();

    const QVariantList stored =
        OskSettings::getInstance()->getValue(QStringLiteral("ParamsRange/TestGroup/rollGain")).toList();
    QCOMPARE(stored.size(), 2);
    // The store holds wire units and not the typed text: -50 * 100 is -5000.
    QCOMPARE(stored[0].toLongLong(), -5000LL);
    QCOMPARE(stored[1].toLongLong(), 5000LL);
    QCOMPARE(form.edit->placeholderText(), QStringLiteral("-50.00 ~ 50.00"));

    int64_t wire = 0;
    // The text is still 40; only the bounds have changed, and they apply at once without
    // rebuilding the form.
    QVERIFY(form.fields.wireValue(QStringLiteral("rollGain"), &wire));
    QCOMPARE(wire, 4000LL);
    QVERIFY(form.fields.validateAll(&form.page));
    QCOMPARE(KovMessageBox::shownCount(), 0);

    // A second form of the same group reads the stored range without being told.
    RangeForm other;
    QCOMPARE(other.edit->placeholderText(), QStringLiteral("-50.00 ~ 50.00"));
}

void TestRynParamRangeFields::restoreAndCancel()
{
    const QString key = QStringLiteral("ParamsRange/TestGroup/rollGain");
    // Stored before the form exists, because the range is read when the field is added.
    OskSettings::getInstance()->setValue(key, QVariantList{-3000LL, 3000LL});
    RangeForm form;
    QCOMPARE(form.edit->placeholderText(), QStringLiteral("-30.00 ~ 30.00"));

    RynParamRangeDialog::setTestRunner([](RynParamRangeDialog &dialog) {
        // The edit is changed and then abandoned; neither the store nor the hint may pick up the
        // -1.
        dialog.minimumEdit()->setText(QStringLiteral("-1"));
        return int(QDialog::Rejected);
    });
    form.rangeButton()->click();
    QCOMPARE(OskSettings::getInstance()->getValue(key).toList().value(0).toLongLong(), -3000LL);
    QCOMPARE(form.edit->placeholderText(), QStringLiteral("-30.00 ~ 30.00"));

    // Restoring removes the key instead of storing the default numbers, so the field falls back to
    // its built-in bounds.
    RynParamRangeDialog::setTestRunner(
        [](RynParamRangeDialog &) { return int(RynParamRangeDialogResult::RestoreDefault); });
    form.rangeButton()->click();
    QVERIFY(!OskSettings::getInstance()->getValue(key).isValid());
    QCOMPARE(form.edit->placeholderText(), QStringLiteral("-10.00 ~ 10.00"));
}

// The settings store, a few hundred bytes, on a disk with no room left: the range is in use, the
// operator is told it was not saved and why, and the file keeps what it held.
void TestRynParamRangeFields::rangeOnAFullSettingsDisk()
{
    OskSettings *settings = OskSettings::getInstance();
    // Writes out pending settings first, so that the bytes read below are the complete current
    // content.
    QVERIFY(settings->sync());
    const QString path = settings->storeFilePath();
    QByteArray before;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        before = file.readAll();
    }
    // The content has to fit on the 8192 byte disk with room to spare, or copying it there would
    // already fail.
    QVERIFY(before.size() < 4096);
    // Mounting over the settings directory hides the real file. The content is therefore written
    // again inside the mount, under the same path.
    SmallTmpfs disk(QFileInfo(path).absolutePath(), 8192);
    // Mounting may not be permitted or possible on the machine, and then the case is skipped
    // rather than failed.
    if (!disk.mounted())
        QSKIP(qPrintable(QStringLiteral("no tmpfs: ") + disk.errorString()));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
    }
    // The disk is filled only after the copy is in place; from here on a save runs out of space.
    QVERIFY(!disk.fill().isEmpty());
    // The setup before each test resets the message box record but not the toasts.
    KovToast::resetTestRecord();

    RangeForm form;
    RynParamRangeDialog::setTestRunner([](RynParamRangeDialog &dialog) {
        dialog.minimumEdit()->setText(QStringLiteral("-50"));
        dialog.maximumEdit()->setText(QStringLiteral("50"));
        dialog.confirm();
        return dialog.result();
    });
    form.rangeButton()->click();
    // The reason is the system's own text for ENOSPC, so the expectation is built from strerror()
    // and not written out.
    QCOMPARE(KovToast::lastText(),
             QStringLiteral("参数范围未保存：%1").arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    QCOMPARE(form.edit->placeholderText(), QStringLiteral("-50.00 ~ 50.00"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A failed save must not truncate or partly overwrite the previous settings.
    QCOMPARE(file.readAll(), before);
}

void TestRynParamRangeFields::storedRanges_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("hint");
    const int int16 = RYNPROTO_WIRE_TYPE_INT16;
    // A usable entry is a list of exactly two numbers with the lower one first; anything else
    // leaves the built-in ±10.00 in force.
    QTest::newRow("inverted is ignored") << QVariant(QVariantList{5LL, 3LL}) << int16 << "-10.00 ~ 10.00";
    QTest::newRow("three numbers ignored") << QVariant(QVariantList{1LL, 2LL, 3LL}) << int16 << "-10.00 ~ 10.00";
    QTest::newRow("text ignored") << QVariant(QStringLiteral("wide")) << int16 << "-10.00 ~ 10.00";
    QTest::newRow("non-numeric element") << QVariant(QVariantList{QStringLiteral("a"), 3LL}) << int16
                                         << "-10.00 ~ 10.00";
    // Equal bounds are a valid range that allows one value: 250 / 100 is 2.50.
    QTest::newRow("equal bounds") << QVariant(QVariantList{250LL, 250LL}) << int16 << "2.50 ~ 2.50";
    // Bounds beyond the wire type are cut to it and not rejected: -100000 becomes -32768, shown as
    // -327.68.
    QTest::newRow("huge is clamped to int16")
        << QVariant(QVariantList{-100000LL, 100000LL}) << int16 << "-327.68 ~ 327.67";
    // For a uint8 the same pair is cut to 0 and 255, which scale 100 shows as 0.00 and 2.55.
    QTest::newRow("huge is clamped to uint8")
        << QVariant(QVariantList{-100000LL, 100000LL}) << int(RYNPROTO_WIRE_TYPE_UINT8) << "0.00 ~ 2.55";
}

void TestRynParamRangeFields::storedRanges()
{
    QFETCH(QVariant, stored);
    QFETCH(int, type);
    QFETCH(QString, hint);
    const QString key = QStringLiteral("ParamsRange/TestGroup/rollGain");
    OskSettings::getInstance()->setValue(key, stored);

    QWidget page;
    // Built by hand because the wire type changes from row to row, while RangeForm is fixed to
    // int16.
    RynParamRangeFields fields;
    fields.setGroup(QStringLiteral("TestGroup"));
    auto *edit = new QLineEdit(&page);
    fields.addField(edit, QStringLiteral("rollGain"), {},
                    RynProtoScaledLimit(RynProtoWireType(type), 100.0, -1000, 1000));
    QCOMPARE(edit->placeholderText(), hint);
    // A value the store cannot use is left there for the operator to fix, not erased.
    QCOMPARE(OskSettings::getInstance()->getValue(key), stored);
}

void TestRynParamRangeFields::dialogChecks_data()
{
    QTest::addColumn<QString>("minimum");
    QTest::addColumn<QString>("maximum");
    QTest::addColumn<QString>("message");
    // An empty message marks the row that has to be accepted; the others name the text of the
    // warning.
    QTest::newRow("equal accepted") << "1"
                                    << "1" << QString();
    QTest::newRow("minimum above maximum") << "2.00"
                                           << "1.00"
                                           << "最小值不能大于最大值";
    QTest::newRow("empty") << ""
                           << "1"
                           << "最小值和最大值都必须是有效数字，可设置范围为 -327.68 ~ 327.67";
    QTest::newRow("not a number") << "1"
                                  << "abc"
                                  << "最小值和最大值都必须是有效数字，可设置范围为 -327.68 ~ 327.67";
    // -400 * 100 is -40000, below the int16 minimum of -32768. It is a valid number, so the
    // warning differs from the one for unreadable text.
    QTest::newRow("outside the wire type") << "-400"
                                           << "1"
                                           << "数值必须落在可设置范围 -327.68 ~ 327.67 内";
}

void TestRynParamRangeFields::dialogChecks()
{
    QFETCH(QString, minimum);
    QFETCH(QString, maximum);
    QFETCH(QString, message);
    const RynProtoScaledLimit limit(RYNPROTO_WIRE_TYPE_INT16, 100.0, -1000, 1000);
    RynParamRangeDialog dialog(nullptr, QStringLiteral("gain"), limit, limit);
    dialog.minimumEdit()->setText(minimum);
    dialog.maximumEdit()->setText(maximum);
    dialog.confirm();
    if (message.isEmpty()) {
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        // The accepted bounds are wire units: the typed 1 becomes 100 at scale 100.
        QCOMPARE(dialog.acceptedMinimum(), 100LL);
        QCOMPARE(dialog.acceptedMaximum(), 100LL);
        QCOMPARE(KovMessageBox::shownCount(), 0);
    } else {
        // After a warning confirm() returns without accepting, so the operator's entries can still
        // be corrected.
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(KovMessageBox::lastTitle(), QStringLiteral("提示"));
        QCOMPARE(KovMessageBox::lastText(), message);
    }
}

void TestRynParamRangeFields::validateAllListsEveryFieldOnce()
{
    QWidget page;
    RynParamRangeFields fields;
    fields.setGroup(QStringLiteral("TestGroup"));
    auto *first = new QLineEdit(QStringLiteral("12"), &page);
    auto *second = new QLineEdit(&page);
    auto *third = new QLineEdit(QStringLiteral("x1"), &page);
    auto *good = new QLineEdit(QStringLiteral("1"), &page);
    // 12 becomes 1200 on the wire and exceeds the upper bound of 1000.
    fields.addField(first, QStringLiteral("a"), {}, RynProtoScaledLimit(RYNPROTO_WIRE_TYPE_INT16, 100.0, -1000, 1000));
    // Without bounds of its own a field gets the full range of its wire type, here 0 to 255.
    fields.addField(second, QStringLiteral("b"), {}, RynProtoScaledLimit(RYNPROTO_WIRE_TYPE_UINT8, 1.0));
    fields.addField(good, QStringLiteral("g"), {}, RynProtoScaledLimit(RYNPROTO_WIRE_TYPE_UINT8, 1.0));
    // An int8 at scale 10 reaches from -128 / 10 to 127 / 10, the -12.8 ~ 12.7 in the message.
    fields.addField(third, QStringLiteral("c"), {}, RynProtoScaledLimit(RYNPROTO_WIRE_TYPE_INT8, 10.0));

    // All failing fields are gathered into one box, in the order they were added. The valid field
    // between them is left out, and an empty edit is named as such.
    QVERIFY(!fields.validateAll(&page));
    QCOMPARE(KovMessageBox::shownCount(), 1);
    QCOMPARE(KovMessageBox::lastText(), QStringLiteral("以下参数超出允许范围，已取消写入：\n"
                                                       "a：当前 12，允许 -10.00 ~ 10.00\n"
                                                       "b：当前 空，不是有效数字，允许 0 ~ 255\n"
                                                       "c：当前 x1，不是有效数字，允许 -12.8 ~ 12.7"));
}

void TestRynParamRangeFields::wireValueRefusesWhatDoesNotFit()
{
    RangeForm form;
    int64_t wire = 99;
    form.edit->setText(QStringLiteral("10.001"));
    // 10.001 * 100 is 1000.1 and rounds to 1000, just inside the bounds: the range is checked on
    // the rounded wire value and not on the typed text.
    QVERIFY(form.fields.wireValue(QStringLiteral("rollGain"), &wire));
    QCOMPARE(wire, 1000LL);
    form.edit->setText(QStringLiteral("10.01"));
    wire = 99;
    // 10.01 gives 1001, one above the limit. The marker 99 must remain in the output.
    QVERIFY(!form.fields.wireValue(QStringLiteral("rollGain"), &wire));
    // Field keys are case sensitive, and an unknown key is refused in the same way as a bad value.
    QVERIFY(!form.fields.wireValue(QStringLiteral("RollGain"), &wire));
    QCOMPARE(wire, 99LL);
}

void TestRynParamRangeFields::labelNames()
{
    // Has no parent, so the test can delete it itself further down.
    auto *label = new QLabel(QStringLiteral("  最大高度 : "));
    // Returns a callable that reads the label when it is called, so later changes of the text are
    // followed.
    const auto name = RynParamRangeFields::labelName(label, QStringLiteral("maxFlyAlt"));
    QCOMPARE(name(), QStringLiteral("最大高度"));
    // Once the colon and the spaces are removed nothing remains, and the key serves as the name.
    label->setText(QStringLiteral("："));
    QCOMPARE(name(), QStringLiteral("maxFlyAlt"));
    // The callable outlives the label here; it has to notice the deletion and fall back to the key
    // instead of using a dangling pointer.
    delete label;
    QCOMPARE(name(), QStringLiteral("maxFlyAlt"));
    QCOMPARE(RynParamRangeFields::labelName(nullptr, QStringLiteral("k"))(), QStringLiteral("k"));
}

VELMORA_APP_TEST_MAIN(TestRynParamRangeFields)
#include "tst_rynparamrangefields.moc"
