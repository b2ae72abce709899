// The attribute database image: the bytes that the device's stack serves
// its attribute database from, laid out to end at the database top.
#pragma once

#include "numbering.h"

#include <QByteArray>
#include <QList>

struct Image {
    QByteArray bytes;
    // The size of each piece, for the memory report.
    QVector<ImageSection> sections;
};

// Encodes the numbered attributes, the UUID tables, the constant
// data, the header and the blobs into the image, which ends at the database
// top: the flash address where the configuration block begins (the base
// address less the block's size). An image that does not fit in the flash
// window below the top, or a top below flash address 0, is too large.
Result<Image> buildImage(const GattModel &model, const Numbering &database, int databaseTop, int ramTop,
                         const QList<QByteArray> &blobs);
