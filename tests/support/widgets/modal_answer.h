#pragma once

#include <QString>

#include <functional>

class QDialog;
class QWidget;

// Answers a modal box or file dialog that a test's click opens. Arm before the click: the answer runs from a timer
// inside the box's own event loop once a matching modal window is on top. It never blocks in that callback, so a
// box that opens later (after the answer) gets its own turn.
namespace ModalAnswer {

using Match = std::function<bool(QWidget *modal)>;
using Answer = std::function<void(QWidget *modal)>;

bool isMessageBox(QWidget *modal);
bool isFileDialog(QWidget *modal);

// Runs answer once on the first modal window on top that match accepts; gives up after a few seconds.
void Arm(Match match, Answer answer);

// Stops every answer armed so far that has not run yet.
void Disarm();

// Clicks the named button of the next message box.
void ClickBoxButton(const QString &buttonName);
// Keeps the next message box's text in *text (see BoxText), then clicks its named button.
void ReadBoxThenClick(QString *text, const QString &buttonName);
// Ends the next message box with a response code, as the platform would.
void EndBox(int response);
// Types the bare file name into the next file dialog and clicks Open; the dialog is open in the file's folder.
void PickFile(const QString &fileName);
// Clicks Cancel in the next file dialog.
void CancelFileDialog();

// A message box's text and informative text, a line apart; empty for another window.
QString BoxText(QWidget *box);

// The same steps on a box or dialog that is already open.
void ClickButtonOf(QWidget *box, const QString &buttonName);
void ChooseFileIn(QWidget *dialog, const QString &fileName);
void CancelFileDialogIn(QWidget *dialog);

// Disarms, then closes every dialog still open; answers whether there was one. For cleanup(): a stray box hangs the
// next test.
bool CloseLeftovers();

} // namespace ModalAnswer
