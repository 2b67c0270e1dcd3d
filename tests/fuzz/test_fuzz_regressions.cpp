#include "common/fuzz_support.h"

#include <QDir>
#include <QTest>

// Every input kept beside a fuzz target (fuzz/<target>/seeds and fuzz/<target>/regressions)
// goes through that target's function: the reader must not fail and its invariants must hold.
// A fault the fuzzer once found thus stays found by every test run.
class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private slots:
    void everyTargetIsHere()
    {
        const QDir fuzz(QStringLiteral(NUVO_SOURCE_DIR "/fuzz"));
        for (const QString &target : fuzz.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (target == QLatin1String("common") || target == QLatin1String("rtf_reader"))
                continue;
            QVERIFY2(Fuzz::targets().contains(target), qPrintable(target));
        }
    }

    void keptInputs_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("path");
        const QDir fuzz(QStringLiteral(NUVO_SOURCE_DIR "/fuzz"));
        for (const QString &target : Fuzz::targets().keys()) {
            for (const char *kind : {"regressions", "seeds"}) {
                const QDir dir(fuzz.filePath(target + u'/' + QLatin1String(kind)));
                for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
                    QTest::addRow("%s/%s/%s", qPrintable(target), kind, qPrintable(name))
                            << target << dir.filePath(name);
            }
        }
    }
    void keptInputs()
    {
        QFETCH(QString, target);
        QFETCH(QString, path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray input = file.readAll();
        try {
            Fuzz::targets().value(target)(input);
        } catch (const Fuzz::Broken &broken) {
            QFAIL(broken.what());
        }
    }
};

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "test_fuzz_regressions.moc"
