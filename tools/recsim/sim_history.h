// A recorder's stored history: the NHD or UHD files of its folder, listed by
// start time and served as the recorder serves them — unit, record and channel
// information, accumulation data, then the data area in blocks — narrowed to the
// time range the master asks for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim_frame.h"

namespace qor {
class TRecFile;
}

namespace qor::recsim {

class TSimHistory {
 public:
  TSimHistory(std::string folder, bool uhd, int blockSize);
  ~TSimHistory();

  // Answers the history requests (commands 4 to 9 of function $41).
  TBytes Answer(const TBytes& pdu);

 private:
  struct TFile;
  struct TDownload;
  TBytes FileList();
  TBytes UnitInfo(const TBytes& pdu);
  TBytes RecInfo(const TBytes& pdu);
  TBytes ChanInfo(const TBytes& pdu);
  TBytes SumData(const TBytes& pdu);
  TBytes DataBlock(const TBytes& pdu);
  // The file of the index in a request, opened; none for an unknown index.
  TFile* Select(size_t index);
  void Scan();

  std::string folder_;
  bool uhd_;
  size_t blockSize_;
  std::vector<std::unique_ptr<TFile>> files_;
  std::unique_ptr<TDownload> download_;
};

}  // namespace qor::recsim
