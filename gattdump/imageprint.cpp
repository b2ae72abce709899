/*
 * Writes a decoded image as lines of text for a person to read. The function at the end strings
 * the sections together: summary and header first, then either the full layout or, when the pieces
 * could not be told apart, the raw pointers, and last the configuration block. In the attribute
 * table each cell has its own function; the value cell picks a reading by storage kind and joins
 * the hex bytes to their meaning. A shared helper pads the cells into columns. The names for
 * storage kinds and blobs are visible outside, as the JSON output uses them too.
 */
#include "imageprint.h"

#include "bytes.h"
#include "configprint.h"
#include "gattwords.h"

#include <algorithm>

namespace {

// gattcompile's blobs by position.
const char *const BlobNames[] = {"USB descriptor", "USB descriptor", "script"};

// A flash address, which may lie above 16 bits.
QString flashText(qint64 address)
{
    // The sign is written apart from the magnitude, so -256 prints as "-0x100". Only the digits go
    // through toUpper, which keeps the x of the prefix small.
    return (address < 0 ? QStringLiteral("-0x") : QStringLiteral("0x"))
        + QString::number(qAbs(address), 16).toUpper();
}

QString bytesText(int count)
{
    return QStringLiteral("%1 byte%2").arg(count).arg(QLatin1String(count == 1 ? "" : "s"));
}

// Printable text, possibly padded with zero bytes; empty when the bytes are
// not text.
QString textOf(const QByteArray &bytes)
{
    int zeroBytes = 0;
    const QString printable = printableText(bytes, &zeroBytes);
    // Tests for null, not for empty: a null string is how printableText says that the bytes are
    // not text.
    if (printable.isNull())
        return {};
    QString text = QLatin1Char('"') + printable + QLatin1Char('"');
    // The padding is spelled out because the quoted text does not show it: two letters and two
    // zero bytes print as "AB" and 2 zero bytes, with the quotes around AB alone.
    if (zeroBytes)
        text += QStringLiteral(" and %1").arg(zeroBytes == 1 ? QStringLiteral("a zero byte")
                                                            : QStringLiteral("%1 zero bytes").arg(zeroBytes));
    return text;
}

QString typeText(const AttributeEntry &e)
{
    // The marker for no type is tested first, so that a deliberate absence is not reported as a
    // reference that failed to resolve. An unresolved one prints with a question mark, as in
    // "reference 0x85?".
    if (e.typeRef == ImageLayout::NoType)
        return QStringLiteral("none");
    if (e.type.isEmpty())
        return QStringLiteral("reference 0x%1?").arg(e.typeRef, 2, 16, QLatin1Char('0'));
    return uuidText(e.type);
}

// What a constant value means, by the attribute's type.
QString constantMeaning(const AttributeEntry &e)
{
    const int type = uuid16Value(e.type);
    const QByteArray &v = e.value;
    // The strict comparison guarantees the properties byte, the handle and at least one byte of
    // UUID. A shorter declaration falls through to textOf at the end.
    if (type == CharacteristicType && v.size() > DeclarationUuidAt)
        return QStringLiteral("%1; value handle %2, %3")
            .arg(propertyWords(quint8(v.at(0))))
            .arg(littleEndian16At(v, 1))
            .arg(uuidText(v.mid(DeclarationUuidAt)));
    // The value 01 00 05 00 0F 18 reads as handles 1 to 5 and service 180F. With the four handle
    // bytes alone, the service part is left out.
    if (type == IncludeType && v.size() >= IncludeHandlesLength) {
        QString text = QStringLiteral("handles %1 to %2").arg(littleEndian16At(v, 0)).arg(littleEndian16At(v, 2));
        if (v.size() > IncludeHandlesLength)
            text += QStringLiteral(", service %1").arg(uuidText(v.mid(IncludeHandlesLength)));
        return text;
    }
    if ((type == PrimaryServiceType || type == SecondaryServiceType) && !v.isEmpty())
        return QStringLiteral("service %1").arg(uuidText(v));
    return textOf(v);
}

QString ramMeaning(const AttributeEntry &e)
{
    // Without a descriptor there is no RAM address or index to show. For the RAM kinds the result
    // is empty, and joined then prints the hex bytes alone.
    if (!e.descriptor)
        return e.storage == Storage::User ? QStringLiteral("served by the application") : QString();
    const RamDescriptor &r = *e.descriptor;
    const QString text = QStringLiteral("%1; dynamic index %2").arg(propertyWords(quint8(r.properties))).arg(r.dynamicIndex);
    // A user value has no initial bytes: the application serves it.
    if (e.storage == Storage::User && r.length == 0)
        return text + QStringLiteral("; served by the application");
    // Reached by the RAM kinds whatever their length, and by a user value only when its descriptor
    // gives it a nonzero length.
    return text + QStringLiteral("; %1 at RAM %2").arg(bytesText(r.length), hex16(r.ramAddress));
}

QString configurationMeaning(const AttributeEntry &e, const DecodedImage &d)
{
    QString text = QStringLiteral("%1; dynamic index %2").arg(propertyWords(quint8(e.configBits))).arg(e.configIndex);
    // at() must not be called with an index outside the list, so the check comes first. With two
    // dynamic handles, index 2 prints without a handle.
    if (e.configIndex < d.dynamicHandles.size())
        text += QStringLiteral(" (handle %1)").arg(d.dynamicHandles.at(e.configIndex));
    return text;
}

// Puts two spaces between the parts, but only when both exist, so that a cell has no stray spaces
// at either end. Two empty parts give an empty cell.
QString joined(const QString &hex, const QString &meaning)
{
    if (hex.isEmpty())
        return meaning;
    return meaning.isEmpty() ? hex : hex + QStringLiteral("  ") + meaning;
}

// Each storage kind that is understood returns from the switch. What leaves it is shown as the raw
// word and length, so the reader still sees what the database holds.
QString valueText(const AttributeEntry &e, const DecodedImage &d)
{
    switch (e.storage) {
    case Storage::Constant:
    case Storage::Include:
        return joined(hexBytes(e.value), constantMeaning(e));
    case Storage::ServiceUuid:
        // Shows the UUID alone, without the hex bytes, unlike the constant values above.
        return QStringLiteral("service %1").arg(uuidText(e.value));
    case Storage::RamFixed:
    case Storage::RamVariable:
    case Storage::Reconnection:
    case Storage::User:
        return joined(hexBytes(e.value), ramMeaning(e));
    case Storage::Configuration:
        // Rebuilds the two bytes from the decoded fields, bits before index, so that a
        // configuration shows hex like the other values.
        return joined(hexBytes(QByteArray(1, char(e.configBits)) + char(e.configIndex)), configurationMeaning(e, d));
    case Storage::PrivacyFlag:
        return QStringLiteral("-");
    case Storage::Unknown:
        break;
    }
    return QStringLiteral("word %1, length %2").arg(hex16(e.word)).arg(e.length);
}

// Rows of cells as left-aligned columns, the last one unpadded.
QStringList table(const QVector<QStringList> &rows, const QVector<bool> &rightAligned)
{
    // A first pass finds the widest cell of each column, a second one pads to it; no line can be
    // written before all rows are measured.
    QVector<int> widths;
    for (const QStringList &row : rows) {
        // Rows may differ in length. The list of widths only ever grows, and new entries start at
        // 0, so the row's cells can be compared without a further check.
        widths.resize(std::max(widths.size(), row.size()));
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths.at(c), int(row.at(c).size()));
    }
    QStringList lines;
    for (const QStringList &row : rows) {
        // This space and the one before each cell make an indent of two. Between columns, the
        // space after one cell and the one before the next make a gap of two.
        QString line = QStringLiteral(" ");
        for (int c = 0; c < row.size(); ++c) {
            const bool last = c + 1 == row.size();
            // Width 0 keeps trailing spaces off the end of the line. A right-aligned last column
            // still needs its width, since its padding stands in front. value() gives false past
            // the end of the list, so an empty list means that all columns are left-aligned.
            const int width = last && !rightAligned.value(c) ? 0 : widths.at(c);
            // QString::arg pads on the left for a positive width and on the right for a negative
            // one: "12" at width 5 gets three spaces before it, at -5 three after it.
            line += QLatin1Char(' ') + QStringLiteral("%1").arg(row.at(c), rightAligned.value(c) ? width : -width);
            if (!last)
                line += QLatin1Char(' ');
        }
        lines << line;
    }
    return lines;
}

QStringList attributeLines(const DecodedImage &d)
{
    // The headings are an ordinary first row, so they count toward the column widths.
    QVector<QStringList> rows{{QStringLiteral("handle"), QStringLiteral("type"), QStringLiteral("access"),
                               QStringLiteral("storage"), QStringLiteral("value")}};
    for (const AttributeEntry &e : d.attributes)
        rows << QStringList{QString::number(e.handle), typeText(e), accessWords(e.access), storageText(e),
                            valueText(e, d)};
    QStringList lines{QStringLiteral("Attributes")};
    if (d.attributes.isEmpty())
        return lines << QStringLiteral("  none");
    // Right-aligns the first column only, so the digits of the handles line up.
    return lines + table(rows, {true});
}

// The hash in the order a Database Hash characteristic serves it, as the
// attribute table shows such a value.
QString databaseHashLine(const DecodedImage &d)
{
    // An empty hash means that it could not be worked out; the decoder's reason is printed in its
    // place.
    if (d.databaseHash.isEmpty())
        return QStringLiteral("Database hash: unknown: %1").arg(d.databaseHashUnknown);
    return QStringLiteral("Database hash: %1").arg(hexBytes(d.databaseHash));
}

QStringList uuidTableLines(const char *title, const QVector<QByteArray> &uuids, int referenceBase)
{
    QStringList lines{QString::fromLatin1(title)};
    if (uuids.isEmpty())
        return lines << QStringLiteral("  none");
    // The number is formatted by an inner call so that toUpper touches neither the prefix nor the
    // UUID's name: base 0x80 and entry 10 give 0x8A. The outer call fills both places at once, so
    // a percent sign in the name would not be taken for a placeholder.
    for (int i = 0; i < uuids.size(); ++i)
        lines << QStringLiteral("  0x%1  %2").arg(QStringLiteral("%1").arg(referenceBase + i, 2, 16, QLatin1Char('0')).toUpper(),
                                                   uuidText(uuids.at(i)));
    return lines;
}

QStringList pieceLines(const DecodedImage &d)
{
    // Keeps a piece with its name and an optional note until the text of its size is made.
    struct Row {
        Piece piece;
        QString name, detail;
    };
    QVector<Row> rows;
    // From the last blob down to blob 0. The rows must keep the order that piecesJson uses if the
    // two outputs are to agree.
    for (int i = d.blobs.size() - 1; i >= 0; --i)
        rows << Row{d.blobs.at(i), blobName(i), QString()};
    rows << Row{d.constants, QStringLiteral("constant data"), QString()}
         << Row{d.database, QStringLiteral("attribute database"), QStringLiteral("%1 attributes").arg(d.attributes.size())}
         << Row{d.uuid128Table, QStringLiteral("128-bit UUID table"), QStringLiteral("%1 UUIDs").arg(d.uuid128s.size())}
         << Row{d.uuid16Table, QStringLiteral("16-bit UUID table"), QStringLiteral("%1 UUIDs").arg(d.uuid16s.size())}
         << Row{d.pointerTable, QStringLiteral("pointer table"), QStringLiteral("%1 blobs").arg(d.blobCount)}
         << Row{d.header, QStringLiteral("header"), QString()};
    QVector<QStringList> cells;
    for (const Row &row : rows) {
        // The note follows the size in the same cell, as in "12 bytes, 6 UUIDs", so the table has
        // three columns for every piece.
        QString size = bytesText(row.piece.length);
        if (!row.detail.isEmpty())
            size += QStringLiteral(", ") + row.detail;
        cells << QStringList{hex16(row.piece.address), row.name, size};
    }
    QStringList lines = QStringList{QStringLiteral("Pieces")} + table(cells, {});
    // The same pointer table can fit more than one number of blobs, and the number chosen decides
    // which pointer belongs to which piece. The line says which reading was used and how to ask
    // for another.
    if (!d.otherBlobCounts.isEmpty()) {
        QStringList counts;
        for (int n : d.otherBlobCounts)
            counts << QString::number(n);
        lines << QStringLiteral("  (read with %1 blobs; %2 would fit the pointer table too: --blobs chooses)")
                     .arg(d.blobCount).arg(counts.join(QLatin1String(", ")));
    }
    return lines;
}

// Bit n stands for service n, counted from 0: mask 0x05 prints as "0x05, advertising primary
// services 0, 2 of the description".
QString advertisingText(int mask)
{
    QStringList services;
    for (int bit = 0; bit < ImageLayout::AdvertiseBits; ++bit) {
        if ((mask >> bit) & 1)
            services << QString::number(bit);
    }
    const QString hex = QStringLiteral("0x") + QStringLiteral("%1").arg(mask, 2, 16, QLatin1Char('0')).toUpper();
    if (services.isEmpty())
        return hex + QStringLiteral(", no service advertised");
    return hex + QStringLiteral(", advertising primary service%1 %2 of the description")
                     .arg(QLatin1String(services.size() == 1 ? "" : "s"), services.join(QLatin1String(", ")));
}

// The end of the attribute RAM is exclusive, so its size is the top less the base.
QStringList headerLines(const DecodedImage &d)
{
    QStringList lines;
    lines << QStringLiteral("Advertising mask: %1").arg(advertisingText(d.advertiseMask));
    lines << QStringLiteral("Attribute RAM: %1 to %2, %3")
                 .arg(hex16(d.ramBase), hex16(ImageLayout::RamTop), bytesText(ImageLayout::RamTop - d.ramBase));
    if (d.dynamicHandles.isEmpty())
        return lines << QStringLiteral("Dynamic handles: none");
    QStringList handles;
    // The index printed here is the one the attribute table shows as "dynamic index", so a reader
    // can match the two.
    for (int i = 0; i < d.dynamicHandles.size(); ++i)
        handles << QStringLiteral("index %1 = handle %2").arg(i).arg(d.dynamicHandles.at(i));
    return lines << QStringLiteral("Dynamic handles: %1").arg(handles.join(QLatin1String(", ")));
}

// The pointers as read, when they do not tell the pieces apart.
QStringList pointerLines(const DecodedImage &d)
{
    QStringList lines{QStringLiteral("Pointer table at %1, read for %2 blobs")
                          .arg(hex16(d.pointerTable.address)).arg(d.blobCount)};
    for (const Pointer &p : d.pointers)
        lines << QStringLiteral("  %1  %2").arg(hex16(p.address), p.piece);
    return lines;
}

// The image has two sets of addresses: the ones it was decoded with, and its place in flash. The
// latter is found by counting back from the top, where the configuration block begins, so the two
// flash ranges meet without a gap.
QStringList summaryLines(const DecodedImage &d)
{
    const qint64 imageStartFlash = d.databaseTop - d.image.size();
    const qint64 blockEnd = d.databaseTop + d.block.size();
    QStringList lines;
    lines << QStringLiteral("Image: %1 at %2 to %3 (flash %4 to %5)")
                 .arg(bytesText(int(d.image.size())), hex16(d.start), hex16(d.end), flashText(imageStartFlash),
                      flashText(d.databaseTop));
    lines << QStringLiteral("Configuration block: %1 (flash %2 to %3)")
                 .arg(bytesText(int(d.block.size())), flashText(d.databaseTop), flashText(blockEnd));
    return lines;
}

} // namespace

// The switch has no default label, so a compiler that checks enum switches can point out a new
// storage kind that has no word yet. An unknown kind prints its stored number, as in "kind 7".
QString storageText(const AttributeEntry &e)
{
    switch (e.storage) {
    case Storage::Constant:
        return QStringLiteral("constant");
    case Storage::ServiceUuid:
        return QStringLiteral("UUID table");
    case Storage::Include:
        return QStringLiteral("include");
    case Storage::RamFixed:
        return QStringLiteral("RAM fixed");
    case Storage::RamVariable:
        return QStringLiteral("RAM variable");
    case Storage::Reconnection:
        return QStringLiteral("RAM reconnection");
    case Storage::User:
        return QStringLiteral("user");
    case Storage::Configuration:
        return QStringLiteral("configuration");
    case Storage::PrivacyFlag:
        return QStringLiteral("privacy flag");
    case Storage::Unknown:
        break;
    }
    return QStringLiteral("kind %1").arg(e.storedKind);
}

QString blobName(int i)
{
    // Only the upper bound is checked, so i must not be negative; the loops that call this stop at
    // 0. Blob 0 becomes "blob 0 (USB descriptor)", and blob 3, past the table, just "blob 3".
    const QString name = i < int(std::size(BlobNames)) ? QString::fromLatin1(BlobNames[i]) : QString();
    return name.isEmpty() ? QStringLiteral("blob %1").arg(i) : QStringLiteral("blob %1 (%2)").arg(i).arg(name);
}

QStringList describeImage(const DecodedImage &d)
{
    // An unreadable image gives no lines at all, and its problems are not printed here, so the
    // caller has to report them.
    if (!d.readable)
        return {};
    QStringList lines = summaryLines(d);
    lines << QString() << QStringLiteral("Header: %1 attributes").arg(d.attributeCount) << headerLines(d);
    // The raw pointers are shown only when there is no layout; otherwise the list of pieces gives
    // the addresses.
    if (!d.laidOut && !d.pointers.isEmpty())
        lines << QString() << pointerLines(d);
    // These sections need the pieces to be known. Without a layout they are left out entirely, not
    // printed as empty.
    if (d.laidOut) {
        lines << QString() << pieceLines(d);
        lines << QString() << attributeLines(d);
        lines << QString() << databaseHashLine(d);
        lines << QString() << uuidTableLines("16-bit UUIDs", d.uuid16s, 0);
        lines << uuidTableLines("128-bit UUIDs", d.uuid128s, ImageLayout::Uuid128Flag);
    }
    // Printed with or without a layout, since the block is decoded from its own bytes and does not
    // depend on the database.
    lines << QString() << QStringLiteral("Configuration block");
    for (const QString &line : describeProjectConfig(decodeProjectConfig(d.block)))
        lines << QStringLiteral("  ") + line;
    return lines;
}
