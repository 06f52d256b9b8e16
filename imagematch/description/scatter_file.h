#pragma once
// "scatter.xml" in the flash folder: the flash library's partition list, copied from the
// package's template "scatter_demo.xml" and rewritten so every partition's `is_download` reads
// "true" or "false" according to the flash type list (g_strFlashTypes, types enclosed in ";").
#include <string>

#include "imagematch/paths/path_set.h"

namespace imagematch {

// Logs "modify scatter begin" / "modify scatter end". 1 when "scatter.xml" in the flash
// folder is ready to be flashed: the template was copied and (unless g_strFlashTypes is
// empty, which leaves the copy as it is) rewritten and saved. 0 when the template is missing
// ("Scatter_demo.xml not exist"), cannot be copied, or the copy cannot be rewritten (does not
// load, lacks `general` or `storage_type`, cannot be saved): the caller must then not flash
// (it returns 0 and removes the flash folder).
int ModifyScatter(const PathSet& paths);

// The rewrite alone, on a scatter file at the given Windows-style path: true when it loaded,
// had `general` and `storage_type`, and was saved. `flashTypes` is the type list,
// `burnPreloader` the value of g_bBurnPreloader at the start of the rewrite.
bool rewriteScatterDownloadFlags(const std::string& scatterPath, const std::string& flashTypes,
                                 bool burnPreloader);

// The same rewrite on XML text in memory (used by the file variant and the fuzz target).
// True when the text parsed and had `general` and `storage_type`; `out` is the indented text.
bool rewriteScatterText(const std::string& xmlText, const std::string& flashTypes, bool burnPreloader,
                        std::string& out);

}  // namespace imagematch
