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
constexpr int GiveUpMs = 10000;

void poll(const Match &match, const Answer &answer, const QDeadlineTimer &deadline)
{
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && match(modal)) {
        answer(modal);
        return;
    }
    if (deadline.hasExpired()) {
        qWarning("ModalAnswer: no matching modal window appeared");
        return;
    }
    QTimer::singleShot(PollMs, qApp, [match, answer, deadline] { poll(match, answer, deadline); });
}

bool isMessageBox(QWidget *modal)
{
    return qobject_cast<QMessageBox *>(modal) != nullptr;
}

bool isFileDialog(QWidget *modal)
{
    return qobject_cast<QFileDialog *>(modal) != nullptr;
}

} // namespace

void Arm(Match match, Answer answer)
{
    const QDeadlineTimer deadline(GiveUpMs);
    QTimer::singleShot(0, qApp, [match, answer, deadline] { poll(match, answer, deadline); });
}

void ClickButtonOf(QWidget *box, const QString &buttonName)
{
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

void EndBox(int response)
{
    Arm(isMessageBox, [response](QWidget *box) { static_cast<QDialog *>(box)->done(response); });
}

void PickFile(const QString &fileName)
{
    Arm(isFileDialog, [fileName](QWidget *dialog) {
        auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (!edit || !buttons) {
            qWarning("ModalAnswer: the file dialog has no name field or buttons");
            return;
        }
        edit->clear();
        QTest::keyClicks(edit, fileName);
        QTest::mouseClick(buttons->button(QDialogButtonBox::Open), Qt::LeftButton);
    });
}

void CancelFileDialog()
{
    Arm(isFileDialog, [](QWidget *dialog) {
        auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        if (!buttons) {
            qWarning("ModalAnswer: the file dialog has no buttons");
            return;
        }
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
    });
}

bool CloseLeftovers()
{
    bool found = false;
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
    return found;
}

} // namespace ModalAnswer
