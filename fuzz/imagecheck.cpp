#include "imagecheck.h"

#include <QList>

bool rawServiceExplains(const QByteArray &description, const QByteArray &report)
{
    if (!description.contains("<raw"))
        return false;
    const QByteArray remarks = report.trimmed();
    if (remarks.isEmpty())
        return false;
    for (const QByteArray &line : remarks.split('\n')) {
        if (!line.contains(": the characteristic declaration ") && !line.contains(": its characteristic declaration "))
            return false;
    }
    return true;
}
