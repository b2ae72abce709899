// The C header of handles: what host code includes to read and write the
// device's attributes by handle, and to enable notifications through the
// client configuration descriptors.
#pragma once

#include "numbering.h"

#include <QByteArray>
#include <QString>

// The header for a numbered database: for every characteristic with an id
// PREFIX_HANDLE_<ID> (its value's handle, as the listing gives it) and, where
// it has them, _DESCRIPTION, _CCCD and _SCCD; PREFIX_HANDLE_<ID> for every
// descriptor and raw attribute with an id; for every service with an id
// PREFIX_SERVICE_<ID>_FIRST and _LAST (its last attribute, its descriptors
// included); PREFIX_ATTRIBUTE_COUNT; and, when the description has a
// Database Hash characteristic, PREFIX_DATABASE_HASH, the hash's 16 bytes as
// a brace initializer in the order they are served. <ID> is the id in
// capitals, every character that cannot stand in a C identifier made '_'.
// Two ids that give one name, or an id that gives a name C reserves, fail.
// The description's name goes into a comment, a control character in it
// escaped as the diagnostics escape it; no date, so that an unchanged
// description gives an unchanged header.
Result<QByteArray> handleHeader(const GattModel &model, const Numbering &numbering,
                                const QString &descriptionName, const QString &prefix);

// Whether a word can begin the header's names: a C identifier that C does
// not reserve.
bool validHeaderPrefix(const QString &prefix);

// Whether the bytes begin a header that handleHeader() wrote: its comment,
// with any description's name in it. The rest is not judged: what follows
// depends on the description and the prefix.
bool isHandleHeader(const QByteArray &head, qint64 size);
