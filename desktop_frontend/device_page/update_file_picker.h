#pragma once

#include <QSortFilterProxyModel>
#include <QString>

class QWidget;

// Lets the user pick an update package from disk. Also meant for the main window's open command, which takes the
// same files.
namespace UpdateFilePicker {

// The package files' type and the ending a file's path must carry, letter case included.
inline const QString PackageType = QStringLiteral("zip");
inline const QString PackageEnding = QStringLiteral(".zip");

// Whether the dialog offers a location: every folder, and files whose full path ends with PackageEnding.
bool Accepts(const QString &path, bool isFolder);

// Applies Accepts to the dialog's listing.
class PackageFilter : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

// Runs the (non-native) open dialog in the user's home folder, modal to the parent window when there is one, else to
// the application; the chosen file's path, or a null text when the dialog was left without a choice.
QString Pick(QWidget *parent = nullptr);

} // namespace UpdateFilePicker
