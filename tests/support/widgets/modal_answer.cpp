/*
 * Answers modal windows in tests. Arm schedules poll on the event loop; poll checks the active
 * modal widget against a match every PollMs and runs the answer once on the first match, or warns
 * after GiveUpMs. A shared generation counter lets Disarm stop every pending poll at once. The
 * helpers built on Arm click message-box buttons by object name, read box text, end a box with a
 * result, or type into and press a file dialog. An answer must be armed before the code that opens
 * the modal, because the polls then run inside that modal's own event loop.
 */
#include "modal_answer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace ModalAnswer {

namespace {

constexpr int PollMs = 20;
// With a 20 ms interval and a 10 s limit, one Arm checks at most about 500 times.
constexpr int GiveUpMs = 10000;

// Answers armed before the last Disarm() stop polling.
int s_generation = 0;

void poll(const Match &match, const Answer &answer, const QDeadlineTimer &deadline, int generation)
{
    // A poll armed before the last Disarm stops here without answering.
    if (generation != s_generation)
        return;
    QWidget *modal = QApplication::activeModalWidget();
    // Only the active modal widget is checked, and each Arm answers at most one window.
    if (modal && match(modal)) {
        answer(modal);
        return;
    }
    if (deadline.hasExpired()) {
        qWarning("ModalAnswer: no matching modal window appeared");
        return;
    }
    // Each poll reschedules itself and carries the same deadline along.
    QTimer::singleShot(PollMs, qApp,
                       [match, answer, deadline, generation] { poll(match, answer, deadline, generation); });
}

} // namespace

bool isMessageBox(QWidget *modal)
{
    return qobject_cast<QMessageBox *>(modal) != nullptr;
}

bool isFileDialog(QWidget *modal)
{
    return qobject_cast<QFileDialog *>(modal) != nullptr;
}

void Arm(Match match, Answer answer)
{
    // The deadline counts from arming, not from when the window appears.
    const QDeadlineTimer deadline(GiveUpMs);
    // Capturing the current generation ties these polls to it, and Disarm's increment ends them.
    const int generation = s_generation;
    QTimer::singleShot(0, qApp, [match, answer, deadline, generation] { poll(match, answer, deadline, generation); });
}

void Disarm()
{
    ++s_generation;
}

void ClickButtonOf(QWidget *box, const QString &buttonName)
{
    // The button is found by its object name, searching all descendants.
    auto *button = box->findChild<QAbstractButton *>(buttonName);
    if (!button) {
        qWarning("ModalAnswer: the box has no button %s", qPrintable(buttonName));
        return;
    }
    QTest::mouseClick(button, Qt::LeftButton);
}

void ClickBoxButton(const QString &buttonName)
{
    Arm(isMessageBox, [buttonName](QWidget *box) { ClickButtonOf(box, buttonName); });
}

QString BoxText(QWidget *box)
{
    auto *messageBox = qobject_cast<QMessageBox *>(box);
    // The result is the text, a newline, then the informative text. A widget that is not a message
    // box gives a null text.
    return messageBox ? messageBox->text() + QLatin1Char('\n') + messageBox->informativeText() : QString();
}

void ReadBoxThenClick(QString *text, const QString &buttonName)
{
    Arm(isMessageBox, [text, buttonName](QWidget *box) {
        *text = BoxText(box);
        ClickButtonOf(box, buttonName);
    });
}

void EndBox(int response)
{
    // done ends the box's exec with the given result and clicks no button. The cast relies on
    // isMessageBox having matched.
    Arm(isMessageBox, [response](QWidget *box) { static_cast<QDialog *>(box)->done(response); });
}

void ChooseFileIn(QWidget *dialog, const QString &fileName)
{
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    // A dialog that lacks the named field or button box gets a warning only, and nothing is typed
    // or clicked.
    if (!edit || !buttons) {
        qWarning("ModalAnswer: the file dialog has no name field or buttons");
        return;
    }
    // Clearing first makes the typed name replace any preset text.
    edit->clear();
    QTest::keyClicks(edit, fileName);
    QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
}

void CancelFileDialogIn(QWidget *dialog)
{
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    if (!buttons) {
        qWarning("ModalAnswer: the file dialog has no buttons");
        return;
    }
    QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
}

void PickFile(const QString &fileName)
{
    Arm(isFileDialog, [fileName](QWidget *dialog) { ChooseFileIn(dialog, fileName); });
}

void CancelFileDialog()
{
    Arm(isFileDialog, [](QWidget *dialog) { CancelFileDialogIn(dialog); });
}

bool CloseLeftovers()
{
    // Disarming first keeps pending answers from acting on the windows being closed.
    Disarm();
    bool found = false;
    // The limit of ten rounds stops a modal that keeps reopening. processEvents lets a closed
    // window's loop end, so the next modal becomes the active one.
    for (int round = 0; round < 10; ++round) {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            break;
        found = true;
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QCoreApplication::processEvents();
    }
    // The result is true when at least one leftover window was found.
    return found;
}

} // namespace ModalAnswer
