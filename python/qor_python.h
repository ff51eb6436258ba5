// Shared parts of the Python module `qor`: the conversions between the record
// files' local times and the UTC milliseconds of numpy, and the dictionaries that
// describe a file's header and channels on the Python side.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "core/datetime.h"
#include "record/rec_file.h"

namespace qor::python {

namespace py = pybind11;

// Days from the TDateTime epoch (1899-12-30) to the Unix epoch (1970-01-01).
constexpr double kUnixEpochDays = 25569.0;

// A record time (local) as milliseconds since 1970 read as if it were UTC.
int64_t WallMs(TDateTime aTime);
// Local minus UTC in milliseconds at the local time aTime, by the process's zone
// rules (the TZ variable). A wall time that came twice (the clocks went back) is
// taken as its first coming, one that the clocks skipped with the offset before the
// change: the rule of Python's datetime (fold 0), so that the result never depends
// on which times were converted before, as mktime's guess does.
int64_t UtcOffsetMs(TDateTime aTime);
// Turns n wall times (WallMs of record times) into UTC milliseconds in place. The
// offset is asked of the zone rules once for a run of rows no longer than a week
// whose earliest and latest times have the same offset (zones change their offset
// months apart); runs that cross a change are halved until the change is found, so
// each row there gets its own offset.
void WallToUtcMs(int64_t* aMs, int64_t n);
// A UTC millisecond time as the local record time the program would show.
TDateTime UtcMsToLocal(int64_t aMs);

// A time given from Python (numpy.datetime64, datetime, pandas.Timestamp, or text in
// the form qor-cli takes) as a local record time. numpy times and aware datetimes are
// UTC; naive datetimes and texts are local, as qor-cli reads --from and --to.
TDateTime ToRecordTime(const py::handle& aTime);

// numpy datetime64[ms] array of n elements.
py::array NewTimeArray(py::ssize_t n);

// The colour 0x00BBGGRR as "#RRGGBB" and back (also a number 0xRRGGBB).
std::string ColorText(uint32_t aBgr);
uint32_t ColorOfPython(const py::handle& aColor);

// The keys of the alarm limits and of the dead bands, in the order of TLimitInfoField.
inline constexpr const char* kLimitKeys[4] = {"LL", "L", "H", "HH"};

// The header and channel dictionaries of an open file.
py::dict HeaderDict(TRecFile& aFile);
py::list ChannelList(TRecFile& aFile);

// qor.write_uhd and qor.write_nhd: a new file of the kind from Python arrays,
// through the record writers, under a temporary name that becomes aPath only when
// the file is complete.
void WriteRecordFile(THistFileKind aKind, const std::string& aPath, const py::dict& aHeader, const py::list& aChannels,
                     const py::handle& aTimes, const py::handle& aValues, const py::handle& aStatus);

}  // namespace qor::python
