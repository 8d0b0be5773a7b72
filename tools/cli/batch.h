// Many files at once: `jobs` worker processes, each doing file after file,
// so that one file that brings its worker down counts as failed (a new
// worker takes its place) and the rest are done. What each file's work
// prints comes out in the order of the files; on a terminal a progress bar
// shows files done, failed and left; the end is one summary line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace screenfile::cli {

// The work for one file: prints its output on stdout and throws InputError
// (or any exception) for a file it cannot do. Runs in-process for a single
// file, where its exceptions reach main as usual. jobs 0: all cores.
// Returns 0 when every file succeeded, else 1.
int for_each_file(const std::vector<std::string>& files, unsigned jobs,
                  const std::function<void(const std::string& file)>& work);

// All cores, the default of -j.
unsigned default_jobs();

// DIR/STEM.EXT for an input file; without a folder, next to the input.
std::string output_path(const std::string& input, const std::string& out_dir,
                        const std::string& extension);

}  // namespace screenfile::cli
