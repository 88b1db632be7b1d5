#pragma once

// Strong-format keys for tests: small Argon2id limits that keep them quick (the
// format is the same), and a deriver that counts how often a key cache derived.

#include "StrongKey.h"

#include <QString>

#include <memory>

namespace testutil {

inline constexpr StrongLimits kQuickLimits{1, 64 << 10};

struct CountingDeriver {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    StrongKey operator()(const QString &text, const StrongKdfParams &params) const
    {
        ++*calls;
        return DeriveStrongKey(text, params);
    }
};

} // namespace testutil
