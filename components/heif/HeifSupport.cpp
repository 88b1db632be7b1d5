#include "HeifSupport.h"

#include <QtPlugin>

// Registers the static plugin while this object file's statics are initialised;
// ensureHeifFormats() exists so that callers make the linker keep this file.
Q_IMPORT_PLUGIN(HeifImagePlugin)

void ensureHeifFormats()
{
}
