/*
 * Turns a DeviceConfig::XmlPath into a pugixml XPath query and finds, or builds, the element it
 * names in a settings document. A path has a group step (name and version, used only when both are
 * set), an optional subgroup and an optional node, each with a zero-based index that becomes a
 * one-based XPath position. GetXmlNode runs the query and returns the first match. AddXmlNode
 * finds or appends the group under the document element, then the subgroup and the node through
 * findOrAppend, which re-runs GetXmlNode after each append, and finally sets the node's text.
 */
#include "device_config.h"

#include "config/settings_document.h"
#include "config/xml_text.h"

namespace {

const QString EmptyPathText = QStringLiteral("The settings path names no element");
const QString NoMatchText = QStringLiteral("No settings element matches ");
const QString NoGroupText = QStringLiteral("The settings path names no group");
const QString NoVersionText = QStringLiteral("The settings path names no group version");
const QString NotCreatedText = QStringLiteral("Could not create a settings element that matches ");

bool hasGroupStep(const DeviceConfig::XmlPath &path)
{
    return !path.Group.isNull() && !path.Version.isNull();
}

QString lookupText(const DeviceConfig::XmlPath &path)
{
    using namespace SettingsDocument;
    QString text = LookupBase;
    if (hasGroupStep(path))
        text += GroupStepOpen + path.Group + GroupStepVersion + path.Version + GroupStepClose;
    if (!path.SubGroup.isNull())
        text += SubGroupStep.arg(path.SubGroup, QString::number(qint64(path.SubGroupIndex) + 1));
    if (!path.Node.isNull())
        text += NodeStep.arg(path.Node, QString::number(qint64(path.NodeIndex) + 1));
    return text;
}

pugi::xml_node appendNamed(pugi::xml_node &parent, const QString &element, const QString &name)
{
    pugi::xml_node child = parent.append_child(element.toUtf8().constData());
    child.append_attribute(SettingsDocument::NameAttribute.toUtf8().constData()).set_value(name.toUtf8().constData());
    return child;
}

// Looks the path up, appending one element of the path's last kind to the parent after each miss. With index k
// and m such elements present, k + 1 - m are added. Gives up when the additions cannot be found (a name that
// breaks the lookup, a negative index, a document without a document element) instead of adding forever.
Utils::Result<pugi::xml_node> findOrAppend(const pugi::xml_document &document, const DeviceConfig::XmlPath &path,
                                           qint32 index, pugi::xml_node &parent, const QString &element,
                                           const QString &name)
{
    // Example: node index 2 with none present misses at added 0, 1 and 2 and appends each time,
    // then finds the third at added 3. A negative index fails at added 0 without appending
    // anything.
    for (qint64 added = 0;; ++added) {
        const auto found = DeviceConfig::GetXmlNode(document, path);
        if (found.Success())
            return found;
        if (added > index)
            return Utils::Result<pugi::xml_node>::Fail(NotCreatedText + lookupText(path));
        appendNamed(parent, element, name);
    }
}

} // namespace

DeviceConfig::XmlPath DeviceConfig::XmlPath::CopySetVersion(const QString &version) const
{
    XmlPath copy = *this;
    copy.Version = version;
    return copy;
}

Utils::Result<pugi::xml_node> DeviceConfig::GetXmlNode(const pugi::xml_document &document, const XmlPath &path)
{
    using Result = Utils::Result<pugi::xml_node>;
    // Without this check, the bare base would select the document element itself.
    if (!hasGroupStep(path) && path.SubGroup.isNull() && path.Node.isNull())
        return Result::Fail(EmptyPathText);

    const QString lookup = lookupText(path);
    try {
        const pugi::xpath_node found = document.select_node(lookup.toUtf8().constData());
        if (found.node())
            return Result::Ok(found.node());
        return Result::Fail(NoMatchText + lookup);
    } catch (const pugi::xpath_exception &error) {
        // Only a name or version holding a quote gets here; such a path can match nothing.
        return Result::Fail(NoMatchText + lookup + QStringLiteral(" (") + QString::fromUtf8(error.what()) +
                            QStringLiteral(")"));
    }
}

Utils::Result<> DeviceConfig::AddXmlNode(pugi::xml_document &document, const QString &value, const XmlPath &path)
{
    using namespace SettingsDocument;
    if (path.Group.isNull())
        return Utils::Result<>::Fail(NoGroupText);
    if (path.Version.isNull())
        return Utils::Result<>::Fail(NoVersionText);

    XmlPath groupPath;
    groupPath.Group = path.Group;
    groupPath.Version = path.Version;
    pugi::xml_node group;
    // The lookup uses only the group and version, so an existing group is reused whatever it
    // already holds.
    if (const auto found = GetXmlNode(document, groupPath); found.Success()) {
        group = found.Data();
    } else {
        pugi::xml_node root = document.document_element();
        group = appendNamed(root, GroupElement, path.Group);
        group.append_attribute(VersionAttribute.toUtf8().constData()).set_value(path.Version.toUtf8().constData());
        // The check comes after the attribute is set as well: on a document without a document
        // element, the appends yield null handles, and this catches them.
        if (!group)
            return Utils::Result<>::Fail(NotCreatedText + lookupText(groupPath));
    }

    pugi::xml_node parent = group;
    if (!path.SubGroup.isNull()) {
        // Built on the group path, so the subgroup is searched for only under that group and
        // version.
        XmlPath subGroupPath = groupPath;
        subGroupPath.SubGroup = path.SubGroup;
        subGroupPath.SubGroupIndex = path.SubGroupIndex;
        const auto subGroup =
            findOrAppend(document, subGroupPath, path.SubGroupIndex, group, SubGroupElement, path.SubGroup);
        if (!subGroup.Success())
            return Utils::Result<>::Fail(subGroup.Error());
        parent = subGroup.Data();
    }

    // A path without a node only makes sure that its group and subgroup exist; the value is not
    // written.
    if (!path.Node.isNull()) {
        const auto node = findOrAppend(document, path, path.NodeIndex, parent, NodeElement, path.Node);
        if (!node.Success())
            return Utils::Result<>::Fail(node.Error());
        pugi::xml_node element = node.Data();
        // Replaces the node's whole content; an empty value leaves it with no children.
        XmlText::SetInnerText(element, value);
    }
    return Utils::Result<>::Ok();
}
