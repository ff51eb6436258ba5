// The checks of the file and channel info editor, kept out of the window: whether
// the descriptions of a document's file may be changed at all, and whether a typed
// text or limit fits the header field that stores it.
#pragma once

#include <cstddef>
#include <string>

#include "doc/range_checks.h"
#include "record/rec_types.h"

namespace qor {

class TRecChan;
class TRecDocMgr;

// Decimal places the header keeps for limit field f of the channel: NHD headers
// have one count per limit, UHD headers the channel's Point for every limit.
int LimitDecimals(const TRecChan& aChan, TLimitInfoField f);
// Bytes of the channel's name and unit fields, and of the file's device name.
size_t ChanNameWidth(THistFileKind aKind);
size_t ChanUnitWidth(THistFileKind aKind);
size_t DeviceNameWidth(THistFileKind aKind);

// Why the descriptions of the document's file cannot be changed now, or "" when they
// can. A file that is being recorded is refused: its document belongs to a device,
// it is open for writing, or a device's real-data document has the same file. The
// acquisition keeps the channel headers of such a file in memory and writes them
// into continuation files, and its rows are written while the dialog is open.
std::string FileInfoBlocked(const TRecDocMgr& aDoc);

// A text for a header field of aWidth bytes in the code page of the text fields:
// refused when it takes more bytes or holds characters the code page cannot store.
// aWhat is the field's caption as shown, without its colon. Blanks around the text
// are dropped (the file does not keep them) and `text` is replaced by the trimmed
// form.
TInputCheck CheckHeaderText(std::string& text, size_t aWidth, const std::string& aWhat);

// A limit value: a number with at most aDecimals decimals (the header stores it as
// an Integer of 10^-aDecimals) whose stored form fits an Integer. `value` receives it.
TInputCheck CheckLimitText(const std::string& text, int aDecimals, const std::string& aWhat, double& value);

// The scale of a channel: its bottom and top must differ, else every value of an
// NHD file would read as the bottom and percentages could not be drawn.
TInputCheck CheckScale(double aLow, double aHigh);

}  // namespace qor
