"""The Python module qor against qor-cli: every value and time read into numpy is
the one qor-cli dump prints, cut files read their whole rows, and files written by
the module read back equal and open in qor-cli.

Run with the path of qor-cli as the only argument; PYTHONPATH names the folder of
the built module and TZ the zone (the fixtures cross the end of daylight saving in
Europe/Berlin).
"""

import csv
import datetime
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import warnings

import numpy as np

import qor

QOR_CLI = None

# 2026-10-25 01:30 local: a 60 s file of 2600 rows passes the night the clocks go
# back in Europe, three blocks of 1024 rows, and the breaks of channel 4 (rows 350
# to 399 of the sample writer).
START = "2026-10-25 01:30:00"


def cli(*args, check=True):
    run = subprocess.run([QOR_CLI, *args], capture_output=True, text=True)
    if check and run.returncode != 0:
        raise AssertionError(f"qor-cli {' '.join(args)} failed: {run.stderr}")
    return run


def dump(path, *options):
    rows = list(csv.reader(io.StringIO(cli("dump", path, *options).stdout)))
    return rows[0], rows[1:]


def local_text(ms):
    """A UTC millisecond time as qor-cli prints it (local, yyyy-mm-dd hh:nn:ss.zzz)."""
    t = datetime.datetime.fromtimestamp(int(ms) / 1000)
    return t.strftime("%Y-%m-%d %H:%M:%S.") + f"{t.microsecond // 1000:03d}"


class QorModuleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qor-python-")
        cls.files = {}
        for kind in ("nhd", "uhd"):
            path = os.path.join(cls.dir, f"sample.{kind}")
            cli("make-sample", path, "--kind", kind, "--channels", "6", "--rows", "2600", "--interval", "60",
                "--start", START)
            cls.files[kind] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def assertMatchesDump(self, path, samples, decimals, options=()):
        """Every row, time and value of `samples` is the one qor-cli dump prints."""
        head, rows = dump(path, *options)
        self.assertEqual(head[2:], samples.channels)
        self.assertEqual(len(rows), len(samples))
        self.assertEqual([int(r[0]) for r in rows], samples.rows.tolist())
        times, values, status = samples
        for i, row in enumerate(rows):
            self.assertEqual(row[1], local_text(times[i].astype("int64")), f"time of row {row[0]}")
            # The UTC time is the one Python gives the wall time (a wall time that
            # comes twice is its first coming, whatever was read before).
            wall = datetime.datetime.strptime(row[1], "%Y-%m-%d %H:%M:%S.%f")
            self.assertEqual(times[i].astype("int64"), round(wall.timestamp() * 1000), f"UTC of row {row[0]}")
            for c, cell in enumerate(row[2:]):
                if cell == "-.--":
                    self.assertTrue(np.isnan(values[i, c]), f"row {row[0]} channel {c}")
                    self.assertTrue(status[i, c] & 0x0F00, f"row {row[0]} channel {c}")
                else:
                    self.assertEqual(f"{values[i, c]:.{decimals[c]}f}", cell, f"row {row[0]} channel {c}")
                    self.assertFalse(status[i, c] & 0x0F00)

    def test_read_matches_dump(self):
        for kind, path in self.files.items():
            with self.subTest(kind=kind), qor.open(path) as f:
                decimals = [c["decimals"] for c in f.channels]
                s = f.read()
                self.assertEqual(s.times.dtype, np.dtype("datetime64[ms]"))
                self.assertEqual(s.values.dtype, np.float64)
                self.assertEqual(s.status.dtype, np.uint16)
                self.assertEqual(s.values.shape, (2600, 6))
                self.assertTrue(np.isnan(s.values[350:400, 3]).all())
                self.assertFalse(np.isnan(s.values[349, 3]) or np.isnan(s.values[400, 3]))
                self.assertMatchesDump(path, s, decimals)
                # The machine dump: times with their offsets, status words, empty breaks.
                head, rows = dump(path, "--iso", "--status", "--na", "")
                self.assertEqual(head[2::2], s.channels)
                self.assertEqual(len(rows), len(s))
                for i, row in enumerate(rows):
                    utc = datetime.datetime.fromisoformat(row[1]).timestamp() * 1000
                    self.assertEqual(s.times[i].astype("int64"), round(utc), f"UTC of row {row[0]}")
                    self.assertEqual([int(w) for w in row[3::2]], s.status[i].tolist(), f"status of row {row[0]}")
                    self.assertEqual([c == "" for c in row[2::2]], np.isnan(s.values[i]).tolist())

    def test_range_step_and_channels_match_dump(self):
        # Bounds inside the night of the change, a step across block ends, channels
        # out of order by name and index.
        for kind, path in self.files.items():
            with self.subTest(kind=kind), qor.open(path) as f:
                names = [c["name"] for c in f.channels]
                every = f.read()
                start, end = "2026-10-25 02:10:30", every.times[2100]
                s = f.read(start=start, end=end, step=7, channels=[names[3], 0])
                self.assertEqual(s.channels, [names[3], names[0]])
                self.assertEqual(s.rows[0], 41)
                self.assertEqual(s.rows[-1], 41 + 7 * ((2100 - 41) // 7))
                np.testing.assert_array_equal(s.values, every.values[41:2101:7][:, [3, 0]])
                np.testing.assert_array_equal(s.times, every.times[41:2101:7])
                _, rows = dump(path, "--from", start, "--to", local_text(end.astype("int64")), "--step", "7")
                self.assertEqual([int(r[0]) for r in rows], s.rows.tolist())
                self.assertEqual([r[1] for r in rows], [local_text(t) for t in s.times.astype("int64")])
                self.assertEqual(len(f.read(start="2030-01-01")), 0)

    def test_header_and_channels_match_info(self):
        for kind, path in self.files.items():
            with self.subTest(kind=kind), qor.open(path) as f:
                info = json.loads(cli("info", path).stdout)
                h = f.header
                self.assertEqual(h["kind"], info["kind"])
                self.assertEqual(h["device"], info["device"])
                self.assertEqual(h["interval"], info["interval"])
                self.assertEqual(h["rows"], info["rows"])
                self.assertEqual(local_text(h["start"].astype("int64")), info["start"])
                self.assertEqual(local_text(h["end"].astype("int64")), info["end"])
                start = datetime.datetime.strptime(START, "%Y-%m-%d %H:%M:%S")
                self.assertEqual(h["utc_offset"], start.astimezone().utcoffset().total_seconds())
                for c, ci in zip(f.channels, info["channels"]):
                    self.assertEqual((c["name"], c["unit"], c["colour"]), (ci["name"], ci["unit"], ci["color"]))
                    self.assertEqual(c["scale"], (ci["low"], ci["range"]))
                    self.assertEqual((c["limits"]["L"], c["limits"]["H"]), (ci["almL"], ci["almH"]))
                    self.assertEqual(c["decimals"], ci["point"])

    def test_cut_file_reads_its_whole_rows(self):
        for kind, path in self.files.items():
            with self.subTest(kind=kind):
                cut = self.path(f"cut.{kind}")
                shutil.copy(path, cut)
                row_len = 2 * 6 if kind == "nhd" else 10 + 10 * 6
                data_at = os.path.getsize(path) - 2600 * row_len
                os.truncate(cut, data_at + 1500 * row_len + row_len // 2)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    f = qor.open(cut)
                self.assertEqual([w.category for w in caught], [qor.QorWarning])
                stderr = cli("dump", cut).stderr
                self.assertIn(str(caught[0].message), stderr)
                self.assertEqual((f.header["rows"], f.header["header_rows"], f.header["missing_rows"]),
                                 (1500, 2600, 1100))
                s = f.read()
                with qor.open(path) as whole:
                    w = whole.read()
                np.testing.assert_array_equal(s.times, w.times[:1500])
                np.testing.assert_array_equal(s.values, w.values[:1500])
                self.assertMatchesDump(cut, s, [c["decimals"] for c in f.channels])
                f.close()

    def test_bad_files_raise_the_message_of_qor_cli(self):
        junk = self.path("junk.uhd")
        with open(junk, "wb") as out:
            out.write(b"\x07" * 300)
        short = self.path("short.nhd")
        with open(self.files["nhd"], "rb") as src, open(short, "wb") as out:
            out.write(src.read(300))  # the headers of six channels do not fit
        for path in (junk, short, self.path("missing.nhd")):
            with self.subTest(path=os.path.basename(path)):
                with self.assertRaises(qor.QorError) as err:
                    qor.open(path)
                run = cli("info", path, check=False)
                self.assertNotEqual(run.returncode, 0)
                self.assertTrue(str(err.exception))
                self.assertIn(str(err.exception), run.stderr)

    def test_uhd_written_reads_back_equal_and_opens_in_qor_cli(self):
        for kind, path in self.files.items():
            with self.subTest(source=kind), qor.open(path) as f:
                s = f.read()
                out = self.path(f"written-from-{kind}.uhd")
                qor.write_uhd(out, f.header, f.channels, s.times, s.values, s.status)
                # Without status words the alarm bits come from the limits, as the
                # recorder sets them.
                out2 = self.path(f"written-from-{kind}-no-status.uhd")
                qor.write_uhd(out2, f.header, f.channels, s.times, s.values)
                breaks = np.isnan(s.values)
                for written in (out, out2):
                    with qor.open(written) as g:
                        r = g.read()
                        np.testing.assert_array_equal(r.times, s.times)
                        np.testing.assert_array_equal(r.values, s.values)
                        if written == out:
                            np.testing.assert_array_equal(r.status, s.status)
                        else:
                            np.testing.assert_array_equal(r.status[~breaks], s.status[~breaks])
                            self.assertTrue((r.status[breaks] == 0x0100).all())
                        keep = ("name", "unit", "scale", "limits", "deadbands", "decimals", "colour", "visible", "axis", "line_width")
                        self.assertEqual([{k: c[k] for k in keep} for c in g.channels],
                                         [{k: c[k] for k in keep} for c in f.channels])
                        self.assertEqual((g.header["kind"], g.header["device"], g.header["interval"]),
                                         ("UHD", f.header["device"], f.header["interval"]))
                    info = json.loads(cli("info", written).stdout)
                    self.assertEqual((info["kind"], info["rows"], info["chanNum"]), ("UHD", 2600, 6))
                    self.assertEqual([c["name"] for c in info["channels"]], s.channels)

    def test_nhd_written_reads_back_equal(self):
        with qor.open(self.files["nhd"]) as f:
            s = f.read()
            out = self.path("written.nhd")
            qor.write_nhd(out, f.header, f.channels, s.times, s.values)
            with qor.open(out) as g:
                r = g.read()
                np.testing.assert_array_equal(r.times, s.times)
                np.testing.assert_array_equal(r.values, s.values)
                np.testing.assert_array_equal(r.status, s.status)
            self.assertEqual(json.loads(cli("info", out).stdout)["rows"], 2600)
            # NHD rows carry no time: times off the record interval are refused and
            # nothing is left under the name.
            uneven = s.times.copy()
            uneven[5] += np.timedelta64(1, "s")
            with self.assertRaises(ValueError):
                qor.write_nhd(self.path("uneven.nhd"), f.header, f.channels, uneven, s.values)
            self.assertFalse(os.path.exists(self.path("uneven.nhd")))
            self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".part")], [])

    def test_written_values_are_checked(self):
        header = {"interval": 1, "device": "Line 2"}
        channels = [{"name": "T", "unit": "degC", "decimals": 2, "scale": (0, 50), "colour": "#102030"}]
        times = np.array(["2026-02-01T00:00:00", "2026-02-01T00:00:01.250"], dtype="datetime64[ms]")
        out = self.path("small.uhd")
        qor.write_uhd(out, header, channels, times, [[1.5], [np.nan]])
        with qor.open(out) as f:
            s = f.read()
            np.testing.assert_array_equal(s.times, times)
            self.assertEqual(s.values[0, 0], 1.5)
            self.assertTrue(np.isnan(s.values[1, 0]))
            self.assertEqual(f.channels[0]["colour"], "#102030")
            self.assertEqual(f.channels[0]["scale"], (0.0, 50.0))
        cases = [
            ("no interval", {}, channels, [[1.0], [2.0]]),
            ("values not one column per channel", header, channels, [[1.0, 2.0], [3.0, 4.0]]),
            ("a channel without a name", header, [{"unit": "x"}], [[1.0], [2.0]]),
            ("a colour that is not #RRGGBB", header, [{"name": "T", "colour": "red"}], [[1.0], [2.0]]),
        ]
        for what, h, chans, values in cases:
            with self.subTest(what):
                with self.assertRaises(ValueError):
                    qor.write_uhd(self.path("refused.uhd"), h, chans, times, values)
                self.assertFalse(os.path.exists(self.path("refused.uhd")))

    def test_arguments_are_checked(self):
        with qor.open(self.files["uhd"]) as f:
            with self.assertRaises(KeyError):
                f.read(channels=["no such channel"])
            with self.assertRaises(IndexError):
                f.read(channels=[6])
            with self.assertRaises(ValueError):
                f.read(step=0)
            with self.assertRaises(ValueError):
                f.read(start="yesterday")
        with self.assertRaises(ValueError):
            f.read()

    def test_threads_share_a_file(self):
        # Reads run with the interpreter released: threads reading one file at once
        # take turns and get the same rows (a deadlock would leave them running).
        import threading
        with qor.open(self.files["uhd"]) as f:
            expected = f.read()
            results = []

            def work():
                for _ in range(5):
                    s = f.read(step=3)
                    results.append((s.times, s.values, f.header["rows"]))

            threads = [threading.Thread(target=work) for _ in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(timeout=120)
                self.assertFalse(t.is_alive())
            self.assertEqual(len(results), 20)
            for times, values, rows in results:
                np.testing.assert_array_equal(times, expected.times[::3])
                np.testing.assert_array_equal(values, expected.values[::3])
                self.assertEqual(rows, 2600)

    def test_to_pandas(self):
        try:
            import pandas as pd
        except ImportError:
            self.skipTest("pandas is not installed")
        with qor.open(self.files["nhd"]) as f:
            s = f.read()
            df = f.to_pandas()
            self.assertEqual(list(df.columns), s.channels)
            self.assertEqual(str(df.index.tz), "UTC")
            np.testing.assert_array_equal(df.index.tz_convert(None).values.astype("datetime64[ms]"), s.times)
            np.testing.assert_array_equal(df.to_numpy(), s.values)
            self.assertEqual(df.attrs["device"], f.header["device"])
            self.assertIsInstance(df, pd.DataFrame)


if __name__ == "__main__":
    QOR_CLI = sys.argv.pop(1)
    unittest.main()
