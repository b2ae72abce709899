// The RAM and flash budget reported when a configuration block is given.
#pragma once

#include "numbering.h"

#include <QByteArray>
#include <QChar>
#include <QString>

struct MemoryReport {
    QString text; // the report's lines, each ending in a line end
    int coreRamEnd = 0; // as the configuration block gives it
    int packetBuffers = 0;
    int psStorePages = 0;
};

// The budget of the device's RAM and flash: the core's RAM end and the
// connection count from the project configuration block, the attribute RAM
// and the image's sections.
MemoryReport memoryReport(const QVector<ImageSection> &sections, int attributeRam, const QByteArray &block,
                          int ramTop, int flashTop);

// Stores the packet buffer and PS store page counts into the project
// configuration block; fails when the device would have no packet buffer
// or too few pages for its PS store.
Status storeMemoryBudget(QByteArray &block, const MemoryReport &report);

// One line of the report: label, sign, value in hexadecimal and decimal.
QString reportLine(const QString &label, QChar sign, int value);
