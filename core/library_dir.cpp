#include "core/library_dir.h"

#include <dlfcn.h>

namespace zdx {
namespace {

// Anything defined in this library serves to find the library's file.
const int kLibraryAnchor = 0;

}  // namespace

const std::string& LibraryDirectory() {
  static const std::string strDirectory = [] {
    Dl_info info{};
    if (dladdr(&kLibraryAnchor, &info) == 0 || !info.dli_fname) return std::string("./");
    std::string strPath = info.dli_fname;
    const size_t nSlash = strPath.rfind('/');
    return nSlash == std::string::npos ? std::string("./") : strPath.substr(0, nSlash + 1);
  }();
  return strDirectory;
}

const std::string& BundledPluginDirectory() {
  return LibraryDirectory();
}

}  // namespace zdx
