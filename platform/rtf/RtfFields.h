#pragma once

#include <QString>
#include <QStringView>

namespace rtf {

// The target of a HYPERLINK field, from its instruction: the address, with
// "#" and the bookmark of a \l switch after it (the bookmark alone for a
// link within the document). Null for any other field, and for a link
// without a target.
QString hyperlinkTarget(QStringView instruction);

} // namespace rtf
