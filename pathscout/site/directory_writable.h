// The blog's static directory and the plug-in's temporary directory must take new
// files. Each directory that fails gives one sample, static first:
//   "<label>: <path> (cannot create directory)"  missing and could not be made
//   "<label>: <path> (not a directory)"          the path names something else
//   "<label>: <path> (<reason>)"                 the probe file failed
// (the path as given, not made canonical). A missing directory is created with its
// parents first.
//
// The probe file ".nivra-pathscout-<random UUID>.tmp" is created exclusively (mode
// 0600) relative to the opened directory and never through a symbolic link, takes
// the line "pathscout", and is removed at once. A name that exists already answers
// "cannot create probe file" and is left alone; a probe that cannot be removed
// answers "probe file cannot be deleted"; any other failure answers "<kind>: <what>"
// ("AccessDeniedException: /srv/blog/.nivra-...: Permission denied"), after
// removing the probe if it was made (or arranging its removal at exit).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nivra::pathscout {

class StaticFiles;

struct DirectoryWritableResult {
  int64_t count = 0;
  std::vector<std::string> samples;
};

// "" when the directory takes a probe file, else the reason.
std::string tryWriteProbe(const std::string& directory);
std::string tryWriteProbe(const std::string& directory, const std::string& probeName);
void checkDirectoryWritable(const std::string& label, const std::string& directory, std::vector<std::string>& samples);
DirectoryWritableResult inspectDirectoryWritable(StaticFiles& files);

}  // namespace nivra::pathscout
