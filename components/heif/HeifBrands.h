#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The Qt format name ("heic", "avif" or "heif") that the brands of an ISO-BMFF
// file's opening "ftyp" box call for, or an empty name when they name no still
// image or image sequence that libheif reads. `head` is the start of the file;
// the whole "ftyp" box should be in it (a few dozen bytes in practice).
//
// libheif's own file-type check is not used for the verdict: it turns away image
// sequences ("avis", "msf1"), whose primary image it reads all the same.
QByteArray heifFormatFromBrands(QByteArrayView head);
