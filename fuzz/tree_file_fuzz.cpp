// The device tree file reader on arbitrary bytes. Whatever loads must save as a
// file that loads again to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/exceptions.h"
#include "link/rec_tree.h"
#include "link/tree_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qor::TXmlNode root;
  try {
    root = qor::ParseXmlText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qor::EQor&) {
    return 0;
  }
  qor::TRecTree tree;
  if (!tree.LoadTree(root)) return 0;
  for (int i = 0; i < tree.Count(); ++i) {
    (void)tree.Port(i)->Caption();
    for (int k = 0; k < tree.Port(i)->Count(); ++k) (void)tree.Port(i)->Device(k)->Caption();
  }
  const std::string text = qor::WriteXmlText(tree.SaveTree());
  qor::TRecTree again;
  if (!again.LoadTree(qor::ParseXmlText(text))) std::abort();
  if (qor::WriteXmlText(again.SaveTree()) != text) std::abort();
  return 0;
}
