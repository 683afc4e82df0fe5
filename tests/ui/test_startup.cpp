// Start-up: the resource directory, the initial state and the window as first shown.
#include "support/test_support.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void window_shape();
};

void TestStartup::window_shape() {
    ResourceDir resources;
    resources.add_builtin_image();
    AppUnderTest t(RunLocation{resources.path()});
    QCOMPARE(t.root->windowTitle(), QStringLiteral("固件烧录工具v1.0"));
    QCOMPARE(t.root->size(), QSize(460, 600));
    QCOMPARE(t.root->minimumSize(), QSize(460, 600));
    QCOMPARE(t.root->maximumSize(), QSize(460, 600));
}

QTEST_MAIN(TestStartup)
#include "test_startup.moc"
