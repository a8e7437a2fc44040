// Texture images for the written files: the images that are no PNG or JPEG file yet are decoded
// and encoded as PNG through the mesh library's image codec; PNG and JPEG bytes are passed on
// untouched.
#include "oxsgwriteimages.h"

#include "oxsgimagecodec.h"
#include "oxsgscenewriter_i.h"
#include "oxsgsurface_i.h"
#include "oxsgwritefiles.h"

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

namespace {

/// Image files beyond this size are not read: no texture of a real model comes near.
constexpr std::size_t kMaxImageBytes = std::size_t(1) << 30;

bool is_png(const std::vector<std::uint8_t>& b) {
  // The size test comes first, so a shorter buffer, an empty one included, is never read past its
  // end.
  static const std::uint8_t kMagic[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() >= 8 && std::memcmp(b.data(), kMagic, 8) == 0;
}

bool is_jpeg(const std::vector<std::uint8_t>& b) {
  return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff;
}

bool read_file(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& why) {
  // Opening at the end makes tellg() below give the file's size; seekg(0) then goes back for the
  // read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    why = "cannot be read";
    return false;
  }
  const std::streamoff size = in.tellg();
  // tellg() gives -1 on failure, so the sign is tested before the cast, which would turn it into a
  // huge size. A file of exactly 2^30 bytes still passes.
  if (size < 0 || std::uint64_t(size) > kMaxImageBytes) {
    why = "cannot be read (too large)";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  // An empty file passes here with no bytes; it matches neither signature and goes on to the
  // decoder.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    why = "cannot be read";
    return false;
  }
  return true;
}

/// Four bytes per texel, the top row first, as PNG.
bool encode_png(const std::uint8_t* rgba, unsigned int width, unsigned int height,
                std::vector<std::uint8_t>& out, std::string& why) {
  // A row takes four bytes per texel and must fit an int: at most 536870911 texels, which make
  // 2147483644 bytes.
  if (width > unsigned(INT_MAX / 4) || height > unsigned(INT_MAX)) {
    why = "is too large to encode";
    return false;
  }
  if (!oxsg_encode_png(rgba, width, height, out)) {
    why = "cannot be encoded as PNG";
    return false;
  }
  return true;
}

/// An image file of another format, decoded and encoded again as PNG.
bool convert(const std::vector<std::uint8_t>& file, std::vector<std::uint8_t>& out,
             std::string& why) {
  // A file from disk already stopped at 2^30 bytes in read_file, so this limit matters only for
  // embedded bytes.
  if (file.size() > std::size_t(INT_MAX)) {
    why = "is too large to decode";
    return false;
  }
  const OxSgDecodedImage decoded(file.data(), file.size(), OxSgCodecFormats::all);
  if (decoded.is_empty()) {
    why = "cannot be decoded (" + decoded.reason() + ")";
    return false;
  }
  return encode_png(decoded.rgba(), decoded.width(), decoded.height(), out, why);
}

} // namespace

std::string oxsg_safe_stem(const std::string& path, const std::string& fallback) {
  // Both separators count on every platform: "C:\tex\wood.png" gives "wood" on Linux too.
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes ("wood.tar.gz" becomes "wood.tar"), and a leading dot starts no
  // extension, so ".png" stays whole.
  if (dot != std::string::npos && dot > 0) {
    name.erase(dot);
  }
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    // This works byte by byte, so a two-byte UTF-8 letter becomes "__". Different files can end up
    // with the same stem; OxSgTextureFiles::name_of tells them apart.
    c = plain ? c : '_';
  }
  // A name of dots alone would be a folder's name.
  return name.find_first_not_of('.') == std::string::npos ? fallback : name;
}

bool oxsg_write_image(const OxSgTextureSource& source, unsigned int number, OxSgWriteImage& out,
                      std::string& why) {
  // The reset also sets `jpeg` to false, which the raw and the converted images below rely on, as
  // both end as PNG.
  out = OxSgWriteImage();
  const std::string fallback = "image" + std::to_string(number);
  if (source.is_raw()) {
    // Widened before multiplying, so the product is not computed in unsigned int. A 2 x 2 image
    // needs 16 bytes; any other count is refused before the encoder reads by width and height.
    const std::size_t expected = std::size_t(source.width_) * source.height_ * 4;
    if (source.data_.size() != expected) {
      // Reasons start with a verb because name_of puts them after "it ".
      why = "holds " + std::to_string(source.data_.size()) + " bytes for " +
            std::to_string(source.width_) + " x " + std::to_string(source.height_) + " texels";
      return false;
    }
    out.stem = fallback;
    return encode_png(source.data_.data(), source.width_, source.height_, out.bytes, why);
  }
  std::vector<std::uint8_t> file;
  if (source.is_embedded()) {
    file = source.data_;
    out.stem = fallback;
  } else {
    if (!read_file(source.path_, file, why)) {
      return false;
    }
    out.stem = oxsg_safe_stem(source.path_, fallback);
  }
  if (is_png(file) || is_jpeg(file)) {
    // The content decides, not the name: a JPEG file called "wood.png" is written with ".jpg". The
    // flag must be set before the move below empties `file`.
    out.jpeg = is_jpeg(file);
    out.bytes = std::move(file);
    return true;
  }
  return convert(file, out.bytes, why);
}

std::string oxsg_companion_stem(const std::string& path) {
  const std::filesystem::path p(path);
  return OxSgSceneWriter::format_of(path) != nullptr ? p.stem().string() : p.filename().string();
}

std::string oxsg_texture_who(const OxSgTextureSource& source) {
  return source.is_embedded() ? "embedded image " + std::to_string(source.embedded_index_)
                              : "\"" + source.path_ + "\"";
}

OxSgTextureFiles::OxSgTextureFiles(const std::string& path) {
  const std::filesystem::path p(path);
  // Empty for a bare file name; write() then joins it to the image's name alone, a path relative
  // to the current folder.
  folder_ = p.parent_path().string();
  stem_ = oxsg_companion_stem(path);
}

std::string OxSgTextureFiles::name_of(const OxSgTextureSource& source,
                                      std::vector<std::string>& not_kept) {
  // Sources are known by address, so they must stay where they are while this object is in use,
  // and two equal sources at different addresses give two files.
  const auto known = names_.find(&source);
  if (known != names_.end()) {
    return known->second;
  }
  Named named;
  std::string why;
  // The number is the count of images kept so far, so a failed image uses none up: the first
  // embedded one gets the stem "image0".
  if (!oxsg_write_image(source, static_cast<unsigned int>(images_.size()), named.image, why)) {
    not_kept.push_back("texture " + oxsg_texture_who(source) + " not written: it " + why);
    // The empty name is remembered as well, so later calls neither try the image again nor add a
    // second line.
    names_.emplace(&source, std::string());
    return std::string();
  }
  const std::string base = stem_ + "_" + named.image.stem;
  named.name = base + named.image.extension();
  // insert() tests and reserves the name in one step. With "model_wood.png" taken, the next tries
  // are "model_wood_1.png" and "model_wood_2.png".
  for (unsigned int n = 1; !taken_.insert(named.name).second; ++n) {
    named.name = base + "_" + std::to_string(n) + named.image.extension();
  }
  // The name is copied into the map before `named` is moved away.
  names_.emplace(&source, named.name);
  images_.push_back(std::move(named));
  return images_.back().name;
}

void OxSgTextureFiles::write(OxSgStagedFiles& files, const std::string& label) const {
  for (const Named& named : images_) {
    const std::string target = (std::filesystem::path(folder_) / named.name).string();
    const std::string temporary = files.stage(target);
    // An empty path from stage() means that no file could be staged.
    bool ok = !temporary.empty();
    if (ok) {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(named.image.bytes.data()),
                static_cast<std::streamsize>(named.image.bytes.size()));
      // Closing flushes the buffer, so a write error that shows only then is still caught by the
      // test of fail().
      out.close();
      ok = !out.fail();
    }
    if (!ok) {
      std::string message = label;
      message += ": cannot write ";
      message += target;
      message += ": ";
      // A failed stream may leave no text in `files`, hence the general wording. The first failure
      // throws, and the remaining images are not tried.
      message += files.error().empty() ? std::string("write error") : files.error();
      throw OxSgWriteError(message);
    }
  }
}
