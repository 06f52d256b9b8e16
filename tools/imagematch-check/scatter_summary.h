#pragma once
// What the rewritten "scatter.xml" tells the flash library: each partition's name, file and
// download flag. A small reader of the partition list only; the file is the library's output.
#include <string>
#include <vector>

namespace imagematch_check {

struct PartitionDecision {
  std::string name;
  std::string fileName;    // "-" when the partition has no file_name element
  std::string isDownload;  // "-" when it has no is_download element
};

// The partition_index elements of the text, in order.
std::vector<PartitionDecision> scatterDecisions(const std::string& xml);

}  // namespace imagematch_check
