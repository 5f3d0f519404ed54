/*
 * Creates the empty widget; DeviceConfigPageController builds its layout with setupUi.
 */
#include "device_config_page.h"

DeviceConfigPage::DeviceConfigPage(QWidget *parent) : QWidget(parent) {}
