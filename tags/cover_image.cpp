#include "tags/cover_image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zdx {
namespace {

constexpr int kOtherPicture = 0;
constexpr int kFrontCover = 3;

// The MIME type the first bytes show, or null for anything but JPEG and PNG.
const char* ImageMime(const std::vector<uint8_t>& data) {
  static constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
  static constexpr uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (data.size() >= sizeof kJpeg && std::equal(kJpeg, kJpeg + sizeof kJpeg, data.begin()))
    return "image/jpeg";
  if (data.size() >= sizeof kPng && std::equal(kPng, kPng + sizeof kPng, data.begin()))
    return "image/png";
  return nullptr;
}

}  // namespace

bool ReadCoverImage(const std::string& strPath, STagPicture& picture, std::string& strWhy) {
  const std::string strName = "'" + strPath + "'";
  const std::unique_ptr<FILE, int (*)(FILE*)> pFile(std::fopen(strPath.c_str(), "rb"), std::fclose);
  if (!pFile) {
    strWhy = "cannot read " + strName + ": " + std::strerror(errno);
    return false;
  }
  // One byte past the limit tells a file too large without reading all of it.
  std::vector<uint8_t> data(kMaxCoverBytes + 1);
  data.resize(std::fread(data.data(), 1, data.size(), pFile.get()));
  if (std::ferror(pFile.get())) {
    strWhy = "cannot read " + strName + ": " + std::strerror(errno);
    return false;
  }
  const char* pszMime = ImageMime(data);
  if (!pszMime) {
    strWhy = strName + " is not a JPEG or PNG image";
    return false;
  }
  if (data.size() > kMaxCoverBytes) {
    strWhy = strName + " is larger than a cover may be (8 MB)";
    return false;
  }
  picture = STagPicture();
  picture.nType = kFrontCover;
  picture.strMime = pszMime;
  picture.data = std::move(data);
  return true;
}

void SetFrontCover(STags& tags, const STagPicture& picture) {
  // ffmpeg and others store the one cover a file has as "other": it goes as well.
  std::erase_if(tags.m_pictures, [](const STagPicture& old) {
    return old.nType == kFrontCover || old.nType == kOtherPicture;
  });
  tags.m_pictures.insert(tags.m_pictures.begin(), picture);
}

}  // namespace zdx
