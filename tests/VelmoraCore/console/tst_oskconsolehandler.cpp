#include "VelmoraCore/console/OskConsoleHandler.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTranslator>

namespace {
// A console that shows every line plainly: it keeps the interface's defaults for sent and received.
class PlainConsole : public IOskConsole
{
public:
    void debug(const QString &text) override { output(KovLogDebug, text); }
    void info(const QString &text) override { output(KovLogInfo, text); }
    void warning(const QString &text) override { output(KovLogWarning, text); }
    void error(const QString &text) override { output(KovLogError, text); }
    void output(KovLogLevel level, const QString &text) override { lines.append({level, text}); }

    QList<QPair<KovLogLevel, QString>> lines;
};

class EnglishPrefixes : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (qstrcmp(context, "OskConsoleHandler") != 0) {
            return QString();
        }
        const QString text = QString::fromUtf8(source);
        if (text == QStringLiteral("[发送] ")) {
            return QStringLiteral("[sent] ");
        }
        if (text == QStringLiteral("[接收] ")) {
            return QStringLiteral("[recv] ");
        }
        return QString();
    }
};

enum class Op { Debug, Info, Warning, Error, Output, BySender, ByReceiver };

void write(IOskConsole &console, Op op, KovLogLevel level, const QString &text)
{
    switch (op) {
    case Op::Debug: console.debug(text); break;
    case Op::Info: console.info(text); break;
    case Op::Warning: console.warning(text); break;
    case Op::Error: console.error(text); break;
    case Op::Output: console.output(level, text); break;
    case Op::BySender: console.outputBySender(level, text); break;
    case Op::ByReceiver: console.outputByReceiver(level, text); break;
    }
}
} // namespace

Q_DECLARE_METATYPE(Op)

class TestOskConsoleHandler : public QObject
{
    Q_OBJECT

private slots:
    void oneLinePerWrite_data();
    void oneLinePerWrite();
    void interfaceDefaultsShowPlainLines();
    void foundThroughTheInterface();
    void prefixesFollowTheTranslation();
    void lineFromAnotherThreadReachesTheGuiThread();
};

void TestOskConsoleHandler::oneLinePerWrite_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expectedLevel");
    QTest::addColumn<QString>("expectedText");

    QTest::newRow("debug") << Op::Debug << 3 << "a" << 0 << "a";
    QTest::newRow("info") << Op::Info << 3 << "b" << 1 << "b";
    QTest::newRow("warning") << Op::Warning << 0 << "c" << 2 << "c";
    QTest::newRow("error") << Op::Error << 0 << "d" << 3 << "d";
    QTest::newRow("output keeps level and text") << Op::Output << 2 << "起飞" << 2 << "起飞";
    QTest::newRow("received at info") << Op::ByReceiver << 1 << "abc" << 1 << "[接收] abc";
    QTest::newRow("sent at error") << Op::BySender << 3 << "降落" << 3 << "[发送] 降落";
    QTest::newRow("empty received is bare prefix") << Op::ByReceiver << 1 << "" << 1 << "[接收] ";
    QTest::newRow("empty sent is bare prefix") << Op::BySender << 1 << "" << 1 << "[发送] ";
    QTest::newRow("empty info still a line") << Op::Info << 0 << "" << 1 << "";
}

void TestOskConsoleHandler::oneLinePerWrite()
{
    QFETCH(Op, op);
    QFETCH(int, level);
    QFETCH(QString, text);

    OskConsoleHandler handler;
    QSignalSpy spy(&handler, &OskConsoleHandler::logOutput);
    write(handler, op, static_cast<KovLogLevel>(level), text);

    QCOMPARE(spy.count(), 1);
    QTEST(int(spy.at(0).at(0).value<KovLogLevel>()), "expectedLevel");
    QTEST(spy.at(0).at(1).toString(), "expectedText");
}

void TestOskConsoleHandler::interfaceDefaultsShowPlainLines()
{
    PlainConsole console;
    console.outputBySender(KovLogInfo, QStringLiteral("起飞"));
    console.outputByReceiver(KovLogError, QStringLiteral("起飞    指令执行失败"));
    QCOMPARE(console.lines.size(), 2);
    QCOMPARE(console.lines.at(0).first, KovLogInfo);
    QCOMPARE(console.lines.at(0).second, QStringLiteral("起飞"));
    QCOMPARE(console.lines.at(1).first, KovLogError);
    QCOMPARE(console.lines.at(1).second, QStringLiteral("起飞    指令执行失败"));
}

void TestOskConsoleHandler::foundThroughTheInterface()
{
    OskConsoleHandler handler;
    QObject *object = &handler;
    IOskConsole *viaCast = qobject_cast<IOskConsole *>(object);
    QCOMPARE(viaCast, static_cast<IOskConsole *>(&handler));
    QCOMPARE(object->qt_metacast("IOskConsole"), static_cast<void *>(static_cast<IOskConsole *>(&handler)));

    // Callers hold the handler as the interface; a line written there still reaches the signal.
    std::shared_ptr<IOskConsole> console = std::make_shared<OskConsoleHandler>();
    QSignalSpy spy(static_cast<OskConsoleHandler *>(console.get()), &OskConsoleHandler::logOutput);
    console->outputBySender(KovLogInfo, QStringLiteral("返航"));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("[发送] 返航"));
}

void TestOskConsoleHandler::prefixesFollowTheTranslation()
{
    EnglishPrefixes translator;
    QVERIFY(QCoreApplication::installTranslator(&translator));
    OskConsoleHandler handler;
    QSignalSpy spy(&handler, &OskConsoleHandler::logOutput);
    handler.outputBySender(KovLogInfo, QStringLiteral("take-off"));
    handler.outputByReceiver(KovLogInfo, QStringLiteral("ack"));
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(1).toString(), QStringLiteral("[sent] take-off"));
    QCOMPARE(spy.at(1).at(1).toString(), QStringLiteral("[recv] ack"));
}

void TestOskConsoleHandler::lineFromAnotherThreadReachesTheGuiThread()
{
    OskConsoleHandler handler;
    QList<QPair<KovLogLevel, QString>> received;
    QThread *receivedIn = nullptr;
    QObject receiver;
    connect(&handler, &OskConsoleHandler::logOutput, &receiver, [&](KovLogLevel level, const QString &text) {
        received.append({level, text});
        receivedIn = QThread::currentThread();
    });

    std::unique_ptr<QThread> writer(
        QThread::create([&handler] { handler.outputByReceiver(KovLogWarning, QStringLiteral("0x25")); }));
    writer->start();
    QVERIFY(writer->wait(10000));

    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);
    QCOMPARE(receivedIn, QThread::currentThread());
    QCOMPARE(received.at(0).first, KovLogWarning);
    QCOMPARE(received.at(0).second, QStringLiteral("[接收] 0x25"));
}

QTEST_GUILESS_MAIN(TestOskConsoleHandler)
#include "tst_oskconsolehandler.moc"
