/*
 * Lays a report table out on A4 landscape pages and paints it to a PDF file or a print preview.
 * Both ways end in PaintReport, which builds a layout for the device at hand; the layout first
 * measures text and columns, then paints each page from those sizes. Channel columns too many for
 * one page are split into bands, and the lines are cut into chunks of one page's height, so a
 * chunk takes one page per band. The preview only borrows the table and lays it out again on each
 * paint request.
 */
#include "ui/views/report_printer.h"

#include <QAction>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStyle>
#include <QToolBar>
#include <algorithm>
#include <cmath>

#include "core/i18n.h"
#include "core/prompts.h"
#include "core/text.h"
#include "ui/platform/qt_text.h"

namespace qor::ui {

namespace {

constexpr double kMarginMm = 12;

const QColor kHeadFill(0xDC, 0xE6, 0xF2);
const QColor kStripeFill(0xF4, 0xF6, 0xF9);
const QColor kRuleColor(0x8C, 0x96, 0xA5);

QFont ReportFont(double points, bool bold = false) {
  QFont f(QGuiApplication::font().family());
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

// Keeps references to the table and the device, so both must outlive it. PaintPage reads the sizes
// and bands that Measure stores, so Measure has to run first.
class TReportLayout {
 public:
  TReportLayout(const TReportTable& aTable, QPagedPaintDevice& aDevice)
      : t_(aTable),
        dev_(aDevice),
        titleFont_(ReportFont(15, true)),
        infoFont_(ReportFont(8.5)),
        headFont_(ReportFont(7.5, true)),
        cellFont_(ReportFont(7.5)) {}

  // Returns the number of pages painted, or 0 when painting cannot start on the device.
  int Paint() {
    QPainter p;
    if (!p.begin(&dev_)) return 0;
    Measure(p);
    // Rounds up: 81 lines at 40 a page give 120 / 40 = 3 chunks. An empty table still gets one
    // chunk, and so a page with its title and header.
    const int chunks = std::max(1, (t_.LineCount() + rowsPerPage_ - 1) / rowsPerPage_);
    const int total = chunks * static_cast<int>(bands_.size());
    int page = 0;
    for (int chunk = 0; chunk < chunks; ++chunk) {
      // The bands of a chunk follow each other: with two bands, pages 1 and 2 show the same lines
      // with different channels.
      for (size_t band = 0; band < bands_.size(); ++band) {
        // The painter starts on a fresh page, so a page break before the first one would leave a
        // blank sheet.
        if (page > 0) dev_.newPage();
        ++page;
        PaintPage(p, chunk * rowsPerPage_, band, page, total);
      }
    }
    p.end();
    return page;
  }

 private:
  // Millimetres to device units: at 300 dpi, 25.4 mm are 300 units.
  double Mm(double mm) const { return mm * dev_.logicalDpiY() / 25.4; }

  void Measure(QPainter& p) {
    const QRect page = p.viewport();
    width_ = page.width();
    height_ = page.height();
    // The metrics are taken for the device; screen metrics would not match the text painted at its
    // resolution.
    const QFontMetricsF head(headFont_, &dev_), cell(cellFont_, &dev_), title(titleFont_, &dev_),
        info(infoFont_, &dev_);
    pad_ = Mm(1.5);
    const size_t cols = t_.Columns.size();
    widths_.assign(cols, 0);
    for (size_t c = 0; c < cols; ++c) {
      const QString title = ToQ(t_.Columns[c]);
      double w = head.horizontalAdvance(title);
      // A long channel title goes on two lines rather than making the column wide:
      // at least its longest word fits.
      if (c >= 2 && w > Mm(20)) {
        double word = 0;
        for (const QString& part : title.split(QChar(0x20), Qt::SkipEmptyParts))
          word = std::max(word, head.horizontalAdvance(part));
        // Half the title suffices because the header has room for two lines: a 50 mm title whose
        // longest word is 18 mm gets 25 mm.
        w = std::max({Mm(20), word, w / 2});
      }
      widths_[c] = w;
    }
    // Goes through the whole table, not one page, so a column keeps its width from page to page.
    for (int line = 0; line < t_.LineCount(); ++line)
      for (size_t c = 0; c < cols; ++c)
        widths_[c] = std::max(widths_[c], cell.horizontalAdvance(ToQ(t_.Cell(line, static_cast<int>(c)))));
    for (double& w : widths_) w = std::ceil(w + 2 * pad_);
    // Channel columns in bands that fit the width beside the index and time columns.
    const double fixed = cols >= 2 ? widths_[0] + widths_[1] : 0;
    bands_.clear();
    std::vector<int> band;
    double used = fixed;
    for (size_t c = 2; c < cols; ++c) {
      // With 60 mm fixed, 270 mm of page and 50 mm channels, four fit (260) and the fifth opens a
      // new band. A channel too wide for the page gets its own band, never an empty one before it.
      if (!band.empty() && used + widths_[c] > width_) {
        bands_.push_back(band);
        band.clear();
        used = fixed;
      }
      band.push_back(static_cast<int>(c));
      used += widths_[c];
    }
    // Without channel columns one empty band remains, so the index and time columns are still
    // printed.
    if (!band.empty() || bands_.empty()) bands_.push_back(band);

    titleH_ = title.height();
    infoH_ = info.height();
    headH_ = 2 * head.height() + Mm(2);
    rowH_ = cell.height() + Mm(1);
    footH_ = info.height() + Mm(3);
    top_ = titleH_ + Mm(2) + infoH_ + Mm(3);
    // At least one line a page, as Paint divides by this number.
    rowsPerPage_ = std::max(1, static_cast<int>((height_ - top_ - headH_ - footH_) / rowH_));
  }

  void PaintPage(QPainter& p, int firstLine, size_t band, int page, int total) {
    // Title, then the report's range on the left and the print time on the right.
    p.setPen(Qt::black);
    p.setFont(titleFont_);
    p.drawText(QRectF(0, 0, width_, titleH_), Qt::AlignCenter, ToQ(t_.Title));
    p.setFont(infoFont_);
    const double infoY = titleH_ + Mm(2);
    const QRectF infoRect(0, infoY, width_, infoH_);
    // The range comes from the first and last line of the whole table, so it is the same on every
    // page; an empty table has no times to show.
    if (t_.LineCount() > 0)
      p.drawText(infoRect, Qt::AlignLeft | Qt::AlignVCenter,
                 Tr("Time Range:") + ToQ(t_.Cell(0, 1) + " -- " + t_.Cell(t_.LineCount() - 1, 1)));
    p.drawText(infoRect, Qt::AlignRight | Qt::AlignVCenter, ToQ(t_.PrintTime));
    p.setPen(QPen(kRuleColor, Mm(0.3)));
    p.drawLine(QPointF(0, infoY + infoH_ + Mm(1)), QPointF(width_, infoY + infoH_ + Mm(1)));

    // The columns of this page: index, time and the band's channels, centred.
    std::vector<int> cols;
    if (t_.Columns.size() >= 2) cols = {0, 1};
    cols.insert(cols.end(), bands_[band].begin(), bands_[band].end());
    double tableW = 0;
    for (int c : cols) tableW += widths_[c];
    const double x0 = std::max(0.0, (width_ - tableW) / 2);
    const int lines = std::min(rowsPerPage_, t_.LineCount() - firstLine);

    // Header line.
    double y = top_;
    p.fillRect(QRectF(x0, y, tableW, headH_), kHeadFill);
    p.setPen(Qt::black);
    p.setFont(headFont_);
    double x = x0;
    for (int c : cols) {
      const QRectF r(x + pad_, y, widths_[c] - 2 * pad_, headH_);
      p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, ToQ(t_.Columns[c]));
      x += widths_[c];
    }
    y += headH_;

    // Lines, every other one shaded.
    p.setFont(cellFont_);
    // Shading counts from the top of the page, so each page starts with a plain line.
    for (int i = 0; i < lines; ++i) {
      const int line = firstLine + i;
      if (i % 2 == 1) p.fillRect(QRectF(x0, y, tableW, rowH_), kStripeFill);
      x = x0;
      for (int c : cols) {
        const QRectF r(x + pad_, y, widths_[c] - 2 * pad_, rowH_);
        p.drawText(r, (c == 1 ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, ToQ(t_.Cell(line, c)));
        x += widths_[c];
      }
      y += rowH_;
    }

    // Rules: the frame, the header's lower edge and the column borders.
    p.setPen(QPen(kRuleColor, Mm(0.15)));
    p.setBrush(Qt::NoBrush);
    // By now y is the lower edge of the last line, so the frame closes there on a partly filled
    // page. Drawn after the fills, the rules are not covered by them.
    p.drawRect(QRectF(x0, top_, tableW, y - top_));
    p.drawLine(QPointF(x0, top_ + headH_), QPointF(x0 + tableW, top_ + headH_));
    x = x0;
    // Written as k + 1 because size() - 1 would wrap round for an empty list.
    for (size_t k = 0; k + 1 < cols.size(); ++k) {
      x += widths_[cols[k]];
      p.drawLine(QPointF(x, top_), QPointF(x, y));
    }

    // Foot: the page number.
    p.setPen(Qt::black);
    p.setFont(infoFont_);
    p.drawText(QRectF(0, height_ - footH_, width_, footH_), Qt::AlignHCenter | Qt::AlignBottom,
               ToQ(Format(TranslateText("Page %d of %d").c_str(), page, total)));
  }

  const TReportTable& t_;
  QPagedPaintDevice& dev_;
  QFont titleFont_, infoFont_, headFont_, cellFont_;
  double width_ = 0, height_ = 0, pad_ = 0;
  double titleH_ = 0, infoH_ = 0, headH_ = 0, rowH_ = 0, footH_ = 0, top_ = 0;
  int rowsPerPage_ = 1;
  std::vector<double> widths_;
  std::vector<std::vector<int>> bands_;
};

void SetUpPage(QPagedPaintDevice& aDevice) {
  aDevice.setPageSize(QPageSize(QPageSize::A4));
  aDevice.setPageOrientation(QPageLayout::Landscape);
  aDevice.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

void ExportPdfClick(const TReportTable& aTable) {
  std::string name = aTable.Title + ".pdf";
  if (!UserPrompts().PromptSaveFile(TranslateText("Save as PDF"), TranslateText("PDF files (*.pdf)|*.pdf"), name) ||
      name.empty())
    return;
  // Only a name without any suffix is extended: "report" becomes "report.pdf", "report.txt" stays.
  if (QFileInfo(ToQ(name)).suffix().isEmpty()) name += ".pdf";
  if (!WriteReportPdf(aTable, ToQ(name)))
    AppMessageBox(Format(TranslateText("Cannot write the file %s").c_str(), name.c_str()), mbOK | mbIconError);
}

}  // namespace

int PaintReport(const TReportTable& aTable, QPagedPaintDevice& aDevice) {
  TReportLayout layout(aTable, aDevice);
  return layout.Paint();
}

bool WriteReportPdf(const TReportTable& aTable, const QString& aFileName) {
  int pages = 0;
  {
    // The inner block destroys the writer, which finishes the file, before its size is checked
    // below.
    QPdfWriter writer(aFileName);
    SetUpPage(writer);
    // Must precede painting, since all measurements follow the resolution.
    writer.setResolution(300);
    writer.setTitle(ToQ(aTable.Title));
    writer.setCreator(QGuiApplication::applicationName());
    pages = PaintReport(aTable, writer);
  }
  return pages > 0 && QFileInfo(aFileName).size() > 0;
}

void ShowReportPreview(const TReportTable& aTable, QWidget* aParent, const QString& aCaptionPrefix) {
  QPrinter printer(QPrinter::HighResolution);
  SetUpPage(printer);
  printer.setDocName(ToQ(aTable.Title));
  QPrintPreviewDialog dialog(&printer, aParent);
  dialog.setObjectName("ReportPreview");
  dialog.setWindowTitle(aCaptionPrefix + dialog.windowTitle());
  // The target carries the page setup chosen in the dialog, so a change to portrait yields new
  // bands and page counts. Capturing the table by reference works because exec() returns before
  // this function does.
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&aTable](QPrinter* target) { PaintReport(aTable, *target); });
  if (QToolBar* bar = dialog.findChild<QToolBar*>()) {
    bar->addSeparator();
    QAction* pdf = bar->addAction(dialog.style()->standardIcon(QStyle::SP_DialogSaveButton), Tr("Save as PDF"));
    pdf->setObjectName("SavePdf");
    // The PDF is laid out afresh with SetUpPage's format, whatever page setup the preview shows.
    QObject::connect(pdf, &QAction::triggered, &dialog, [&aTable] { ExportPdfClick(aTable); });
  }
  dialog.resize(1100, 800);
  dialog.exec();
}

}  // namespace qor::ui
