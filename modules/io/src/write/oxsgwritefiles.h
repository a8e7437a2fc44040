// Files of a write, made as temporary files beside their paths and given their names only when
// the whole write succeeded.
#pragma once

#include "oxsgioinner.h"

#include <assimp/DefaultIOSystem.h>

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

/// The temporary files of one write. Each file is made without a name in its destination's
/// directory (where the file system allows it: else under a fresh hidden name there), so that
/// nothing is left behind when the process ends before the write is committed, by a signal or
/// a crash; commit gives every file its name, and a write that is not committed removes them
/// all.
///
/// A destination is followed through symbolic links, dangling ones too (the links stay and the
/// file they name is written); it must be a regular file or not exist: a directory, a FIFO, a
/// device or a socket is refused, so that no rename ever replaces one. A file replaced keeps
/// its permissions, every file is on disk before it takes its name, and no file of the
/// protected set (the files a model was read from) is ever written.
class OxSgStagedFiles {
public:
  /// `main`: the path of the write's main file, as messages name it. `protected_files`: paths of
  /// files that the write must not replace (those that do not exist are ignored).
  explicit OxSgStagedFiles(const std::string& main = std::string(),
                           const std::vector<std::string>& protected_files = {});
  OxSgStagedFiles(const OxSgStagedFiles&) = delete;
  OxSgStagedFiles& operator=(const OxSgStagedFiles&) = delete;
  /// Removes every temporary file that was not committed.
  ~OxSgStagedFiles();

  /// The path under which the temporary file standing in for `path` is opened (the same one
  /// each time the path is asked for), created empty; "" when it cannot be created or the path
  /// is refused, with the reason in error(). The path names the file for this process only
  /// (a descriptor's entry in /proc for a file without a name): open it, never write beside it.
  std::string stage(const std::string& path);

  /// Gives every temporary file its path, `main` last; false (the reason in error()) when one
  /// fails: the files not yet committed are removed.
  bool commit(const std::string& main);

  /// Removes the temporary files of every path but `kept`: they will not be committed.
  void drop_all_but(const std::string& kept);

  /// Whether a temporary file stands in for the path.
  bool holds(const std::string& path) const;
  /// Whether the name is one that stage() answered.
  bool is_staged_name(const std::string& name) const;

  const std::string& error() const { return error_; }

private:
  struct Staged {
    std::string path;   // as asked for
    std::string target; // where the file goes: the path, or the file its links name
    int fd;             // the file without a name; -1 for a named temporary
    std::string opened; // what stage() answered: /proc/self/fd/N, or the named temporary
  };

  /// Puts one staged file in place; "" or the reason it failed.
  static std::string place(const Staged& file);
  static void discard(const Staged& file);

  std::string main_;
  std::vector<std::pair<dev_t, ino_t>> protected_;
  std::vector<Staged> files_;
  std::string error_;
};

/// assimp's file access for an exporter: every file opened for writing goes to the staged
/// temporary file of its name, so that the names written inside the files (a glTF buffer, an
/// OBJ material library) are the final ones. Reading goes to the files themselves.
class OxSgStagingIOSystem : public Assimp::DefaultIOSystem {
public:
  explicit OxSgStagingIOSystem(OxSgStagedFiles& files)
      : files_(files) {}

  Assimp::IOStream* Open(const char* file, const char* mode) override;
  /// False for a staged temporary file: an exporter that refuses to replace a file it finds
  /// writes it all the same, since it is new.
  bool Exists(const char* file) const override;

private:
  OxSgStagedFiles& files_;
};

/// Where a path leads through its symbolic links, dangling ones too (40 of them at the most).
struct OxSgLinkEnd {
  enum class Stop {
    file,            // `path`: a regular file, or a path where none exists yet
    unexaminable,    // a path on the way cannot be examined (`error`)
    not_regular,     // a directory, a FIFO, a device or a socket (`mode` says which)
    link_unreadable, // a link cannot be read (`error`)
    link_changed,    // a link grew between its examination and its reading
    too_many_links   // a loop, or a chain longer than 40
  };
  Stop stop = Stop::file;
  std::string path;
  int error = 0;
  mode_t mode = 0;
};
VORNOXSGIO_INNER OxSgLinkEnd oxsg_follow_links(const std::string& path);

/// Follows the path through symbolic links, dangling ones too, and answers the file it names:
/// a regular file or a path where none exists yet. Answers "" with the reason in `error` for a
/// directory, another kind of file ("is a FIFO, not a regular file: ..."), a loop of links and
/// a path that cannot be examined.
std::string oxsg_write_target(const std::string& path, std::string& error);

/// Gives a finished file without a name (`opened`: its /proc/self/fd entry) the name `target`:
/// at once where no file has it; where one does, a fresh hidden name beside it first and a
/// rename over the old file, so that readers see the old file or the new one, never neither.
/// The signals that end a process from a terminal or a session's end (SIGINT, SIGTERM, SIGHUP,
/// SIGQUIT) are held off this thread meanwhile, so that none leaves the file under the hidden
/// name. 0, or the errno of the step that failed (EEXIST: no free hidden name).
VORNOXSGIO_INNER int oxsg_link_into_place(const std::string& opened, const std::string& target);
