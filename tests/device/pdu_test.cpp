// Request builders and reply decoders of both recorder kinds, on hand-made PDUs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device/nhd_device.h"
#include "device/pdu.h"
#include "device/uhd_device.h"

namespace qor {
namespace {

TPdu Bytes(std::initializer_list<int> b) {
  TPdu p;
  for (int x : b) p.push_back(static_cast<uint8_t>(x));
  return p;
}

// Pads with zeros to an exact length, for checks where only the header bytes and the size matter.
TPdu Sized(std::initializer_list<int> head, size_t size) {
  TPdu p = Bytes(head);
  p.resize(size, 0);
  return p;
}

TEST(CommonPdu, RequestsAndUnitInfoLength) {
  EXPECT_EQ(pdu::EnqUnitInfo(), Bytes({0x41, 0xFD, 0x01, 0x00}));
  EXPECT_EQ(pdu::EnqHeartBeat(), Bytes({0x41, 0xFD, 0x00}));
  EXPECT_EQ(pdu::EnqA(7, 9), Bytes({0x41, 0xFD, 7, 9}));

  // The reply is 4 header bytes and a 128-byte record, so the offsets below read as 4 plus the
  // place in the record.
  TPdu reply = Sized({0x41, 0x00, 0x01, 0x00}, 132);
  std::memcpy(reply.data() + 4 + 38, "UHD", 3);
  reply[4 + 34] = 130;  // ChanNum, little-endian
  reply[4 + 46] = 1;    // Version
  const uint8_t* unit = pdu::UnitInfoOf(reply);
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(pdu::UnitFileType(unit), "UHD");
  EXPECT_EQ(pdu::UnitChanNum(unit), 130);
  EXPECT_EQ(pdu::UnitVersion(unit), 1);
  // The length must match exactly: one byte less, one byte more and a PDU shorter than its header
  // all give null.
  for (size_t n : {size_t{131}, size_t{133}, size_t{3}}) {
    TPdu other = reply;
    other.resize(n);
    EXPECT_EQ(pdu::UnitInfoOf(other), nullptr) << n;
  }
  // A tag filling all eight bytes has no terminator and is read whole.
  std::memcpy(reply.data() + 4 + 38, "ABCDEFGH", 8);
  // The tag fills record bytes 38 to 45 and byte 46 is the low byte of Version, here 1. Reading on
  // for a terminator would append that byte to the text.
  EXPECT_EQ(pdu::UnitFileType(pdu::UnitInfoOf(reply)), "ABCDEFGH");
}

TEST(CommonPdu, DataBlockNeverReadsPastThePdu) {
  TPduView data;
  std::string why;
  EXPECT_TRUE(pdu::ParseDataBlock(Bytes({0x41, 0xFD, 9, 0, 0}), data, why));
  EXPECT_TRUE(data.empty());
  // The parsed block is a view into the PDU, so this one is a named variable: a temporary would be
  // gone before the bytes are compared.
  const TPdu three = Bytes({0x41, 0xFD, 9, 0, 3, 7, 8, 9});
  ASSERT_TRUE(pdu::ParseDataBlock(three, data, why));
  EXPECT_EQ(TPdu(data.begin(), data.end()), Bytes({7, 8, 9}));
  // Byte 4 announces four data bytes but three follow. The last PDU ends before byte 4, so it has
  // no length to read.
  EXPECT_FALSE(pdu::ParseDataBlock(Bytes({0x41, 0xFD, 9, 0, 4, 7, 8, 9}), data, why));
  EXPECT_NE(why.find("announces 4"), std::string::npos);
  EXPECT_FALSE(pdu::ParseDataBlock(Bytes({0x41, 0xFD, 9, 0xFF}), data, why));
}

TEST(NhdPdu, Requests) {
  // The last two bytes count 16-bit words, high byte first. Version 0 takes two words a channel (3
  // give 6, 130 give 260 = 0x0104), version 1 takes one.
  EXPECT_EQ(nhd::EnqData(0, 3), Bytes({0x04, 0x00, 0x00, 0x00, 0x06}));
  EXPECT_EQ(nhd::EnqData(1, 4), Bytes({0x04, 0x01, 0x00, 0x00, 0x04}));
  EXPECT_EQ(nhd::EnqData(0, 130), Bytes({0x04, 0x00, 0x00, 0x01, 0x04}));
  EXPECT_EQ(nhd::EnqChanInfo(12), Bytes({0x41, 0xFD, 0x02, 12}));
  EXPECT_EQ(nhd::EnqSumData(), Bytes({0x41, 0xFD, 0x03, 0}));
  EXPECT_EQ(nhd::EnqFileList(), Bytes({0x41, 0xFD, 0x04, 0}));
  EXPECT_EQ(nhd::EnqHisUnitInfo(3), Bytes({0x41, 0xFD, 0x05, 3}));
  // Both 32-bit arguments go low byte first, unlike the word count of EnqData; -1 travels as four
  // 0xFF bytes.
  EXPECT_EQ(nhd::EnqHisRecInfo(2, 0x01020304, -1),
            Bytes({0x41, 0xFD, 0x06, 2, 0x04, 0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(nhd::EnqHisChanInfo(2, 5), Bytes({0x41, 0xFD, 0x07, 2, 5}));
  EXPECT_EQ(nhd::EnqHisSumData(2), Bytes({0x41, 0xFD, 0x08, 2}));
  EXPECT_EQ(nhd::EnqHisData(false), Bytes({0x41, 0xFD, 0x09, 0}));
  EXPECT_EQ(nhd::EnqHisData(true), Bytes({0x41, 0xFD, 0x09, 1}));
}

TEST(NhdPdu, LiveDataClassification) {
  struct Case {
    const char* what;
    TPdu pdu;
    uint16_t version;
    int cols;
    nhd::TLiveFill want;
  };
  TPdu v0three = Sized({0x04, 0x0C}, 14);
  TPdu v1four = Sized({0x04, 0x08}, 10);
  // 130 values of 4 bytes make 520 data bytes, more than the count byte holds: 520 & 0xFF = 8 must
  // still agree with the length.
  TPdu v0big = Sized({0x04, (522 - 2) & 0xFF}, 522);  // 130 channels: the count's low byte
  const Case cases[] = {
      {"v0, three Float4", v0three, 0, 3, nhd::TLiveFill::Float4},
      {"v1, four Raw16", v1four, 1, 4, nhd::TLiveFill::Raw16},
      {"v0, 130 channels", v0big, 0, 130, nhd::TLiveFill::Float4},
      {"count right, size for another channel count", v0three, 0, 4, nhd::TLiveFill::OtherTable},
      {"v1 reply read as v0", v1four, 0, 4, nhd::TLiveFill::OtherTable},
      {"version 2 is neither layout", v1four, 2, 4, nhd::TLiveFill::OtherTable},
      {"count disagrees with length", Sized({0x04, 0x0B}, 14), 0, 3, nhd::TLiveFill::Ignore},
      {"one byte", Bytes({0x04}), 0, 0, nhd::TLiveFill::Ignore},
  };
  // A count that disagrees with the PDU's own length gives Ignore. One that agrees but does not
  // fit the version and channel count gives OtherTable: four version-0 channels need 18 bytes, not
  // 14.
  for (const auto& c : cases) EXPECT_EQ(nhd::ClassifyLiveData(c.pdu, c.version, c.cols), c.want) << c.what;
}

TEST(NhdPdu, ValueEncodings) {
  // A float is sent as two words, low word first, each high byte first: 100.0f is 0x42C80000 and
  // arrives as 00 00 42 C8.
  EXPECT_EQ(nhd::Float4(Bytes({0x00, 0x00, 0x42, 0xC8}).data()), 100.0f);
  const TPdu reply = Bytes({0x04, 0x08, 0x00, 0x00, 0x42, 0xC8, 0x00, 0x00, 0xBF, 0x80});
  EXPECT_EQ(nhd::Float4At(reply, 0), 100.0f);
  EXPECT_EQ(nhd::Float4At(reply, 1), -1.0f);
  EXPECT_EQ(nhd::Raw16At(reply, 1), 0x42C8);
}

TEST(NhdPdu, AccumulationAndListBounds) {
  int count = -1;
  const uint8_t* accums = nullptr;
  std::string why;
  EXPECT_TRUE(nhd::ParseSumData(Sized({0x41, 0xFD, 3, 2}, 4 + 16), count, accums, why));
  EXPECT_EQ(count, 2);
  EXPECT_FALSE(nhd::ParseSumData(Sized({0x41, 0xFD, 3, 2}, 4 + 15), count, accums, why));
  // All 61 entries of 8 bytes are present, so the refusal comes from the limit and not from the
  // length.
  EXPECT_FALSE(nhd::ParseSumData(Sized({0x41, 0xFD, 3, 61}, 4 + 61 * 8), count, accums, why));
  EXPECT_NE(why.find("above 60"), std::string::npos);
  EXPECT_TRUE(nhd::ParseSumData(Sized({0x41, 0xFD, 3, 60}, 4 + 60 * 8), count, accums, why));

  std::vector<nhd::TFileTimes> files;
  TPdu list = Bytes({0x41, 0xFD, 4, 2, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0});
  ASSERT_TRUE(nhd::ParseFileList(list, files, why));
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].begin, 3);
  EXPECT_EQ(files[1].end, 4);
  list.pop_back();
  EXPECT_FALSE(nhd::ParseFileList(list, files, why));

  EXPECT_EQ(nhd::HisSumDataOf(Sized({0x41, 0xFD, 8, 0}, 515), why), nullptr);
  EXPECT_NE(nhd::HisSumDataOf(Sized({0x41, 0xFD, 8, 0}, 516), why), nullptr);
  // The record is 160 bytes behind a 4-byte header; the history reply below has a 5-byte header,
  // hence 165.
  EXPECT_NE(nhd::ChanInfoOf(Sized({0x41, 0xFD, 2, 0}, 164)), nullptr);
  EXPECT_EQ(nhd::ChanInfoOf(Sized({0x41, 0xFD, 2, 0}, 165)), nullptr);
  EXPECT_NE(nhd::HisChanInfoOf(Sized({0x41, 0xFD, 7, 0}, 165)), nullptr);
  EXPECT_EQ(nhd::HisRecInfoOf(Sized({0x41, 0xFD, 6, 0}, 131)), nullptr);
  EXPECT_EQ(pdu::RecInfoErrorCode(Bytes({0x41, 0xFD, 6, 2})), 2);
  EXPECT_EQ(nhd::RecInfoErrorText(2), "start time out of range!");
  // A code without a text comes back as its number; the UHD table does have a text for 4.
  EXPECT_EQ(nhd::RecInfoErrorText(4), "4");
}

TEST(UhdPdu, Requests) {
  EXPECT_EQ(uhd::EnqChanInfo(0x0102), Bytes({0x41, 0xFD, 0x02, 0x01, 0x02}));
  EXPECT_EQ(uhd::EnqData(), Bytes({0x41, 0xFD, 0x0A, 0x00}));
  EXPECT_EQ(uhd::EnqFileList(), Bytes({0x41, 0xFD, 0x04, 0x00}));
  EXPECT_EQ(uhd::EnqHisUnitInfo(0x0203), Bytes({0x41, 0xFD, 0x05, 0x02, 0x03}));
  // The file index is two bytes, high byte first, while the two 64-bit times go low byte first: 5
  // + 8 + 8 = 21 bytes.
  const TPdu ri = uhd::EnqHisRecInfo(1, 0x0102030405060708ull, 9);
  ASSERT_EQ(ri.size(), 21u);
  EXPECT_EQ(ri, Bytes({0x41, 0xFD, 0x06, 0, 1, 8, 7, 6, 5, 4, 3, 2, 1, 9, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(uhd::EnqHisChanInfo(1, 300), Bytes({0x41, 0xFD, 0x07, 0, 1, 0x01, 0x2C}));
  EXPECT_EQ(uhd::EnqHisData(true), Bytes({0x41, 0xFD, 0x09, 1}));
}

TEST(UhdPdu, Replies) {
  // Two channels of live data: 41 FD 0A, one more byte, then two Point10.
  TPdu live = Sized({0x41, 0xFD, 0x0A, 0}, 24);
  const double v = -12.5;
  // A point is an 8-byte double and a 2-byte status, so channel 1 starts at 4 + 10 = 14 and its
  // status, low byte first, at 22.
  std::memcpy(live.data() + 14, &v, 8);
  live[22] = 0x00;
  live[23] = 0x01;
  std::string why;
  ASSERT_TRUE(uhd::CheckLiveData(live, 2, why));
  EXPECT_EQ(uhd::Point10At(live, 1).value, -12.5);
  EXPECT_EQ(uhd::Point10At(live, 1).status, 0x0100);
  EXPECT_FALSE(uhd::CheckLiveData(live, 3, why));
  // Longer is of another channel table too.
  EXPECT_FALSE(uhd::CheckLiveData(live, 1, why));

  uint16_t chan = 0;
  const uint8_t* info = nullptr;
  ASSERT_TRUE(uhd::ParseChanInfo(Sized({0x41, 0xFD, 2, 0x00, 0x05}, 165), chan, info));
  EXPECT_EQ(chan, 5);
  EXPECT_FALSE(uhd::ParseChanInfo(Sized({0x41, 0xFD, 2, 0x00, 0x05}, 164), chan, info));
  ASSERT_TRUE(uhd::ParseHisChanInfo(Sized({0x41, 0xFD, 7, 0, 0, 0x01, 0x00}, 167), chan, info));
  EXPECT_EQ(chan, 256);

  uint8_t batch = 0;
  std::vector<uhd::TFileTimes> files;
  // Byte 3 is the batch, bytes 4 and 5 the file count, high byte first. Each file then takes 16
  // bytes, its end time in the second eight.
  TPdu list = Sized({0x41, 0xFD, 4, 7, 0, 1}, 6 + 16);
  list[6 + 8] = 0xE8;
  list[6 + 9] = 0x03;  // end = 1000 ms
  ASSERT_TRUE(uhd::ParseFileList(list, batch, files, why));
  EXPECT_EQ(batch, 7);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].end, 1000u);
  // Two files announced with the bytes of one: the list is refused.
  list[5] = 2;
  EXPECT_FALSE(uhd::ParseFileList(list, batch, files, why));

  EXPECT_NE(uhd::HisUnitInfoOf(Sized({0x41, 0xFD, 5}, 133)), nullptr);
  EXPECT_EQ(uhd::HisUnitInfoOf(Sized({0x41, 0xFD, 5}, 132)), nullptr);
  EXPECT_EQ(uhd::RecInfoErrorText(4), "start time is after than end time!");
}

TEST(UhdPdu, ExpectedSizeAndFirstProgress) {
  // The header part for two channels is 576 bytes, leaving 1800, or 30 for each of 60 rows. The
  // first 128 bytes received are then 128 / 2.376 = 53.9, rounded to 54 thousandths.
  const int64_t size = uhd::ExpectedFileSize(60, 1, 2);
  EXPECT_EQ(size, 2376);
  EXPECT_EQ(std::lround(128 / (size / 1000.0)), 54);
  // A zero interval or a reversed range leaves the header's size, never 0.
  EXPECT_EQ(uhd::ExpectedFileSize(60, 0, 2), 576);
  EXPECT_EQ(uhd::ExpectedFileSize(-5, 1, 2), 576);
}

}  // namespace
}  // namespace qor
