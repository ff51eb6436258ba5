// The grid's data report on paper: the title and the print time at the top of each
// page, the range of the report, a table whose header line is repeated on every
// page, and "Page i of n" at the foot. Channel columns that do not fit the page's
// width continue on further pages, each again with the index and time columns; the
// pages of one block of lines follow each other, so that every value of a row can
// be found on neighbouring sheets. The preview prints to any printer and saves PDF.
#pragma once

#include <QString>

#include "doc/data_report.h"

class QPagedPaintDevice;
class QWidget;

namespace qor::ui {

// Paints every page of the report on aDevice (a printer, a PDF writer); the number
// of pages painted, 0 when the device could not be painted on.
int PaintReport(const TReportTable& aTable, QPagedPaintDevice& aDevice);

// The report as a PDF file on A4 landscape pages; false when it cannot be written.
bool WriteReportPdf(const TReportTable& aTable, const QString& aFileName);

// The modal preview (QPrintPreviewDialog) of the report, captioned with
// aCaptionPrefix followed by the preview's own caption. Its tool bar prints and
// saves the report as PDF.
void ShowReportPreview(const TReportTable& aTable, QWidget* aParent, const QString& aCaptionPrefix);

}  // namespace qor::ui
