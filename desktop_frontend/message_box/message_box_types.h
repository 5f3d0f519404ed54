#pragma once

#include <QtGlobal>

// Integer enumerations with a fixed underlying type: any value converts in, and values outside the lists have a
// defined meaning in FlexibleMessageBox::Show.
enum class MessageBoxButtons : qint32
{
    OK = 0,
    OKCancel = 1,
    AbortRetryIgnore = 2,
    YesNoCancel = 3,
    YesNo = 4,
    RetryCancel = 5,
};

enum class MessageBoxIcon : qint32
{
    None = 0,
    Error = 16,
    Question = 32,
    Warning = 48,
    Information = 64,
};

enum class MessageBoxResult : qint32
{
    OK = 1,
    Cancel = 2,
    Abort = 3,
    Retry = 4,
    Ignore = 5,
    Yes = 6,
    No = 7,
};
