// The RAM and flash budget printed when a configuration block is given.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>

class GATTParser;

// Prints the report and stores the packet buffer and PS store page counts
// into the project configuration block.
void printMemoryReport(GATTParser &parser, QByteArray &block, int ramTop, int flashTop);

// One line of the report: label, sign, value in hexadecimal and decimal.
QString reportLine(const QString &label, QChar sign, int value);
