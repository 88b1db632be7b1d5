#pragma once

// The strong format in tests: small Argon2id limits that keep them quick (the
// format is the same), a deriver that counts how often a key cache derived, and
// files made with them.

#include "StrongFormat.h"
#include "StrongKey.h"

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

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

// A "002" file of image under key, with quick limits.
inline QByteArray strongLockedBytes(const QByteArray &image, const QString &key)
{
    QBuffer in;
    in.setData(image);
    in.open(QIODevice::ReadOnly);
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    const StrongKey strongKey = DeriveStrongKey(key, NewStrongKdfParams(kQuickLimits));
    if (StrongEncryptStream(in, image.size(), out, strongKey) != StrongStatus::Ok)
        qFatal("cannot make a strong file");
    return out.data();
}

} // namespace testutil
