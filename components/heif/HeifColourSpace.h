#pragma once

#include <QColorSpace>

struct heif_image_handle;

// The colour space the decoded RGB pixels of an image are in, from its "colr"
// box: an ICC profile when it has one Qt can use, else the coded primaries and
// transfer curve. Invalid (the pixels are then taken as sRGB, as everywhere in
// Qt) when the file names none or one Qt cannot express, e.g. the PQ and HLG
// curves of HDR video.
QColorSpace heifColourSpace(const heif_image_handle *handle);
