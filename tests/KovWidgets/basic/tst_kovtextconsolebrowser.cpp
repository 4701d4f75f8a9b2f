/*
 * Feeds log lines to the console and reads them back from its text document. One test covers
 * escaping and the colour of each level, the other the line limit.
 */
#include "KovWidgets/basic/KovTextConsoleBrowser.h"

#include <QTest>
#include <QTextBlock>

class TestKovTextConsoleBrowser : public QObject
{
    Q_OBJECT

private slots:
    void linesAreAppendedAsPlainText();
    void oldestLinesGoBeyondTheLimit();
};

void TestKovTextConsoleBrowser::linesAreAppendedAsPlainText()
{
    KovTextConsoleBrowser console;
    console.output(KovLogInfo, "[发送] 起飞");
    // Text from a vehicle or a link is never read as markup.
    console.output(KovLogError, "<b>x</b> & <img src=\"/etc/passwd\">");
    const QStringList lines = console.toPlainText().split('\n');
    QCOMPARE(lines.size(), 2);
    // The line starts with a time stamp that changes from run to run, so just the end is compared.
    QVERIFY(lines.at(0).endsWith("[发送] 起飞"));
    QVERIFY(lines.at(1).endsWith("<b>x</b> & <img src=\"/etc/passwd\">"));
    // Escaped text appears in the HTML as &lt;img; a bare <img would mean that the input was
    // parsed as markup.
    QVERIFY(!console.toHtml().contains("<img"));

    // Levels are told apart by the colour of the text after the time stamp.
    const auto textColor = [](const QTextBlock &block) {
        // The iterator walks runs of equal format: the first is the time stamp, the second the
        // message. Without a valid second run the lambda returns an invalid colour, which the
        // isValid() checks catch.
        QTextBlock::iterator it = block.begin();
        ++it;
        return it.fragment().isValid() ? it.fragment().charFormat().foreground().color() : QColor();
    };
    const QTextBlock info = console.document()->firstBlock();
    QVERIFY(textColor(info).isValid());
    QVERIFY(textColor(info.next()).isValid());
    QVERIFY(textColor(info) != textColor(info.next()));
}

void TestKovTextConsoleBrowser::oldestLinesGoBeyondTheLimit()
{
    KovTextConsoleBrowser console;
    console.setMaxLines(3);
    for (int i = 0; i < 5; ++i)
        console.output(KovLogDebug, QString("line %1").arg(i));
    const QStringList lines = console.toPlainText().split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines.first().endsWith("line 2"));
    QVERIFY(lines.last().endsWith("line 4"));
}

QTEST_MAIN(TestKovTextConsoleBrowser)
#include "tst_kovtextconsolebrowser.moc"
