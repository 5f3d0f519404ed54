#pragma once

#include <QPointer>
#include <QString>

class QTabWidget;
class QWidget;

// One tab of a QTabWidget that can be taken out and put back with its page and label, like a tab item that
// lives on while it is not shown.
class TabItem
{
public:
    TabItem() = default;
    TabItem(QTabWidget *tabs, QWidget *page);

    QWidget *page() const { return m_page; }
    bool isShown() const;

    // Kept while the tab is out, and shown again when it comes back.
    QString label() const { return m_label; }
    void setLabel(const QString &label);

    // Adds the tab as the last one; a tab that is already shown stays where it is.
    void showAsLast();
    // Takes the tab out; its page stays alive.
    void hide();
    // Selects the tab when it is shown; otherwise nothing changes.
    void select();

private:
    int index() const;

    QPointer<QTabWidget> m_tabs;
    QPointer<QWidget> m_page;
    QString m_label;
};
