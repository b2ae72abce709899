// What the decoder's check of a gattcompile image may say without the
// compiler being at fault.
#pragma once

#include <QByteArray>

// A raw service writes its attributes as the description gives them,
// characteristic and include declarations included: whatever the decoder
// remarks on a declaration's bytes may then be the description's own doing;
// so with a characteristic that takes a declaration's type (2800 to 2803),
// which the compiler warns of. And a
// characteristic that allows write on a constant value compiles as
// written, with the compiler's warning: the decoder's remark that nothing
// can write that value is the description's too; so is a Database Hash
// value that gattcompile did not compute and warned of (one without
// type="database_hash", one written as a raw attribute), which the decoder
// finds stale or not 16 bytes. True when every line of
// the decoder's report is explained so, by the description or by the
// compiler's diagnostics of the run.
bool descriptionExplains(const QByteArray &description, const QByteArray &diagnostics, const QByteArray &report);
