#include "update_file_picker.h"

#include "localization/window_localization.h"

#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QPointer>
#include <QScopeGuard>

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
    // On the heap: a parent that goes while the dialog runs takes the dialog with it, and exec answers Rejected.
    const QPointer<QFileDialog> dialog =
        new QFileDialog(parent, WindowLocalization::UpdateFileDialogTitle(), QDir::homePath());
    const auto disposeDialog = qScopeGuard([&dialog] { delete dialog.data(); });
    dialog->setObjectName(QStringLiteral("updateFileDialog"));
    if (parent)
        dialog->setWindowModality(Qt::WindowModal);
    // The proxy filter only works on Qt's own dialog; read-only: no folders are made or files renamed here.
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(QStringLiteral("*.") + PackageType);
    dialog->setProxyModel(new PackageFilter(dialog));
    if (dialog->exec() != QDialog::Accepted)
        return {};
    const QStringList chosen = dialog->selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

} // namespace UpdateFilePicker
