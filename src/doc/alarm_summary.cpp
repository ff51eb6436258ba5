/*
 * Finds the spans in which channels are in alarm or break, totals them per channel and renders
 * both as text cells. TAlarmSummaryRun walks the file's rows and feeds each to
 * TAlarmAccumulator::AddRow, which keeps at most one open span per channel and moves it to the
 * event list when the channel's state changes. Finish must follow the last row, since it closes
 * what is still open and sorts the events. Reset has to come first because it fixes the number of
 * channels.
 */
#include "doc/alarm_summary.h"

#include <algorithm>
#include <cmath>

#include "core/app_log.h"
#include "core/dispatcher.h"
#include "core/i18n.h"
#include "core/text.h"
#include "doc/statistics.h"
#include "record/rec_file.h"

namespace qor {

namespace {
constexpr const char* kTimeFormat = "yyyy-mm-dd hh:nn:ss.zzz";
constexpr int kLogAlarmSummary = 21619;
}  // namespace

// Times are fractions of a day, so a difference carries rounding noise; rounding to milliseconds
// turns 1499.9998 into 1500, that is 1.5 seconds.
double TAlarmEvent::Seconds() const {
  // In whole milliseconds, as the times are stored.
  return static_cast<double>(std::llround((End - Start) * kMsPerDay)) / 1000.0;
}

// ---- span finding ---------------------------------------------------------------------

void TAlarmAccumulator::Reset(std::vector<double> bandMid) {
  FBandMid = std::move(bandMid);
  FOpen.assign(FBandMid.size(), TOpenSpan{});
  FEvents.clear();
  FLastTick = 0;
  FAnyRow = false;
}

// Call it only for an active span. Events are appended in the order they close, not the order they
// start, which is why Finish sorts them.
void TAlarmAccumulator::Close(int ch, TDateTime end, bool open) {
  TOpenSpan& s = FOpen[static_cast<size_t>(ch)];
  s.ev.End = end;
  s.ev.Open = open;
  FEvents.push_back(s.ev);
  s.active = false;
}

void TAlarmAccumulator::AddRow(const TChRow& row, int len) {
  // Values beyond the known channels are ignored, and a channel missing from a short row keeps its
  // open span unchanged.
  const int n = std::min(len, static_cast<int>(FOpen.size()));
  for (int c = 0; c < n; ++c) {
    const TChPointU& p = row.cp[c];
    TAlarmKind kind = akAlarm;
    uint16_t bits = 0;
    // The break bits are tested first, so alarm bits on a point without a valid value are dropped.
    if (p.status & kBreakMask) {
      kind = akBreak;
      bits = p.status & kBreakMask;
    } else {
      bits = p.status & kAlarmMask;
    }
    TOpenSpan& s = FOpen[static_cast<size_t>(c)];
    // A change of kind or of bits ends one span and starts the next at the same row.
    if (s.active && (bits == 0 || kind != s.ev.Kind || bits != s.ev.Bits)) Close(c, row.Tick, false);
    if (bits == 0) continue;
    if (!s.active) {
      s.active = true;
      s.ev = TAlarmEvent{};
      s.ev.Chan = c;
      s.ev.Kind = kind;
      s.ev.Bits = bits;
      s.ev.Start = row.Tick;
      // The first value is the starting extreme. A break span never updates it, and
      // AlarmEventCells shows the break text instead.
      s.ev.Extreme = p.Value;
    } else if (kind == akAlarm) {
      const double mid = FBandMid[static_cast<size_t>(c)];
      // Distance counts on either side of the middle: with mid 50, a value of 15 (35 away)
      // replaces 80 (30 away). On a tie the earlier value stays.
      if (std::fabs(p.Value - mid) > std::fabs(s.ev.Extreme - mid)) s.ev.Extreme = p.Value;
    }
    ++s.ev.Rows;
  }
  // Kept for Finish, which has no row of its own to take an end time from.
  FLastTick = row.Tick;
  FAnyRow = true;
}

void TAlarmAccumulator::Finish() {
  for (size_t c = 0; c < FOpen.size(); ++c)
    if (FOpen[c].active) Close(static_cast<int>(c), FLastTick, true);
  std::stable_sort(FEvents.begin(), FEvents.end(), [](const TAlarmEvent& a, const TAlarmEvent& b) {
    if (a.Start != b.Start) return a.Start < b.Start;
    return a.Chan < b.Chan;
  });
}

// Call after Finish, or the spans still open are missing. Channels without events keep zero
// totals, because the result is sized by channel and not by event.
std::vector<TAlarmTotal> TAlarmAccumulator::Totals() const {
  std::vector<TAlarmTotal> t(FOpen.size());
  for (const TAlarmEvent& ev : FEvents) {
    TAlarmTotal& x = t[static_cast<size_t>(ev.Chan)];
    if (ev.Kind == akBreak) {
      ++x.BreakCount;
      x.BreakSeconds += ev.Seconds();
    } else {
      ++x.AlarmCount;
      x.AlarmSeconds += ev.Seconds();
    }
  }
  return t;
}

// ---- text -----------------------------------------------------------------------------

std::string AlarmKindText(TAlarmKind kind) { return TranslateText(kind == akBreak ? N_("Break") : N_("Alarm")); }

std::vector<std::string> AlarmEventCaptions() {
  return {TranslateText(N_("Channel")),       TranslateText(N_("Kind")),     TranslateText(N_("Status")),
          TranslateText(N_("Start Time")),    TranslateText(N_("End Time")), TranslateText(N_("Duration(s)")),
          TranslateText(N_("Extreme Value")), TranslateText(N_("Open"))};
}

std::vector<std::string> AlarmTotalCaptions() {
  return {TranslateText(N_("Channel")), TranslateText(N_("Alarms")), TranslateText(N_("Alarm Time(s)")),
          TranslateText(N_("Breaks")), TranslateText(N_("Break Time(s)"))};
}

std::vector<std::string> AlarmEventCells(const TRecFile& file, const TAlarmEvent& ev) {
  // Without a channel object the name falls back to the one-based number, so index 0 shows as "1",
  // and the extreme value gets no decimals.
  const TRecChan* ch = file.GetRecChan(ev.Chan);
  const std::string extreme =
      ev.Kind == akBreak ? std::string(kBreakText) : FormatFixed(ev.Extreme, ch ? ch->FmtDecimals() : 0);
  return {ch ? ch->ChName() : std::to_string(ev.Chan + 1),
          AlarmKindText(ev.Kind),
          Format("$%04X", ev.Bits),
          FormatDateTime(kTimeFormat, ev.Start),
          FormatDateTime(kTimeFormat, ev.End),
          FormatFixed(ev.Seconds(), 3),
          extreme,
          ev.Open ? TranslateText(N_("open")) : std::string()};
}

std::vector<std::string> AlarmTotalCells(const TRecFile& file, int chan, const TAlarmTotal& t) {
  const TRecChan* ch = file.GetRecChan(chan);
  return {ch ? ch->ChName() : std::to_string(chan + 1), std::to_string(t.AlarmCount), FormatFixed(t.AlarmSeconds, 3),
          std::to_string(t.BreakCount), FormatFixed(t.BreakSeconds, 3)};
}

std::string AlarmSummaryText(const TRecFile& file, const std::vector<TAlarmEvent>& events,
                             const std::vector<TAlarmTotal>& totals, const std::string& eol) {
  std::string text;
  auto line = [&](const std::vector<std::string>& cells) {
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i) text += '\t';
      text += cells[i];
    }
    text += eol;
  };
  line(AlarmEventCaptions());
  for (const TAlarmEvent& ev : events) line(AlarmEventCells(file, ev));
  text += eol;
  line(AlarmTotalCaptions());
  for (size_t c = 0; c < totals.size(); ++c) line(AlarmTotalCells(file, static_cast<int>(c), totals[c]));
  return text;
}

// ---- the run --------------------------------------------------------------------------

TAlarmSummaryRun::TAlarmSummaryRun(TRecFile& file) : FFile(file), FWalk(file) {}

// The callbacks are cleared before the walk is stopped, so an end reported during the stop no
// longer calls into the owner.
TAlarmSummaryRun::~TAlarmSummaryRun() {
  FOnProgress = nullptr;
  FOnFinished = nullptr;
  FWalk.Stop();
}

void TAlarmSummaryRun::Start(TDateTime from, TDateTime to, TProgress onProgress, TFinished onFinished) {
  // An earlier walk must be over before FAcc is reset, as its row callback writes there.
  FWalk.Stop();
  FStopped = false;
  // The alarm bands are taken here, on the owner's thread: the walk never touches the
  // channel objects.
  std::vector<double> mids;
  for (int c = 0; c < FFile.ColCount(); ++c) {
    const TRecChan* ch = FFile.GetRecChan(c);
    // Limits of 20 and 80 give a middle of 50. A missing channel still gets an entry, so that
    // positions match column indexes.
    mids.push_back(ch ? (ch->LimitVal(lifAlmL) + ch->LimitVal(lifAlmH)) / 2 : 0.0);
  }
  FAcc.Reset(std::move(mids));
  FOnProgress = std::move(onProgress);
  FOnFinished = std::move(onFinished);
  FWalk.Start(
      from, to, 1, [this](const TChRow& row, int len) { FAcc.AddRow(row, len); },
      [this](int pct) {
        if (FOnProgress) FOnProgress(pct);
      },
      [this] { OnEnd(); });
}

void TAlarmSummaryRun::Stop() {
  // Stopping a run that has already ended leaves Stopped() false, so a complete result is not
  // marked as cut short.
  if (!FWalk.Running()) return;
  // Set before the walk is stopped, so the finished callback already sees Stopped() as true.
  FStopped = true;
  FWalk.Stop();
}

void TAlarmSummaryRun::OnEnd() {
  if (!FWalk.Error().empty()) AppLog(kLogAlarmSummary, "TAlarmSummary", FWalk.Error(), lkError);
  // Runs after an error or a stop too: spans open at the last row reached are closed there, and
  // the events are in order before FOnFinished reads them.
  FAcc.Finish();
  if (FOnFinished) FOnFinished();
}

}  // namespace qor
