#pragma once

#include "utils/result.h"

#include <QByteArray>
#include <QStringList>

// The search of the USB listing: which serial ports belong to an accepted product.
namespace RegistrySearch {

// The products whose ports are taken, the product's display name first.
QStringList AcceptedProducts();

// Reads a listing and returns the port of every entry that carries one and names an accepted product on itself or
// an ancestor, in the listing's order, as listed (untrimmed), duplicates kept. Fails when the listing is not a
// readable property list or an accepted entry holds no port text.
Utils::Result<QStringList> FindPorts(const QByteArray &listing);

} // namespace RegistrySearch
