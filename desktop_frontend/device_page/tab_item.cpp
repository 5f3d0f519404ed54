/*
 * Holds one tab's page through guarded pointers and finds its index afresh on each call, so a
 * removed tab or a deleted widget reads as not shown and every action does nothing.
 */
#include "tab_item.h"

#include <QTabWidget>

TabItem::TabItem(QTabWidget *tabs, QWidget *page) : m_tabs(tabs), m_page(page)
{
    // The label is read from the tab widget only when the page is already a tab; otherwise it
    // stays empty until setLabel.
    if (const int at = index(); at >= 0)
        m_label = m_tabs->tabText(at);
}

int TabItem::index() const
{
    return m_tabs && m_page ? m_tabs->indexOf(m_page) : -1;
}

bool TabItem::isShown() const
{
    return index() >= 0;
}

void TabItem::setLabel(const QString &label)
{
    m_label = label;
    if (const int at = index(); at >= 0)
        m_tabs->setTabText(at, label);
}

void TabItem::showAsLast()
{
    if (!m_tabs || !m_page || isShown())
        return;
    m_tabs->addTab(m_page, m_label);
}

void TabItem::hide()
{
    if (const int at = index(); at >= 0)
        m_tabs->removeTab(at);
}

void TabItem::select()
{
    if (const int at = index(); at >= 0)
        m_tabs->setCurrentIndex(at);
}
