/*
 * Finds the serial ports of accepted products in a USB listing. The listing bytes are read as XML
 * and loaded into a PList. The PList is then searched for every dictionary whose selection key
 * holds the selection value. A match is kept only when it or an enclosing dictionary names an
 * accepted product, and the kept matches' port texts are returned in search order.
 */
#include "registry_search.h"

#include "plist.h"
#include "text/messages.h"
#include "usb_listing_format.h"
#include "xml_document.h"

#include <algorithm>

namespace RegistrySearch {

QStringList AcceptedProducts()
{
    return {Common::Properties::messages::ProductName, QString::fromLatin1(UsbListing::SecondProductName),
            QString::fromLatin1(UsbListing::ThirdProductName)};
}

Utils::Result<QStringList> FindPorts(const QByteArray &listing)
{
    using Result = Utils::Result<QStringList>;
    const auto document = XmlDocument::Read(listing);
    if (!document.Success())
        return Result::Fail(document.Error());
    PList registry;
    const auto loaded = registry.Load(document.Data());
    if (!loaded.Success())
        return Result::Fail(loaded.Error());

    std::vector<const PList *> results;
    registry.searchIORegistry(results, QString::fromLatin1(UsbListing::SelectionKey),
                              QString::fromLatin1(UsbListing::SelectionValue));
    const QString productKey = QString::fromLatin1(UsbListing::ProductKey);
    const QStringList products = AcceptedProducts();
    // An entry stays when any accepted product is found on it or an enclosing dictionary; the rest
    // are erased in place, so the order of the survivors is kept.
    std::erase_if(results, [&](const PList *entry) {
        return std::none_of(products.begin(), products.end(), [&](const QString &product) {
            return entry->findParentByContent(productKey, product) != nullptr;
        });
    });

    const QString portKey = QString::fromLatin1(UsbListing::PortKey);
    QStringList ports;
    for (const PList *entry : results) {
        const PList::Value *value = entry->Get(portKey);
        const QString *port = value ? value->String() : nullptr;
        // A kept entry without port text fails the whole search rather than being skipped, so no
        // partial port list is returned.
        if (!port)
            return Result::Fail(QStringLiteral("A serial port entry names no port"));
        ports.append(*port);
    }
    return Result::Ok(ports);
}

} // namespace RegistrySearch
