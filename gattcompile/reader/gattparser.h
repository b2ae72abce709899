// GATTParser reads a GATT description into the model: the document, the
// parser of each top-level element, and what reading has counted so far.
#pragma once

#include "model.h"
#include "reading.h"

#include "xmldocument.h"
#include <QString>

#include <map>
#include <memory>

class ServiceParser;

class GATTParser
{
public:
    GATTParser();
    ~GATTParser();
    GATTParser(const GATTParser &) = delete;
    GATTParser &operator=(const GATTParser &) = delete;

    // Reads the description into the model; the first error stops it.
    // What it finds worth a warning is in the reading's diagnostics. The
    // document lives only while it is read.
    Status readDocument(const QByteArray &content);

    GattModel model;
    // Primary services counted so far: the bit of the next one in the
    // advertising mask.
    int primaryCount = 0;
    std::map<QString, std::unique_ptr<ServiceParser>> parsers;
    // The description's file name, its diagnostics and what was read of it.
    DocumentReading reading;

private:
    void warnRepeatedIds();
};

// The model of a GATT description, or the first error in it; the warnings
// of its reading are appended to the reading's diagnostics.
Result<GattModel> readGattDescription(const QByteArray &content, DocumentReading &reading);
