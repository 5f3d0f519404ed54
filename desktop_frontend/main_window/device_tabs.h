#pragma once

#include <QString>

class QTabWidget;
class QWidget;

// The device tabs of the main window: one tab per device page, or the no-connection tab while there is none. The
// no-connection tab's page is kept while its tab is out, so it can come back.
class DeviceTabs
{
public:
    DeviceTabs(QTabWidget *tabs, QWidget *noConnectionPage);

    // Adds the page as the last tab, without changing the selection.
    void AddTab(QWidget *page, const QString &label);
    // Takes out every tab that shows the page.
    void RemoveTabsOf(QWidget *page);
    void Select(QWidget *page);

    void RemoveNoConnectionTab();
    // Puts the no-connection tab back at the end and selects it.
    void ShowNoConnectionTab();

private:
    QTabWidget *m_tabs;
    QWidget *m_noConnectionPage;
    QString m_noConnectionLabel;
};
