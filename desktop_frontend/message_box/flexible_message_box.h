#pragma once

#include "message_box_types.h"

#include <QString>

class QWidget;

// The front end's one modal message box. Whatever ends it is first turned into a response code (first/second/third
// button 1000/1001/1002, OK 1, Cancel 0, continue -1002, stop -1000, abort -1001) and then mapped to the answer, so
// a box ended by code and a box ended by a click go the same way.
class FlexibleMessageBox
{
public:
    // Response codes of a box.
    static constexpr int FirstButtonReturn = 1000;
    static constexpr int SecondButtonReturn = 1001;
    static constexpr int ThirdButtonReturn = 1002;
    static constexpr int ResponseOK = 1;
    static constexpr int ResponseCancel = 0;
    static constexpr int ResponseContinue = -1002;
    static constexpr int ResponseStop = -1000;
    static constexpr int ResponseAbort = -1001;

    // Shows the box modally and returns the button that ended it. Caption is the headline, text the body, link (when
    // not null) a clickable line below it. closePrevious ends the box remembered by the last such call with the abort
    // code and remembers this one. A null or empty text shows nothing and answers Abort. With a parent window the
    // box sits over it and is modal to it, else to the application; its title is the program's name. UI thread only.
    static MessageBoxResult Show(const QString &text, const QString &caption, MessageBoxButtons buttons,
                                 MessageBoxIcon icon, const QString &link, bool closePrevious,
                                 QWidget *parent = nullptr);

    // What a response code of a box with the given buttons means.
    static MessageBoxResult MapResponse(MessageBoxButtons buttons, int response);

    FlexibleMessageBox() = delete;
};
