// A real-data document as the acquisition starts one, for the view tests.
#pragma once

#include <string>

#include "doc/rec_doc_mgr.h"
#include "record/sample_file.h"

namespace qor::test {

// An empty real-data file of `kind` with `gen`'s unit header and its first
// `channels` channel headers, in a document bound to `dev` and marked real. The test
// then writes rows to the file and hands them to the document one by one.
inline TRecDocMgr* NewLiveDoc(const std::string& file, THistFileKind kind, const TSampleGenerator& gen, int channels,
                              TRecDevice* dev) {
  auto* doc = new TRecDocMgr(file, kind, false);
  TRecFile* f = doc->Data();
  f->WriteRealData();
  f->SetUnitInfo(gen.UnitInfo());
  for (int c = 0; c < channels; ++c) f->SetChanInfo(c, gen.ChanInfo(c));
  doc->SetDevice(dev);
  doc->SetIsReal(true);
  return doc;
}

}  // namespace qor::test
