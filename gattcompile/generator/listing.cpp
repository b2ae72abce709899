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
