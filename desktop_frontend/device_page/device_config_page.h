#pragma once

#include <QWidget>

// The root view of a device page's layout. All behaviour lives in DeviceConfigPageController.
class DeviceConfigPage : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceConfigPage(QWidget *parent = nullptr);
};
