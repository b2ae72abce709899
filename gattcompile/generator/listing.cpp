#include "gattparser.h"

// One line "id handle" for every attribute that carries an id, in handle
// order, so that the application can find its attributes by name.
QString GATTParser::attributeListing() const
{
    QString text;
    for (int i = 0; i < attributes.size(); ++i) {
        const QByteArray &id = attributes.at(i)->id;
        if (id.isEmpty())
            continue;
        const int end = id.indexOf('\0');
        text += QStringLiteral("%1 %2\n").arg(QString::fromUtf8(end < 0 ? id : id.left(end))).arg(i + 1);
    }
    return text;
}
