/*
 * Tests the update-file picker through its two entry points: Accepts, which judges a path together
 * with whether it is a folder, and Pick, which opens a file dialog and returns the chosen path.
 * Each Pick test arms ModalAnswer handlers before the call, so the dialog is answered while it is
 * open. cleanup runs after every test and fails it if any dialog is still open.
 */
#include "device_page/update_file_picker.h"
#include "modal_answer.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QPointer>
#include <QTest>

#include <memory>

namespace {

// The names the dialog lists in its current folder.
QStringList listed(QWidget *dialog)
{
    QStringList names;
    // Returns an empty list when the dialog has no child view of this name, or the view has no
    // model yet.
    auto *view = dialog->findChild<QListView *>(QStringLiteral("listView"));
    if (!view || !view->model())
        return names;
    // Rows are counted under the view's root index, which is the folder being shown, not the top
    // of the model.
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row)
        names << view->model()->index(row, 0, root).data().toString();
    // Sorting keeps the comparison independent of the order in which the model lists entries.
    names.sort();
    return names;
}

} // namespace

class TestUpdateFilePicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void accepts_data();
    void accepts();
    void dialogListsFoldersAndPackagesOnly();
    void chosenAndCancelled_data();
    void chosenAndCancelled();
    void parentGoneWhileOpen();
};

void TestUpdateFilePicker::cleanup()
{
    QVERIFY2(!ModalAnswer::CloseLeftovers(), "a dialog was left open");
}

void TestUpdateFilePicker::accepts_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("folder") << QStringLiteral("/home/u/firmware") << true << true;
    // A folder is accepted whatever its name, even one ending in .txt.
    QTest::newRow("folder with any name") << QStringLiteral("/home/u/notes.txt") << true << true;
    QTest::newRow("package") << QStringLiteral("/home/u/orba-2.1.zip") << false << true;
    // The ending is matched case-sensitively, so the same package in capitals is refused.
    QTest::newRow("ending in capitals") << QStringLiteral("/home/u/orba-2.1.ZIP") << false << false;
    QTest::newRow("ending in mixed case") << QStringLiteral("/home/u/orba-2.1.Zip") << false << false;
    QTest::newRow("other file") << QStringLiteral("/home/u/notes.txt") << false << false;
    QTest::newRow("ending in the middle") << QStringLiteral("/home/u/orba.zip.part") << false << false;
    QTest::newRow("ending without a dot") << QStringLiteral("/home/u/orbazip") << false << false;
    // A file named only ".zip" still counts as a package.
    QTest::newRow("only the ending") << QStringLiteral("/home/u/.zip") << false << true;
}

void TestUpdateFilePicker::accepts()
{
    QFETCH(QString, path);
    QFETCH(bool, folder);
    QFETCH(bool, accepted);
    QCOMPARE(UpdateFilePicker::Accepts(path, folder), accepted);
}

void TestUpdateFilePicker::dialogListsFoldersAndPackagesOnly()
{
    QDir home(QDir::homePath());
    const QString folder = QStringLiteral("listing");
    QVERIFY(home.mkpath(folder));
    QVERIFY(home.cd(folder));
    // This empties any earlier listing folder; home keeps its path afterwards, so the files below
    // land in the folder that is made again next.
    QVERIFY(home.removeRecursively());
    // A folder named with a capital ending, listed because folders are accepted whatever their
    // name.
    QVERIFY(QDir(QDir::homePath()).mkpath(folder + QStringLiteral("/sub.ZIP")));
    for (const char *name : {"pkg.zip", "other.ZIP", "notes.txt", "pkg.zip.part"}) {
        QFile file(home.filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QStringList names;
    // Answer once the listing of the folder is loaded; the dialog fills it asynchronously.
    ModalAnswer::Arm(
        [](QWidget *modal) { return ModalAnswer::isFileDialog(modal) && listed(modal).contains("pkg.zip"); },
        [&](QWidget *dialog) {
            names = listed(dialog);
            ModalAnswer::CancelFileDialogIn(dialog);
        });
    // This handler points the dialog at the listing folder, which loads the entries the first
    // handler's condition waits for.
    ModalAnswer::Arm(ModalAnswer::isFileDialog,
                     [&](QWidget *dialog) { static_cast<QFileDialog *>(dialog)->setDirectory(home.path()); });

    QCOMPARE(UpdateFilePicker::Pick(), QString());
    // From pkg.zip, other.ZIP, notes.txt, pkg.zip.part and the folder sub.ZIP, only the lowercase
    // package and the folder are shown.
    QCOMPARE(names, QStringList({"pkg.zip", "sub.ZIP"}));
}

void TestUpdateFilePicker::chosenAndCancelled_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("chosen");
    QTest::newRow("package chosen") << QStringLiteral("update-3.0.zip") << true;
    QTest::newRow("cancelled") << QString() << false;
}

void TestUpdateFilePicker::chosenAndCancelled()
{
    QFETCH(QString, typed);
    QFETCH(bool, chosen);

    // The home folder may not exist in the test environment, and the package file must be written
    // there.
    QVERIFY(QDir().mkpath(QDir::homePath()));
    const QString package = QDir(QDir::homePath()).filePath(QStringLiteral("update-3.0.zip"));
    QFile file(package);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();

    QString folder;
    ModalAnswer::Arm(ModalAnswer::isFileDialog, [&](QWidget *dialog) {
        folder = static_cast<QFileDialog *>(dialog)->directory().path();
        // A null text marks the cancelled row.
        if (typed.isNull())
            ModalAnswer::CancelFileDialogIn(dialog);
        else
            ModalAnswer::ChooseFileIn(dialog, typed);
    });
    const QString path = UpdateFilePicker::Pick();

    QCOMPARE(folder, QDir::homePath());
    QCOMPARE(path, chosen ? package : QString());
    // A cancel must give a null string, not just an empty one.
    QCOMPARE(path.isNull(), !chosen);
    QFile::remove(package);
}

// A window that goes while its dialog is open takes the dialog with it; the pick answers a null text.
void TestUpdateFilePicker::parentGoneWhileOpen()
{
    auto window = std::make_unique<QWidget>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    bool opened = false;
    QPointer<QWidget> seen;
    ModalAnswer::Arm(ModalAnswer::isFileDialog, [&](QWidget *dialog) {
        opened = true;
        seen = dialog;
        // Destroying the parent while the dialog is open also deletes the dialog, which is its
        // child, so the QPointer becomes null.
        window.reset();
    });
    const QString path = UpdateFilePicker::Pick(window.get());
    QVERIFY(opened);
    QVERIFY(path.isNull());
    QVERIFY(!window);
    QVERIFY(seen.isNull());
}

QTEST_MAIN(TestUpdateFilePicker)
#include "tst_update_file_picker.moc"
