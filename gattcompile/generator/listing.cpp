#include "listing.h"

#include "diagnostics.h"

QString attributeListing(const Numbering &numbering)
{
    QString text;
    for (int i = 0; i < numbering.attributes.size(); ++i) {
        const QByteArray &id = numbering.attributes.at(i).id;
        if (id.isEmpty())
            continue;
        // An id is text: it ends at a NUL byte. A control character in it
        // (written with a character reference) is escaped, so that every id
        // keeps a line of its own.
        const int end = id.indexOf('\0');
        text += QStringLiteral("%1 %2\n").arg(escapeControls(QString::fromUtf8(end < 0 ? id : id.left(end)))).arg(i + 1);
    }
    return text;
}

bool isAttributeListing(const QByteArray &head, qint64 size)
{
    if (size > MaxListingSize || head.isEmpty())
        return false;
    int previous = 0;
    qsizetype at = 0;
    while (at < head.size()) {
        const qsizetype end = head.indexOf('\n', at);
        if (end < 0) {
            // A line that runs past what is read: an id longer than that,
            // so long its handle is out of sight, when it is the first.
            if (head.size() >= size)
                return false;
            for (qsizetype i = at; at == 0 && i < head.size(); ++i) {
                if (uchar(head.at(i)) < 0x20 || head.at(i) == 0x7F)
                    return false;
            }
            return true;
        }
        const QByteArray line = head.mid(at, end - at);
        const qsizetype space = line.lastIndexOf(' ');
        const QByteArray number = line.mid(space + 1);
        if (space < 0 || number.isEmpty() || number.size() > 5 || number.startsWith('0'))
            return false;
        int handle = 0;
        for (char digit : number) {
            if (digit < '0' || digit > '9')
                return false;
            handle = handle * 10 + (digit - '0');
        }
        if (handle <= previous || handle > 0xFFFF)
            return false;
        for (qsizetype i = 0; i < space; ++i) {
            if (uchar(line.at(i)) < 0x20 || line.at(i) == 0x7F)
                return false;
        }
        previous = handle;
        at = end + 1;
    }
    return true;
}
