#pragma once

class QImage;
class QPrinter;

// Prints image centred on one page. fitToPage scales it to fill the page as far as
// its aspect ratio allows; otherwise each image pixel takes the room of a pixel
// on a screen of screenDpi, and the image is shrunk only when that does not fit
// the page. The image sent
// to the printer has no more pixels than the printer can place. False when the
// printer cannot be opened or the job not finished.
bool printImage(QPrinter &printer, const QImage &image, bool fitToPage, int screenDpi);
