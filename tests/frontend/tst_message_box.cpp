/*
 * Tests FlexibleMessageBox::Show by arming a ModalAnswer handler that reads the modal box and
 * answers it, then calling Show and comparing the returned MessageBoxResult with what the handler
 * recorded. Data-driven slots pair a _data method that builds rows with a test that fetches them.
 * init sets English before each test, and cleanup fails the test when ModalAnswer reports a box
 * still open, so every test must answer each box it causes. Some handlers arm further handlers and
 * call Show again, answering boxes that open while another is still shown.
 */
#include "message_box/flexible_message_box.h"
#include "modal_answer.h"
#include "text/messages.h"
#include "text/text_table.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextDocumentFragment>

#include <memory>

using Common::Properties::messages;

namespace {

// Show puts Text in the informative text and Caption in the main text, as buttonSets checks
// through headline and body.
const QString Text = QStringLiteral("The body of the box");
const QString Caption = QStringLiteral("The headline");

// Fixes the caption and defaults to the Question icon and a null link, so most tests vary only the
// text, the button set and closePrevious.
MessageBoxResult show(const QString &text, MessageBoxButtons buttons, bool closePrevious,
                      MessageBoxIcon icon = MessageBoxIcon::Question, const QString &link = QString())
{
    return FlexibleMessageBox::Show(text, Caption, buttons, icon, link, closePrevious);
}

// Tests identify buttons by object name in box order, which stays the same whatever language the
// titles are in.
QStringList buttonNames(QMessageBox *box)
{
    QStringList names;
    for (QAbstractButton *button : box->buttons())
        names << button->objectName();
    return names;
}

} // namespace

class TestMessageBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void buttonSets_data();
    void buttonSets();
    void valuesOutsideTheSetsAddNoButton_data();
    void valuesOutsideTheSetsAddNoButton();
    void iconStyles_data();
    void iconStyles();
    void responseCodes_data();
    void responseCodes();
    void emptyTextShowsNoBox_data();
    void emptyTextShowsNoBox();
    void emptyTextWithClosePreviousEndsTheRememberedBox();
    void laterCallEndsOnlyTheRememberedBox();
    void linkView_data();
    void linkView();
    void parentWindow_data();
    void parentWindow();
    void parentGoneWhileOpen();
    void screenshot();
};

void TestMessageBox::init()
{
    Common::Properties::SetInterfaceLanguage(QStringLiteral("en"));
}

void TestMessageBox::cleanup()
{
    // CloseLeftovers is negated, so the test fails when it reports any box it had to close.
    QVERIFY2(!ModalAnswer::CloseLeftovers(), "a box was left open");
}

void TestMessageBox::buttonSets_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<int>("result");

    // Enums are stored as int because the columns are declared int.
    const auto row = [](const char *name, const char *language, MessageBoxButtons buttons, QStringList names,
                        int clicked, MessageBoxResult result) {
        QTest::newRow(name) << QString::fromLatin1(language) << int(buttons) << names << clicked << int(result);
    };
    row("OK", "en", MessageBoxButtons::OK, {"OK"}, 0, MessageBoxResult::OK);
    row("OKCancel first", "en", MessageBoxButtons::OKCancel, {"OK", "Cancel"}, 0, MessageBoxResult::OK);
    // The "de" rows expect the same object names as English; only the titles, checked through
    // messages::Lookup, follow the language.
    row("OKCancel second", "de", MessageBoxButtons::OKCancel, {"OK", "Cancel"}, 1, MessageBoxResult::Cancel);
    row("AbortRetryIgnore first", "en", MessageBoxButtons::AbortRetryIgnore, {"Abort", "Retry", "Ignore"}, 0,
        MessageBoxResult::Abort);
    row("AbortRetryIgnore second", "en", MessageBoxButtons::AbortRetryIgnore, {"Abort", "Retry", "Ignore"}, 1,
        MessageBoxResult::Retry);
    row("AbortRetryIgnore third", "de", MessageBoxButtons::AbortRetryIgnore, {"Abort", "Retry", "Ignore"}, 2,
        MessageBoxResult::Ignore);
    row("YesNoCancel first", "en", MessageBoxButtons::YesNoCancel, {"Yes", "No", "Cancel"}, 0, MessageBoxResult::Yes);
    row("YesNoCancel second", "en", MessageBoxButtons::YesNoCancel, {"Yes", "No", "Cancel"}, 1, MessageBoxResult::No);
    row("YesNoCancel third is Cancel", "en", MessageBoxButtons::YesNoCancel, {"Yes", "No", "Cancel"}, 2,
        MessageBoxResult::Cancel);
    row("YesNo first", "de", MessageBoxButtons::YesNo, {"Yes", "No"}, 0, MessageBoxResult::Yes);
    row("YesNo second", "en", MessageBoxButtons::YesNo, {"Yes", "No"}, 1, MessageBoxResult::No);
    row("RetryCancel first", "en", MessageBoxButtons::RetryCancel, {"Retry", "Cancel"}, 0, MessageBoxResult::Retry);
    row("RetryCancel second", "en", MessageBoxButtons::RetryCancel, {"Retry", "Cancel"}, 1, MessageBoxResult::Cancel);
}

void TestMessageBox::buttonSets()
{
    QFETCH(QString, language);
    QFETCH(int, buttons);
    QFETCH(QStringList, names);
    QFETCH(int, clicked);
    QFETCH(int, result);

    // Must run before Show so the button titles come from this language.
    Common::Properties::SetInterfaceLanguage(language);
    QStringList seenNames;
    QStringList seenTitles;
    QString defaultButton;
    QString headline;
    QString body;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *modal) {
        auto *box = static_cast<QMessageBox *>(modal);
        seenNames = buttonNames(box);
        for (QAbstractButton *button : box->buttons())
            seenTitles << button->text();
        // A missing default button yields an empty string, which never equals names.first(), so
        // the comparison below fails.
        defaultButton = box->defaultButton() ? box->defaultButton()->objectName() : QString();
        headline = box->text();
        body = box->informativeText();
        // Clicks by index into the expected names; for example "AbortRetryIgnore third" has
        // clicked 2, which clicks "Ignore" and expects MessageBoxResult::Ignore.
        ModalAnswer::ClickButtonOf(box, names.at(clicked));
    });

    QCOMPARE(int(show(Text, MessageBoxButtons(buttons), true)), result);
    QCOMPARE(seenNames, names);
    QStringList titles;
    for (const QString &name : names)
        titles << messages::Lookup(name);
    QCOMPARE(seenTitles, titles);
    QCOMPARE(defaultButton, names.first());
    QCOMPARE(headline, Caption);
    QCOMPARE(body, Text);
}

void TestMessageBox::valuesOutsideTheSetsAddNoButton_data()
{
    QTest::addColumn<int>("buttons");
    // Rows whose values name none of the button sets used in buttonSets_data.
    QTest::newRow("6") << 6;
    QTest::newRow("7") << 7;
    QTest::newRow("-1") << -1;
}

void TestMessageBox::valuesOutsideTheSetsAddNoButton()
{
    QFETCH(int, buttons);

    QStringList names;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *modal) {
        auto *box = static_cast<QMessageBox *>(modal);
        names = buttonNames(box);
        // The box's own single button, the only one there is.
        QTest::mouseClick(box->buttons().constFirst(), Qt::LeftButton);
    });

    // Even though the box's one button is clicked, a value outside the sets answers Abort.
    QCOMPARE(show(Text, MessageBoxButtons(buttons), true), MessageBoxResult::Abort);
    QCOMPARE(names.size(), 1);
    // The single button has an empty object name, so it is none of the named buttons Show adds.
    QVERIFY(names.constFirst().isEmpty());
}

void TestMessageBox::iconStyles_data()
{
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("style");
    // Only 16 gives Critical and 48 gives Warning; every other row, including 32 (Question), 64
    // and the values 17, 128 and -16, expects Information.
    QTest::newRow("None") << 0 << int(QMessageBox::Information);
    QTest::newRow("Error") << 16 << int(QMessageBox::Critical);
    QTest::newRow("17") << 17 << int(QMessageBox::Information);
    QTest::newRow("Question") << 32 << int(QMessageBox::Information);
    QTest::newRow("Warning") << 48 << int(QMessageBox::Warning);
    QTest::newRow("Information") << 64 << int(QMessageBox::Information);
    QTest::newRow("128") << 128 << int(QMessageBox::Information);
    QTest::newRow("-16") << -16 << int(QMessageBox::Information);
}

void TestMessageBox::iconStyles()
{
    QFETCH(int, icon);
    QFETCH(int, style);

    int seen = -1;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *modal) {
        seen = static_cast<QMessageBox *>(modal)->icon();
        ModalAnswer::ClickButtonOf(modal, QStringLiteral("OK"));
    });

    // Passes the raw int through MessageBoxIcon so values outside the enum reach Show unchanged.
    QCOMPARE(show(Text, MessageBoxButtons::OK, true, MessageBoxIcon(icon)), MessageBoxResult::OK);
    QCOMPARE(seen, style);
}

void TestMessageBox::responseCodes_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("response");
    QTest::addColumn<int>("result");

    const auto row = [](const char *name, MessageBoxButtons buttons, int response, MessageBoxResult result) {
        QTest::newRow(name) << int(buttons) << response << int(result);
    };
    // Continue and OK codes give OK, and cancel gives Cancel, whatever the button set; stop, abort
    // and any unknown code such as 42 give Abort.
    row("continue gives OK", MessageBoxButtons::YesNo, FlexibleMessageBox::ResponseContinue, MessageBoxResult::OK);
    row("OK gives OK", MessageBoxButtons::YesNo, FlexibleMessageBox::ResponseOK, MessageBoxResult::OK);
    row("cancel gives Cancel", MessageBoxButtons::YesNo, FlexibleMessageBox::ResponseCancel, MessageBoxResult::Cancel);
    row("stop gives Abort", MessageBoxButtons::OKCancel, FlexibleMessageBox::ResponseStop, MessageBoxResult::Abort);
    row("abort gives Abort", MessageBoxButtons::OKCancel, FlexibleMessageBox::ResponseAbort, MessageBoxResult::Abort);
    row("unknown code gives Abort", MessageBoxButtons::OK, 42, MessageBoxResult::Abort);
    // Button return codes map by position in the set: ThirdButtonReturn gives Cancel for
    // YesNoCancel but Abort for YesNo, which has only two buttons, and FirstButtonReturn gives
    // Abort for a value outside the sets.
    row("first button", MessageBoxButtons::YesNo, FlexibleMessageBox::FirstButtonReturn, MessageBoxResult::Yes);
    row("second button", MessageBoxButtons::YesNo, FlexibleMessageBox::SecondButtonReturn, MessageBoxResult::No);
    row("third of two buttons", MessageBoxButtons::YesNo, FlexibleMessageBox::ThirdButtonReturn,
        MessageBoxResult::Abort);
    row("third of three buttons", MessageBoxButtons::YesNoCancel, FlexibleMessageBox::ThirdButtonReturn,
        MessageBoxResult::Cancel);
    row("second of one button", MessageBoxButtons::OK, FlexibleMessageBox::SecondButtonReturn, MessageBoxResult::Abort);
    row("first button outside the sets", MessageBoxButtons(6), FlexibleMessageBox::FirstButtonReturn,
        MessageBoxResult::Abort);
}

void TestMessageBox::responseCodes()
{
    QFETCH(int, buttons);
    QFETCH(int, response);
    QFETCH(int, result);

    // Armed before Show because Show blocks until the box ends.
    ModalAnswer::EndBox(response);
    QCOMPARE(int(show(Text, MessageBoxButtons(buttons), true)), result);
}

void TestMessageBox::emptyTextShowsNoBox_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("closePrevious");
    // A null and an empty string both count as empty text.
    QTest::newRow("absent") << QString() << false;
    QTest::newRow("empty") << QStringLiteral("") << false;
    QTest::newRow("empty, closePrevious") << QStringLiteral("") << true;
}

void TestMessageBox::emptyTextShowsNoBox()
{
    QFETCH(QString, text);
    QFETCH(bool, closePrevious);

    // Empty text returns Abort without opening a box, so no handler is armed here.
    QCOMPARE(show(text, MessageBoxButtons::YesNo, closePrevious), MessageBoxResult::Abort);
    QVERIFY(!QApplication::activeModalWidget());
    // Also checks that no QMessageBox was created as a child of the application, not only that
    // none is modal.
    QVERIFY(!qApp->findChild<QMessageBox *>());
}

void TestMessageBox::emptyTextWithClosePreviousEndsTheRememberedBox()
{
    MessageBoxResult emptyResult = MessageBoxResult::OK;
    bool boxLeftOpen = true;
    // Inside the handler the first box is still open and remembered because it was shown with
    // closePrevious set; the empty call with closePrevious ends it and answers Abort itself.
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *remembered) {
        emptyResult = show(QString(), MessageBoxButtons::YesNo, true);
        // Read after the empty call returns, so it shows whether that call closed the remembered
        // box.
        boxLeftOpen = remembered->isVisible();
    });

    // The outer box ends without any click, so its own call answers Abort.
    QCOMPARE(show(Text, MessageBoxButtons::YesNo, true), MessageBoxResult::Abort);
    QCOMPARE(emptyResult, MessageBoxResult::Abort);
    QVERIFY(!boxLeftOpen);

    // The empty call remembered nothing: the next box is ended only by its own answer.
    ModalAnswer::ClickBoxButton(QStringLiteral("No"));
    // Returns No only if this box was not ended early, which shows the empty call left nothing
    // remembered.
    QCOMPARE(show(Text, MessageBoxButtons::YesNo, true), MessageBoxResult::No);
}

// A box shown with closePrevious clear is never superseded; one shown with it set is, by the next such call.
void TestMessageBox::laterCallEndsOnlyTheRememberedBox()
{
    const QString rememberedText = QStringLiteral("remembered");
    const QString plainText = QStringLiteral("plain");
    const QString laterText = QStringLiteral("later");
    // Builds a predicate matching a box by informative text, so each nested handler fires only for
    // its own box.
    const auto boxWithText = [](const QString &text) {
        return [text](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            return box && box->informativeText() == text;
        };
    };

    MessageBoxResult plainResult = MessageBoxResult::Abort;
    MessageBoxResult laterResult = MessageBoxResult::Abort;
    bool rememberedOpenDuringLater = true;
    bool plainOpenDuringLater = false;

    // Chain: the remembered box opens the plain box with closePrevious clear, and the plain box
    // opens the later box with it set, which should end the remembered box but leave the plain one
    // open.
    ModalAnswer::Arm(boxWithText(rememberedText), [&](QWidget *) {
        ModalAnswer::Arm(boxWithText(plainText), [&](QWidget *) {
            ModalAnswer::Arm(boxWithText(laterText), [&](QWidget *later) {
                // Scans top-level widgets while the later box is open to record whether each
                // earlier box is still visible.
                const auto boxes = qApp->topLevelWidgets();
                for (QWidget *widget : boxes) {
                    auto *box = qobject_cast<QMessageBox *>(widget);
                    if (box && box->informativeText() == rememberedText)
                        rememberedOpenDuringLater = box->isVisible();
                    if (box && box->informativeText() == plainText)
                        plainOpenDuringLater = box->isVisible();
                }
                ModalAnswer::ClickButtonOf(later, QStringLiteral("Yes"));
            });
            laterResult = show(laterText, MessageBoxButtons::YesNo, true);
            // Runs after the later call returns, while the plain box is still open, so Cancel
            // answers the plain box.
            ModalAnswer::ClickBoxButton(QStringLiteral("Cancel"));
        });
        plainResult = show(plainText, MessageBoxButtons::OKCancel, false);
    });

    // The remembered box was ended by the later call rather than clicked, so its call answers
    // Abort.
    QCOMPARE(show(rememberedText, MessageBoxButtons::YesNo, true), MessageBoxResult::Abort);
    QVERIFY(!rememberedOpenDuringLater);
    QVERIFY(plainOpenDuringLater);
    QCOMPARE(laterResult, MessageBoxResult::Yes);
    QCOMPARE(plainResult, MessageBoxResult::Cancel);
}

void TestMessageBox::linkView_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("hasView");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("clickable");
    // A null link adds no view, but an empty link adds one with no text.
    QTest::newRow("absent") << QString() << false << QString() << false;
    QTest::newRow("empty") << QStringLiteral("") << true << QString() << false;
    QTest::newRow("download link") << QStringLiteral("https://updates.kalvonix.eu/orba/setup-2.0.dmg") << true
                                   << QStringLiteral("https://updates.kalvonix.eu/orba/setup-2.0.dmg") << true;
    // Markup in a link is shown as literal characters, and text that is not a valid URL is shown
    // but not clickable.
    QTest::newRow("markup stays text") << QStringLiteral("https://x.example/<b>a</b>&b") << true
                                       << QStringLiteral("https://x.example/<b>a</b>&b") << true;
    QTest::newRow("no URL") << QStringLiteral("http://[broken") << true << QStringLiteral("http://[broken") << false;
}

void TestMessageBox::linkView()
{
    QFETCH(QString, link);
    QFETCH(bool, hasView);
    QFETCH(QString, shown);
    QFETCH(bool, clickable);

    bool found = false;
    QSize size;
    QString text;
    bool opensLink = false;
    bool belowBody = false;
    bool aboveButtons = false;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *box) {
        auto *view = box->findChild<QLabel *>(QStringLiteral("linkView"));
        found = view != nullptr;
        if (view) {
            size = view->size();
            // Rich text is converted back to plain text so the comparison is against what the user
            // sees, with entities decoded.
            text = view->textFormat() == Qt::RichText ? QTextDocumentFragment::fromHtml(view->text()).toPlainText()
                                                      : view->text();
            // Counts as clickable only when the label opens external links and its text actually
            // holds an href.
            opensLink = view->openExternalLinks() && view->text().contains(QLatin1String("href"));
            auto *body = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
            auto *buttons = box->findChild<QDialogButtonBox *>();
            // Checks the view sits between the informative label and the button box.
            belowBody = body && view->geometry().top() >= body->geometry().bottom();
            aboveButtons = buttons && view->geometry().bottom() <= buttons->geometry().top();
        }
        ModalAnswer::ClickButtonOf(box, QStringLiteral("OK"));
    });

    QCOMPARE(show(Text, MessageBoxButtons::OK, false, MessageBoxIcon::Information, link), MessageBoxResult::OK);
    QCOMPARE(found, hasView);
    // Without a view there is nothing more to check.
    if (!hasView)
        return;
    // The view has a fixed 400 by 30 size.
    QCOMPARE(size, QSize(400, 30));
    QCOMPARE(text, shown);
    QCOMPARE(opensLink, clickable);
    QVERIFY(belowBody);
    QVERIFY(aboveButtons);
}

void TestMessageBox::parentWindow_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::newRow("over a window: its child, modal to it") << true;
    QTest::newRow("no window: modal to the application") << false;
}

void TestMessageBox::parentWindow()
{
    QFETCH(bool, withParent);
    // The box title is expected to be this display name, not the Caption passed to Show.
    QGuiApplication::setApplicationDisplayName(QStringLiteral("KALVONIX ORBA"));
    QMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QWidget *parent = nullptr;
    Qt::WindowModality modality = Qt::NonModal;
    QString title;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *box) {
        parent = box->parentWidget();
        modality = box->windowModality();
        title = box->windowTitle();
        ModalAnswer::ClickButtonOf(box, QStringLiteral("OK"));
    });
    QCOMPARE(FlexibleMessageBox::Show(Text, Caption, MessageBoxButtons::OK, MessageBoxIcon::Information, QString(),
                                      true, withParent ? &window : nullptr),
             MessageBoxResult::OK);
    // With a window the box becomes its child and modal to that window only; without one it has no
    // parent and is application modal.
    QCOMPARE(parent, withParent ? &window : nullptr);
    QCOMPARE(modality, withParent ? Qt::WindowModal : Qt::ApplicationModal);
    QCOMPARE(title, QStringLiteral("KALVONIX ORBA"));
}

// A window that goes while its box is open takes the box with it; the call answers Abort.
void TestMessageBox::parentGoneWhileOpen()
{
    // Held in a unique_ptr so the handler can destroy the window while its box is open.
    auto window = std::make_unique<QMainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QPointer<QWidget> seen;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *box) {
        seen = box;
        // Destroying the parent window also destroys its child box, which the QPointer then sees
        // as null.
        window.reset();
    });
    // window.get() is read before Show runs, so the box gets the window as parent even though the
    // handler resets it.
    QCOMPARE(FlexibleMessageBox::Show(Text, Caption, MessageBoxButtons::OK, MessageBoxIcon::Information, QString(),
                                      true, window.get()),
             MessageBoxResult::Abort);
    QVERIFY(!window);
    QVERIFY(seen.isNull());
}

// Saves a picture of a box with a link for review when ORBA_SCREENSHOT_DIR names a folder.
void TestMessageBox::screenshot()
{
    const QString folder = qEnvironmentVariable("ORBA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("ORBA_SCREENSHOT_DIR is not set");
    bool saved = false;
    ModalAnswer::Arm(ModalAnswer::isMessageBox, [&](QWidget *box) {
        // Processes pending posted events such as layout requests before grabbing, so the picture
        // shows the box as laid out.
        QCoreApplication::sendPostedEvents();
        saved = box->grab().save(QDir(folder).filePath(QStringLiteral("message_box_link.png")));
        ModalAnswer::ClickButtonOf(box, QStringLiteral("OK"));
    });
    // Uses real message texts and a link so the picture shows a typical box with its link view.
    FlexibleMessageBox::Show(messages::NewGUIAvailable(), messages::AvailableSoftware(), MessageBoxButtons::OK,
                             MessageBoxIcon::Information, QStringLiteral("https://updates.kalvonix.eu/orba/setup.dmg"),
                             false);
    // Fails if the handler never ran or the image could not be written to the folder.
    QVERIFY(saved);
}

// QTEST_MAIN builds the QApplication the boxes need and runs each private slot, with init and
// cleanup around every test; the moc include is needed because the Q_OBJECT class is declared in
// this source file.
QTEST_MAIN(TestMessageBox)
#include "tst_message_box.moc"
