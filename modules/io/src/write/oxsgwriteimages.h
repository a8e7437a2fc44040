// Texture images as the written files hold them: the bytes of a PNG or JPEG file, taken from the
// image's source as they are where they already are one, and encoded as PNG otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class OxSgStagedFiles;
struct OxSgTextureSource;

/// One texture image, ready to be embedded or copied beside a written file.
struct OxSgWriteImage {
  std::vector<std::uint8_t> bytes; ///< a whole PNG or JPEG file
  bool jpeg = false;               ///< false: PNG
  std::string stem; ///< a file name for it without extension, safe in any file system

  const char* mime_type() const { return jpeg ? "image/jpeg" : "image/png"; }
  const char* extension() const { return jpeg ? ".jpg" : ".png"; }
};

/// The image of a texture source as PNG or JPEG bytes: an embedded or on-disk PNG or JPEG file
/// as it is, any other image that the decoder reads (BMP, TGA, GIF, PSD, ...) and raw texels
/// encoded as PNG. False, with the reason in `why`, for a file that cannot be read and an image
/// that cannot be decoded. `number` names an embedded image that has no file name of its own.
bool oxsg_write_image(const OxSgTextureSource& source, unsigned int number, OxSgWriteImage& out,
                      std::string& why);

/// The last part of a path, reduced to letters, digits, '-', '_' and '.' (other bytes become
/// '_'), without its extension; `fallback` where nothing is left.
std::string oxsg_safe_stem(const std::string& path, const std::string& fallback);

/// The images that a write copies beside its file, each texture source once, named after the
/// output and the image ("model_wood.png") so that two models written into one folder keep
/// their own, and referred to by that name relative to the output.
class OxSgTextureFiles {
public:
  /// `path` is the output's path.
  explicit OxSgTextureFiles(const std::string& path);

  /// The name of the source's image beside the output, its bytes made the first time; "" when
  /// the image cannot be written, with a line saying why in `not_kept` (once per source).
  std::string name_of(const OxSgTextureSource& source, std::vector<std::string>& not_kept);

  /// How many images were named.
  std::size_t count() const { return images_.size(); }

  /// Writes every named image into its staged file beside the output. Throws OxSgWriteError,
  /// labelled `label`.
  void write(OxSgStagedFiles& files, const std::string& label) const;

private:
  struct Named {
    std::string name;
    OxSgWriteImage image;
  };
  std::string folder_;
  std::string stem_;
  std::vector<Named> images_;
  std::unordered_map<const OxSgTextureSource*, std::string> names_;
  std::unordered_set<std::string> taken_;
};

/// The name that the files written beside an output start with: the output's file name without
/// its extension where the extension names a format ("model" of "model.gltf"), the whole file
/// name otherwise ("model.data" of "model.data" written with a format given).
std::string oxsg_companion_stem(const std::string& path);

/// Who a texture source is in messages: its file, or its place among the embedded images.
std::string oxsg_texture_who(const OxSgTextureSource& source);
