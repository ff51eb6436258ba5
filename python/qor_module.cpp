// The Python module `qor`: NHD and UHD history files read into numpy arrays and
// written from them, over the same record classes the program uses. The arrays are
// filled here from the record blocks, with the interpreter released, so reading
// costs no Python work per row.
#include <pybind11/stl.h>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "core/exceptions.h"
#include "core/i18n.h"
#include "core/paths.h"
#include "core/text.h"
#include "qor_python.h"

namespace qor::python {

namespace {

PyObject* g_warning = nullptr;

// Opens a history file the way qor-cli does: the same checks, the same messages,
// rows the header counts but the file lacks left out and told (as a QorWarning).
std::unique_ptr<TRecFile> OpenForReading(const std::string& aPath) {
  if (!FileExists(aPath)) throw EQor(Format(TranslateText("%s: no such file").c_str(), aPath.c_str()));
  std::unique_ptr<TRecFile> f = TRecFile::NewFile(aPath, true);
  if (!f) throw EQor(Format(TranslateText("%s: not an NHD or UHD record file").c_str(), aPath.c_str()));
  f->LoadFileInfo(false);
  if (!f->HeaderLoaded())
    throw EQor(Format(TranslateText("%s: too short to hold a record header").c_str(), aPath.c_str()));
  return f;
}

// What read() gives: the row times, the values and status words of the channels
// asked for, and the row status words; unpacks as (times, values, status).
struct TSamples {
  py::array times;
  py::array values;
  py::array status;
  py::array row_status;
  std::vector<std::string> channels;
  int64_t first_row = 0;
  int64_t step = 1;
  int64_t count = 0;
  int64_t utc_offset = 0;
};

class TPyFile {
 public:
  explicit TPyFile(const std::string& aPath) : FFile(OpenForReading(aPath)) {
    if (FFile->MissingRows() > 0 && PyErr_WarnEx(g_warning, FFile->MissingRowsText().c_str(), 1) != 0)
      throw py::error_already_set();
  }

  // Made anew at every call: what the caller changes in them is theirs.
  py::dict Header() {
    const auto lock = Lock();
    return HeaderDict(*FFile);
  }
  py::list Channels() {
    const auto lock = Lock();
    return ChannelList(*FFile);
  }
  void Close() {
    const auto lock = Lock(false);
    FFile.reset();
  }

  TSamples Read(const py::object& aStart, const py::object& aEnd, int64_t aStep, const py::object& aChannels) {
    if (aStep < 1 || aStep > std::numeric_limits<int>::max()) throw py::value_error("step must be 1 or more");
    TDateTime from = 0;
    TDateTime to = 0;
    if (!aStart.is_none()) from = ToRecordTime(aStart);
    if (!aEnd.is_none()) to = ToRecordTime(aEnd);
    const auto lock = Lock();
    const std::vector<int> cols = Columns(aChannels);
    // The time window of every tool, as qor-cli dump --from/--to takes it.
    const int rows = FFile->RowCount();
    int lo = 0;
    int hi = rows - 1;
    if (rows > 0 && (!aStart.is_none() || !aEnd.is_none())) {
      py::gil_scoped_release release;
      FFile->RangeTimeToRow(aStart.is_none() ? FFile->RowTime(0) : from, aEnd.is_none() ? FFile->RowTime(rows - 1) : to,
                            lo, hi);
    }
    TSamples s;
    s.first_row = lo;
    s.step = aStep;
    s.count = hi >= lo ? (static_cast<int64_t>(hi) - lo) / aStep + 1 : 0;
    const auto nc = static_cast<py::ssize_t>(cols.size());
    s.times = NewTimeArray(s.count);
    s.values = py::array_t<double>({static_cast<py::ssize_t>(s.count), nc});
    s.status = py::array_t<uint16_t>({static_cast<py::ssize_t>(s.count), nc});
    s.row_status = py::array_t<uint16_t>(static_cast<py::ssize_t>(s.count));
    for (const int c : cols) s.channels.push_back(FFile->GetRecChan(c)->ChName());
    auto* times = static_cast<int64_t*>(s.times.mutable_data());
    auto* values = static_cast<double*>(s.values.mutable_data());
    auto* status = static_cast<uint16_t*>(s.status.mutable_data());
    auto* rowStatus = static_cast<uint16_t*>(s.row_status.mutable_data());
    {
      py::gil_scoped_release release;
      // Times are stored as wall times and turned into UTC a block at a time.
      int64_t done = 0;
      int64_t i = 0;
      TDateTime firstTick = 0;
      const double nan = std::numeric_limits<double>::quiet_NaN();
      FFile->ReadRows(lo, hi, static_cast<int>(aStep), [&](int, int, const TChRow* row) {
        if (i == 0) firstTick = row->Tick;
        times[i] = WallMs(row->Tick);
        rowStatus[i] = row->Status;
        double* v = values + i * nc;
        uint16_t* st = status + i * nc;
        for (py::ssize_t k = 0; k < nc; ++k) {
          const TChPointU& p = row->cp[cols[static_cast<size_t>(k)]];
          st[k] = p.status;
          v[k] = (p.status & kBreakMask) ? nan : p.Value;
        }
        if (++i - done == kBlockRows) {
          WallToUtcMs(times + done, i - done);
          done = i;
        }
      });
      WallToUtcMs(times + done, i - done);
      if (i > 0) s.utc_offset = UtcOffsetMs(firstTick) / 1000;
    }
    return s;
  }

  py::object ToPandas(const py::object& aStart, const py::object& aEnd, int64_t aStep, const py::object& aChannels) {
    const py::module_ pd = py::module_::import("pandas");
    const TSamples s = Read(aStart, aEnd, aStep, aChannels);
    py::dict kw;
    kw["utc"] = true;
    py::object index = pd.attr("to_datetime")(s.times, **kw);
    index.attr("name") = "time";
    py::dict frameKw;
    frameKw["index"] = index;
    frameKw["columns"] = py::cast(s.channels);
    frameKw["copy"] = false;
    py::object df = pd.attr("DataFrame")(s.values, **frameKw);
    py::dict attrs = Header();
    attrs["utc_offset"] = s.utc_offset;
    df.attr("attrs").attr("update")(attrs);
    return df;
  }

 private:
  // The file's lock, taken with the interpreter released (a thread holding the lock
  // may be waiting for the interpreter), then checked to be open unless aOpen is false.
  std::unique_lock<std::mutex> Lock(bool aOpen = true) {
    std::unique_lock<std::mutex> lock(FLock, std::defer_lock);
    {
      py::gil_scoped_release release;
      lock.lock();
    }
    if (aOpen && !FFile) throw py::value_error("I/O operation on a closed qor file");
    return lock;
  }

  // The channel indices asked for: all, or a list of indices and names.
  std::vector<int> Columns(const py::object& aChannels) const {
    std::vector<int> cols;
    const int n = FFile->ChanCount();
    if (aChannels.is_none()) {
      for (int c = 0; c < n; ++c) cols.push_back(c);
      return cols;
    }
    const py::list wanted = py::isinstance<py::str>(aChannels) || py::isinstance<py::int_>(aChannels)
                                ? py::list(py::make_tuple(aChannels))
                                : py::list(aChannels);
    for (const py::handle& w : wanted) {
      if (py::isinstance<py::str>(w)) {
        const std::string name = w.cast<std::string>();
        int found = -1;
        for (int c = 0; c < n && found < 0; ++c)
          if (FFile->GetRecChan(c)->ChName() == name) found = c;
        if (found < 0) throw py::key_error("no channel named '" + name + "'");
        cols.push_back(found);
      } else {
        const long long c = w.cast<long long>();
        if (c < 0 || c >= n) throw py::index_error(Format("channel index %lld outside 0..%d", c, n - 1));
        cols.push_back(static_cast<int>(c));
      }
    }
    return cols;
  }

  std::unique_ptr<TRecFile> FFile;
  // A read runs with the interpreter released: another Python thread must not reach
  // the same record object meanwhile.
  std::mutex FLock;
};

}  // namespace

}  // namespace qor::python

PYBIND11_MODULE(qor, m) {
  namespace py = pybind11;
  using namespace qor::python;
  m.doc() = "NHD and UHD history files of paperless chart recorders, read into numpy arrays and written from them.";
  // Text fields of the files are in the recorders' code page; without the program's
  // settings the module takes the program's default.
  qor::SetAnsiCodePage("GBK");

  static py::exception<qor::EQor> error(m, "QorError", PyExc_RuntimeError);
  // NOLINTNEXTLINE(performance-unnecessary-value-param): a translator is a plain function of this signature
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const qor::EQor& e) {
      PyErr_SetString(error.ptr(), e.what());
    }
  });
  static py::exception<void> warning(m, "QorWarning", PyExc_UserWarning);
  g_warning = warning.ptr();

  py::class_<TSamples>(m, "Samples",
                       "Rows read from a file: times (datetime64[ms], UTC), values (float64, NaN for a break), "
                       "status (uint16 per value), row_status (uint16 per row).")
      .def_readonly("times", &TSamples::times)
      .def_readonly("values", &TSamples::values)
      .def_readonly("status", &TSamples::status)
      .def_readonly("row_status", &TSamples::row_status)
      .def_readonly("channels", &TSamples::channels)
      .def_readonly("utc_offset", &TSamples::utc_offset, "local minus UTC in seconds at the first row read")
      .def_property_readonly("rows",
                             [](const TSamples& s) {
                               return py::module_::import("numpy").attr("arange")(
                                   s.first_row, s.first_row + s.count * s.step, s.step, "int64");
                             })
      .def("__len__", [](const TSamples& s) { return s.count; })
      .def("__iter__", [](const TSamples& s) { return py::iter(py::make_tuple(s.times, s.values, s.status)); });

  py::class_<TPyFile>(m, "File")
      .def_property_readonly("header", &TPyFile::Header)
      .def_property_readonly("channels", &TPyFile::Channels)
      .def("read", &TPyFile::Read, py::arg("start") = py::none(), py::arg("end") = py::none(), py::arg("step") = 1,
           py::arg("channels") = py::none(),
           "Rows whose time lies within [start, end], every step-th, of the channels given by index or name.")
      .def("to_pandas", &TPyFile::ToPandas, py::arg("start") = py::none(), py::arg("end") = py::none(),
           py::arg("step") = 1, py::arg("channels") = py::none(),
           "A pandas DataFrame indexed by UTC time, one column per channel (needs pandas).")
      .def("close", &TPyFile::Close)
      .def("__enter__", [](py::object self) { return self; })
      .def("__exit__", [](TPyFile& f, const py::args&) { f.Close(); });

  m.def(
      "open", [](const std::string& path) { return std::make_unique<TPyFile>(path); }, py::arg("path"),
      "Opens an NHD or UHD history file for reading.");
  m.def(
      "write_uhd",
      [](const std::string& path, const py::dict& header, const py::list& channels, const py::handle& times,
         const py::handle& values,
         const py::handle& status) { WriteRecordFile(qor::hfkUHD, path, header, channels, times, values, status); },
      py::arg("path"), py::arg("header"), py::arg("channels"), py::arg("times"), py::arg("values"),
      py::arg("status") = py::none(), "Writes a UHD file (replacing one of that name once it is complete).");
  m.def(
      "write_nhd",
      [](const std::string& path, const py::dict& header, const py::list& channels, const py::handle& times,
         const py::handle& values) { WriteRecordFile(qor::hfkNHD, path, header, channels, times, values, py::none()); },
      py::arg("path"), py::arg("header"), py::arg("channels"), py::arg("times"), py::arg("values"),
      "Writes an NHD file (replacing one of that name once it is complete).");
  m.def("set_code_page", &qor::SetAnsiCodePage, py::arg("name"),
        "The code page of the files' text fields (default GBK).");
  m.attr("__version__") = QOR_VERSION;
}
