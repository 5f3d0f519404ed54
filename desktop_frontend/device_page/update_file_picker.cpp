#include "update_file_picker.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>

namespace UpdateFilePicker {

bool Accepts(const QString &path, bool isFolder)
{
    return isFolder || path.endsWith(PackageEnding, Qt::CaseSensitive);
}

bool PackageFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    auto *files = qobject_cast<QFileSystemModel *>(sourceModel());
    if (!files)
        return true;
    const QModelIndex index = files->index(sourceRow, 0, sourceParent);
    return Accepts(files->filePath(index), files->isDir(index));
}

QString Pick(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Choose an update package"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("updateFileDialog"));
    // The proxy filter only works on Qt's own dialog; read-only: no folders are made or files renamed here.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("*.") + PackageType);
    dialog.setProxyModel(new PackageFilter(&dialog));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

} // namespace UpdateFilePicker
