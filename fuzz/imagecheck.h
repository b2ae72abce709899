// What the decoder's check of a gattcompile image may say without the
// compiler being at fault.
#pragma once

#include <QByteArray>

// A raw service writes its attributes as the description gives them,
// characteristic declarations included: whatever the decoder remarks on a
// declaration's bytes may then be the description's own doing. True when
// the description has a raw service and every line of the decoder's report
// is such a remark.
bool rawServiceExplains(const QByteArray &description, const QByteArray &report);
