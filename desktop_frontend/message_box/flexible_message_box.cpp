#include "flexible_message_box.h"

#include "text/messages.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QThread>
#include <QUrl>

using Common::Properties::messages;

namespace {

// The box of the last call made with closePrevious; guarded, so a box that has already gone reads as none.
QPointer<QMessageBox> s_remembered;

struct ButtonKind
{
    // Also the button's object name, so tests find it in any language.
    const char *key;
    QString (*title)();
    MessageBoxResult result;
};

const ButtonKind OkButton{"OK", &messages::OK, MessageBoxResult::OK};
const ButtonKind CancelButton{"Cancel", &messages::Cancel, MessageBoxResult::Cancel};
const ButtonKind AbortButton{"Abort", &messages::Abort, MessageBoxResult::Abort};
const ButtonKind RetryButton{"Retry", &messages::Retry, MessageBoxResult::Retry};
const ButtonKind IgnoreButton{"Ignore", &messages::Ignore, MessageBoxResult::Ignore};
const ButtonKind YesButton{"Yes", &messages::Yes, MessageBoxResult::Yes};
const ButtonKind NoButton{"No", &messages::No, MessageBoxResult::No};

// The buttons of a set in the order they are added; the first is the default.
QList<ButtonKind> buttonSet(MessageBoxButtons buttons)
{
    switch (buttons) {
    case MessageBoxButtons::OK:
        return {OkButton};
    case MessageBoxButtons::OKCancel:
        return {OkButton, CancelButton};
    case MessageBoxButtons::AbortRetryIgnore:
        return {AbortButton, RetryButton, IgnoreButton};
    case MessageBoxButtons::YesNoCancel:
        return {YesButton, NoButton, CancelButton};
    case MessageBoxButtons::YesNo:
        return {YesButton, NoButton};
    case MessageBoxButtons::RetryCancel:
        return {RetryButton, CancelButton};
    }
    return {};
}

QMessageBox::Icon boxIcon(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    case MessageBoxIcon::Warning:
        return QMessageBox::Warning;
    case MessageBoxIcon::None:
    case MessageBoxIcon::Question:
    case MessageBoxIcon::Information:
        break;
    }
    return QMessageBox::Information;
}

// A line of 400 by 30 that links to its own text. A text that is no valid URL is shown without a link.
QLabel *makeLinkView(const QString &link)
{
    auto *view = new QLabel;
    view->setObjectName(QStringLiteral("linkView"));
    view->setFixedSize(400, 30);
    view->setFont(QApplication::font());
    const QUrl url(link);
    if (!link.isEmpty() && url.isValid()) {
        view->setTextFormat(Qt::RichText);
        view->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                          .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), link.toHtmlEscaped()));
        view->setOpenExternalLinks(true);
    } else {
        view->setTextFormat(Qt::PlainText);
        view->setText(link);
    }
    // Links stay clickable; the text itself cannot be selected or edited.
    view->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return view;
}

// QMessageBox has no place for an extra view; it goes between the body and the buttons of its grid.
void insertBelowBody(QMessageBox &box, QWidget *view)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    auto *buttonBox = box.findChild<QDialogButtonBox *>();
    const int buttonIndex = grid && buttonBox ? grid->indexOf(buttonBox) : -1;
    if (buttonIndex < 0) {
        box.layout()->addWidget(view);
        return;
    }
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    int bodyColumn = column;
    auto *body = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    if (const int bodyIndex = body ? grid->indexOf(body) : -1; bodyIndex >= 0)
        grid->getItemPosition(bodyIndex, &row, &bodyColumn, &rowSpan, &columnSpan);
    grid->getItemPosition(buttonIndex, &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(buttonBox);
    grid->addWidget(view, row, bodyColumn, 1, 1);
    grid->addWidget(buttonBox, row + 1, column, rowSpan, columnSpan);
}

} // namespace

MessageBoxResult FlexibleMessageBox::MapResponse(MessageBoxButtons buttons, int response)
{
    switch (response) {
    case FirstButtonReturn:
    case SecondButtonReturn:
    case ThirdButtonReturn: {
        const QList<ButtonKind> set = buttonSet(buttons);
        const qsizetype position = response - FirstButtonReturn;
        return position < set.size() ? set.at(position).result : MessageBoxResult::Abort;
    }
    case ResponseOK:
    case ResponseContinue:
        return MessageBoxResult::OK;
    case ResponseCancel:
        return MessageBoxResult::Cancel;
    default:
        return MessageBoxResult::Abort;
    }
}

MessageBoxResult FlexibleMessageBox::Show(const QString &text, const QString &caption, MessageBoxButtons buttons,
                                          MessageBoxIcon icon, const QString &link, bool closePrevious, QWidget *parent)
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());

    if (closePrevious && s_remembered)
        s_remembered->done(ResponseAbort);
    if (closePrevious)
        s_remembered.clear();
    if (text.isEmpty())
        return MessageBoxResult::Abort;

    // On the heap: a parent that goes while the box runs takes the box with it.
    const QPointer<QMessageBox> box = new QMessageBox(parent);
    const auto disposeBox = qScopeGuard([&box] { delete box.data(); });
    box->setObjectName(QStringLiteral("flexibleMessageBox"));
    box->setWindowTitle(QGuiApplication::applicationDisplayName());
    if (parent)
        box->setWindowModality(Qt::WindowModal);
    box->setIcon(boxIcon(icon));
    // The texts may carry device names and service answers: never read them as markup.
    box->setTextFormat(Qt::PlainText);
    box->setText(caption);
    box->setInformativeText(text);
    if (auto *body = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        body->setTextFormat(Qt::PlainText);
    // The caption is the headline: bold, so it stands out from the body below it.
    if (auto *headline = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = headline->font();
        font.setBold(true);
        headline->setFont(font);
    }

    if (closePrevious)
        s_remembered = box;

    QList<QAbstractButton *> added;
    for (const ButtonKind &kind : buttonSet(buttons)) {
        QPushButton *button = box->addButton(kind.title(), QMessageBox::ActionRole);
        button->setObjectName(QString::fromLatin1(kind.key));
        added.append(button);
    }
    if (!added.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton *>(added.first()));
    if (!link.isNull())
        insertBelowBody(*box, makeLinkView(link));

    int response = box->exec();
    if (!box)
        return MessageBoxResult::Abort;
    if (QAbstractButton *clicked = box->clickedButton()) {
        // A set without buttons shows the box's own single button, which counts as the first.
        const qsizetype position = added.indexOf(clicked);
        response = FirstButtonReturn + int(position < 0 ? 0 : position);
    }
    return MapResponse(buttons, response);
}
