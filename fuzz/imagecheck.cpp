#include "imagecheck.h"

#include <QList>

bool rawServiceExplains(const QByteArray &description, const QByteArray &report)
{
    if (!description.contains("<raw"))
        return false;
    const QList<QByteArray> lines = report.trimmed().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.contains(": the characteristic declaration ") && !line.contains(": its characteristic declaration "))
            return false;
    }
    return !report.trimmed().isEmpty();
}
