#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The image formats the program reads, from the one table the build keeps
// (cmake/ImageFormats.cmake): the file list, the folder commands, the desktop entry
// and the help page all take their formats from it.
struct ImageFormat {
    QString name;
    QStringList extensions; // lower case, without the dot
    QStringList mimeTypes;
};

const QList<ImageFormat> &ImageFormats();
// "*.jpg", "*.jpeg", ...: one wildcard pattern an extension, lower case.
const QStringList &ImageNamePatterns();
// True when the name ends in the extension of a readable format, in any letter case.
bool IsImageFileName(const QString &name);
