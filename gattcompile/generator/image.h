// The attribute database image: the bytes that the device's stack serves
// its attribute database from, laid out to end at the database top.
#pragma once

#include <QByteArray>
#include <QList>

class GATTParser;

// Encodes the parser's attributes, UUID tables, constant data, header and
// blobs into the image, and records the size of each piece in its sections.
QByteArray buildImage(GATTParser &parser, int databaseTop, int ramTop, const QList<QByteArray> &blobs);
