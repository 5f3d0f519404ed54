#include "device_tabs.h"

#include <QList>
#include <QTabWidget>

DeviceTabs::DeviceTabs(QTabWidget *tabs, QWidget *noConnectionPage)
    : m_tabs(tabs), m_noConnectionPage(noConnectionPage),
      m_noConnectionLabel(tabs->tabText(tabs->indexOf(noConnectionPage)))
{
}

void DeviceTabs::AddTab(QWidget *page, const QString &label)
{
    // The first tab added to an empty tab widget becomes the current one; that is the only selection it makes.
    m_tabs->addTab(page, label);
}

void DeviceTabs::RemoveTabsOf(QWidget *page)
{
    QList<int> indexes;
    for (int i = 0; i < m_tabs->count(); ++i) {
        if (m_tabs->widget(i) == page)
            indexes.prepend(i);
    }
    for (int index : indexes)
        m_tabs->removeTab(index);
}

void DeviceTabs::Select(QWidget *page)
{
    m_tabs->setCurrentWidget(page);
}

void DeviceTabs::RemoveNoConnectionTab()
{
    RemoveTabsOf(m_noConnectionPage);
}

void DeviceTabs::ShowNoConnectionTab()
{
    if (m_tabs->indexOf(m_noConnectionPage) < 0)
        m_tabs->addTab(m_noConnectionPage, m_noConnectionLabel);
    m_tabs->setCurrentWidget(m_noConnectionPage);
}
