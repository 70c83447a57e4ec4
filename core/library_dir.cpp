#include "core/library_dir.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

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
  static const std::string strDirectory = [] {
    const std::string strBeside = LibraryDirectory() + ZDX_PLUGIN_SUBDIR;
    // A program linked with the library's objects (the tests, in bin/) finds the build's plug-ins
    // under ../lib.
    const std::string strFromProgram = LibraryDirectory() + ZDX_LIBDIR_FROM_BIN + ZDX_PLUGIN_SUBDIR;
    std::error_code error;
    if (!std::filesystem::is_directory(strBeside, error) &&
        std::filesystem::is_directory(strFromProgram, error))
      return strFromProgram;
    return strBeside;
  }();
  return strDirectory;
}

}  // namespace zdx
