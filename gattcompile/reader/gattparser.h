// GATTParser holds everything one run of gattcompile learns from the GATT
// description and everything the generator builds from it.
#pragma once

#include "model.h"

#include <QDomDocument>
#include <QHash>
#include <QMap>
#include <QObject>

class QFile;
class ServiceParser;

class GATTParser : public QObject
{
    Q_OBJECT
public:
    explicit GATTParser(QObject *parent = nullptr);
    ~GATTParser() override;

    // Reads the description and numbers its attributes; every failure ends
    // the program through fatal, so it returns only on success.
    bool readDocument(QFile &file);

    // Reports an error, followed by an empty line, and ends the program.
    [[noreturn]] void fatal(const QString &message);
    // Reports an error text exactly as given and ends the program.
    [[noreturn]] void fail(const QString &text);

    // The reference of a UUID, registering it on first use.
    UuidRef uuidRef(const QByteArray &uuid);
    // The UUID that a reference names, least significant byte first.
    QByteArray uuidBytes(UuidRef ref) const;
    // The first service with this id, or none.
    Service *findService(const QString &id) const;
    // The attribute listing file's text: one line per attribute with an id.
    QString attributeListing() const;

    QVector<ImageSection> sections;
    int primaryCount = 0;
    QDomDocument document;
    QVector<Service *> services;
    QVector<Attribute *> attributes;
    QByteArray constData;
    QByteArray ramData;
    QVector<QByteArray> uuid16Table;
    QVector<QByteArray> uuid128Table;
    // The reference of every UUID in the tables: a description names the
    // same few UUIDs hundreds of times.
    QHash<QByteArray, UuidRef> uuidRefs;
    QVector<int> dynamicHandles;
    quint32 advertiseMask = 0;
    QMap<QString, ServiceParser *> parsers;

signals:
    void infoText(QString str);
    void debugText(QString str);
    void errorText(QString str);

private:
    void numberAttributes();
};
