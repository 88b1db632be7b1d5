#pragma once

#include <QByteArray>

// Qt's JPEG, GIF and BMP readers turn a file that ends too early into an image
// whose missing part is grey or black, and report success. This check walks the
// structure of those three formats far enough to tell whether the data reaches
// the end of the image. Other formats' readers fail on such files by themselves,
// so for them (and for data in no known format) it answers false.
bool isTruncatedImage(const QByteArray &data);
